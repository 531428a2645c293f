#pragma once

// Which downloads the shell accepts and under which name it saves them. The engine would save
// any download a page starts, from any frame and without a gesture, under the name the server
// suggests; the shell accepts only the service's own and saves them under a plain, free name.

#include <string>
#include <string_view>

#include "config/permissions.hpp"

namespace velmo::host {

// Whether a download from `address` belongs to the service: its origin (for a blob: address,
// the origin inside it) is one that a remote grant of the permission data admits. Every other
// address, data: and opaque origins included, is refused.
bool is_service_download(const config::PermissionData& data, std::string_view address);

// The longest plain name kept, in bytes, so that a number suffix still fits in a file name.
inline constexpr std::size_t kMaxDownloadNameLength = 200;

// The name used for an unusable suggestion.
inline constexpr std::string_view kFallbackDownloadName = "download";

// The suggested name reduced to a plain file name: its last path part (after "/" or "\"),
// without control characters, leading dots or spaces and trailing spaces, ill-formed UTF-8
// replaced, at most kMaxDownloadNameLength bytes with its extension kept; never empty.
std::string plain_download_name(std::string_view suggested);

// The n-th choice for a plain name: the name itself for 0, else the number before the
// extension ("report.pdf" → "report (1).pdf", "notes" → "notes (1)").
std::string numbered_download_name(std::string_view name, unsigned n);

// `plain_name` as a name that Windows saves under exactly that name as a file of its own:
// the characters Windows refuses in names (controls, < > : " / \ | ? *) become "_", trailing
// dots and spaces go, and a device name (CON, NUL, COM1, ...; with any extension) gets a
// leading "_". Never empty.
std::string windows_download_name(std::string_view plain_name);

}  // namespace velmo::host
