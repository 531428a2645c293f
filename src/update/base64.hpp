#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::update {

// Room the decoder reserves for `text_length` characters of base64 text.
constexpr std::size_t decoded_capacity(std::size_t text_length) {
  return text_length / 4 * 3 + 3;
}

// The shell's lenient base64 decoder: standard alphabet; tab, line feed, carriage return and
// space skipped anywhere; the first "=" ends the text; leftover bits (fewer than 8) dropped.
// Any other character fails with "bad base64".
Result<std::string> decode_base64(std::string_view text);

}  // namespace velmo::update
