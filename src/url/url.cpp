/*
 * Builds the string forms of a parsed URL from its fields. href() joins protocol(),
 * host_with_port() and pathname() with the credentials, query and fragment, adding separators but
 * no encoding, so the fields must already be encoded as the parser leaves them.
 */
#include "url/url.hpp"

#include "url/scheme.hpp"

namespace velmo::url {

bool Url::is_special() const {
  return detail::is_special_scheme(scheme);
}

std::string Url::href() const {
  std::string out = protocol();
  if (host) {
    out += "//";
    // A password alone still needs the '@', giving ":pw@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += host_with_port();
  } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";  // keeps "//" at the start of the path from reading as an authority
  }
  out += pathname();
  // A query that is set but empty still prints its '?', whereas search() returns "" for it.
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL has the origin of the http(s) URL in its path.
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
      // Recurses once at most, because an http or https URL takes the branch below.
      return inner->origin();
    }
    return "null";
  }
  if (is_special() && scheme != "file") {
    return scheme + "://" + host_with_port();
  }
  return "null";
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::hostname() const {
  return host.value_or("");
}

std::string Url::host_with_port() const {
  if (!host) {
    return "";
  }
  return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::pathname() const {
  if (opaque_path) {
    // The single element is returned without a leading '/', unlike the segments below.
    return path.empty() ? "" : path[0];
  }
  std::string out;
  for (const std::string& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query && !query->empty() ? "?" + *query : "";
}

std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : "";
}

}  // namespace velmo::url
