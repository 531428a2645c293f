#pragma once

// The script that gives every document of a view, frames included, the channel's event
// contract (velmo-host-call / velmo-host-answer, as on WebKitGTK) over web messages; see
// frame_channel.js.

#include <string>

namespace velmo::webview2 {

std::string frame_channel_script();

}  // namespace velmo::webview2
