#pragma once

// Host parsing: domains (through IDNA), IPv4, IPv6 and opaque hosts, each returned serialized.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::url::detail {

// `is_opaque` is true for hosts of non-special schemes.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace velmo::url::detail
