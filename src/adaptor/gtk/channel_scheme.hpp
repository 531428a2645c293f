#pragma once

// Hands the engine's velmo-ipc requests to the shell and its answers back to the engine.

#include <webkit2/webkit2.h>

#include "host/runtime.hpp"
#include "shell/shell.hpp"

namespace velmo::gtk {

// Screens the request by its method, address and headers, reads its body only when the
// shell asks for it, and answers with the shell's response. `shell` outlives the request.
void take_channel_request(shell::Shell& shell, WebKitURISchemeRequest* request, host::ViewId view);

}  // namespace velmo::gtk
