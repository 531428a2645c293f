#pragma once

// Starting child processes: by name through the search path, never through a shell.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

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
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Waits up to `bound` for the child to end and returns its exit status (a signal death
  // counts as no status, -1). On time-out the child is killed and reaped, and nullopt is
  // returned.
  std::optional<int> wait_for(std::chrono::milliseconds bound);

  // Lets the child run on its own; it is reaped when it ends, without waiting for it.
  void release();

 private:
  pid_t pid_ = -1;
};

// Starts `program` with `args` (not including argv[0]). A program name without "/" is looked
// up in the search path. Fails with os_error_text() when it cannot be started, including when
// the program is not found or cannot be executed.
Result<Child> spawn(std::string_view program, std::span<const std::string> args,
                    const StreamSettings& streams);

}  // namespace velmo::os
