/*
 * Tries a bwrap sandbox in a child process and gives the user the reason when it fails.
 * SandboxCheck::start spawns the probe with its standard error on a pipe and returns at once;
 * failure() reads that pipe, reaps the child and turns exit status and text into a reason or
 * nothing. One SandboxCheck at a time owns the child, and a pid of 0 means there is nothing to
 * wait for. The reason can then go to show_sandbox_failure, while enable_sandbox works
 * independently of the check.
 */
#include "adaptor/gtk/sandbox.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>

#include "adaptor/gtk/owned.hpp"

namespace velmo::gtk {
namespace {

// A sandbox that has not answered by then counts as one that cannot start: the shell must not
// hang before its first window.
constexpr std::chrono::seconds kProbeLimit{10};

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

// Gives the first line that is not blank, trimmed at both ends: "\n  no access \nmore" becomes "no
// access". Blank text gives an empty string.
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

SandboxCheck SandboxCheck::start() {
  SandboxCheck check;
  GError* raw_error = nullptr;
  int errors = -1;
  // DO_NOT_REAP_CHILD leaves the child to the waitpid in failure(); otherwise GLib would reap it
  // and its exit status would be lost. The version printed on standard output is dropped; only
  // errors reach the pipe.
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<gchar**>(kProbe), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDIN_FROM_DEV_NULL),
          nullptr, nullptr, &check.pid_, nullptr, nullptr, &errors, &raw_error)) {
    OwnedError error(raw_error);
    check.spawn_error_ = error ? error->message : "cannot start the sandbox check";
  }
  check.errors_ = os::UniqueFd(errors);
  return check;
}

// The source's pid becomes 0, so its destructor does not wait for a child that now belongs to the
// new object.
SandboxCheck::SandboxCheck(SandboxCheck&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      errors_(std::move(other.errors_)),
      spawn_error_(std::move(other.spawn_error_)) {}

SandboxCheck::~SandboxCheck() {
  (void)failure();
}

std::optional<std::string> SandboxCheck::failure() {
  if (spawn_error_) {
    return spawn_error_;
  }
  if (pid_ <= 0) {
    return std::nullopt;  // already waited for
  }
  std::string said;
  char buffer[512];
  // One deadline for all reads: each round polls only for the time left, so output does not start
  // the limit anew.
  const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{errors_.get(), POLLIN, 0};
    int ready = ::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      timed_out = true;
      break;
    }
    ssize_t n = ready < 0 ? -1 : ::read(errors_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // 0 means that the writing side is closed, -1 that poll or read failed; either way the exit
    // status decides below.
    if (n <= 0) {
      break;
    }
    said.append(buffer, static_cast<std::size_t>(n));
  }
  errors_.reset();
  // Cleared here so that a later call, such as the destructor's, does not wait for or kill a pid
  // that may have been reused.
  const pid_t pid = std::exchange(pid_, 0);
  if (timed_out) {
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    return std::string(kSandboxProgram) + " did not answer within 10 s";
  }
  // Standard error counts only when the exit fails: a warning with exit status 0 is still a
  // sandbox that starts.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return std::nullopt;
  }
  std::string line = first_line(said);
  return line.empty() ? std::string(kSandboxProgram) + " failed without a message" : line;
}

void enable_sandbox(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

void show_sandbox_failure(const std::string& reason, const char* title) {
  std::fprintf(stderr, "the web page sandbox cannot start: %s\n", reason.c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 360);
  // The arguments are escaped for markup, so a "<" or "&" in the reason shows as text instead of
  // breaking the label.
  OwnedString text(g_markup_printf_escaped(
      "<big><b>The wallet cannot open: the web page sandbox cannot start.</b></big>\n\n"
      "%s\n\n"
      "This application shows web pages only inside the browser engine's sandbox, which "
      "needs the programs %s and %s (Debian packages \"bubblewrap\" and \"xdg-dbus-proxy\") "
      "and unprivileged user namespaces. Install both packages, or ask your administrator to allow "
      "user namespaces "
      "(for example the sysctl user.max_user_namespaces), then start the wallet again.",
      reason.c_str(), kSandboxProgram, kDBusProxyProgram));
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), text.get());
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

}  // namespace velmo::gtk
