#pragma once

// The notice for a saved download: a bar across the top of the window that names the file and
// its folder, with buttons to open the file (the desktop's default application for it) and to
// show it in its folder (the file manager's ShowItems on the session bus, else the folder
// opened with its default application). A bar in the window, rather than a desktop
// notification: it is there whether or not a notification service runs, goes with the
// window, and its buttons work without one.

#include <filesystem>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmo::gtk {

// Puts `web_view` in `window` below a hidden notice bar.
void add_with_download_bar(GtkWindow* window, WebKitWebView* web_view);

// Shows the notice for `file` in the bar of `web_view`'s window, in place of an earlier one;
// nothing for a view without a bar.
void show_download_notice(WebKitWebView* web_view, const std::filesystem::path& file);

}  // namespace velmo::gtk
