/*
 * Tells special schemes from the rest and gives their default ports; names are compared exactly,
 * so they must be lower-case, as the parser stores them.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmo::url::detail {

inline bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  if (scheme == "ftp") {
    return 21;
  }
  // Reached by "file", which is special but has no default port, and by non-special schemes.
  return std::nullopt;
}

}  // namespace velmo::url::detail
