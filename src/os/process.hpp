#pragma once

// Starting child processes: by name through the search path, never through a shell.
//
// Every program starts with posix_spawnp (a clone of the calling thread that shares the shell's
// memory, so a start costs the same whatever the shell's size), with no signal blocked, every
// disposition at its default and no descriptor beyond 0, 1 and 2. The caller chooses at the
// start whether the shell waits for the program (spawn) or lets it go (spawn_released).
//
// On Windows every program starts with CreateProcessW, its arguments quoted by the rules of
// the Microsoft C runtime (os/windows_command_line.hpp), and inherits no handle but its three
// standard streams.

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/stream_settings.hpp"

namespace velmo::os {

// "{description} (os error {number})" for an errno value (on Windows, a system error code).
std::string os_error_text(int error_number);

// A started program that is the shell's own child, to be waited for with a bound.
//
// A Child that is destroyed (or assigned over) before it was waited for kills the program and
// reaps it: the shell never keeps a zombie, and never blocks on a program nobody waits for.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The started program's process id (kept after waiting, for inspection).
  pid_t pid() const { return pid_; }

  // Waits up to `bound` for the child to end and returns its exit status (a signal death
  // counts as no status, -1). On time-out the child is killed and reaped, and nullopt is
  // returned. A Child that was already waited for yields nullopt at once.
  std::optional<int> wait_for(std::chrono::milliseconds bound);

 private:
  friend Result<Child> spawn(std::string_view, std::span<const std::string>, const StreamSettings&);
#ifdef _WIN32
  Child(pid_t pid, void* process) : pid_(pid), process_(process), running_(true) {}
#else
  explicit Child(pid_t pid) : pid_(pid), running_(true) {}
#endif

  // Kills and reaps a child that is still the shell's to reap.
  void end();

  pid_t pid_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;  // the process HANDLE, owned while running
#endif
  bool running_ = false;  // started and not yet reaped
};

// Starts `program` with `args` (not including argv[0]) as the shell's child, for wait_for. A
// program name without "/" is looked up in the search path. Fails with os_error_text() when
// it cannot be started, including when the program is not found or cannot be executed, and
// with EINVAL's text when the name or an argument holds a NUL byte.
Result<Child> spawn(std::string_view program, std::span<const std::string> args,
                    const StreamSettings& streams);

// Starts `program` as spawn() does, but so that it is never the shell's child: a short-lived
// intermediate process (sharing the shell's memory until it exits) starts it and exits at
// once, so the program is re-parented to the system's reaper (init or the session's
// subreaper), which reaps it when it ends. Returns the program's process id; fails as spawn().
Result<pid_t> spawn_released(std::string_view program, std::span<const std::string> args,
                             const StreamSettings& streams);

}  // namespace velmo::os
