#include "os/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "captured_streams.hpp"
#include "os/unique_fd.hpp"
#include "process_status.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace velmo::os {
namespace {

using namespace std::chrono_literals;
using velmo::testing::CapturedStreams;
using velmo::testing::kExecutable;
using velmo::testing::kPlain;
using velmo::testing::proc_state;
using velmo::testing::read_file;
using velmo::testing::ScopedEnv;
using velmo::testing::TempDir;
using velmo::testing::write_file;

Result<Child> run_sh(const std::string& script, std::vector<std::string> extra = {},
                     StreamSettings streams = {}) {
  std::vector<std::string> args{"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return spawn("sh", args, streams);
}

// True when this process has no child left, neither running nor a zombie.
bool has_no_children() {
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition())
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The two ways to start a program: as the shell's child to wait for, or released.
enum class Kind { kWaited, kReleased };
constexpr Kind kKinds[] = {Kind::kWaited, Kind::kReleased};

std::string kind_name(Kind kind) {
  return kind == Kind::kWaited ? "spawn" : "spawn_released";
}

// Runs `sh -c script` to its end and returns its exit status. The shell cannot wait for a
// released run, so the script gets a last command that creates a marker, and a released run
// counts as status 0 once the marker is there.
std::optional<int> run_to_end(Kind kind, const std::string& script,
                              std::vector<std::string> extra = {}, StreamSettings streams = {}) {
  if (kind == Kind::kWaited) {
    auto child = run_sh(script, extra, streams);
    return child ? child->wait_for(5s) : std::nullopt;
  }
  TempDir dir;
  auto marker = dir / "ended";
  std::vector<std::string> args{"-c", script + "\n: > '" + marker.string() + "'", "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto pid = spawn_released("sh", args, streams);
  if (!pid)
    return std::nullopt;
  bool ended = wait_until([&] { return std::filesystem::exists(marker); }, 5s);
  // The marker comes just before the end: let the program exit before the directory goes.
  wait_until([&] { return !proc_state(*pid) || proc_state(*pid)->state == 'Z'; }, 5s);
  return ended ? std::optional<int>(0) : std::nullopt;
}

TEST(OsErrorText, DescriptionAndNumber) {
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {ENOEXEC, "Exec format error (os error 8)"},
      {99999, "Unknown error 99999 (os error 99999)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os_error_text(c.number), c.text) << c.number;
}

TEST(Spawn, ReportsExitStatus) {
  struct Case {
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"exit 0", 0}, {"exit 1", 1}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -1},
  };
  for (const auto& c : cases) {
    auto child = run_sh(c.script);
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait_for(5s), std::optional<int>(c.status)) << c.script;
  }
  EXPECT_TRUE(has_no_children());
}

TEST(Spawn, PassesArgumentsVerbatim) {
  const std::vector<std::string> args{"plain", "two words", "",    "-x",          "--",
                                      "$HOME", "*",         "'\"", "line\nbreak", "فارسی"};
  std::string expected;
  for (const auto& a : args)
    expected += a + '\0';
  for (Kind kind : kKinds) {
    TempDir dir;
    auto log = dir / "argv";
    // The log's path comes first; every argument after it is logged NUL-terminated.
    std::vector<std::string> with_log{log.string()};
    with_log.insert(with_log.end(), args.begin(), args.end());
    ASSERT_EQ(run_to_end(kind, "log=$1; shift; for a; do printf '%s\\0' \"$a\"; done > \"$log\"",
                         with_log),
              std::optional<int>(0))
        << kind_name(kind);
    EXPECT_EQ(read_file(log), expected) << kind_name(kind);
  }
  EXPECT_TRUE(has_no_children());
}

TEST(Spawn, StreamsAreInheritedOrNull) {
  struct Case {
    StreamSettings streams;
    const char* out;
    const char* err;
  };
  constexpr auto kIn = Stream::kInherit;
  constexpr auto kNull = Stream::kNull;
  const Case cases[] = {
      {{kIn, kIn, kIn}, "got:input\n", "to-err\n"},
      {{kNull, kIn, kIn}, "got:\n", "to-err\n"},
      {{kIn, kNull, kIn}, "", "to-err\n"},
      {{kIn, kIn, kNull}, "got:input\n", ""},
      {{kNull, kNull, kNull}, "", ""},
  };
  for (Kind kind : kKinds) {
    for (const auto& c : cases) {
      CapturedStreams captured("input\n");
      auto status =
          run_to_end(kind, "read line; echo \"got:$line\"; echo to-err >&2", {}, c.streams);
      // The pipes end when the program has exited, released or not.
      auto texts = captured.finish();
      EXPECT_TRUE(status.has_value()) << kind_name(kind);
      EXPECT_EQ(texts[1], c.out) << kind_name(kind);
      EXPECT_EQ(texts[2], c.err) << kind_name(kind);
    }
  }
}

TEST(Spawn, ProgramStartsWithDefaultSignalsAndNoStrayDescriptors) {
  // The shell may ignore SIGPIPE or block signals; the program must not inherit that.
  auto old_pipe = signal(SIGPIPE, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  int stray_pipe[2];
  ASSERT_EQ(pipe(stray_pipe), 0);  // deliberately without O_CLOEXEC
  UniqueFd stray_reader(stray_pipe[0]);
  UniqueFd stray(stray_pipe[1]);

  TempDir dir;
  std::string logs[2];
  std::optional<int> statuses[2];
  for (Kind kind : kKinds) {
    auto log = dir / kind_name(kind);
    logs[static_cast<int>(kind)] = log.string();
    statuses[static_cast<int>(kind)] =
        run_to_end(kind,
                   "grep -E '^Sig(Ign|Blk)' /proc/self/status > \"$1\"; "
                   "if (: >&$2) 2>/dev/null; then echo open >> \"$1\"; fi",
                   {log.string(), std::to_string(stray.get())});
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  signal(SIGPIPE, old_pipe);
  stray_reader.reset();
  stray.reset();

  for (Kind kind : kKinds) {
    SCOPED_TRACE(kind_name(kind));
    EXPECT_EQ(statuses[static_cast<int>(kind)], std::optional<int>(0));
    // Lines "SigBlk:\t<hex>" and "SigIgn:\t<hex>", then "open" if the stray descriptor leaked.
    std::istringstream lines(read_file(logs[static_cast<int>(kind)]));
    std::string blocked, ignored, rest;
    lines >> blocked >> blocked >> ignored >> ignored >> rest;
    ASSERT_FALSE(ignored.empty());
    EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u);
    // glibc's posix_spawn leaves its two internal signals (32 and 33, below SIGRTMIN) ignored.
    constexpr unsigned long long kGlibcInternal = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & ~kGlibcInternal, 0u) << ignored;
    EXPECT_EQ(rest, "") << "a descriptor without close-on-exec reached the program";
  }
  EXPECT_TRUE(has_no_children());
}

TEST(Spawn, FindsProgramsThroughPath) {
  TempDir dir;
  write_file(dir / "velmo-stand-in", "#!/bin/sh\nexit 7\n", kExecutable);
  ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  auto child = spawn("velmo-stand-in", {}, {});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->wait_for(5s), std::optional<int>(7));
}

TEST(Spawn, StartFailuresCarryTheOsErrorText) {
  TempDir dir;
  write_file(dir / "velmo-plain", "#!/bin/sh\nexit 0\n", kPlain);
  // Executable but no "#!": only a shell would run it, and the shell is never asked to.
  auto marker = dir / "ran";
  write_file(dir / "velmo-headless", "echo ran > '" + marker.string() + "'\n", kExecutable);
  ScopedEnv path("PATH", dir.path().string());

  struct Case {
    std::string program;
    const char* error;
  };
  const Case cases[] = {
      {"velmo-no-such-program", "No such file or directory (os error 2)"},
      {(dir / "velmo-no-such-program").string(), "No such file or directory (os error 2)"},
      {"velmo-plain", "Permission denied (os error 13)"},
      {(dir / "velmo-plain").string(), "Permission denied (os error 13)"},
      {"velmo-headless", "Exec format error (os error 8)"},
  };
  for (const auto& c : cases) {
    auto child = spawn(c.program, {}, {});
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.error) << c.program;
    auto released = spawn_released(c.program, {}, {});
    ASSERT_FALSE(released) << c.program;
    EXPECT_EQ(released.error(), c.error) << c.program;
  }
  // A NUL byte cannot be passed to a program; it is refused rather than cut short.
  const std::vector<std::string> with_nul{std::string("a\0b", 3)};
  for (auto [program, args] : {std::pair{std::string("sh"), with_nul},
                               std::pair{std::string("sh\0x", 4), std::vector<std::string>{}}}) {
    auto child = spawn(program, args, {});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "Invalid argument (os error 22)");
    auto released = spawn_released(program, args, {});
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error(), "Invalid argument (os error 22)");
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(has_no_children());
}

TEST(WaitFor, KillsAndReapsAChildThatOutlivesTheBound) {
  auto started = std::chrono::steady_clock::now();
  auto child = spawn("sleep", std::vector<std::string>{"30"}, {});
  ASSERT_TRUE(child) << child.error();
  pid_t pid = child->pid();
  ASSERT_TRUE(proc_state(pid).has_value());

  // No status: the wait gave up rather than seeing the child's own end (after 30 s, status 0).
  EXPECT_EQ(child->wait_for(300ms), std::nullopt);
  // Never before the bound; how much later depends on the machine's load.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_FALSE(proc_state(pid).has_value()) << "the killed child is still in /proc";
  EXPECT_TRUE(has_no_children());
}

TEST(WaitFor, ReturnsAsSoonAsTheChildEnds) {
  auto started = std::chrono::steady_clock::now();
  auto child = spawn("sleep", std::vector<std::string>{"0.1"}, {});
  ASSERT_TRUE(child) << child.error();
  // The longest bound there is: the deadline must not overflow.
  EXPECT_EQ(child->wait_for(std::chrono::milliseconds::max()), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(child->wait_for(20s), std::nullopt) << "a second wait has nothing to wait for";
}

// Refuses pidfd_open with ENOSYS in this process, as an old kernel or a sandbox does.
bool refuse_pidfd_open() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
         syscall(SYS_pidfd_open, getpid(), 0) < 0 && errno == ENOSYS;
}

TEST(WaitFor, KeepsItsBoundWithoutPidfds) {
  // In a process of its own, which reports the first failed step through its exit status.
  pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    if (!refuse_pidfd_open())
      _exit(10);
    auto exits = run_sh("exit 5");
    if (!exits || exits->wait_for(5s) != 5)
      _exit(11);
    auto quick = spawn("sleep", std::vector<std::string>{"0.05"}, {});
    if (!quick || quick->wait_for(std::chrono::milliseconds::max()) != 0)
      _exit(12);
    auto started = std::chrono::steady_clock::now();
    auto hangs = spawn("sleep", std::vector<std::string>{"30"}, {});
    if (!hangs || hangs->wait_for(200ms) != std::nullopt)
      _exit(13);
    auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed < 200ms)
      _exit(14);
    _exit(has_no_children() && !proc_state(hangs->pid()) ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed: " << WEXITSTATUS(status) - 10;
}

TEST(Release, ChildRunsOnWithoutBeingTheShellsChild) {
  TempDir dir;
  auto marker = dir / "done";
  auto pid = spawn_released(
      "sh", std::vector<std::string>{"-c", "sleep 0.3; echo done > \"$1\"", "sh", marker.string()},
      {});
  ASSERT_TRUE(pid) << pid.error();

  // Nothing is left for the shell to reap, now or after the program ends.
  EXPECT_TRUE(has_no_children());
  auto state = proc_state(*pid);
  ASSERT_TRUE(state.has_value());
  EXPECT_NE(state->ppid, getpid());
  EXPECT_TRUE(wait_until([&] { return read_file(marker) == "done\n"; }, 5s));
  EXPECT_TRUE(has_no_children());
}

TEST(Child, DestroyingAChildNotWaitedForKillsAndReapsIt) {
  TempDir dir;
  auto marker = dir / "done";
  pid_t pid = -1;
  {
    auto child = run_sh("sleep 1; echo done > \"$1\"", {marker.string()});
    ASSERT_TRUE(child) << child.error();
    pid = child->pid();
  }
  // Waiting for the program would have let it write its marker first.
  EXPECT_FALSE(std::filesystem::exists(marker)) << "it waited instead";
  EXPECT_FALSE(proc_state(pid).has_value());
  EXPECT_TRUE(has_no_children());
  std::this_thread::sleep_for(1200ms);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the program ran on";
}

TEST(Child, AssigningOverARunningChildEndsIt) {
  auto first = spawn("sleep", std::vector<std::string>{"30"}, {});
  auto second = spawn("sleep", std::vector<std::string>{"0.05"}, {});
  ASSERT_TRUE(first && second);
  pid_t first_pid = first->pid();
  *first = std::move(*second);
  EXPECT_FALSE(proc_state(first_pid).has_value()) << "the child assigned over still runs";
  EXPECT_EQ(first->wait_for(5s), std::optional<int>(0));
  EXPECT_TRUE(has_no_children());
}

TEST(Release, ReleasedChildIsReapedByTheNearestSubreaper) {
  // A stand-in for init: a subreaper process that releases a child and then reaps what is
  // re-parented to it. It reports through its exit status whether it reaped the program.
  pid_t reaper = fork();
  ASSERT_GE(reaper, 0);
  if (reaper == 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    auto released = spawn_released("sleep", std::vector<std::string>{"0.2"}, {});
    if (!released)
      _exit(2);
    pid_t pid = *released;
    pid_t reaped;
    int status = 0;
    while ((reaped = waitpid(-1, &status, 0)) > 0) {
      if (reaped == pid)
        _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 3);
    }
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(reaper, &status, 0), reaper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Child, MovedFromChildOwnsNothing) {
  auto child = spawn("sleep", std::vector<std::string>{"0.1"}, {});
  ASSERT_TRUE(child) << child.error();
  pid_t pid = child->pid();
  Child moved = std::move(*child);
  EXPECT_EQ(moved.pid(), pid);
  EXPECT_EQ(child->pid(), -1);
  EXPECT_EQ(child->wait_for(1s), std::nullopt);
  EXPECT_EQ(moved.wait_for(5s), std::optional<int>(0));
}

}  // namespace
}  // namespace velmo::os
