#include "os/spawn_plan.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace velmo::os::detail {

SpawnPlan::SpawnPlan(std::string_view program, std::span<const std::string> args,
                     const StreamSettings& streams)
    : program_(program), args_(args.begin(), args.end()) {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);

  // A C argument vector cannot carry a NUL byte; cutting the argument short would be silent.
  auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (has_nul(program_))
    error_ = EINVAL;
  for (const auto& arg : args_) {
    if (has_nul(arg))
      error_ = EINVAL;
  }
  argv_.reserve(args_.size() + 2);
  argv_.push_back(program_.data());
  for (auto& arg : args_)
    argv_.push_back(arg.data());
  argv_.push_back(nullptr);

  // The program starts with no signal blocked and every disposition at its default.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  note(posix_spawnattr_setsigmask(&attributes_, &none));
  note(posix_spawnattr_setsigdefault(&attributes_, &all));
  note(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  add_null(STDIN_FILENO, streams.input, O_RDONLY);
  add_null(STDOUT_FILENO, streams.output, O_WRONLY);
  add_null(STDERR_FILENO, streams.error, O_WRONLY);
  // The shell's other descriptors, close-on-exec or not, stay out of the program.
  note(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));
}

SpawnPlan::~SpawnPlan() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

int SpawnPlan::start(pid_t* pid) const noexcept {
  return posix_spawnp(pid, program_.c_str(), &actions_, &attributes_, argv_.data(), environ);
}

void SpawnPlan::add_null(int fd, Stream stream, int flags) {
  if (stream == Stream::kNull)
    note(posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0));
}

void SpawnPlan::note(int result) {
  if (result != 0 && error_ == 0)
    error_ = result;
}

}  // namespace velmo::os::detail
