#include "adaptor/gtk/running_copy.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace velmo::gtk {
namespace {

// Brings `window` to the front, restored if it was minimised. On X11 the request carries the
// server's time of now: a window manager preventing focus stealing takes a later start of the
// application for the user's own request, which it is.
void present(GtkWindow* window) {
  gtk_window_deiconify(window);
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native && GDK_IS_X11_WINDOW(native)) {
    time = gdk_x11_get_server_time(native);
  }
#endif
  gtk_window_present_with_time(window, time);
}

// A later start asked for the application: every window the user sees comes to the front
// (the main window, or the window that explains why it cannot open). Called in the event loop.
void on_activate(GApplication*, gpointer) {
  GList* windows = gtk_window_list_toplevels();  // the list is ours, the windows are not
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        !GTK_IS_OFFSCREEN_WINDOW(window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
      present(window);
    }
  }
  g_list_free(windows);
}

}  // namespace

RunningCopy RunningCopy::claim(const std::string& app_id) {
  RunningCopy copy;
  if (!g_application_id_is_valid(app_id.c_str())) {
    return copy;
  }
  copy.application_ = adopt(g_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GError* raw_error = nullptr;
  // Without a session bus this succeeds as a copy of its own; a bus that refuses the name
  // fails it, and the shell runs on its own all the same.
  if (!g_application_register(copy.application_.get(), nullptr, &raw_error)) {
    OwnedError error(raw_error);
    copy.application_.reset();
    return copy;
  }
  copy.another_runs_ = g_application_get_is_remote(copy.application_.get());
  if (!copy.another_runs_) {
    // Requests from later starts arrive in the default main context, that is in the loop.
    g_signal_connect(copy.application_.get(), "activate", G_CALLBACK(&on_activate), nullptr);
  }
  return copy;
}

void RunningCopy::hand_over() const {
  if (!another_runs_) {
    return;
  }
  g_application_activate(application_.get());
  // The request is only queued: it must leave before the process ends.
  if (GDBusConnection* bus = g_application_get_dbus_connection(application_.get())) {
    (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
}

}  // namespace velmo::gtk
