#include "commands/speech.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <chrono>
#include <filesystem>
#include <limits>

#include "captured_streams.hpp"
#include "stand_ins.hpp"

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
// depends on the machine's load: the slack on top keeps far below the 30 s for which the hung
// stand-ins sleep.
constexpr auto kBound = 3s;
constexpr auto kSlack = 7s;

bool has_no_children() {
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_ins_.install_which(0);
    stand_ins_.install_spd_say();
  }

  // Speaks and returns the arguments of the speaking call, after checking the calls before it.
  std::vector<std::string> spoken_args(std::string_view text,
                                       const std::optional<std::string>& lang, float rate) {
    stand_ins_.clear_log();
    auto spoken = tts_speak(text, lang, rate);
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
};

TEST_F(SpeechTest, RateBecomesAWholePercentage) {
  struct Case {
    float rate;
    const char* percent;
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {1.0f, "0"},     {0.5f, "-50"},   {1.5f, "50"},     {2.0f, "100"},  {3.0f, "100"},
      {1e30f, "100"},  {kInf, "100"},   {0.1f, "-90"},    {0.05f, "-90"}, {0.0f, "-90"},
      {-1.0f, "-90"},  {-kInf, "-90"},  {0.25f, "-75"},   {1.25f, "25"},  {1.125f, "13"},
      {0.875f, "-13"}, {0.995f, "0"},   {1.095f, "10"},   {1.005f, "0"},  {0.994f, "-1"},
      {1.994f, "99"},  {0.105f, "-90"}, {0.1049f, "-90"}, {1.0049f, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spoken_args("hi", std::nullopt, c.rate),
              (std::vector<std::string>{"-r", c.percent, "--", "hi"}))
        << "rate " << c.rate;
  }
}

TEST_F(SpeechTest, LanguageIsItsPrimarySubtag) {
  struct Case {
    std::optional<std::string> lang;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {std::nullopt, {"-r", "0", "--", "hi"}},
      {"fa-IR", {"-r", "0", "-l", "fa", "--", "hi"}},
      {"en_US", {"-r", "0", "-l", "en", "--", "hi"}},
      {"de", {"-r", "0", "-l", "de", "--", "hi"}},
      {"FA-ir", {"-r", "0", "-l", "FA", "--", "hi"}},
      {"zh-Hant_TW", {"-r", "0", "-l", "zh", "--", "hi"}},
      {" fa -IR", {"-r", "0", "-l", " fa ", "--", "hi"}},
      {"", {"-r", "0", "-l", "", "--", "hi"}},
      {"-IR", {"-r", "0", "-l", "", "--", "hi"}},
      {"_US", {"-r", "0", "-l", "", "--", "hi"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spoken_args("hi", c.lang, 1.0f), c.args) << c.lang.value_or("(absent)");
  }
}

TEST_F(SpeechTest, TextIsCutTo400ScalarValuesAndOtherwiseKept) {
  const std::string astral = "\U0001F600";  // four bytes, one scalar value
  struct Case {
    const char* name;
    std::string text;
    std::string spoken;
  };
  const Case cases[] = {
      {"401 ASCII", repeat("a", 401), repeat("a", 400)},
      {"exactly 400", repeat("b", 400), repeat("b", 400)},
      {"500 astral", repeat(astral, 500), repeat(astral, 400)},
      {"mixed widths",
       repeat("\u00e9", 100) + repeat("\u0633", 100) + repeat(astral, 100) + repeat("z", 99) +
           astral + "cut",
       repeat("\u00e9", 100) + repeat("\u0633", 100) + repeat(astral, 100) + repeat("z", 99) +
           astral},
      {"spaces and breaks kept", "  two\nlines\t ", "  two\nlines\t "},
      {"persian", "سلام دنیا", "سلام دنیا"},
      {"blank tail after the cut", repeat("x", 399) + "  tail", repeat("x", 399) + " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spoken_args(c.text, std::nullopt, 1.0f),
              (std::vector<std::string>{"-r", "0", "--", c.spoken}))
        << c.name;
  }
}

TEST_F(SpeechTest, TextBeginningWithAHyphenIsSpokenAfterTheMarker) {
  for (const char* text : {"-C", "--help", "-", "--", "-r 50"}) {
    EXPECT_EQ(spoken_args(text, "fa-IR", 1.0f),
              (std::vector<std::string>{"-r", "0", "-l", "fa", "--", text}))
        << text;
  }
}

TEST_F(SpeechTest, BlankTextStartsNoProcessAfterTheLookup) {
  const char* blanks[] = {
      "",
      " ",
      "\t\n\v\f\r",
      "\u0085",
      "\u00a0",
      "\u1680",
      "\u2000\u2001\u2002\u2003\u2004",
      "\u2005\u2006\u2007\u2008\u2009\u200a",
      "\u2028\u2029",
      "\u202f",
      "\u205f",
      "\u3000",
      " \n \u3000 \n ",
  };
  for (const char* text : blanks) {
    stand_ins_.clear_log();
    auto spoken = tts_speak(text, "fa-IR", 1.0f);
    EXPECT_TRUE(spoken) << spoken.error();
    EXPECT_EQ(stand_ins_.calls_settled(), Calls{kLookup}) << ::testing::PrintToString(text);
  }
  // Blank once cut: 400 spaces come first.
  stand_ins_.clear_log();
  EXPECT_TRUE(tts_speak(repeat(" ", 400) + "spoken?", std::nullopt, 1.0f));
  EXPECT_EQ(stand_ins_.calls_settled(), Calls{kLookup});
}

TEST_F(SpeechTest, CharactersOutsideWhiteSpaceAreSpoken) {
  // Zero-width space, Mongolian vowel separator, byte order mark, next line's neighbours.
  for (const char* text : {"\u200b", "\u180e", "\ufeff", "\u0084", "\u2060", " . "}) {
    EXPECT_EQ(spoken_args(text, std::nullopt, 1.0f),
              (std::vector<std::string>{"-r", "0", "--", text}))
        << ::testing::PrintToString(text);
  }
}

TEST_F(SpeechTest, FailuresOfCancelAndSpeakingProcessGoUnnoticed) {
  stand_ins_.install_spd_say({.status = 1, .cancel_status = 1});
  EXPECT_EQ(spoken_args("hi", std::nullopt, 1.0f),
            (std::vector<std::string>{"-r", "0", "--", "hi"}));
}

TEST_F(SpeechTest, WithoutSpeechProgramTheAnswerIsNoTtsBackend) {
  stand_ins_.install_which(1);
  for (const char* text : {"hi", "   \n "}) {
    stand_ins_.clear_log();
    auto spoken = tts_speak(text, "fa-IR", 1.0f);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "no tts backend");
    EXPECT_EQ(stand_ins_.calls_settled(), Calls{kLookup});
  }
  SpeechAvailability cache;
  EXPECT_FALSE(tts_available(cache));
}

TEST_F(SpeechTest, WithoutWhichThereIsNoSpeechEvenIfSpdSayExists) {
  stand_ins_.remove("which");
  SpeechAvailability cache;
  EXPECT_FALSE(tts_available(cache));
  auto spoken = tts_speak("hi", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "no tts backend");
  tts_stop();
  EXPECT_EQ(stand_ins_.calls_settled(), Calls{});
}

TEST_F(SpeechTest, SpeakingProcessThatCannotStartGivesTheOsErrorText) {
  stand_ins_.make_plain("spd-say");
  auto spoken = tts_speak("hi", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "Permission denied (os error 13)");

  // `which` claims a program that is not there.
  stand_ins_.remove("spd-say");
  spoken = tts_speak("hi", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kLookup}));

  // A text that no argument vector can carry.
  stand_ins_.install_spd_say();
  stand_ins_.clear_log();
  spoken = tts_speak(std::string("a\0b", 3), std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "Invalid argument (os error 22)");
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kCancel}));
}

TEST_F(SpeechTest, AvailabilityIsAskedOnceAndCached) {
  for (bool first : {true, false}) {
    stand_ins_.install_which(first ? 0 : 1);
    stand_ins_.clear_log();
    SpeechAvailability cache;
    EXPECT_EQ(tts_available(cache), first);
    EXPECT_TRUE(cache.filled);
    EXPECT_EQ(stand_ins_.calls(), Calls{kLookup});

    // The program appears or disappears; the cache does not notice, and nothing is started.
    stand_ins_.install_which(first ? 1 : 0);
    stand_ins_.clear_log();
    EXPECT_EQ(tts_available(cache), first);
    EXPECT_EQ(tts_available(cache), first);
    EXPECT_EQ(stand_ins_.calls_settled(), Calls{});

    // Speaking and stopping ask afresh.
    tts_stop();
    EXPECT_EQ(stand_ins_.calls().front(), kLookup);
  }
}

TEST_F(SpeechTest, AvailabilityWithTheRealWhich) {
  auto which = std::filesystem::canonical("/usr/bin/which");
  stand_ins_.remove("which");
  stand_ins_.link("which", which);
  SpeechAvailability found;
  EXPECT_TRUE(tts_available(found));
  stand_ins_.remove("spd-say");
  SpeechAvailability missing;
  EXPECT_FALSE(tts_available(missing));
}

TEST_F(SpeechTest, StopCancelsOnlyWhenSpeechIsAvailable) {
  stand_ins_.clear_log();
  tts_stop();
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kCancel}));

  stand_ins_.install_spd_say({.cancel_status = 1});
  stand_ins_.clear_log();
  tts_stop();
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kCancel}));

  stand_ins_.install_which(1);
  stand_ins_.clear_log();
  tts_stop();
  EXPECT_EQ(stand_ins_.calls_settled(), Calls{kLookup});
  EXPECT_TRUE(has_no_children());
}

TEST_F(SpeechTest, OnlyTheCancelRequestKeepsItsOutput) {
  stand_ins_.install_which(0, true);
  stand_ins_.install_spd_say({.report_streams = true});
  CapturedStreams captured("from-stdin\n");
  auto spoken = tts_speak("hi", std::nullopt, 1.0f);
  auto calls = stand_ins_.calls_once(4);
  auto texts = captured.finish();
  ASSERT_TRUE(spoken) << spoken.error();

  EXPECT_EQ(texts[1], "cancel-out\n");
  EXPECT_EQ(texts[2], "cancel-err\n");
  // The speaking process reads the shell's own standard input.
  EXPECT_EQ(calls, (Calls{kLookup, kCancel, speaking({"-r", "0", "--", "hi"}),
                          Invocation{"stdin:from-stdin", {}}}));
}

TEST_F(SpeechTest, LookupThatHangsIsKilledAndCountsAsNotFound) {
  stand_ins_.install_hanging_which();
  auto check = [&](auto run) {
    std::filesystem::remove(stand_ins_.pid_file());
    auto started = Clock::now();
    run();
    auto elapsed = Clock::now() - started;
    EXPECT_GE(elapsed, kBound - 100ms);
    EXPECT_LT(elapsed, kBound + kSlack);
    pid_t hung = std::stoi(velmo::testing::read_file(stand_ins_.pid_file()));
    EXPECT_FALSE(proc_state(hung).has_value()) << "the hung lookup was not reaped";
    EXPECT_TRUE(has_no_children());
  };
  check([] {
    SpeechAvailability cache;
    EXPECT_FALSE(tts_available(cache));
  });
  check([] {
    auto spoken = tts_speak("hi", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "no tts backend");
  });
  EXPECT_EQ(stand_ins_.calls_settled(), (Calls{kLookup, kLookup}));
}

TEST_F(SpeechTest, CancelThatHangsIsKilledAndCountsAsDone) {
  stand_ins_.install_spd_say({.cancel_hangs = true});
  auto started = Clock::now();
  auto spoken = tts_speak("hi", "en", 1.0f);
  auto elapsed = Clock::now() - started;
  ASSERT_TRUE(spoken) << spoken.error();
  EXPECT_GE(elapsed, kBound - 100ms);
  EXPECT_LT(elapsed, kBound + kSlack);
  pid_t hung = std::stoi(velmo::testing::read_file(stand_ins_.pid_file()));
  EXPECT_FALSE(proc_state(hung).has_value()) << "the hung cancel request was not reaped";
  EXPECT_EQ(stand_ins_.calls_once(3),
            (Calls{kLookup, kCancel, speaking({"-r", "0", "-l", "en", "--", "hi"})}));

  stand_ins_.clear_log();
  started = Clock::now();
  tts_stop();
  EXPECT_LT(Clock::now() - started, kBound + kSlack);
  EXPECT_EQ(stand_ins_.calls(), (Calls{kLookup, kCancel}));
  EXPECT_TRUE(has_no_children());
}

}  // namespace
}  // namespace velmo::commands
