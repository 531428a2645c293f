#pragma once

// Everything one start needs, prepared before it so that the start itself allocates nothing:
// the argument vector, the stream and descriptor actions and the signal attributes.

#include <spawn.h>
#include <sys/types.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.hpp"

namespace velmo::os::detail {

class SpawnPlan {
 public:
  SpawnPlan(std::string_view program, std::span<const std::string> args,
            const StreamSettings& streams);
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan();

  // The errno that makes the plan unusable (EINVAL for a NUL byte), or 0.
  int error() const { return error_; }

  // posix_spawnp with the plan: 0 and the program's pid, or the errno of the failed start (a
  // start that failed leaves no child behind). Makes system calls only, so it may run in a
  // vforked process.
  int start(pid_t* pid) const noexcept;

 private:
  void add_null(int fd, Stream stream, int flags);
  void note(int result);

  std::string program_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int error_ = 0;
};

}  // namespace velmo::os::detail
