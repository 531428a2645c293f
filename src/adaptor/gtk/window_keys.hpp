#pragma once

// The browser keys of a window (shell/window_keys.hpp) on GTK: reload, zoom and print, taken
// by the window before the page sees them, and Ctrl with the wheel over the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmo::gtk {

void serve_window_keys(GtkWindow* window, WebKitWebView* web_view);

}  // namespace velmo::gtk
