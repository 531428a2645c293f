// Runs Debian's real spd-say with the exact command lines the speech commands build. No speech
// server can be reached, and spd-say still parses its options first, so an option error and a
// connection error can be told apart; the test fails only on an option error.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "captured_streams.hpp"
#include "commands/speech_text.hpp"
#include "os/process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace velmo::commands {
namespace {

using namespace std::chrono_literals;

// For its lifetime, spd-say started by this process reaches no speech server of the user's and
// starts none: its address is a socket in a fresh folder that nothing listens on, and the
// folder's configuration disables the server's autospawn.
class PrivateSpeechAddress {
 public:
  PrivateSpeechAddress() {
    auto config = dir_ / "config" / "speech-dispatcher";
    std::filesystem::create_directories(config);
    std::ofstream(config / "speechd.conf") << "DisableAutoSpawn\n";
    set("SPEECHD_ADDRESS", "unix_socket:" + (dir_ / "speechd.sock").string());
    set("XDG_CONFIG_HOME", (dir_ / "config").string());
    set("XDG_RUNTIME_DIR", (dir_ / "run").string());
    set("XDG_CACHE_HOME", (dir_ / "cache").string());
    set("HOME", (dir_ / "home").string());
  }

 private:
  void set(const char* name, const std::string& value) { overrides_.emplace_back(name, value); }

  velmo::testing::TempDir dir_;
  std::list<velmo::testing::ScopedEnv> overrides_;
};

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome run_spd_say(const std::vector<std::string>& args) {
  PrivateSpeechAddress private_address;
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
    EXPECT_NE(*outcome.status, 0) << "spd-say reached a speech server";
    EXPECT_TRUE(mentions(outcome.err, "Failed to connect to Speech Dispatcher"))
        << "spd-say failed for a reason other than the missing speech server";
  }
}

TEST(RealSpdSay, RejectsAnUnknownOption) {
  // Shows that the check above can fail: spd-say does report option errors.
  if (!spd_say_installed())
    GTEST_SKIP() << "spd-say is not installed (package speech-dispatcher)";
  auto outcome = run_spd_say({"-r", "0", "--velmo-bogus", "--", "x"});
  ASSERT_TRUE(outcome.status.has_value());
  EXPECT_NE(*outcome.status, 0);
  EXPECT_TRUE(mentions(outcome.out + outcome.err, "nrecognized option"));
}

}  // namespace
}  // namespace velmo::commands
