#pragma once

// WHATWG URL Standard parser (https://url.spec.whatwg.org/), portable core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velmo::url {

struct Url {
  std::string scheme;  // without ':' ("https", "file", "velmo")
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialized host: domain, IPv4 dotted, "[v6]", or opaque
  std::optional<std::uint16_t> port;  // absent when default or not given
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; when opaque_path, exactly one element
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  std::string href() const;            // the URL serializer
  std::string origin() const;          // ASCII serialization of the origin, "null" when opaque
  std::string protocol() const;        // scheme + ":"
  std::string hostname() const;        // host or ""
  std::string host_with_port() const;  // the "host" getter
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
};

// Parses `input` against the optional `base`. The error says briefly why it failed
// ("invalid scheme", "invalid IPv6 address", ...).
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace velmo::url
