/*
 * Makes valid UTF-8 out of arbitrary bytes in one pass from left to right. Each lead byte sets how
 * many bytes must follow and what the second may be; whatever does not fit is replaced, and
 * reading goes on right after it.
 */
#include "update/lossy_utf8.hpp"

#include <cstdint>

#ifdef _WIN32
#include "os/wide_text.hpp"
#endif

namespace velmo::update {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  int length;  // 0: not a lead byte
  std::uint8_t second_min;
  std::uint8_t second_max;
};

// The narrowed second-byte ranges shut out overlong forms (after E0 and F0), surrogates (after ED)
// and values above U+10FFFF (after F4).
constexpr Lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF)
    return {2, 0x80, 0xBF};
  if (b == 0xE0)
    return {3, 0xA0, 0xBF};
  if (b == 0xED)
    return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF)
    return {3, 0x80, 0xBF};
  if (b == 0xF0)
    return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3)
    return {4, 0x80, 0xBF};
  if (b == 0xF4)
    return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      text += static_cast<char>(b);
      ++i;
      continue;
    }
    Lead lead = lead_of(b);
    if (lead.length == 0) {
      text.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t good = 1;
    while (good < static_cast<std::size_t>(lead.length) && i + good < bytes.size()) {
      auto next = static_cast<std::uint8_t>(bytes[i + good]);
      bool fits = good == 1 ? (next >= lead.second_min && next <= lead.second_max)
                            : (next >= 0x80 && next <= 0xBF);
      if (!fits)
        break;
      ++good;
    }
    if (good == static_cast<std::size_t>(lead.length)) {
      text.append(bytes.substr(i, good));
      i += good;
    } else {
      text.append(kReplacement);
      // Skips only the bytes that fitted; the one that broke the sequence is read afresh. E2 82 41
      // gives one U+FFFD and then "A".
      i += good;
    }
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return os::to_utf8(path.native());
#else
  return lossy_utf8(path.native());
#endif
}

}  // namespace velmo::update
