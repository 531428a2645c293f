/*
 * Turns the permission data into the forms an engine's own gate takes. The capabilities that apply
 * to one window, or all of them, are first gathered into a ChannelGrants. From that come
 * frame-address patterns, origin wildcards or a WebKit rule list, and the rule list is built on
 * the same frame patterns. Nothing here keeps state, so a result reflects the permission data as
 * it was when the grants were collected.
 */
#include "host/channel_filter.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "host/channel.hpp"
#include "host/permission_check.hpp"

namespace velmo::host {
namespace {

// Escapes the characters that the content rule syntax gives a meaning.
std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

// A document address on the pattern's origin: the scheme, no user name, the host (or for
// "*.rest" a non-empty run of host characters followed by ".rest"), no port, then the path.
std::string remote_pattern(const config::RemotePattern& pattern) {
  std::string host;
  if (pattern.host.starts_with("*.")) {
    host = "[^/:@]+" + escape(std::string_view(pattern.host).substr(1));
  } else {
    host = escape(pattern.host);
  }
  // The closing "/" ends the host right there, so a longer host that merely begins with the
  // granted one, or one followed by a port, does not match.
  return "^" + escape(pattern.scheme) + "://" + host + "/";
}

// Fills only the windows of an otherwise default grant, so that matches_window() decides about the
// label and no second matching rule has to be kept here.
bool grants_window(const config::Capability& capability, std::string_view window_label) {
  config::CommandGrant probe;
  probe.windows = capability.windows;
  return matches_window(probe, window_label);
}

// What the capabilities that `applies` accepts grant, each origin once.
template <typename Predicate>
ChannelGrants collect_grants(const config::PermissionData& data, Predicate applies) {
  ChannelGrants grants;
  for (const config::Capability& capability : data.capabilities) {
    if (!applies(capability)) {
      continue;
    }
    grants.local = grants.local || capability.local;
    for (const config::RemotePattern& pattern : capability.remote) {
      // Only an identical scheme and host counts as known: "*.example" and "a.example" both stay,
      // in the order first met.
      bool known = std::ranges::any_of(grants.remote, [&pattern](const auto& kept) {
        return kept.scheme == pattern.scheme && kept.host == pattern.host;
      });
      if (!known) {
        grants.remote.push_back(pattern);
      }
    }
  }
  return grants;
}

}  // namespace

ChannelGrants channel_grants(const config::PermissionData& data, std::string_view window_label) {
  return collect_grants(data, [window_label](const config::Capability& capability) {
    return grants_window(capability, window_label);
  });
}

ChannelGrants channel_grants_of_any_window(const config::PermissionData& data) {
  return collect_grants(data, [](const config::Capability&) { return true; });
}

std::vector<std::string> permitted_frame_patterns(const ChannelGrants& grants) {
  std::vector<std::string> patterns;
  if (grants.local) {
    patterns.push_back("^" + escape(kLocalOrigin) + "/");
  }
  for (const config::RemotePattern& pattern : grants.remote) {
    patterns.push_back(remote_pattern(pattern));
  }
  return patterns;
}

std::vector<std::string> allowed_origin_wildcards(const ChannelGrants& grants) {
  std::vector<std::string> origins;
  if (grants.local) {
    origins.emplace_back(kLocalOrigin);
  }
  for (const config::RemotePattern& pattern : grants.remote) {
    // The host goes in unescaped, since "*" is already the wildcard of this form.
    origins.push_back(pattern.scheme + "://" + pattern.host);
  }
  return origins;
}

std::string channel_filter_rules(const ChannelGrants& grants) {
  const std::string channel = "^" + escape(kChannelScheme) + ":";
  nlohmann::json rules = nlohmann::json::array();
  // The block must come first: "ignore-previous-rules" lifts only rules listed before it.
  rules.push_back({{"trigger", {{"url-filter", channel}}}, {"action", {{"type", "block"}}}});
  std::vector<std::string> frames = permitted_frame_patterns(grants);
  // With nothing granted the exception is left out and the block stands alone for every frame.
  if (!frames.empty()) {
    rules.push_back({{"trigger",
                      {{"url-filter", channel},
                       {"resource-type", nlohmann::json::array({"fetch"})},
                       {"if-frame-url", frames}}},
                     {"action", {{"type", "ignore-previous-rules"}}}});
  }
  return rules.dump();
}

}  // namespace velmo::host
