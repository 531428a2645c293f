#include "host/navigation_policy.hpp"

#include <cctype>

#include "url/url.hpp"

namespace velmo::host {
namespace {

constexpr std::string_view kLocalScheme = "velmo";

bool on_local_origin(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->scheme == kLocalScheme && parsed->host_with_port() == "localhost" &&
         parsed->username.empty() && parsed->password.empty();
}

// Whether `address`, read the way the URL parser first reads its input, starts with the local
// scheme and its ":": leading and trailing C0 controls and spaces dropped, every tab and line
// break removed, the scheme's letters in any case.
bool names_local_scheme(std::string_view address) {
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!address.empty() && c0_or_space(address.front())) {
    address.remove_prefix(1);
  }
  while (!address.empty() && c0_or_space(address.back())) {
    address.remove_suffix(1);
  }
  std::string_view expected = "velmo:";
  std::size_t matched = 0;
  for (char c : address) {
    if (matched == expected.size()) {
      break;
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      continue;
    }
    if (std::tolower(static_cast<unsigned char>(c)) != expected[matched]) {
      return false;
    }
    ++matched;
  }
  return matched == expected.size();
}

}  // namespace

bool may_navigate(std::string_view current, std::string_view target, bool shell_load) {
  auto parsed = url::parse(target);
  if (!parsed) {
    // What the shell's parser refuses, an engine's parser may still read another way; an
    // address written with the local scheme that does not parse is refused whoever asks.
    return !names_local_scheme(target);
  }
  if (parsed->scheme != kLocalScheme) {
    return true;
  }
  return shell_load || on_local_origin(current);
}

}  // namespace velmo::host
