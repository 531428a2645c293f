#pragma once

// A view's page that cannot be loaded (no connection, an unknown name, a failed secure
// connection, a certificate error, no answer) is replaced by the shell's failure page from the
// local origin (shell/failure_page.hpp), instead of the engine's one line of English.

#include <webkit2/webkit2.h>

namespace velmo::gtk {

// After guard_local_origin() on the same view.
void show_load_failures(WebKitWebView* web_view);

}  // namespace velmo::gtk
