#pragma once

#include "config/shell_config.hpp"
#include "core/result.hpp"
#include "host/app.hpp"

namespace velmo::gtk {

// Creates the application on GTK/WebKitGTK and runs its event loop on the calling thread.
// Returns only when the application cannot be created; otherwise the process ends inside,
// with the exit status requested (0 when the last window closes).
Status run_gtk_host(host::AppBuilder builder, config::ShellConfig config);

}  // namespace velmo::gtk
