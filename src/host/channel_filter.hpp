#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"

namespace velmo::host {

// The origins whose pages a window's channel admits, as the window's capabilities grant
// them: the shell's own origin, and the remote patterns (scheme and host, "*.rest" for every
// subdomain of "rest") on their default port. Each engine adaptor turns them into its engine's
// own gate in front of the channel.
struct ChannelGrants {
  bool local = false;
  std::vector<config::RemotePattern> remote;
};

ChannelGrants channel_grants(const config::PermissionData& data, std::string_view window_label);

// What the capabilities grant to any window: for an engine whose gate is set once for all
// its views. The channel still checks each request against its own window.
ChannelGrants channel_grants_of_any_window(const config::PermissionData& data);

// The engine's content rules for the channel, as WebKit's content rule list JSON. The engine
// applies them inside the web process, before a request leaves it, so a refused page's request
// (and its body, which the engine would otherwise copy whole into the shell) never reaches the
// shell:
// 1. every load of a velmo-ipc address is blocked;
// 2. except fetch() and XMLHttpRequest loads from a frame whose document address lies on an
//    origin that some capability grants to the window `window_label`: the shell's own origin
//    when the capability grants local pages, and the https hosts of its remote patterns on
//    their default port.
// Navigations, form posts, images, scripts, beacons and every other kind of load stay
// blocked for all pages. The rules are a coarse first gate: the channel still checks the
// method, the Origin and the permission of every request that gets through.
std::string channel_filter_rules(const ChannelGrants& grants);

// The frame-address patterns (regular expressions of the content rule syntax) of the pages
// whose fetches rule 2 lets through; empty when nothing is granted.
std::vector<std::string> permitted_frame_patterns(const ChannelGrants& grants);

// The same origins as origin wildcards ("*" for any run of characters), the form of an
// engine's list of origins allowed to send requests to a custom scheme: "velmo://localhost",
// "https://app.example", "https://*.example". The channel's own checks stay behind it.
std::vector<std::string> allowed_origin_wildcards(const ChannelGrants& grants);

}  // namespace velmo::host
