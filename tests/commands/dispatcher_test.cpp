/*
 * Sends named commands with a payload through dispatch() and checks the returned flag, the answer
 * given to the responder and the programs started. The fixture joins a fake app with a process
 * recorder whose lookup of "which" fails, so speech has no backend until a test scripts another
 * result. The update commands also need an InstallerDownload managed in the app's state, and tests
 * that want to get past that check register one before the first call.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "support/fake_app.hpp"
#include "support/recording_processes.hpp"
#include "update/installer_download.hpp"

namespace velmo::commands {
namespace {

using host::Json;

// handled is what dispatch() returned; success and value come from the responder. An empty success
// means the responder was not called, which differs from a call that reported false.
struct Answer {
  bool handled = false;
  std::optional<bool> success;
  Json value;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : app_(config::build_shell_config(config::build_settings()).value()) {
    // No `which`: the speech commands find no speech program and start nothing.
    processes_.answer_run("which", fail("No such file or directory (os error 2)"));
  }

  // Fits commands that answer before dispatch() returns: the responder writes through a reference
  // to the local answer, which is gone once this method ends.
  Answer dispatch_call(std::string command, host::Payload payload) {
    Answer answer;
    host::Responder responder([&answer](bool success, Json value) {
      answer.success = success;
      answer.value = std::move(value);
    });
    answer.handled = dispatch(
        host::Invocation{std::move(command), std::move(payload), std::move(responder), app_},
        services_);
    return answer;
  }

  // Whether anything but the speech program's lookup was started.
  bool started_beyond_lookups() const {
    for (const auto& call : processes_.calls()) {
      if (call.program != "which")
        return true;
    }
    return false;
  }

  testing::FakeApp app_;
  testing::RecordingProcesses processes_;
  // Built from processes_, so it must stay declared after it: members are initialized in
  // declaration order.
  Services services_{processes_};
};

TEST_F(DispatcherTest, NamesMatchByteForByte) {
  // The explicit length 11 keeps the embedded NUL and the x after it. Without it the string would
  // end at the NUL and become the valid name tts_speak.
  for (std::string name :
       {std::string("TTS_SPEAK"), std::string("tts_speak "), std::string(" tts_speak"),
        std::string("tts-speak"), std::string("tts_speak\0x", 11), std::string(),
        std::string("host.app.name")}) {
    Answer answer = dispatch_call(name, Json::object());
    EXPECT_FALSE(answer.handled) << name;
    // Tests whether the optional is empty, not the flag inside it, so an answer of false would
    // fail here too.
    EXPECT_FALSE(answer.success) << "responder touched for " << name;
  }
}

TEST_F(DispatcherTest, ArgumentErrorsAreTheWholeAnswer) {
  struct Case {
    std::string command;
    host::Payload payload;
    // Rows that end in a colon and a space leave the rest of the message open; the longer ones pin
    // its wording as well.
    std::string expected_prefix;
  };
  // The second row has both text and rate wrong and expects text to be named, so text is checked
  // first. For total, 5.0 is refused although it is whole, and -1 because it is negative. A bytes
  // payload has no keys, so it fails at the first argument the command needs.
  const Case cases[] = {
      {"tts_speak", Json::array({"hi"}),
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"tts_speak", Json{{"text", 5}, {"rate", "fast"}},
       "invalid args `text` for command `tts_speak`: "},
      {"tts_speak", Json{{"text", "hi"}, {"rate", "fast"}},
       "invalid args `rate` for command `tts_speak`: "},
      {"tts_speak", Json{{"text", "hi"}, {"lang", 5}},
       "invalid args `lang` for command `tts_speak`: "},
      {"tts_speak", host::BytesPayload{{1}},
       "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
       "text but the IPC call used a bytes payload"},
      {"velmo_update_begin", Json::object(),
       "invalid args `filename` for command `velmo_update_begin`: command velmo_update_begin "
       "missing required key filename"},
      {"velmo_update_begin", Json{{"filename", "x.exe"}, {"total", -1}},
       "invalid args `total` for command `velmo_update_begin`: "},
      {"velmo_update_begin", Json{{"filename", "x.exe"}, {"total", 5.0}},
       "invalid args `total` for command `velmo_update_begin`: "},
      {"velmo_update_begin", Json{{"filename", "x.exe"}, {"signature", 1}},
       "invalid args `signature` for command `velmo_update_begin`: "},
      {"velmo_update_chunk", Json{{"data", nullptr}},
       "invalid args `data` for command `velmo_update_chunk`: "},
      {"velmo_update_chunk", host::BytesPayload{{}},
       "invalid args `data` for command `velmo_update_chunk`: command velmo_update_chunk "
       "expected a value for key data but the IPC call used a bytes payload"},
  };
  // Registered so that the update rows fail on their arguments and not on missing state.
  app_.state().manage<update::InstallerDownload>();
  for (const Case& c : cases) {
    Answer answer = dispatch_call(c.command, c.payload);
    ASSERT_TRUE(answer.handled);
    // An empty optional does not equal false, so this also stops the test when no answer came.
    ASSERT_EQ(answer.success, false) << c.expected_prefix;
    ASSERT_TRUE(answer.value.is_string());
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.expected_prefix))
        << answer.value.get<std::string>();
  }
  EXPECT_TRUE(app_.events.empty());
  update::InstallerDownload* state = app_.state().get<update::InstallerDownload>();
  ASSERT_NE(state, nullptr);
}

TEST_F(DispatcherTest, CommandsWithoutArgumentsReadNothing) {
  // Object, array, string and bytes must all give the same answers, which shows that the payload's
  // shape plays no part.
  for (host::Payload payload : {host::Payload{Json::object()}, host::Payload{Json::array()},
                                host::Payload{Json("x")}, host::Payload{host::BytesPayload{{9}}}}) {
    Answer available = dispatch_call("tts_available", payload);
    ASSERT_TRUE(available.handled);
    EXPECT_EQ(available.success, true);
    EXPECT_EQ(available.value, Json(false));
    Answer stop = dispatch_call("tts_stop", payload);
    EXPECT_EQ(stop.success, true);
    EXPECT_EQ(stop.value, Json(nullptr));
  }
  EXPECT_FALSE(started_beyond_lookups());
}

TEST_F(DispatcherTest, FailuresAreOneJsonString) {
  Answer answer = dispatch_call("tts_speak", Json{{"text", "hi"}});
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.success, false);
  EXPECT_EQ(answer.value, Json("no tts backend"));
  EXPECT_FALSE(started_beyond_lookups());
}

TEST_F(DispatcherTest, SpeechGoesThroughTheGivenProcessesAndAsksForThemOnce) {
  // Replaces the failing lookup set up by the fixture, so a speech program now counts as found.
  processes_.answer_run("which", std::optional<int>(0));
  for (int i = 0; i < 2; ++i) {
    Answer available = dispatch_call("tts_available", Json::object());
    EXPECT_EQ(available.value, Json(true));
  }
  Answer spoken = dispatch_call("tts_speak", Json{{"text", "hi"}, {"lang", "fa-IR"}});
  EXPECT_EQ(spoken.success, true);
  EXPECT_EQ(spoken.value, Json(nullptr));

  std::vector<std::string> programs;
  for (const auto& call : processes_.calls())
    programs.push_back(call.program);
  // One lookup for the two availability questions, then the speaking command's own.
  EXPECT_EQ(programs, (std::vector<std::string>{"which", "which", "spd-say", "spd-say"}));
  // Stops the test before the index 3 below could run past the end of the list.
  ASSERT_EQ(processes_.calls().size(), 4u);
  EXPECT_EQ(processes_.calls()[3].kind, testing::ProcessCall::Kind::kReleased);
  // The language fa-IR is passed on as fa, and a call without a rate gives 0. The "--" ends the
  // options, so a text that starts with a dash is not taken for one.
  EXPECT_EQ(processes_.calls()[3].args,
            (std::vector<std::string>{"-r", "0", "-l", "fa", "--", "hi"}));
}

TEST_F(DispatcherTest, UpdateCommandsWithoutTheirStateAreRejected) {
  for (std::string command : {"velmo_update_begin", "velmo_update_chunk", "velmo_update_install"}) {
    // Carries both filename and data, so a missing argument cannot be the reason for the refusal.
    Answer answer = dispatch_call(command, Json{{"filename", "x.exe"}, {"data", ""}});
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.success, false);
    EXPECT_EQ(answer.value, Json("state of command " + command + " is not managed"));
  }
}

TEST_F(DispatcherTest, InstallReadsNoArgumentsAndChunkNeedsABegin) {
  app_.state().manage<update::InstallerDownload>();
  // A bytes payload would be an argument error if the command read any; getting the download error
  // instead shows that it does not.
  Answer install = dispatch_call("velmo_update_install", host::BytesPayload{{1}});
  EXPECT_EQ(install.success, false);
  EXPECT_EQ(install.value, Json("no download in progress"));
  Answer chunk = dispatch_call("velmo_update_chunk", Json{{"data", "QUJD"}});
  EXPECT_EQ(chunk.success, false);
  EXPECT_EQ(chunk.value, Json("no download in progress"));
  // An install without a download must neither ask the app to exit nor start a program.
  EXPECT_EQ(app_.exit_requests.load(), 0);
  EXPECT_TRUE(processes_.calls().empty());
}

}  // namespace
}  // namespace velmo::commands
