// The URL parser: whatever it accepts serializes to an ASCII address that parses back to the
// same address, an http(s) origin is itself a parseable URL with that origin, and a domain
// shown in Unicode converts back to the same domain.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "url/idna.hpp"
#include "url/url.hpp"

namespace {

using velmo::fuzz::check;

constexpr std::size_t kMaxInput = 4096;

void check_serialized(const velmo::url::Url& url, const std::string& input) {
  const std::string href = url.href();
  for (unsigned char c : href) {
    check(c >= 0x20 && c < 0x7f, "href is printable ASCII", href);
  }
  auto again = velmo::url::parse(href);
  check(again.has_value(), "href re-parses", input + " -> " + href);
  check(again->href() == href, "href re-parses to itself", href + " -> " + again->href());
  check(again->origin() == url.origin(), "re-parsed href keeps the origin", href);

  if (url.is_special() && url.host && !url.host->empty() && !url.host->starts_with('[')) {
    const std::string shown = velmo::url::detail::domain_to_unicode(*url.host);
    auto back = velmo::url::detail::domain_to_ascii(shown);
    check(back.has_value() && *back == *url.host, "domain shown in Unicode converts back",
          *url.host + " -> " + shown + " -> " + back.value_or("failure"));
  }

  if (url.scheme == "http" || url.scheme == "https") {
    const std::string origin = url.origin();
    auto parsed_origin = velmo::url::parse(origin);
    check(parsed_origin.has_value(), "http(s) origin parses", origin);
    check(parsed_origin->origin() == origin, "http(s) origin is its own origin", origin);
    check(parsed_origin->href() == origin + "/", "http(s) origin href adds only '/'", origin);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) {
    return -1;
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = velmo::url::parse(input)) {
    check_serialized(*url, std::string(input));
  }

  // "base\nrelative": the relative reference resolved against the base (line breaks are
  // dropped by the parser anyway, so the split loses nothing).
  if (std::size_t split = input.find('\n'); split != std::string_view::npos) {
    auto base = velmo::url::parse(input.substr(0, split));
    if (base) {
      if (auto resolved = velmo::url::parse(input.substr(split + 1), &*base)) {
        check_serialized(*resolved, std::string(input));
      }
    }
  }
  return 0;
}
