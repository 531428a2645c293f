// The speech commands' command lines, against a process service that starts nothing: what is
// looked up, cancelled and spoken, with which streams and bounds, and what each answer of the
// programs makes of the command.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/speech.hpp"
#include "commands/speech_text.hpp"
#include "support/recording_processes.hpp"

namespace velmo::commands {
namespace {

using namespace std::chrono_literals;
using testing::ProcessCall;
using testing::RecordingProcesses;
using Args = std::vector<std::string>;
using Calls = std::vector<ProcessCall>;

// Standard input, output and error, in that order: a program started this way can still read the
// shell's input, but prints nothing into its output.
constexpr os::StreamSettings kOutputDiscarded{os::Stream::kInherit, os::Stream::kNull,
                                              os::Stream::kNull};

// The lookup is waited for, at most 3 s, because its exit status decides whether anything else is
// started.
const ProcessCall kLookup{ProcessCall::Kind::kRun, "which", {"spd-say"}, kOutputDiscarded, 3s};
// The cancel request keeps the shell's streams.
const ProcessCall kCancel{ProcessCall::Kind::kRun, "spd-say", {"-C"}, {}, 3s};

// The speaking process is started and not waited for, so its call carries a zero bound.
ProcessCall speaking(Args args) {
  return {ProcessCall::Kind::kReleased, "spd-say", std::move(args), kOutputDiscarded, 0ms};
}

// Counts pieces, not bytes: 400 repeats of a four-byte character make 1600 bytes.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

class SpeechCommands : public ::testing::Test {
 protected:
  // Speaks and returns the arguments of the speaking call, after checking the calls before it.
  Args spoken_args(std::string_view text, const std::optional<std::string>& lang, float rate) {
    // A test may speak several times, and the check below needs exactly the calls of this one.
    processes_.clear_calls();
    auto spoken = tts_speak(processes_, text, lang, rate);
    EXPECT_TRUE(spoken) << spoken.error();
    const Calls& calls = processes_.calls();
    // The size is tested first so that the indexing stays in range. ASSERT macros cannot be used
    // in a function that returns a value, hence ADD_FAILURE and an empty result, which then fails
    // the caller's comparison too.
    if (calls.size() != 3 || calls[0] != kLookup || calls[1] != kCancel) {
      ADD_FAILURE() << "calls: " << ::testing::PrintToString(calls);
      return {};
    }
    // The expected call is built from the recorded arguments, so this compares only the kind,
    // program, streams and bound; the arguments are left to the caller.
    EXPECT_EQ(calls[2], speaking(calls[2].args));
    return calls[2].args;
  }

  // Answers set on it survive clear_calls(), which drops only the recorded calls. GoogleTest makes
  // a new fixture for each test, so neither carries over to the next one.
  RecordingProcesses processes_;
};

TEST(SpeechText, RateBecomesAWholePercentage) {
  struct Case {
    float rate;
    const char* percent;
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The percentage is the distance from normal speed, held between -90 and 100, infinities
  // included. Halves round away from zero: 1.125 is 12.5 over and gives 13, 0.875 gives -13. As a
  // float, 0.995 lies just under half a percent below 1, so it gives "0", without a minus sign.
  const Case cases[] = {
      {1.0f, "0"},     {0.5f, "-50"},   {1.5f, "50"},     {2.0f, "100"},  {3.0f, "100"},
      {1e30f, "100"},  {kInf, "100"},   {0.1f, "-90"},    {0.05f, "-90"}, {0.0f, "-90"},
      {-1.0f, "-90"},  {-kInf, "-90"},  {0.25f, "-75"},   {1.25f, "25"},  {1.125f, "13"},
      {0.875f, "-13"}, {0.995f, "0"},   {1.095f, "10"},   {1.005f, "0"},  {0.994f, "-1"},
      {1.994f, "99"},  {0.105f, "-90"}, {0.1049f, "-90"}, {1.0049f, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rate_percentage(c.rate), c.percent) << "rate " << c.rate;
    EXPECT_EQ(speak_arguments("hi", std::nullopt, c.rate), (Args{"-r", c.percent, "--", "hi"}))
        << "rate " << c.rate;
  }
}

TEST(SpeechText, LanguageIsItsPrimarySubtag) {
  struct Case {
    std::optional<std::string> lang;
    Args args;
  };
  // The tag is cut at its first '-' or '_', and what stands before is kept as it is, capitals and
  // spaces included. An absent language leaves out "-l", while an empty one, or one that starts
  // with a separator, passes "-l" with an empty argument.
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
    SCOPED_TRACE(c.lang.value_or("(absent)"));
    EXPECT_EQ(speak_arguments("hi", c.lang, 1.0f), c.args);
    // Only with a language is args[3] the subtag; without one, that place holds the text.
    if (c.lang) {
      EXPECT_EQ(primary_subtag(*c.lang), c.args[3]);
    }
  }
}

TEST_F(SpeechCommands, RateAndLanguageReachTheSpeakingCommandLine) {
  EXPECT_EQ(spoken_args("hi", "fa-IR", 0.5f), (Args{"-r", "-50", "-l", "fa", "--", "hi"}));
  EXPECT_EQ(spoken_args("hi", std::nullopt, 2.0f), (Args{"-r", "100", "--", "hi"}));
}

TEST_F(SpeechCommands, TextIsCutTo400ScalarValuesAndOtherwiseKept) {
  const std::string astral = "\U0001F600";  // four bytes, one scalar value
  struct Case {
    const char* name;
    std::string text;
    std::string spoken;
  };
  // The limit counts scalar values, so no character is split. The mixed text has 100 + 100 + 100 +
  // 99 + 1 = 400 of them in 903 bytes, and only "cut" is dropped. In the last case the first of
  // two spaces is the 400th value and stays: the cut text is not trimmed.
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
    EXPECT_EQ(spoken_args(c.text, std::nullopt, 1.0f), (Args{"-r", "0", "--", c.spoken})) << c.name;
  }
}

// Without the "--" in front, spd-say would read such a text as options; "-C", for one, would
// cancel speech instead of being spoken. A text of "--" simply follows the marker as a second
// "--".
TEST_F(SpeechCommands, TextBeginningWithAHyphenIsSpokenAfterTheMarker) {
  for (const char* text : {"-C", "--help", "-", "--", "-r 50"}) {
    EXPECT_EQ(spoken_args(text, "fa-IR", 1.0f), (Args{"-r", "0", "-l", "fa", "--", text})) << text;
  }
}

TEST_F(SpeechCommands, BlankTextStartsNoProcessAfterTheLookup) {
  // Together these cover the characters with Unicode's White_Space property, not just the ASCII
  // ones.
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
    processes_.clear_calls();
    auto spoken = tts_speak(processes_, text, "fa-IR", 1.0f);
    EXPECT_TRUE(spoken) << spoken.error();
    // Blank text succeeds without a cancel request, so speech already under way is not
    // interrupted.
    EXPECT_EQ(processes_.calls(), Calls{kLookup}) << ::testing::PrintToString(text);
  }
  // Blank once cut: 400 spaces come first.
  processes_.clear_calls();
  EXPECT_TRUE(tts_speak(processes_, repeat(" ", 400) + "spoken?", std::nullopt, 1.0f));
  EXPECT_EQ(processes_.calls(), Calls{kLookup});
}

// Being invisible does not make a text blank. U+0084 comes right before the blank U+0085, so a
// range that starts one too early fails here.
TEST_F(SpeechCommands, CharactersOutsideWhiteSpaceAreSpoken) {
  // Zero-width space, Mongolian vowel separator, byte order mark, next line's neighbours.
  for (const char* text : {"\u200b", "\u180e", "\ufeff", "\u0084", "\u2060", " . "}) {
    EXPECT_EQ(spoken_args(text, std::nullopt, 1.0f), (Args{"-r", "0", "--", text}))
        << ::testing::PrintToString(text);
  }
}

TEST_F(SpeechCommands, WhateverTheCancelRequestAnswersTheTextIsSpoken) {
  const Result<std::optional<int>> answers[] = {
      std::optional<int>(1),
      std::optional<int>(-1),  // killed by a signal
      std::optional<int>(),    // killed at its bound
      fail("Permission denied (os error 13)"),
  };
  for (const auto& answer : answers) {
    // This answers the cancel request only: the speaking process is started rather than run, and
    // takes its answer from answer_start.
    processes_.answer_run("spd-say", answer);
    EXPECT_EQ(spoken_args("hi", std::nullopt, 1.0f), (Args{"-r", "0", "--", "hi"}));
  }
}

TEST_F(SpeechCommands, ASpeakingProcessThatCannotStartGivesItsErrorText) {
  processes_.answer_start("spd-say", fail("Permission denied (os error 13)"));
  auto spoken = tts_speak(processes_, "hi", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "Permission denied (os error 13)");
  // The attempt that failed is recorded as well, after a cancel request that had already gone out.
  EXPECT_EQ(processes_.calls(), (Calls{kLookup, kCancel, speaking({"-r", "0", "--", "hi"})}));
}

TEST_F(SpeechCommands, WithoutSpeechProgramTheAnswerIsNoTtsBackend) {
  // `which` fails, was killed at its bound, or is not there itself.
  const Result<std::optional<int>> lookups[] = {
      std::optional<int>(1),
      std::optional<int>(),
      fail("No such file or directory (os error 2)"),
  };
  for (const auto& lookup : lookups) {
    processes_.answer_run("which", lookup);
    // The blank text must fail too: the lookup comes before the check for blank text, so a missing
    // program is reported whatever the text is.
    for (const char* text : {"hi", "   \n "}) {
      processes_.clear_calls();
      auto spoken = tts_speak(processes_, text, "fa-IR", 1.0f);
      ASSERT_FALSE(spoken);
      EXPECT_EQ(spoken.error(), "no tts backend");
      EXPECT_EQ(processes_.calls(), Calls{kLookup});
    }
    // A fresh cache for each lookup answer, since a filled one would return its stored result
    // without asking.
    SpeechAvailability cache;
    EXPECT_FALSE(tts_available(processes_, cache));
    processes_.clear_calls();
    tts_stop(processes_);
    EXPECT_EQ(processes_.calls(), Calls{kLookup});
  }
}

TEST_F(SpeechCommands, AvailabilityIsAskedOnceAndCached) {
  for (bool first : {true, false}) {
    // Exit status 0 from `which` means the program was found. Both answers are tried, because "not
    // available" has to be cached just like "available".
    processes_.answer_run("which", std::optional<int>(first ? 0 : 1));
    processes_.clear_calls();
    SpeechAvailability cache;
    EXPECT_EQ(tts_available(processes_, cache), first);
    EXPECT_TRUE(cache.filled);
    EXPECT_EQ(processes_.calls(), Calls{kLookup});

    // The program appears or disappears; the cache does not notice, and nothing is started.
    processes_.answer_run("which", std::optional<int>(first ? 1 : 0));
    processes_.clear_calls();
    EXPECT_EQ(tts_available(processes_, cache), first);
    EXPECT_EQ(tts_available(processes_, cache), first);
    EXPECT_EQ(processes_.calls(), Calls{});

    // Speaking and stopping ask afresh.
    tts_stop(processes_);
    // front() on an empty list is undefined, so the test stops here if nothing was called. Only
    // the first call is compared because the rest differs: when the program has just appeared a
    // cancel request follows, and when it has gone none does.
    ASSERT_FALSE(processes_.calls().empty());
    EXPECT_EQ(processes_.calls().front(), kLookup);
  }
}

TEST_F(SpeechCommands, StopCancelsOnlyWhenSpeechIsAvailable) {
  tts_stop(processes_);
  EXPECT_EQ(processes_.calls(), (Calls{kLookup, kCancel}));

  // A cancel request that exits with 1 changes nothing: it is sent once and not repeated.
  processes_.answer_run("spd-say", std::optional<int>(1));
  processes_.clear_calls();
  tts_stop(processes_);
  EXPECT_EQ(processes_.calls(), (Calls{kLookup, kCancel}));

  processes_.answer_run("which", std::optional<int>(1));
  processes_.clear_calls();
  tts_stop(processes_);
  EXPECT_EQ(processes_.calls(), Calls{kLookup});
}

}  // namespace
}  // namespace velmo::commands
