// Runs Debian's real spd-say with the exact command lines the speech commands build. Where no
// speech server can be reached, spd-say still parses its options first, so an option error and
// a connection error can be told apart; the test fails only on an option error.
//
// spd-say is pointed at a socket in a missing folder, where no server listens: it neither reaches
// the user's own speech server (nothing is spoken aloud) nor starts one, which it would do for
// the default address and which can hang on a machine without audio. The end-to-end group
// speech-real runs it against a real server.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "captured_streams.hpp"
#include "commands/speech_text.hpp"
#include "os/process.hpp"

namespace velmo::commands {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome run_spd_say(const std::vector<std::string>& args) {
  velmo::testing::CapturedStreams captured("");
  auto child = os::spawn("spd-say", args, {});
  Outcome outcome;
  if (child)
    outcome.status = child->wait_for(15s);
  auto texts = captured.finish();
  outcome.out = texts[1];
  outcome.err = texts[2];
  return outcome;
}

// Sets SPEECHD_ADDRESS, which spd-say reads, to a socket that no server provides.
void address_no_server() {
  ASSERT_EQ(setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/velmo-no-server.sock", 1), 0);
}

bool spd_say_installed() {
  const std::vector<std::string> version{"-v"};
  auto probe =
      os::spawn("spd-say", version, {os::Stream::kNull, os::Stream::kNull, os::Stream::kNull});
  return probe && probe->wait_for(5s) == 0;
}

bool mentions(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

TEST(RealSpdSay, AcceptsTheCommandLinesTheShellBuilds) {
  address_no_server();
  if (!spd_say_installed())
    GTEST_SKIP() << "spd-say is not installed (package speech-dispatcher)";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"-C"}, {"-C"}},
      {speak_arguments("text", "fa-IR", 0.5f), {"-r", "-50", "-l", "fa", "--", "text"}},
      {speak_arguments("-C", "", 1.0f), {"-r", "0", "-l", "", "--", "-C"}},
      {speak_arguments("سلام", std::nullopt, 2.0f), {"-r", "100", "--", "سلام"}},
      {speak_arguments("x", "en", 0.0f), {"-r", "-90", "-l", "en", "--", "x"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.args, c.expected);
    auto outcome = run_spd_say(c.args);
    std::string all = outcome.out + outcome.err;
    SCOPED_TRACE(::testing::PrintToString(c.args) + " printed: " + all);
    ASSERT_TRUE(outcome.status.has_value()) << "spd-say did not end within 15 s";
    EXPECT_FALSE(mentions(all, "nrecognized option") || mentions(all, "invalid option") ||
                 mentions(all, "Usage:"));
    if (*outcome.status != 0) {
      EXPECT_TRUE(mentions(outcome.err, "Failed to connect to Speech Dispatcher"))
          << "spd-say failed for a reason other than a missing speech server";
      std::cout << "[ note ] no speech server: options parsed, connection refused\n";
    }
  }
}

TEST(RealSpdSay, RejectsAnUnknownOption) {
  // Shows that the check above can fail: spd-say does report option errors.
  address_no_server();
  if (!spd_say_installed())
    GTEST_SKIP() << "spd-say is not installed (package speech-dispatcher)";
  auto outcome = run_spd_say({"-r", "0", "--velmo-bogus", "--", "x"});
  ASSERT_TRUE(outcome.status.has_value());
  EXPECT_NE(*outcome.status, 0);
  EXPECT_TRUE(mentions(outcome.out + outcome.err, "nrecognized option"));
}

}  // namespace
}  // namespace velmo::commands
