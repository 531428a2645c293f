// The speech commands through the real process service, with recording stand-ins for `which`
// and `spd-say` as the whole PATH: start failures and their error texts, the streams each
// program gets, and programs that hang.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <chrono>
#include <filesystem>

#include "captured_streams.hpp"
#include "commands/speech.hpp"
#include "os/processes.hpp"
#include "process_status.hpp"
#include "stand_ins.hpp"
#include "support/files.hpp"

namespace velmo::commands {
namespace {

using namespace std::chrono_literals;
using velmo::testing::CapturedStreams;
using velmo::testing::Invocation;
using velmo::testing::kCancel;
using velmo::testing::kLookup;
using velmo::testing::proc_state;
using velmo::testing::SpdSayBehaviour;
using velmo::testing::speaking;
using velmo::testing::StandIns;

using Calls = std::vector<Invocation>;
using Clock = std::chrono::steady_clock;

// The waits for `which` and "-C" are bounded at 3 s. A wait ends no sooner; how much later
// depends on the machine's load. That it gave up rather than waiting for the hung stand-in's
// own end (after 30 s) shows in the stand-in: killed, it never marks its end.
constexpr auto kBound = 3s;

bool has_no_children() {
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class SpeechWithStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_ins_.install_which(0);
    stand_ins_.install_spd_say();
  }

  // Speaks and returns the arguments of the speaking call, after checking the calls before it.
  std::vector<std::string> spoken_args(std::string_view text,
                                       const std::optional<std::string>& lang, float rate) {
    stand_ins_.clear_log();
    auto spoken = tts_speak(processes_, text, lang, rate);
    EXPECT_TRUE(spoken) << spoken.error();
    auto calls = stand_ins_.calls_once(3);
    if (calls.size() != 3 || calls[0] != kLookup || calls[1] != kCancel) {
      ADD_FAILURE() << "calls: " << ::testing::PrintToString(calls);
      return {};
    }
    EXPECT_EQ(calls[2].program, "spd-say");
    return calls[2].args;
  }

  StandIns stand_ins_;
  os::SystemProcesses processes_;
};

TEST_F(SpeechWithStandIns, FailuresOfCancelAndSpeakingProcessGoUnnoticed) {
  stand_ins_.install_spd_say({.status = 1, .cancel_status = 1});
  EXPECT_EQ(spoken_args("hi", std::nullopt, 1.0f),
            (std::vector<std::string>{"-r", "0", "--", "hi"}));
}

TEST_F(SpeechWithStandIns, SpeakingProcessThatCannotStartGivesTheOsErrorText) {
  stand_ins_.make_plain("spd-say");
  auto spoken = tts_speak(processes_, "hi", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "Permission denied (os error 13)");

  // `which` claims a program that is not there.
  stand_ins_.remove("spd-say");
  spoken = tts_speak(processes_, "hi", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kLookup}));

  // A text that no argument vector can carry.
  stand_ins_.install_spd_say();
  stand_ins_.clear_log();
  spoken = tts_speak(processes_, std::string("a\0b", 3), std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "Invalid argument (os error 22)");
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kCancel}));
}

TEST_F(SpeechWithStandIns, AvailabilityWithTheRealWhich) {
  auto which = std::filesystem::canonical("/usr/bin/which");
  stand_ins_.remove("which");
  stand_ins_.link("which", which);
  SpeechAvailability found;
  EXPECT_TRUE(tts_available(processes_, found));
  stand_ins_.remove("spd-say");
  SpeechAvailability missing;
  EXPECT_FALSE(tts_available(processes_, missing));
}

TEST_F(SpeechWithStandIns, OnlyTheCancelRequestKeepsItsOutput) {
  stand_ins_.install_which(0, true);
  stand_ins_.install_spd_say({.report_streams = true});
  CapturedStreams captured("from-stdin\n");
  auto spoken = tts_speak(processes_, "hi", std::nullopt, 1.0f);
  auto calls = stand_ins_.calls_once(4);
  auto texts = captured.finish();
  ASSERT_TRUE(spoken) << spoken.error();

  EXPECT_EQ(texts[1], "cancel-out\n");
  EXPECT_EQ(texts[2], "cancel-err\n");
  // The speaking process reads the shell's own standard input.
  EXPECT_EQ(calls, (Calls{kLookup, kCancel, speaking({"-r", "0", "--", "hi"}),
                          Invocation{"stdin:from-stdin", {}}}));
}

TEST_F(SpeechWithStandIns, LookupThatHangsIsKilledAndCountsAsNotFound) {
  stand_ins_.install_hanging_which();
  auto check = [&](auto run) {
    std::filesystem::remove(stand_ins_.pid_file());
    auto started = Clock::now();
    run();
    EXPECT_GE(Clock::now() - started, kBound - 100ms);
    pid_t hung = std::stoi(velmo::testing::read_file(stand_ins_.pid_file()));
    EXPECT_FALSE(proc_state(hung).has_value()) << "the hung lookup was not reaped";
    EXPECT_FALSE(std::filesystem::exists(stand_ins_.ended_file()))
        << "the hung lookup was waited for until it ended";
    EXPECT_TRUE(has_no_children());
  };
  check([this] {
    SpeechAvailability cache;
    EXPECT_FALSE(tts_available(processes_, cache));
  });
  check([this] {
    auto spoken = tts_speak(processes_, "hi", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "no tts backend");
  });
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kLookup}));
}

TEST_F(SpeechWithStandIns, CancelThatHangsIsKilledAndCountsAsDone) {
  stand_ins_.install_spd_say({.cancel_hangs = true});
  auto started = Clock::now();
  auto spoken = tts_speak(processes_, "hi", "en", 1.0f);
  auto elapsed = Clock::now() - started;
  ASSERT_TRUE(spoken) << spoken.error();
  EXPECT_GE(elapsed, kBound - 100ms);
  pid_t hung = std::stoi(velmo::testing::read_file(stand_ins_.pid_file()));
  EXPECT_FALSE(proc_state(hung).has_value()) << "the hung cancel request was not reaped";
  EXPECT_FALSE(std::filesystem::exists(stand_ins_.ended_file()))
      << "the hung cancel request was waited for until it ended";
  EXPECT_EQ(stand_ins_.calls_once(3),
            (Calls{kLookup, kCancel, speaking({"-r", "0", "-l", "en", "--", "hi"})}));

  stand_ins_.clear_log();
  std::filesystem::remove(stand_ins_.pid_file());
  tts_stop(processes_);
  hung = std::stoi(velmo::testing::read_file(stand_ins_.pid_file()));
  EXPECT_FALSE(proc_state(hung).has_value())
      << "the hung cancel request of the stop was not reaped";
  EXPECT_FALSE(std::filesystem::exists(stand_ins_.ended_file()))
      << "the hung cancel request of the stop was waited for until it ended";
  EXPECT_EQ(stand_ins_.calls(), (Calls{kLookup, kCancel}));
  EXPECT_TRUE(has_no_children());
}

}  // namespace
}  // namespace velmo::commands
