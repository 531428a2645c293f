// The hand-off on Windows: the installer's command line as the started program receives it.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/processes.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/test_files.hpp"
#include "update/hand_off.hpp"
#include "update/path_text.hpp"

namespace velmo::update {
namespace {

using namespace std::chrono_literals;
using velmo::testing::build_file;
using velmo::testing::open_handle_count;
using velmo::testing::ScopedEnv;
using velmo::testing::TempDir;
using velmo::testing::utf8_text;
using velmo::testing::wait_for_record;

const std::filesystem::path kRecorder = build_file(VELMO_RECORDING_INSTALLER);

// Registers the recorder as the program that opens `extension`'s files, for the current user
// (HKCU\Software\Classes, which Windows merges into HKEY_CLASSES_ROOT), and takes it away
// again at the end. Wine's file opener reads only HKEY_CLASSES_ROOT itself (its prefix's
// machine classes), so under Wine the entries go there as well.
class RecorderOpens {
 public:
  // Two entries are made under each root: the extension names the program id, and the id's open
  // command names the recorder. The quotes around %1 keep a path with spaces in one argument.
  explicit RecorderOpens(std::wstring extension) : extension_(std::move(extension)) {
    roots_.push_back({HKEY_CURRENT_USER, L"Software\\Classes\\"});
    // Wine's ntdll exports wine_get_version and the one of Windows does not, so finding it tells
    // the two apart.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
      roots_.push_back({HKEY_CLASSES_ROOT, L""});
    std::wstring command = L"\"" + kRecorder.wstring() + L"\" \"%1\"";
    for (const auto& [root, prefix] : roots_) {
      set(root, prefix + extension_, kProgId);
      set(root, prefix + kProgId + L"\\shell\\open\\command", command);
    }
  }
  // A copy's destructor would remove the registration while the original still relies on it.
  RecorderOpens(const RecorderOpens&) = delete;
  RecorderOpens& operator=(const RecorderOpens&) = delete;
  // Each key is deleted with everything below it, which for the program id includes the
  // shell\open\command branch.
  ~RecorderOpens() {
    for (const auto& [root, prefix] : roots_) {
      RegDeleteTreeW(root, (prefix + extension_).c_str());
      RegDeleteTreeW(root, (prefix + kProgId).c_str());
    }
  }

 private:
  // RegSetKeyValueW creates a missing key, and the null name sets its default value. The size is
  // in bytes and counts the terminating NUL: the 29 characters of kProgId give 30 * 2 = 60.
  static void set(HKEY root, const std::wstring& key, const std::wstring& value) {
    RegSetKeyValueW(root, key.c_str(), nullptr, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

  inline static const std::wstring kProgId = L"Velmo.RecordingInstaller.Test";
  std::wstring extension_;
  std::vector<std::pair<HKEY, std::wstring>> roots_;
};

// The members depend on their order: the record's path needs the folder, and the variable needs
// that path. They go in reverse, so the variable is restored before the folder. The folder's name
// has a space and Persian letters, so every path below exercises quoting and encoding.
class HandOffWindows : public ::testing::Test {
 protected:
  TempDir folder_{"velmo hand-off پوشه"};
  std::filesystem::path record_ = folder_ / L"record";
  ScopedEnv record_file_{"VELMO_RECORD_FILE", utf8_text(record_)};
  os::SystemProcesses system_;
};

// No file is created here: the launch is chosen from the path's extension and the opener alone.
TEST(LaunchFor, ChoosesByKindAndOpener) {
  const std::filesystem::path dir = LR"(C:\Users\me\Temp\velmo-update)";
  struct Case {
    std::wstring name;
    FileOpener opener;
    Launch expected;
  };
  std::string base = path_text(dir) + "\\";
  // Extensions match in any case. An .exe gets its three arguments and an .AppImage none, and both
  // are started directly. The other kinds are opened as documents by the Windows shell, while for
  // xdg-open the path becomes the argument and open_as_document stays false.
  const std::vector<Case> cases{
      {L"Setup.EXE", FileOpener::kWindowsShell, {base + "Setup.EXE", {"/S", "/UPDATE", "/R"}}},
      {L"tool.AppImage", FileOpener::kWindowsShell, {base + "tool.AppImage", {}}},
      {L"pkg.msi", FileOpener::kWindowsShell, {base + "pkg.msi", {}, true}},
      {L"pkg.deb", FileOpener::kWindowsShell, {base + "pkg.deb", {}, true}},
      {L"pkg.MSI", FileOpener::kXdgOpen, {"xdg-open", {base + "pkg.MSI"}}},
      {L"Setup.exe", FileOpener::kXdgOpen, {base + "Setup.exe", {"/S", "/UPDATE", "/R"}}},
  };
  for (const auto& c : cases) {
    Launch launch = launch_for(dir / c.name, c.opener);
    EXPECT_EQ(launch.program, c.expected.program);
    EXPECT_EQ(launch.args, c.expected.args);
    EXPECT_EQ(launch.open_as_document, c.expected.open_as_document);
  }
  EXPECT_TRUE(launch_for(dir / L"pkg.msi").open_as_document) << "the Windows shell by default";
}

TEST_F(HandOffWindows, AnExeOnAPathWithSpacesAndPersianGetsExactlyItsThreeArguments) {
  std::filesystem::path installer = folder_ / L"نصب کننده Velmo Setup.exe";
  std::filesystem::copy_file(kRecorder, installer);
  // Counted after the copy and just before the start, so a difference at the end comes from the
  // start.
  int handles_before = open_handle_count();

  ASSERT_TRUE(start_detached(system_, launch_for(installer)).has_value());
  auto record = wait_for_record(record_);
  ASSERT_TRUE(record.has_value()) << "the installer never ran";
  std::string path = path_text(installer);
  // The raw command line shows the quoting, which the split arguments below would hide: the path
  // is quoted, the plain flags are not.
  EXPECT_EQ(record->command_line, "\"" + path + "\" /S /UPDATE /R");
  EXPECT_EQ(record->args, (std::vector<std::string>{path, "/S", "/UPDATE", "/R"}));
  EXPECT_EQ(open_handle_count(), handles_before);
}

TEST_F(HandOffWindows, AKindNotStartedDirectlyGoesToTheProgramWindowsHasForIt) {
  // Must outlive both starts below, since the registration is removed when it goes out of scope.
  RecorderOpens opener(L".velmotest");
  std::filesystem::path package = folder_ / L"بسته Velmo.velmotest";
  { std::ofstream(package) << "not really a package"; }
  Launch launch = launch_for(package);
  // Guards the rest of the test: a direct start would not go through the registered program at
  // all.
  ASSERT_TRUE(launch.open_as_document);

  // The Windows shell sets up what it keeps for the process (COM, registry caches) at its
  // first use; from then on a start may leave nothing behind.
  ASSERT_TRUE(start_detached(system_, launch).has_value());
  ASSERT_TRUE(wait_for_record(record_).has_value()) << "the registered program never ran";
  // Without this the second wait would find the first run's record and pass even if the program
  // did not run again.
  std::filesystem::remove(record_);
  int handles_before = open_handle_count();
  ASSERT_TRUE(start_detached(system_, launch).has_value());
  auto record = wait_for_record(record_);
  ASSERT_TRUE(record.has_value()) << "the registered program never ran";
  // The recorder's own path and the package. The count is asserted first because the next line
  // reads index 1.
  ASSERT_EQ(record->args.size(), 2u);
  EXPECT_EQ(record->args[1], path_text(package));
  EXPECT_EQ(open_handle_count(), handles_before);
}

TEST_F(HandOffWindows, AFileThatCannotBeStartedGivesThePlatformText) {
  std::filesystem::path broken = folder_ / L"Setup.exe";
  { std::ofstream(broken) << "MZ but nothing more"; }
  // An .exe takes the direct start and the .msi below goes through the Windows shell, so both ways
  // of failing are covered. The test looks for the error-number marker and leaves the wording to
  // the system.
  auto started = start_detached(system_, launch_for(broken));
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().find(" (os error "), std::string::npos) << started.error();
  auto missing = start_detached(system_, launch_for(folder_ / L"missing.msi"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find(" (os error "), std::string::npos) << missing.error();
}

TEST(ScheduleExit, AsksForStatusZeroFromAnotherThread) {
  // Starts at -1 so that the 0 expected below can come from the callback alone.
  std::atomic<int> status{-1};
  std::atomic<bool> asked{false};
  auto caller = std::this_thread::get_id();
  std::atomic<bool> other_thread{false};
  schedule_exit([&](int code) {
    other_thread = std::this_thread::get_id() != caller;
    status = code;
    // Set last: once the waiting loop sees it, the status and the thread comparison are already
    // stored.
    asked = true;
  });
  // The request arrives on another thread, so the test polls for it; the 60 seconds limit a
  // failing run and do not slow a passing one.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!asked && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(asked);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace velmo::update
