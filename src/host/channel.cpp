#include "host/channel.hpp"

namespace velmo::host {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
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
  std::string name;
  name.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      int hi = hex_value(encoded[i + 1]);
      int lo = hex_value(encoded[i + 2]);
      if (hi >= 0 && lo >= 0) {
        name.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    name.push_back(encoded[i]);
  }
  if (name.empty()) {
    return fail("no command name");
  }
  return name;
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
  Json value = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return fail("invalid JSON payload");
  }
  return Payload{std::move(value)};
}

}  // namespace velmo::host
