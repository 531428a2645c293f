/*
 * Decides whether an address opens in the window, goes to the desktop's default program or is
 * refused. The decision functions parse the target first and refuse what does not parse, then
 * choose by scheme, by who asked and by host. They keep no state and open nothing themselves; the
 * caller acts on the returned verdict. HandOverGate is the one stateful part, remembering the last
 * input that led to a hand-over.
 */
#include "host/link_policy.hpp"

#include <algorithm>

#include "host/permission_check.hpp"
#include "url/url.hpp"

namespace velmo::host {
namespace {

bool is_web(const url::Url& address) {
  return address.scheme == "https" || address.scheme == "http";
}

bool is_window_host(const WindowHosts& hosts, const url::Url& address) {
  if (address.scheme != "https" || address.port || !address.username.empty() ||
      !address.password.empty()) {
    return false;
  }
  const std::string host = address.hostname();
  if (std::find(hosts.sign_in_hosts.begin(), hosts.sign_in_hosts.end(), host) !=
      hosts.sign_in_hosts.end()) {
    return true;
  }
  // Without permission data only the sign-in hosts count as the window's own.
  if (!hosts.permissions) {
    return false;
  }
  // Remote patterns are matched against an origin, so path and query play no part here.
  const std::string origin = address.origin();
  return std::any_of(hosts.permissions->capabilities.begin(), hosts.permissions->capabilities.end(),
                     [&](const config::Capability& capability) {
                       return std::any_of(capability.remote.begin(), capability.remote.end(),
                                          [&](const config::RemotePattern& pattern) {
                                            return matches_remote_pattern(pattern, origin);
                                          });
                     });
}

LinkDecision hand_over(const url::Url& address) {
  return {LinkVerdict::kHandOver, address.href()};
}

const LinkDecision kAllow{LinkVerdict::kAllow, {}};
const LinkDecision kRefuse{LinkVerdict::kRefuse, {}};

}  // namespace

LinkDecision decide_new_window(std::string_view target, bool user_click) {
  auto parsed = url::parse(target);
  if (!user_click || !parsed || !(is_web(*parsed) || parsed->scheme == "mailto")) {
    return kRefuse;
  }
  return hand_over(*parsed);
}

LinkDecision decide_navigation(const WindowHosts& hosts, const NavigationRequest& request) {
  auto parsed = url::parse(request.target);
  if (!parsed) {
    return kRefuse;
  }
  const std::string& scheme = parsed->scheme;
  if (is_web(*parsed)) {
    // A click on an outside https: link in the top document is handed over; the same click
    // reported without in_top_document falls through to kAllow and loads in its frame.
    if (request.user_link_click && request.in_top_document && !is_window_host(hosts, *parsed)) {
      return hand_over(*parsed);
    }
    return kAllow;
  }
  if (scheme == "mailto") {
    return request.user_link_click ? hand_over(*parsed) : kRefuse;
  }
  if (scheme == "velmo" || scheme == "data" || scheme == "blob") {
    return kAllow;
  }
  // A frame's inline document; about:blank would blank the top document as well.
  if (scheme == "about") {
    // The whole serialised address is compared, so about:srcdoc with a fragment is refused too.
    return parsed->href() == "about:srcdoc" ? kAllow : kRefuse;
  }
  return kRefuse;
}

bool may_show_in_top_document(std::string_view current, std::string_view target) {
  auto parsed = url::parse(target);
  if (!parsed) {
    return false;
  }
  if (is_web(*parsed) || parsed->scheme == "velmo") {
    return true;
  }
  if (parsed->scheme != "blob") {
    return false;
  }
  auto page = url::parse(current);
  const std::string origin = parsed->origin();
  // Opaque origins all serialise to "null", so two unrelated ones would compare equal; that text
  // is ruled out before the comparison.
  return page && origin != "null" && page->origin() == origin;
}

bool HandOverGate::take(std::uint64_t input) {
  // Only the latest number is remembered: take(7), take(7), take(8) give true, false, true, but a
  // later take(7) would give true again, so input numbers must not recur. The optional lets a
  // first input numbered 0 through.
  if (last_ && *last_ == input) {
    return false;
  }
  last_ = input;
  return true;
}

}  // namespace velmo::host
