#include "host/download_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/permission_check.hpp"
#include "text/utf8.hpp"
#include "url/url.hpp"

namespace velmo::host {
namespace {

// An extension longer than this is treated as part of the stem when a name is shortened.
constexpr std::size_t kMaxKeptExtension = 16;

// Where a name's extension begins ("." included), or npos; a leading dot starts none.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  for (char& c : stem) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kPlain) {
    if (stem == device) {
      return true;
    }
  }
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) {
    return false;
  }
  // COM0-COM9 and LPT0-LPT9, and also with the Latin-1 superscript digits ¹ ² ³, which Windows
  // counts as digits here: "Do not use the following reserved names for the name of a file:
  // CON, PRN, AUX, NUL, COM0, COM1, COM2, ..., COM9, COM¹, COM², COM³, LPT0, LPT1, ..., LPT9,
  // LPT¹, LPT², and LPT³" (Win32 docs, "Naming Files, Paths, and Namespaces",
  // https://learn.microsoft.com/windows/win32/fileio/naming-a-file).
  std::string_view number = std::string_view(stem).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00B9" ||
         number == "\u00B2" || number == "\u00B3";
}

// The length in bytes of the bidirectional formatting character that `text` starts with, or
// 0: the marks U+200E, U+200F and U+061C, the embeddings and overrides U+202A-U+202E and the
// isolates U+2066-U+2069 (Unicode's bidirectional algorithm, UAX #9). In a file name they
// reorder what the user reads ("invoice<U+202E>fdp.exe" shows as "invoiceexe.pdf").
std::size_t bidi_control_length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) {
    return 2;
  }
  if (text.size() < 3 || byte(0) != 0xE2) {
    return 0;
  }
  bool marks = byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F);
  bool embeddings = byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE;
  bool isolates = byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;
  return marks || embeddings || isolates ? 3 : 0;
}

// Whether the starter that `initiator` tells of is a service page, the requested address being
// one already.
bool started_by_service(const config::PermissionData& data, const DownloadInitiator& initiator) {
  if (initiator.fetch_site && *initiator.fetch_site != "same-origin" &&
      *initiator.fetch_site != "same-site") {
    return false;
  }
  if (initiator.referrer) {
    return is_service_download(data, *initiator.referrer);
  }
  return !initiator.fetch_site || *initiator.fetch_site == "same-origin";
}

}  // namespace

bool is_service_download(const config::PermissionData& data, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) {
    return false;
  }
  std::string origin = parsed->origin();
  if (origin == "null") {
    return false;
  }
  return std::any_of(data.capabilities.begin(), data.capabilities.end(),
                     [&](const config::Capability& capability) {
                       return std::any_of(capability.remote.begin(), capability.remote.end(),
                                          [&](const config::RemotePattern& pattern) {
                                            return matches_remote_pattern(pattern, origin);
                                          });
                     });
}

bool may_save_download(const config::PermissionData& data, const DownloadStart& download) {
  if (!is_service_download(data, download.requested) ||
      (!download.answered.empty() && !is_service_download(data, download.answered)) ||
      !is_service_download(data, download.top_document)) {
    return false;
  }
  return !download.initiator || started_by_service(data, *download.initiator);
}

bool may_save_reported_download(const config::PermissionData& data, std::string_view address,
                                const std::optional<NavigationChain>& chain,
                                std::string_view top_document) {
  if (chain && chain->in_frame) {
    return false;
  }
  if (chain && !may_save_download(data, DownloadStart{.requested = chain->requested,
                                                      .answered = chain->answered,
                                                      .top_document = top_document,
                                                      .initiator = std::nullopt})) {
    return false;
  }
  return may_save_download(data, DownloadStart{.requested = address,
                                               .answered = address,
                                               .top_document = top_document,
                                               .initiator = std::nullopt});
}

std::string plain_download_name(std::string_view suggested) {
  std::size_t separator = suggested.find_last_of("/\\");
  std::string_view last =
      separator == std::string_view::npos ? suggested : suggested.substr(separator + 1);
  std::string valid = text::to_valid_utf8(last);
  std::string_view rest = valid;
  std::string name;
  while (!rest.empty()) {
    if (std::size_t bidi = bidi_control_length(rest); bidi != 0) {
      name += '_';
      rest.remove_prefix(bidi);
      continue;
    }
    // Bytes of multi-byte characters are 0x80 and above; of the others, controls go.
    auto byte = static_cast<unsigned char>(rest.front());
    if (byte >= 0x80 || (byte >= 0x20 && byte != 0x7F)) {
      name += rest.front();
    }
    rest.remove_prefix(1);
  }
  std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') {
    name.pop_back();
  }
  if (name.size() > kMaxDownloadNameLength) {
    std::size_t dot = extension_start(name);
    std::string extension =
        dot != std::string::npos && name.size() - dot <= kMaxKeptExtension ? name.substr(dot) : "";
    std::string_view stem =
        utf8_prefix(std::string_view(name).substr(0, name.size() - extension.size()),
                    kMaxDownloadNameLength - extension.size());
    // The cut may end in spaces; the name's first character is neither a space nor a dot.
    while (stem.ends_with(' ')) {
      stem.remove_suffix(1);
    }
    name = std::string(stem) + extension;
  }
  return name.empty() ? std::string(kFallbackDownloadName) : name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) {
    return std::string(name);
  }
  std::size_t dot = extension_start(name);
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

std::string windows_download_name(std::string_view plain_name) {
  std::string name;
  for (char c : plain_name) {
    auto byte = static_cast<unsigned char>(c);
    bool refused = byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    name += refused ? '_' : c;
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    name.pop_back();
  }
  if (name.empty()) {
    return std::string(kFallbackDownloadName);
  }
  return is_device_name(name) ? "_" + name : name;
}

}  // namespace velmo::host
