// spawn_released: the program is started by a vforked intermediate process that exits at
// once, so the shell reaps only the intermediate and the program belongs to the system's
// reaper. vfork keeps the start cheap however large the shell is: nothing is copied.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include "os/process.hpp"
#include "os/spawn_plan.hpp"
#include "os/unique_fd.hpp"

namespace velmo::os {
namespace {

struct Report {
  int error;  // 0, or the errno of the failed start
  pid_t pid;
};

// Runs in the intermediate process on the shell's memory and stack (below the caller's
// frame), with every signal blocked: posix_spawnp, one write and _exit, nothing else.
[[noreturn]] [[gnu::noinline]] [[gnu::no_sanitize_address]] void start_and_exit(
    const detail::SpawnPlan& plan, int report_fd) noexcept {
  Report report{0, -1};
  report.error = plan.start(&report.pid);
  while (write(report_fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
  _exit(0);
}

// The intermediate's own frame, so that what it runs cannot touch the caller's locals.
[[gnu::noinline]] pid_t start_intermediate(const detail::SpawnPlan& plan, int report_fd) {
  pid_t intermediate = vfork();
  if (intermediate == 0)
    start_and_exit(plan, report_fd);
  return intermediate;
}

bool read_report(int fd, Report& report) {
  auto* bytes = reinterpret_cast<char*>(&report);
  std::size_t done = 0;
  while (done < sizeof report) {
    ssize_t n = read(fd, bytes + done, sizeof report - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<pid_t> spawn_released(std::string_view program, std::span<const std::string> args,
                             const StreamSettings& streams) {
  detail::SpawnPlan plan(program, args, streams);
  if (plan.error() != 0)
    return fail(os_error_text(plan.error()));
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0)
    return fail(os_error_text(errno));
  UniqueFd report_reader(report_pipe[0]);
  UniqueFd report_writer(report_pipe[1]);

  // No handler of the shell may run in the intermediate, which shares the shell's memory.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pid_t intermediate = start_intermediate(plan, report_writer.get());
  int start_error = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Only the intermediate writes; without this end the read below sees the end of the pipe.
  report_writer.reset();
  if (intermediate < 0)
    return fail(os_error_text(start_error));

  // vfork returns once the intermediate has exited, so its report is already in the pipe.
  Report report{EIO, -1};
  bool reported = read_report(report_reader.get(), report);
  report_reader.reset();
  while (waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!reported)
    return fail(os_error_text(EIO));
  if (report.error != 0)
    return fail(os_error_text(report.error));
  return report.pid;
}

}  // namespace velmo::os
