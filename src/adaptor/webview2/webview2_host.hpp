#pragma once

#include "adaptor/webview2/loader.hpp"
#include "config/shell_config.hpp"
#include "core/result.hpp"
#include "host/app.hpp"

namespace velmo::webview2 {

// Runs the shell on WebView2 on the calling thread, which has COM initialized single-threaded.
// When another copy runs for this user and session, brings its window forward and ends the
// process with status 0 before anything of the engine's is made. Returns only when the engine's
// environment cannot be created (no runtime, or one that does not start); otherwise the process
// ends inside, with the exit status the shell's loop ended with.
Status run_webview2_host(const Loader& loader, host::AppBuilder builder,
                         config::ShellConfig config);

}  // namespace velmo::webview2
