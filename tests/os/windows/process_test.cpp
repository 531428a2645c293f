// Starting programs on Windows, with the recording installer as the program.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/test_files.hpp"

namespace velmo::os {
namespace {

using namespace std::chrono_literals;
using velmo::testing::build_file;
using velmo::testing::ScopedEnv;
using velmo::testing::TempDir;
using velmo::testing::utf8_text;
using velmo::testing::wait_for_record;

const std::filesystem::path kRecorder = build_file(VELMO_RECORDING_INSTALLER);

constexpr StreamSettings kOutputDiscarded{Stream::kInherit, Stream::kNull, Stream::kNull};

// u8string yields UTF-8 whatever the system code page, where string() would convert to that code
// page and could lose letters. The bytes are copied one by one because its character type may
// differ from char.
std::string text_of(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

class WindowsProcess : public ::testing::Test {
 protected:
  // The order of these three members matters: the record path is built from the folder and the
  // variable from the record path. The fixture is built before the test body, so a program started
  // there inherits the variable and knows where to write.
  TempDir folder_;
  std::filesystem::path record_ = folder_ / L"record";
  ScopedEnv record_file_{"VELMO_RECORD_FILE", utf8_text(record_)};
};

TEST_F(WindowsProcess, WaitedChildGetsItsArgumentsAndReportsItsStatus) {
  std::vector<std::string> args{"/S", "two words", R"(C:\dir\)"};
  auto child = spawn(text_of(kRecorder), args, kOutputDiscarded);
  ASSERT_TRUE(child.has_value()) << child.error();
  // Three arguments go in and 3 is the status expected back; a start without arguments, further
  // down, expects 0.
  EXPECT_EQ(child->wait_for(60s), 3);
  auto record = wait_for_record(record_, 1s);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->args,
            (std::vector<std::string>{text_of(kRecorder), "/S", "two words", R"(C:\dir\)"}));
  // The second wait gives nullopt, the same answer as a bound that ran out, so the status has to
  // be kept from the first.
  EXPECT_EQ(child->wait_for(1s), std::nullopt) << "a child is waited for once";
}

TEST_F(WindowsProcess, ChildPastItsBoundIsEnded) {
  std::vector<std::string> args{"--linger"};
  auto child = spawn(text_of(kRecorder), args, kOutputDiscarded);
  ASSERT_TRUE(child.has_value()) << child.error();
  // The pid is taken before the wait, because the wait ends the child and the check below needs
  // the number.
  DWORD pid = static_cast<DWORD>(child->pid());
  EXPECT_EQ(child->wait_for(100ms), std::nullopt);
  // Ended, not only let go: the process is gone or has exited.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process) {
    // A wait of 0 only asks for the present state: WAIT_OBJECT_0 means the process has already
    // exited, WAIT_TIMEOUT that it still runs.
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    CloseHandle(process);
  }
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(WindowsProcess, ReleasedProgramRunsOnItsOwn) {
  std::vector<std::string> args{"/UPDATE"};
  auto pid = spawn_released(text_of(kRecorder), args, kOutputDiscarded);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  EXPECT_GT(*pid, 0);
  // There is no child object to wait on after a released start, so the record is the proof that
  // the program ran.
  auto record = wait_for_record(record_);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->args, (std::vector<std::string>{text_of(kRecorder), "/UPDATE"}));
}

TEST_F(WindowsProcess, StartsKeepNoHandle) {
  // Counted before the first start. Over four rounds, a handle left behind by one kind of start
  // would add four to the final count.
  int before = velmo::testing::open_handle_count();
  for (int i = 0; i < 4; ++i) {
    // Without the removal, the record of an earlier round would satisfy the wait before this
    // round's program had run.
    std::filesystem::remove(record_);
    ASSERT_TRUE(spawn_released(text_of(kRecorder), {}, kOutputDiscarded).has_value());
    ASSERT_TRUE(wait_for_record(record_).has_value());
    auto child = spawn(text_of(kRecorder), {}, {});
    ASSERT_TRUE(child.has_value());
    child->wait_for(60s);
    // A child dropped before it was waited for is ended and its handle closed as well.
    ASSERT_TRUE(spawn(text_of(kRecorder), std::vector<std::string>{"--linger"}, {}).has_value());
  }
  EXPECT_EQ(velmo::testing::open_handle_count(), before);
}

TEST_F(WindowsProcess, ChildInheritsNoHandleButItsStreams) {
  // An inheritable handle of the shell's, as a library might leave one.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // An inherited handle has the same value in the child as in the parent, so the number alone lets
  // the child test whether it received the event.
  ScopedEnv probe("VELMO_PROBE_HANDLE", std::to_string(reinterpret_cast<ULONG_PTR>(event)));
  auto pid = spawn_released(text_of(kRecorder), {}, kOutputDiscarded);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  auto record = wait_for_record(record_);
  // Closed before the assertions, since a failing ASSERT returns at once and would leave the event
  // open.
  CloseHandle(event);
  ASSERT_TRUE(record.has_value());
  // No arguments were passed, so the list holds the program and one extra entry, the outcome of
  // the probe.
  ASSERT_EQ(record->args.size(), 2u);
  EXPECT_EQ(record->args.back(), "closed");
}

TEST_F(WindowsProcess, NameIsFoundInThePathFoldersOnly) {
  TempDir on_path("velmo-path");
  TempDir elsewhere("velmo-cwd");
  std::filesystem::copy_file(kRecorder, on_path / L"recorder-on-path.exe");
  std::filesystem::copy_file(kRecorder, elsewhere / L"recorder-in-cwd.exe");
  // PATH now holds this one folder, so a program installed on the machine cannot be found by
  // chance.
  ScopedEnv path("PATH", utf8_text(on_path.path()));
  auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());

  auto found = spawn("recorder-on-path", {}, kOutputDiscarded);
  auto in_cwd = spawn("recorder-in-cwd", {}, kOutputDiscarded);
  auto which = spawn("which", std::vector<std::string>{"spd-say"}, kOutputDiscarded);
  // Restored before any assertion can return. The process would otherwise stay in a temporary
  // folder, and Windows does not remove a folder that is some process's current one.
  std::filesystem::current_path(old_cwd);

  ASSERT_TRUE(found.has_value()) << found.error();
  // The copy is named recorder-on-path.exe but was asked for without its extension, so the search
  // has to add it.
  EXPECT_EQ(found->wait_for(60s), 0);
  ASSERT_FALSE(in_cwd.has_value()) << "the current folder is not searched";
  // 2 is ERROR_FILE_NOT_FOUND. The recorder does exist in the current folder, so this error shows
  // that the folder was passed over.
  EXPECT_TRUE(in_cwd.error().ends_with("(os error 2)")) << in_cwd.error();
  ASSERT_FALSE(which.has_value());
  EXPECT_TRUE(which.error().ends_with("(os error 2)")) << which.error();
}

TEST_F(WindowsProcess, RefusedStartsNameTheirError) {
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
  // end after the a.
  std::vector<std::string> with_nul{std::string("a\0b", 3)};
  auto nul = spawn(text_of(kRecorder), with_nul, {});
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error(), os_error_text(ERROR_INVALID_PARAMETER));

  TempDir folder("velmo-bad");
  // The temporary stream that writes this file closes at the end of its statement, so the text is
  // on disk and the file is no longer held open when the start is tried.
  std::filesystem::path not_a_program = folder / L"setup.exe";
  { std::ofstream(not_a_program) << "not a program"; }
  auto bad = spawn_released(text_of(not_a_program), {}, {});
  ASSERT_FALSE(bad.has_value());
  // Only the form of the message is checked, because the system chooses which error such a file
  // gives.
  EXPECT_TRUE(bad.error().ends_with(")")) << bad.error();
  EXPECT_NE(bad.error().find("(os error "), std::string::npos) << bad.error();
  EXPECT_FALSE(spawn_released(text_of(folder / L"missing.exe"), {}, {}).has_value());
}

}  // namespace
}  // namespace velmo::os
