// The download-name reduction: whatever a server suggests, the name is one plain, visible
// file name of well-formed UTF-8 that fits with a number suffix, and reducing it again changes
// nothing; numbered choices stay plain names too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "host/download_policy.hpp"

namespace {

using velmo::fuzz::check;

// Whether `text` is well-formed UTF-8 without control characters.
bool plain_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x20 || lead == 0x7F) {
      return false;
    }
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (length == 0 || at + length > text.size()) {
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

// A plain name of at most `limit` bytes.
void check_plain(const std::string& name, std::string_view input, std::size_t limit) {
  check(!name.empty(), "never empty", input);
  check(name.size() <= limit, "short enough", name);
  check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos,
        "no folder parts", name);
  check(name.front() != '.' && name.front() != ' ', "no leading dot or space", name);
  check(name.back() != ' ', "no trailing space", name);
  check(plain_utf8(name), "well-formed UTF-8 without control characters", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view suggested(reinterpret_cast<const char*>(data), size);
  std::string name = velmo::host::plain_download_name(suggested);
  // Room for a number suffix of up to " (999)" within a file name's 255 bytes.
  check_plain(name, suggested, velmo::host::kMaxDownloadNameLength);
  check(velmo::host::plain_download_name(name) == name, "idempotent", name);

  // Folders before the name change nothing.
  for (std::string_view folder : {"dir/", "..\\..\\", "/home/user/../../"}) {
    check(velmo::host::plain_download_name(std::string(folder) + std::string(suggested)) == name,
          "leading folders change nothing", suggested);
  }
  for (unsigned n : {1u, 999u}) {
    std::string numbered = velmo::host::numbered_download_name(name, n);
    check(numbered != name, "a numbered choice differs from the name", numbered);
    check_plain(numbered, name, 255);
  }
  return 0;
}
