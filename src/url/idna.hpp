#pragma once

// Domain to ASCII: UTS #46 processing as the URL Standard asks for it (non-transitional,
// CheckHyphens=false, CheckBidi=true, CheckJoiners=true, UseSTD3ASCIIRules=false,
// VerifyDnsLength=false).

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::url::detail {

// `domain` must be valid UTF-8. Fails with "invalid domain (IDNA)".
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace velmo::url::detail
