#pragma once

// Percent-encoding, percent-decoding and the byte classes the URL parser works with.

#include <string>
#include <string_view>

#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace velmo::url::detail {

using text::is_valid_utf8;
using text::percent_decode;
using text::to_valid_utf8;

// The percent-encode sets, each a superset of the one before it (special-query aside).
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `c` to `out`, as "%XX" when it is in `set`.
void append_encoded(unsigned char c, EncodeSet set, std::string& out);
void append_encoded(std::string_view bytes, EncodeSet set, std::string& out);

inline bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}
inline bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_hex(int c) {
  return text::is_hex_digit(c);
}
inline int hex_value(int c) {
  return text::hex_digit_value(c);
}
inline char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::string ascii_lower(std::string_view s);

}  // namespace velmo::url::detail
