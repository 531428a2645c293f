#pragma once

// Hands the engine's velmo-ipc requests to the shell and its answers back to the engine.

#include <windows.h>

#include <WebView2.h>

#include "host/runtime.hpp"
#include "shell/shell.hpp"

namespace velmo::webview2 {

// Screens the request by its source, method, address and headers, reads its body only when the
// shell admits it, and answers with the shell's response. A CORS preflight is answered for the
// calls that the shell would admit.
void take_channel_request(shell::Shell& shell, ICoreWebView2Environment* environment,
                          ICoreWebView2WebResourceRequestedEventArgs* args, host::ViewId view);

}  // namespace velmo::webview2
