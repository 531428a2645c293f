#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velmo {

// Errors travel as values: a short text that says what failed.
template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace velmo
