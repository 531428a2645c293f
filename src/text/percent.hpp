#pragma once

// Percent-decoding as the URL Standard defines it: "%" and two hex digits become that byte;
// every other byte, a "%" without two hex digits after it included, stays as it is.

#include <string>
#include <string_view>

namespace velmo::text {

inline bool is_hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hex digit (is_hex_digit(c) must hold).
inline int hex_digit_value(int c) {
  return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

std::string percent_decode(std::string_view input);

}  // namespace velmo::text
