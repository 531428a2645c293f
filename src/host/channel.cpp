#include "host/channel.hpp"

#include <cstring>

#include "text/percent.hpp"

namespace velmo::host {
namespace {

// True when every byte is printable ASCII other than a backslash (the caller excludes '"').
bool all_plain(const std::uint8_t* bytes, std::size_t size) {
  // Fixed-size blocks without an early exit, so that the compiler vectorizes the check.
  constexpr std::size_t kBlock = 64;
  auto bad = [](std::uint8_t c) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(c - 0x20) > 0x7e - 0x20) |
           static_cast<unsigned>(c == '\\');
  };
  std::size_t at = 0;
  for (; at + kBlock <= size; at += kBlock) {
    unsigned found = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
      found |= bad(bytes[at + i]);
    if (found)
      return false;
  }
  unsigned found = 0;
  for (; at < size; ++at)
    found |= bad(bytes[at]);
  return found == 0;
}

// The end of a plain string whose text starts at `from` (just after its opening quote): the
// index of the closing quote, or npos when there is none or the text needs the parser.
std::size_t plain_string_end(std::span<const std::uint8_t> body, std::size_t from) {
  if (from >= body.size())
    return std::string_view::npos;
  const void* quote = std::memchr(body.data() + from, '"', body.size() - from);
  if (!quote)
    return std::string_view::npos;
  std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(quote) - body.data());
  return all_plain(body.data() + from, end - from) ? end : std::string_view::npos;
}

std::string text_of(std::span<const std::uint8_t> body, std::size_t from, std::size_t end) {
  return std::string(reinterpret_cast<const char*>(body.data()) + from, end - from);
}

}  // namespace

Result<std::string> command_from_uri(std::string_view uri) {
  if (!uri.starts_with(kChannelPrefix)) {
    return fail("not a channel address");
  }
  std::string_view encoded = uri.substr(kChannelPrefix.size());
  if (std::size_t end = encoded.find_first_of("?#"); end != std::string_view::npos) {
    encoded = encoded.substr(0, end);
  }
  std::string name = text::percent_decode(encoded);
  if (name.empty()) {
    return fail("no command name");
  }
  return name;
}

std::optional<Json> parse_flat_string_object(std::span<const std::uint8_t> body) {
  const std::size_t size = body.size();
  if (size < 2 || body[0] != '{')
    return std::nullopt;
  Json result = Json::object();
  if (body[1] == '}')
    return size == 2 ? std::optional<Json>(std::move(result)) : std::nullopt;
  auto& object = result.get_ref<Json::object_t&>();
  std::size_t at = 1;
  for (;;) {
    // "key":"value", then ',' or the closing '}' as the body's last byte.
    if (at >= size || body[at] != '"')
      return std::nullopt;
    std::size_t key_end = plain_string_end(body, at + 1);
    if (key_end == std::string_view::npos || key_end + 2 >= size || body[key_end + 1] != ':' ||
        body[key_end + 2] != '"')
      return std::nullopt;
    std::size_t value_end = plain_string_end(body, key_end + 3);
    if (value_end == std::string_view::npos || value_end + 1 >= size)
      return std::nullopt;
    // As the parser does, a repeated key keeps the last value.
    object.insert_or_assign(text_of(body, at + 1, key_end),
                            Json(text_of(body, key_end + 3, value_end)));
    at = value_end + 1;
    if (body[at] == '}')
      return at + 1 == size ? std::optional<Json>(std::move(result)) : std::nullopt;
    if (body[at] != ',')
      return std::nullopt;
    ++at;
  }
}

Result<Payload> payload_from_body(const std::optional<std::string>& content_type,
                                  std::vector<std::uint8_t> body) {
  bool text = content_type && (content_type->starts_with("text/plain") ||
                               content_type->starts_with("application/json"));
  if (!text) {
    return Payload{BytesPayload{std::move(body)}};
  }
  if (body.empty()) {
    return Payload{Json::object()};
  }
  if (auto flat = parse_flat_string_object(body)) {
    return Payload{std::move(*flat)};
  }
  Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return fail("invalid JSON payload");
  }
  return Payload{std::move(value)};
}

}  // namespace velmo::host
