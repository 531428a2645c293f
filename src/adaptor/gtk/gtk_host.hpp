#pragma once

#include "config/shell_config.hpp"
#include "core/result.hpp"
#include "host/app.hpp"

namespace velmo::gtk {

// Runs the shell on GTK/WebKitGTK on the calling thread. When another copy runs in the desktop
// session, asks it to bring its window to the front and ends the process with status 0.
// Returns only when the engine's folders cannot be made owner-only or the display cannot be
// opened; otherwise the process ends inside, with the exit status the shell's loop ended with
// (1 after the window that explains a sandbox failure is closed).
Status run_gtk_host(host::AppBuilder builder, config::ShellConfig config);

}  // namespace velmo::gtk
