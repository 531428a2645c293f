#pragma once

// Which downloads the shell accepts and under which name it saves them. The engine would save
// any download a page starts, from any frame and without a gesture, under the name the server
// suggests; the shell accepts only the service's own and saves them under a plain, free name.

#include <optional>
#include <string>
#include <string_view>

#include "config/permissions.hpp"
#include "host/navigation_chains.hpp"

namespace velmo::host {

// Whether a download from `address` belongs to the service: its origin (for a blob: address,
// the origin inside it) is one that a remote grant of the permission data admits. Every other
// address, data: and opaque origins included, is refused.
bool is_service_download(const config::PermissionData& data, std::string_view address);

// What the engine reports, in a download's request, of the document that started it: the
// request's Referer and Sec-Fetch-Site headers, each when it has one. A page can withhold the
// Referer (its referrer policy) but not forge it; Sec-Fetch-Site is the engine's own.
struct DownloadInitiator {
  std::optional<std::string_view> referrer;
  std::optional<std::string_view> fetch_site;
};

// One download as the engine reports it.
struct DownloadStart {
  // The address asked for.
  std::string_view requested;
  // The address that answered; empty until the answer is known.
  std::string_view answered;
  // The committed address of the document in the window's main frame when the download
  // started; empty before the first one.
  std::string_view top_document;
  // What the engine tells of the document that started it; nullopt for an engine that tells
  // nothing of it with the download (then the top document alone stands for it).
  std::optional<DownloadInitiator> initiator;
};

// Whether a download is the service's own and may be saved: both of its addresses are service
// addresses (is_service_download() above), the window's main frame shows a service page, and
// the document that started it, as far as the engine tells it, is a service page too:
// - a Referer must be a service address;
// - Sec-Fetch-Site must be "same-origin" or "same-site" (the starter shares the service's
//   site); without a Referer only "same-origin" tells that the starter is on the requested
//   (service) origin, so "same-site" alone is refused (the bare domain is in the site too);
// - neither header (the engine's own downloads: a context menu's "Download Linked File", a
//   download link to the document's own origin, blob: addresses): the top document decides.
bool may_save_download(const config::PermissionData& data, const DownloadStart& download);

// Whether a download that the engine reports by one address alone may be saved, for an engine
// that does not say whether that address is the one asked for or the one that answered, nor
// which frame started the download (WebView2). The address is taken as both, so it must be a
// service address whichever it is. When a navigation passed through it (`chain`, the view's
// record of its hops), that navigation is the download's: the address it was asked for and
// the one its last hop leads to must be service addresses too, and a frame's navigation is
// refused, the frame's document being unknown. The main frame's page must be a service page,
// as may_save_download() asks.
bool may_save_reported_download(const config::PermissionData& data, std::string_view address,
                                const std::optional<NavigationChain>& chain,
                                std::string_view top_document);

// The longest plain name kept, in bytes, so that a number suffix still fits in a file name.
inline constexpr std::size_t kMaxDownloadNameLength = 200;

// The name used for an unusable suggestion.
inline constexpr std::string_view kFallbackDownloadName = "download";

// The suggested name reduced to a plain file name: its last path part (after "/" or "\"),
// without control characters, leading dots or spaces and trailing spaces, ill-formed UTF-8
// replaced, each bidirectional formatting character (U+200E, U+200F, U+061C, U+202A-U+202E,
// U+2066-U+2069, which would show the name in another order than it has) replaced by "_", at
// most kMaxDownloadNameLength bytes with its extension kept; never empty.
std::string plain_download_name(std::string_view suggested);

// The n-th choice for a plain name: the name itself for 0, else the number before the
// extension ("report.pdf" → "report (1).pdf", "notes" → "notes (1)").
std::string numbered_download_name(std::string_view name, unsigned n);

// `plain_name` as a name that Windows saves under exactly that name as a file of its own:
// the characters Windows refuses in names (controls, < > : " / \ | ? *) become "_", trailing
// dots and spaces go, and a device name (CON, NUL, COM1, COM¹, LPT³, ...; with any
// extension) gets a leading "_". Never empty.
std::string windows_download_name(std::string_view plain_name);

}  // namespace velmo::host
