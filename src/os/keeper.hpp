#pragma once

// The keeper: a forked copy of the shell that starts the program, stays its parent and reports
// to the shell over a socket. Everything it runs after the fork is async-signal-safe.

#include <spawn.h>
#include <sys/types.h>
#include <cstdint>
#include <optional>

namespace velmo::os::keeper {

enum class Kind : std::int32_t {
  kStarted = 1,      // keeper to shell: value is the program's pid
  kStartFailed = 2,  // keeper to shell: value is the errno of the failed start
  kEnded = 3,        // keeper to shell: value is the program's wait status; the keeper exits
  kKill = 4,         // shell to keeper: kill the program, reap it and report kEnded
};

struct Message {
  Kind kind;
  std::int32_t value;
};

// Everything the keeper needs, prepared before the fork so that the keeper allocates nothing.
struct Plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const posix_spawn_file_actions_t* actions;
  const posix_spawnattr_t* attributes;
};

// Sends one message; false when the peer is gone.
bool send(int channel, Message message);
// Receives one message; nullopt on end of stream or error.
std::optional<Message> receive(int channel);

// Runs in the forked keeper: starts the program and serves the channel until it can exit.
[[noreturn]] void run(int channel, const Plan& plan);

}  // namespace velmo::os::keeper
