#pragma once

// Domain to ASCII and domain to Unicode as the URL parser uses them: an ASCII domain is only
// lower-cased, whatever its labels hold (web compatibility keeps "xn--" labels that are not
// valid Punycode); any other domain goes through UTS #46 ToASCII (see uts46.hpp).

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::url::detail {

// `domain` must be valid UTF-8. Fails with "invalid domain (IDNA)", also when the result is
// empty.
Result<std::string> domain_to_ascii(std::string_view domain);

// The Unicode form of a domain that domain_to_ascii produced, for display; the domain itself
// when UTS #46 ToUnicode records an error (an "xn--" label kept as it was, for one).
std::string domain_to_unicode(std::string_view domain);

}  // namespace velmo::url::detail
