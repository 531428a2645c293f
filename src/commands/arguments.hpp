#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "host/invocation.hpp"

namespace velmo::commands {

// Takes a command's arguments out of its payload by key. A failure is the whole text the page
// receives: "invalid args `{key}` for command `{name}`: {detail}".
class Arguments {
 public:
  Arguments(std::string_view command, const host::Payload& payload)
      : command_(command), payload_(payload) {}

  std::string_view command() const { return command_; }

  // A view into the payload, valid while the payload lives: a large piece is not copied.
  Result<std::string_view> required_string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // Any JSON number, read in single precision.
  Result<float> optional_float(std::string_view key, float fallback) const;
  // A non-negative JSON integer without fraction or exponent.
  Result<std::uint64_t> optional_unsigned(std::string_view key, std::uint64_t fallback) const;

 private:
  // The key's value; nullptr when the key is absent (or the payload has no keys).
  Result<const host::Json*> lookup(std::string_view key) const;
  std::unexpected<std::string> invalid(std::string_view key, std::string_view detail) const;

  std::string_view command_;
  const host::Payload& payload_;
};

}  // namespace velmo::commands
