#pragma once

// Base64 (RFC 4648, with padding) for bodies that are not text.

#include <optional>
#include <string>
#include <string_view>

namespace velmo::test_runtime {

std::string base64_encode(std::string_view bytes);
// Empty for text that is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmo::test_runtime
