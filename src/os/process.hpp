#pragma once

// Starting child processes: by name through the search path, never through a shell.

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::os {

enum class Stream { kInherit, kNull };

struct StreamSettings {
  Stream input = Stream::kInherit;
  Stream output = Stream::kInherit;
  Stream error = Stream::kInherit;
};

// "{description} (os error {number})" for an errno value.
std::string os_error_text(int error_number);

// A started child. Destroying a Child that was neither waited for nor released releases it.
//
// The program does not run as the shell's own child: a small keeper process (a fork of the
// shell that never execs) starts it and stays its parent. The keeper reaps the program when it
// ends, kills it on request, and exits at once when the Child is released, so the program is
// re-parented to the system's reaper (init or the session's subreaper) and the shell never
// holds a zombie of it.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The started program's process id (kept after waiting or releasing, for inspection).
  pid_t pid() const { return pid_; }

  // Waits up to `bound` for the child to end and returns its exit status (a signal death
  // counts as no status, -1). On time-out the child is killed and reaped, and nullopt is
  // returned. A Child that was already waited for or released yields nullopt at once.
  std::optional<int> wait_for(std::chrono::milliseconds bound);

  // Lets the child run on its own; it is reaped when it ends, without waiting for it.
  void release();

 private:
  friend Result<Child> spawn(std::string_view, std::span<const std::string>, const StreamSettings&);
  Child(pid_t pid, pid_t keeper, int channel) : pid_(pid), keeper_(keeper), channel_(channel) {}

  // Ends the link with the keeper: closes the channel and reaps the keeper.
  void finish();

  pid_t pid_ = -1;
  pid_t keeper_ = -1;
  int channel_ = -1;
};

// Starts `program` with `args` (not including argv[0]). A program name without "/" is looked
// up in the search path. Fails with os_error_text() when it cannot be started, including when
// the program is not found or cannot be executed, and with EINVAL's text when the name or an
// argument holds a NUL byte.
Result<Child> spawn(std::string_view program, std::span<const std::string> args,
                    const StreamSettings& streams);

}  // namespace velmo::os
