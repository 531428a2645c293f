#pragma once

// The text rules of the speech commands: what is passed on to the speech program.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::commands {

// Longest text passed on, in Unicode scalar values.
inline constexpr std::size_t kMaxSpokenScalars = 400;

// The first `count` scalar values of UTF-8 `text` (all of it when shorter). Bytes that are not
// valid UTF-8 count as one value each.
std::string_view first_scalars(std::string_view text, std::size_t count);

// True when `text` is empty or holds only characters with the Unicode White_Space property.
bool is_blank(std::string_view text);

// The speaking rate as spd-say's whole percentage, from -90 ("0.1") to 100 ("2.0").
std::string rate_percentage(float rate);

// The part of `lang` before the first "-" or "_"; all of it when it holds neither.
std::string_view primary_subtag(std::string_view lang);

// The speech program's arguments for speaking `text` (already cut): "-r" with the rate,
// "-l" with the subtag when `lang` is given, then "--" and the text.
std::vector<std::string> speak_arguments(std::string_view text,
                                         const std::optional<std::string>& lang, float rate);

}  // namespace velmo::commands
