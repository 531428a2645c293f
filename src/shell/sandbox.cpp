/*
 * Tries out the engine's sandbox by running its helper programs once, turns the sandbox on for a
 * web context, and tells the user when it cannot start. The probe yields nullopt on success and
 * otherwise a reason, in the form that the failure window takes. That window only appears and
 * responds while a GTK main loop runs, and closing it ends that loop.
 */
#include "shell/sandbox.hpp"

#include <cstdio>
#include <string_view>

#include <gtk/gtk.h>

namespace velmo::shell {
namespace {

// The namespaces and mounts that the engine's sandbox asks bwrap for, around the version query
// of the D-Bus proxy, which the engine also starts inside bwrap (and without which it ends the
// shell as well when the desktop has a session bus).
const char* const kProbe[] = {
    kSandboxProgram,
    "--ro-bind",
    "/",
    "/",
    "--dev",
    "/dev",
    "--proc",
    "/proc",
    "--unshare-pid",
    "--unshare-uts",
    "--unshare-net",
    "--unshare-ipc",
    "--die-with-parent",
    "--",
    kDBusProxyProgram,
    "--version",
    nullptr,
};

// Skips leading blanks and empty lines, then cuts at the next line break and trims the end: "\n no
// access \nmore" gives "no access". Text of blanks alone gives an empty string.
std::string first_line(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    return {};
  }
  text.remove_prefix(start);
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return std::string(line);
}

}  // namespace

std::optional<std::string> sandbox_failure() {
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // The call blocks until the probe ends. Its flags ask for no PATH search, so the program is
  // taken as a path. Only standard error is captured, since the reason for a failure is read from
  // there.
  gboolean ran = g_spawn_sync(
      nullptr, const_cast<gchar**>(kProbe), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
      nullptr, nullptr, &errors, &status, &error);
  std::optional<std::string> failure;
  // GLib sets `error` only when the call itself fails. A probe that did run but exited with a
  // nonzero status or died by a signal is explained by its own first line of error output.
  if (!ran) {
    failure = error->message;
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string said = first_line(errors ? errors : "");
    failure = said.empty() ? std::string(kSandboxProgram) + " failed without a message" : said;
  }
  // g_free accepts null, which `errors` may still be here.
  g_free(errors);
  return failure;
}

// WebKitGTK requires this call before the context has created any web process.
void enable_sandbox(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

void show_sandbox_failure(const std::string& reason, const char* title) {
  std::fprintf(stderr, "the web page sandbox cannot start: %s\n", reason.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
  // The reason may contain '<' or '&'. This function escapes the arguments but not the format, so
  // the label still gets valid markup with its own tags intact.
  gchar* text = g_markup_printf_escaped(
      "<big><b>The wallet cannot open: the web page sandbox cannot start.</b></big>\n\n"
      "%s\n\n"
      "This application shows web pages only inside the browser engine's sandbox, which "
      "needs the programs %s and %s (Debian packages \"bubblewrap\" and \"xdg-dbus-proxy\") "
      "and unprivileged user namespaces. Install both packages, or ask your administrator to allow "
      "user namespaces "
      "(for example the sysctl user.max_user_namespaces), then start the wallet again.",
      reason.c_str(), kSandboxProgram, kDBusProxyProgram);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), text);
  g_free(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_start(label, 24);
  gtk_widget_set_margin_end(label, 24);
  gtk_widget_set_margin_top(label, 24);
  gtk_widget_set_margin_bottom(label, 24);
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
}

}  // namespace velmo::shell
