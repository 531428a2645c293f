#pragma once

// A channel request's body, read from the stream the engine gives.

#include <windows.h>

#include "shell/channel_call.hpp"

namespace velmo::webview2 {

// Reads `stream` into `call` until the stream ends (a short or empty read), fails (the call
// then carries the failure) or holds more than the call takes. Never reads past the call's
// limit, whatever the stream claims.
void read_request_body(IStream* stream, shell::ChannelCall& call);

}  // namespace velmo::webview2
