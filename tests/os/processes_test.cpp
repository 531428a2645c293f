// The real process service: what each start and wait of os/process.hpp answers comes through
// unchanged, with the streams and the bound it was given.

#include "os/processes.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "captured_streams.hpp"
#include "os/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace velmo::os {
namespace {

using namespace std::chrono_literals;

// With WNOHANG, waitpid gives 0 while a child still runs and a pid for an ended one nobody waited
// for, so -1 with ECHILD is the one answer that proves neither is left.
bool has_no_children() {
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::vector<std::string> sh(const std::string& script) {
  return {"-c", script};
}

TEST(SystemProcesses, RunAnswersTheStatusTheTimeOutOrTheStartError) {
  struct Case {
    const char* program;
    std::string script;
    std::chrono::milliseconds bound;
    Result<std::optional<int>> expected;
  };
  // A program killed by a signal has no exit status and answers -1, while an empty optional stands
  // for the bound running out, as when 30 seconds of sleep meet 200ms. The exec puts the sleep in
  // the shell's own process, so ending the child ends the sleep too.
  const Case cases[] = {
      {"sh", "exit 0", 20s, std::optional<int>(0)},
      {"sh", "exit 7", 20s, std::optional<int>(7)},
      {"sh", "kill -9 $$", 20s, std::optional<int>(-1)},
      {"sh", "exec sleep 30", 200ms, std::optional<int>()},
      {"velmo-no-such-program", "", 20s, fail(os_error_text(ENOENT))},
  };
  SystemProcesses processes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(processes.run(c.program, sh(c.script), {}, c.bound), c.expected);
  }
  // This covers the timed-out and the failed start as well: neither may leave a zombie.
  EXPECT_TRUE(has_no_children());
}

TEST(SystemProcesses, RunGivesTheProgramTheStreamsAskedFor) {
  SystemProcesses processes;
  for (Stream output : {Stream::kInherit, Stream::kNull}) {
    // The capture must start before the run, since an inheriting child writes to whatever stream
    // the test has at that moment.
    testing::CapturedStreams captured("");
    auto status = processes.run("sh", sh("echo out"), {.output = output}, 20s);
    auto texts = captured.finish();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, std::optional<int>(0));
    EXPECT_EQ(texts[1], output == Stream::kNull ? "" : "out\n");
  }
}

TEST(SystemProcesses, AReleasedProgramRunsWithoutBeingTheShellsChild) {
  SystemProcesses processes;
  testing::TempDir dir;
  auto marker = dir / "ran";
  std::string script = "echo ran > '" + marker.string() + "'";
  ASSERT_EQ(processes.start_released("sh", sh(script), {}), Status());
  EXPECT_TRUE(has_no_children());
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // A released program cannot be waited for, so its file is polled. The whole text is compared
  // because the shell creates the file before echo writes to it.
  while (testing::read_file(marker) != "ran\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(testing::read_file(marker), "ran\n");

  auto missing = processes.start_released("velmo-no-such-program", {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace velmo::os
