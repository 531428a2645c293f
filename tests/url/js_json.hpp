#pragma once

// Reads JSON text into the values a JavaScript test ends up with when it hands the strings to the
// URL API: a \u escape of a lone surrogate stands for U+FFFD, as it does once a string becomes a
// USVString. A strict JSON parser would refuse such an escape.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::url::testing {

// `text` with every escaped lone surrogate ("\ud900" without a low half, or a low half alone)
// written as "\ufffd"; escaped surrogate pairs and everything else stay as they are.
std::string replace_lone_surrogates(std::string_view text);

// Fails with the JSON parser's message when the text is no JSON.
Result<nlohmann::json> parse_json_as_javascript(std::string_view text);

}  // namespace velmo::url::testing
