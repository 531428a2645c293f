#pragma once

// UTF-8 as the Encoding Standard's decoder reads it: a lead byte C2..F4, its continuation bytes
// in their ranges (no overlong form, no surrogate, nothing above U+10FFFF). An ill-formed
// sequence is read as maximal subparts: the longest start of a well-formed sequence, or one byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmo::text {

struct Utf8Step {
  std::size_t length;  // bytes read: the scalar's, or one maximal ill-formed subpart's
  bool valid;
  char32_t scalar;  // the value read; U+FFFD when not valid
};

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// The step at `text[at]`; `at` must be below text.size().
Utf8Step utf8_step(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// `text` with every maximal ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace velmo::text
