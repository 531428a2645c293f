#pragma once

// Punycode (RFC 3492) decoding, for the part of an A-label after "xn--".

#include <optional>
#include <string>
#include <string_view>

namespace velmo::url::detail {

// The code points `input` encodes, or nothing if it is not valid Punycode: a non-ASCII byte, a
// character that is no digit after the last '-', a truncated number, a 32-bit overflow, or a
// result outside the Unicode scalar values. Digits are case-insensitive; the basic code points
// before the last '-' are copied as they are.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace velmo::url::detail
