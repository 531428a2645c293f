/*
 * Chooses between plain lower-casing and UTS #46 for a domain, and falls back to the unchanged
 * input when the Unicode form cannot be produced.
 */
#include "url/idna.hpp"

#include "url/encoding.hpp"
#include "url/uts46.hpp"

namespace velmo::url::detail {

Result<std::string> domain_to_ascii(std::string_view domain) {
  auto ascii = is_ascii(domain) ? Result<std::string>(ascii_lower(domain)) : uts46_to_ascii(domain);
  // Applies to both branches, so an empty ASCII domain fails too.
  if (ascii && ascii->empty()) {
    return fail("invalid domain (IDNA)");
  }
  return ascii;
}

std::string domain_to_unicode(std::string_view domain) {
  auto unicode = uts46_to_unicode(domain);
  return unicode ? *unicode : std::string(domain);
}

}  // namespace velmo::url::detail
