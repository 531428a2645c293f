// A text body through the channel: whatever the body, the arguments are what nlohmann's parser
// makes of it when that is a string, number, boolean, null or an object of at most 64 of them,
// whether or not the fast path for flat string objects reads it; any other value is refused
// with the shape text, and a body the parser refuses is refused.
//
// Input: one byte choosing a frame, then the text set in it; the frames put the text where
// the fast path looks (a key, a value, between members), so that it is reached often.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "host/channel.hpp"

namespace {

using velmo::fuzz::check;
using velmo::host::Json;

struct Frame {
  std::string_view before;
  std::string_view after;
};

constexpr Frame kFrames[] = {
    {"", ""},
    {R"({"data":")", R"("})"},
    {R"({")", R"("})"},
    {R"({"a":"b",")", R"(":"c"})"},
    {R"({"data":")", R"(","data":"last"})"},
    {R"({"x":"y")", "}"},
    {"{", "}"},
    {R"({"k":")", ""},
};

// A string, number, boolean or null, an object of them, or an array of anything (read through
// as a payload without keys).
bool in_argument_shape(const Json& value) {
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      if (item.value().is_structured()) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const Frame& frame = size == 0 ? kFrames[0] : kFrames[data[0] % std::size(kFrames)];
  if (size > 0)
    input.remove_prefix(1);
  std::string text = std::string(frame.before) + std::string(input) + std::string(frame.after);
  std::vector<std::uint8_t> body(text.begin(), text.end());

  Json expected = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  const bool valid = !expected.is_discarded();

  auto flat = velmo::host::parse_flat_string_object(std::span<const std::uint8_t>(body));
  if (flat) {
    check(valid && *flat == expected && flat->dump() == expected.dump(),
          "a body the fast path reads is one the parser gives the same value for", text);
    check(flat->is_object() || flat->is_string(), "the fast path yields objects and strings only",
          text);
  }

  auto payload = velmo::host::payload_from_body("application/json", body);
  if (body.empty()) {
    check(payload && std::get<Json>(*payload) == Json::object(), "an empty body is {}", text);
    return 0;
  }
  // Keys as the parser meets them, repeated ones included, at the top level.
  std::size_t keys = 0;
  if (valid) {
    const Json counted = Json::parse(
        body.begin(), body.end(),
        [&keys](int depth, Json::parse_event_t event, Json&) {
          keys += depth == 1 && event == Json::parse_event_t::key;
          return true;
        },
        /*allow_exceptions=*/false);
  }
  // A body over kMaxParsedBody is taken only when the fast path reads it.
  const bool takes_shape = valid && in_argument_shape(expected) &&
                           (expected.is_array() || keys <= velmo::host::kMaxArgumentKeys) &&
                           (flat || body.size() <= velmo::host::kMaxParsedBody);
  check(payload.has_value() == takes_shape,
        "the body is accepted exactly when the parser accepts it in the arguments' shape", text);
  const auto refused_for_shape = [&payload] {
    return payload.error() == velmo::host::kNestedArguments ||
           payload.error() == velmo::host::kTooManyArguments ||
           payload.error() == velmo::host::kParsedBodyTooLarge;
  };
  if (payload) {
    check(std::get<Json>(*payload) == (expected.is_array() ? Json::array() : expected),
          "the arguments are the parser's value, an array none of its elements", text);
  } else if (valid) {
    check(refused_for_shape(), "another shape has its shape's text", text);
    check(payload.error() != velmo::host::kTooManyArguments || keys > velmo::host::kMaxArgumentKeys,
          "the key limit's text only past the limit", text);
  } else {
    check(payload.error() == velmo::host::kInvalidJson || refused_for_shape(),
          "a refused body has one of the refusal texts", text);
  }
  return 0;
}
