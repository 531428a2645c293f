#pragma once

// Percent-encoding, percent-decoding and the byte classes the URL parser works with.

#include <string>
#include <string_view>

namespace velmo::url::detail {

// The percent-encode sets, each a superset of the one before it (special-query aside).
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `c` to `out`, as "%XX" when it is in `set`.
void append_encoded(unsigned char c, EncodeSet set, std::string& out);
void append_encoded(std::string_view bytes, EncodeSet set, std::string& out);

std::string percent_decode(std::string_view input);

bool is_valid_utf8(std::string_view input);
// Replaces each ill-formed UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view input);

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
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}
inline char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
std::string ascii_lower(std::string_view s);

}  // namespace velmo::url::detail
