#include "os/keeper.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace velmo::os::keeper {
namespace {

// Without a pidfd the keeper checks on the program at this interval.
constexpr int kFallbackTickMs = 10;

void reset_signals() {
  // The shell's handlers must not run in the keeper; it reacts to nothing but its channel.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      sigaction(signal, &action, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void close_other_descriptors(int channel) {
  // The shell's other descriptors stay out of the keeper and the program.
  if (channel > 3) {
    close_range(3, static_cast<unsigned>(channel) - 1, 0);
  }
  close_range(static_cast<unsigned>(channel) + 1, ~0U, 0);
}

[[noreturn]] void report_end(int channel, pid_t program, bool kill_first) {
  if (kill_first) {
    kill(program, SIGKILL);
  }
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  send(channel, {Kind::kEnded, status});
  _exit(0);
}

bool program_ended(pid_t program) {
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

}  // namespace

bool send(int channel, Message message) {
  const auto* bytes = reinterpret_cast<const char*>(&message);
  std::size_t done = 0;
  while (done < sizeof message) {
    ssize_t n = ::send(channel, bytes + done, sizeof message - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Message> receive(int channel) {
  Message message{};
  auto* bytes = reinterpret_cast<char*>(&message);
  std::size_t done = 0;
  while (done < sizeof message) {
    ssize_t n = ::recv(channel, bytes + done, sizeof message - done, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return message;
}

void run(int channel, const Plan& plan) {
  reset_signals();
  close_other_descriptors(channel);

  pid_t program = -1;
  int error =
      posix_spawnp(&program, plan.program, plan.actions, plan.attributes, plan.argv, plan.envp);
  if (error != 0) {
    send(channel, {Kind::kStartFailed, error});
    _exit(0);
  }
  if (!send(channel, {Kind::kStarted, program})) {
    _exit(0);  // the shell is gone already: the program is left to run on its own
  }

  // The program is the keeper's unreaped child, so its pid cannot be reused under it.
  int program_fd = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
  pollfd watched[2] = {{channel, POLLIN, 0}, {program_fd, POLLIN, 0}};
  const nfds_t count = program_fd >= 0 ? 2 : 1;
  const int timeout = program_fd >= 0 ? -1 : kFallbackTickMs;
  for (;;) {
    int ready = poll(watched, count, timeout);
    if (ready < 0 && errno != EINTR) {
      report_end(channel, program, true);
    }
    if (count == 2 && (watched[1].revents & POLLIN)) {
      report_end(channel, program, false);
    }
    if (count == 1 && program_ended(program)) {
      report_end(channel, program, false);
    }
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      auto message = receive(channel);
      if (!message) {
        _exit(0);  // released (or the shell ended): the program runs on without the keeper
      }
      if (message->kind == Kind::kKill) {
        report_end(channel, program, true);
      }
    }
  }
}

}  // namespace velmo::os::keeper
