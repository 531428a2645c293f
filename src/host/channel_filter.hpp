#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"

namespace velmo::host {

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
std::string channel_filter_rules(const config::PermissionData& data, std::string_view window_label);

// The frame-address patterns (regular expressions of the content rule syntax) of the pages
// whose fetches rule 2 lets through; empty when no capability grants the window.
std::vector<std::string> permitted_frame_patterns(const config::PermissionData& data,
                                                  std::string_view window_label);

}  // namespace velmo::host
