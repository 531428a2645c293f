// A text body through the channel: whatever the body, the arguments (or the failure) are what
// nlohmann's parser makes of it, whether or not the fast path for flat string objects reads it.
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
    check(flat->is_object(), "the fast path yields objects only", text);
  }

  auto payload = velmo::host::payload_from_body("application/json", body);
  if (body.empty()) {
    check(payload && std::get<Json>(*payload) == Json::object(), "an empty body is {}", text);
    return 0;
  }
  check(payload.has_value() == valid, "the body is accepted exactly when the parser accepts it",
        text);
  if (payload) {
    check(std::get<Json>(*payload) == expected, "the arguments are the parser's value", text);
  } else {
    check(payload.error() == "invalid JSON payload", "a refused body has the usual text", text);
  }
  return 0;
}
