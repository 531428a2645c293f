#pragma once

// The engine's web process sandbox (bubblewrap). The engine ends the whole shell at its first
// web process when the sandbox cannot start, so the shell tries it first and, where it cannot
// start, says why instead of opening any page.

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "os/unique_fd.hpp"

namespace velmo::gtk {

// The program the engine runs every web process under (its path is compiled into the engine).
inline constexpr const char* kSandboxProgram = "/usr/bin/bwrap";
// The D-Bus proxy the engine runs inside the sandbox for each web process's bus access.
inline constexpr const char* kDBusProxyProgram = "/usr/bin/xdg-dbus-proxy";

// A sandbox like the engine's, tried around a program that does nothing. It runs while the
// shell opens the display; its answer is read before the first web process would start.
class SandboxCheck {
 public:
  static SandboxCheck start();
  SandboxCheck(SandboxCheck&& other) noexcept;
  SandboxCheck& operator=(SandboxCheck&&) = delete;
  ~SandboxCheck();  // waits for the check if nobody asked for its answer

  // Waits for the check: why the sandbox cannot start here (the message of bwrap or of the
  // program in it, or why bwrap could not run), or nothing when it starts. Asked once.
  std::optional<std::string> failure();

 private:
  SandboxCheck() = default;
  GPid pid_ = 0;
  os::UniqueFd errors_;  // the check's standard error
  std::optional<std::string> spawn_error_;
};

// Turns the sandbox on for every web process of `context`; before the first one starts.
void enable_sandbox(WebKitWebContext* context);

// Writes one line about `reason` to standard error and opens a window titled `title` that
// explains it; closing the window ends the event loop.
void show_sandbox_failure(const std::string& reason, const char* title);

}  // namespace velmo::gtk
