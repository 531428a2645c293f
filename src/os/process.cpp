#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include "os/keeper.hpp"

extern char** environ;

namespace velmo::os {
namespace {

using Clock = std::chrono::steady_clock;

// Owns the spawn attributes and file actions built for one start.
class SpawnSetup {
 public:
  explicit SpawnSetup(const StreamSettings& streams) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The program starts with no signal blocked and every disposition at its default.
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    add_null(STDIN_FILENO, streams.input, O_RDONLY);
    add_null(STDOUT_FILENO, streams.output, O_WRONLY);
    add_null(STDERR_FILENO, streams.error, O_WRONLY);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  int error() const { return error_; }

 private:
  void add_null(int fd, Stream stream, int flags) {
    if (stream != Stream::kNull)
      return;
    int result = posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
    if (result != 0 && error_ == 0)
      error_ = result;
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int error_ = 0;
};

void reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits until `fd` is readable (data or end of stream) or the deadline passes.
bool readable_before(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    int timeout =
        left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
    pollfd watched = {fd, POLLIN, 0};
    int ready = poll(&watched, 1, timeout);
    if (ready > 0)
      return true;
    if (ready == 0)
      return false;
    if (errno != EINTR)
      return true;  // let the read report what is wrong
  }
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      keeper_(std::exchange(other.keeper_, -1)),
      channel_(std::exchange(other.channel_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    keeper_ = std::exchange(other.keeper_, -1);
    channel_ = std::exchange(other.channel_, -1);
  }
  return *this;
}

Child::~Child() {
  release();
}

void Child::finish() {
  if (channel_ >= 0) {
    close(channel_);
    channel_ = -1;
  }
  if (keeper_ > 0) {
    reap(keeper_);
    keeper_ = -1;
  }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds bound) {
  if (channel_ < 0)
    return std::nullopt;
  // A bound of a year or more is taken as no bound, so that the deadline cannot overflow.
  auto now = Clock::now();
  auto deadline = bound >= std::chrono::hours(24 * 365) ? Clock::time_point::max() : now + bound;
  bool ended = readable_before(channel_, deadline);
  if (!ended) {
    keeper::send(channel_, {keeper::Kind::kKill, 0});
  }
  // After a kill request the keeper answers as soon as the program is reaped.
  auto report = keeper::receive(channel_);
  finish();
  if (!ended)
    return std::nullopt;
  if (!report || report->kind != keeper::Kind::kEnded)
    return -1;
  int status = report->value;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::release() {
  // Closing the channel tells the keeper to exit; the program is then re-parented to the
  // system's reaper. Reaping the keeper takes no longer than its exit.
  finish();
}

Result<Child> spawn(std::string_view program, std::span<const std::string> args,
                    const StreamSettings& streams) {
  // A C argument vector cannot carry a NUL byte; cutting the argument short would be silent.
  auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (has_nul(program))
    return fail(os_error_text(EINVAL));
  for (const auto& arg : args) {
    if (has_nul(arg))
      return fail(os_error_text(EINVAL));
  }

  std::string name(program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(name.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (auto& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnSetup setup(streams);
  if (setup.error() != 0)
    return fail(os_error_text(setup.error()));

  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
    return fail(os_error_text(errno));
  }
  keeper::Plan plan{name.c_str(), argv.data(), environ, setup.actions(), setup.attributes()};

  pid_t keeper_pid = fork();
  if (keeper_pid < 0) {
    int error = errno;
    close(channel[0]);
    close(channel[1]);
    return fail(os_error_text(error));
  }
  if (keeper_pid == 0) {
    close(channel[0]);
    keeper::run(channel[1], plan);
  }
  close(channel[1]);

  auto start = keeper::receive(channel[0]);
  if (!start || start->kind != keeper::Kind::kStarted) {
    close(channel[0]);
    reap(keeper_pid);
    int error = start && start->kind == keeper::Kind::kStartFailed ? start->value : EIO;
    return fail(os_error_text(error));
  }
  return Child(start->value, keeper_pid, channel[0]);
}

}  // namespace velmo::os
