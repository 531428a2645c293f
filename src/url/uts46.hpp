#pragma once

// UTS #46 processing through ICU with the options the URL parser uses: non-transitional,
// CheckBidi, CheckJoiners, and neither CheckHyphens, UseSTD3ASCIIRules nor VerifyDnsLength.
// Where ICU's tables or rules are older than the ones the parser follows, the difference is
// made up here (see uts46.cpp).

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::url::detail {

// ToASCII of `domain` (UTF-8; an ill-formed sequence counts as U+FFFD, which is disallowed).
// Fails with "invalid domain (IDNA)" when any error other than a hyphen or length one is found.
Result<std::string> uts46_to_ascii(std::string_view domain);

// ToUnicode of `domain`, failing like uts46_to_ascii.
Result<std::string> uts46_to_unicode(std::string_view domain);

}  // namespace velmo::url::detail
