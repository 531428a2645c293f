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

inline constexpr std::string_view kInvalidJson = "invalid JSON payload";
// An argument object's values are plain: no object or array inside it is built.
inline constexpr std::string_view kNestedArguments =
    "argument values must be strings, numbers, booleans or null";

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

// The common bodies JSON.stringify gives for arguments, read without the general parser (whose
// lexer takes about 6 ns a byte of a long string): one string, or a flat object of at most
// kMaxArgumentKeys keys, no whitespace, whose keys and string values are printable ASCII
// without escapes and whose other values are numbers, true, false or null. nullopt for any
// other body (the general parser decides about those); a body read here yields exactly what
// the parser yields, a repeated key keeping its last value.
std::optional<Json> parse_flat_string_object(std::span<const std::uint8_t> body);

// The most keys an argument object may have.
inline constexpr std::size_t kMaxArgumentKeys = 64;
inline constexpr std::string_view kTooManyArguments = "arguments may have at most 64 keys";
// The largest body the general parser is given: any larger one must be what
// parse_flat_string_object reads, so that no body holds the caller for long (the parser takes
// about 25 ms for 4 MiB, the flat reader about 5 ms).
inline constexpr std::size_t kMaxParsedBody = std::size_t{4} * 1024 * 1024;
inline constexpr std::string_view kParsedBodyTooLarge =
    "arguments over 4 MiB must be printable ASCII strings without escapes, numbers, booleans "
    "or null";

// The arguments: JSON for a text body ("text/plain" or "application/json"), bytes otherwise.
// Only the shapes a command can read are built: a string, number, boolean or null, or an
// object of at most kMaxArgumentKeys of them. An array has no keys, so a command reads nothing
// from it: it is checked to be JSON and yields an empty array, none of its elements built. The
// parse stops at an object's first array or object value, or at its key beyond the limit,
// before it has built anything of it, and the body is refused with kNestedArguments or
// kTooManyArguments.
Result<Payload> payload_from_body(const std::optional<std::string>& content_type,
                                  std::vector<std::uint8_t> body);

}  // namespace velmo::host
