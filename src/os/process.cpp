#include "os/process.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include "os/spawn_plan.hpp"
#include "os/unique_fd.hpp"

namespace velmo::os {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the child is checked on at intervals that grow up to this.
constexpr auto kLongestTick = std::chrono::milliseconds(16);

// Reaps `pid` and returns its wait status; -1 when it cannot be reaped.
int reap(pid_t pid) {
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return reaped == pid ? status : -1;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

// Waits until the pidfd is readable (the process ended) or the deadline passes.
bool pidfd_ready_before(int pidfd, Clock::time_point deadline) {
  for (;;) {
    pollfd watched = {pidfd, POLLIN, 0};
    int ready = poll(&watched, 1, milliseconds_until(deadline));
    if (ready > 0)
      return true;
    if (ready == 0)
      return false;
    if (errno != EINTR)
      return true;  // let the reap report what is wrong
  }
}

// The same without a pidfd (a kernel or sandbox without pidfd_open): looks without reaping.
bool ended_by_polling(pid_t pid, Clock::time_point deadline) {
  auto tick = std::chrono::milliseconds(1);
  for (;;) {
    siginfo_t info = {};
    int result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((result == 0 && info.si_pid != 0) || (result < 0 && errno != EINTR))
      return true;
    auto now = Clock::now();
    if (now >= deadline)
      return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(tick, deadline - now));
    tick = std::min(tick * 2, kLongestTick);
  }
}

// True when the child ended before the deadline; it is left unreaped either way.
bool ended_before(pid_t pid, Clock::time_point deadline) {
  // The child is ours and unreaped, so its pid cannot be reused under the pidfd.
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd)
    return ended_by_polling(pid, deadline);
  return pidfd_ready_before(pidfd.get(), deadline);
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), running_(std::exchange(other.running_, false)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    running_ = std::exchange(other.running_, false);
  }
  return *this;
}

Child::~Child() {
  end();
}

void Child::end() {
  if (!running_)
    return;
  kill(pid_, SIGKILL);
  reap(pid_);
  running_ = false;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds bound) {
  if (!running_)
    return std::nullopt;
  // A bound of a year or more is taken as no bound, so that the deadline cannot overflow.
  auto now = Clock::now();
  auto deadline = bound >= std::chrono::hours(24 * 365) ? Clock::time_point::max() : now + bound;
  bool ended = ended_before(pid_, deadline);
  if (!ended)
    kill(pid_, SIGKILL);
  int status = reap(pid_);
  running_ = false;
  if (!ended)
    return std::nullopt;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<Child> spawn(std::string_view program, std::span<const std::string> args,
                    const StreamSettings& streams) {
  detail::SpawnPlan plan(program, args, streams);
  if (plan.error() != 0)
    return fail(os_error_text(plan.error()));
  pid_t pid = -1;
  if (int error = plan.start(&pid); error != 0)
    return fail(os_error_text(error));
  return Child(pid);
}

}  // namespace velmo::os
