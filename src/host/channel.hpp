#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "host/invocation.hpp"

namespace velmo::host {

// The page-to-native channel: invoke() POSTs to velmo-ipc://localhost/<command> with the
// arguments as JSON text ("text/plain"), or as raw bytes ("application/octet-stream") for an
// ArrayBuffer or typed array.
inline constexpr std::string_view kChannelScheme = "velmo-ipc";
inline constexpr std::string_view kChannelPrefix = "velmo-ipc://localhost/";

// A request as the back end received it from the engine.
struct ChannelRequest {
  std::string method;
  std::string uri;
  std::optional<std::string> origin;        // the Origin header; the engine sets it per frame
  std::optional<std::string> content_type;  // absent for a bytes body
  std::vector<std::uint8_t> body;
  // Why the body could not be read (it was over kMaxBodyBytes, or the engine failed to give
  // it); the call is then answered with this text and nothing of the body is kept.
  std::optional<std::string> body_failure;
};

struct ChannelResponse {
  int status = 200;
  std::string body;  // JSON text
  std::optional<std::string> allow_origin;
};

// Percent-decoded command name from the request address; fails for any other address.
Result<std::string> command_from_uri(std::string_view uri);

// The common body JSON.stringify gives for string arguments, read without the general parser:
// a flat object, no whitespace, whose keys and values are strings of printable ASCII without
// escapes. nullopt for any other body (the general parser decides about those); a body read
// here yields exactly what the parser yields, a repeated key keeping its last value.
std::optional<Json> parse_flat_string_object(std::span<const std::uint8_t> body);

// The arguments: JSON for a text body ("text/plain" or "application/json"), bytes otherwise.
Result<Payload> payload_from_body(const std::optional<std::string>& content_type,
                                  std::vector<std::uint8_t> body);

}  // namespace velmo::host
