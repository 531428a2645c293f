// The whole update chain on Windows: an installer sent in base64 pieces into the Update folder
// of the user's temporary folder, verified against its signature and started by the hand-off,
// with the shell's exit requested after it. The installer is the recording stand-in.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.hpp"
#include "os/processes.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/windows/test_files.hpp"
#include "update/installer_download.hpp"
#include "update/path_text.hpp"
#include "update/update_commands.hpp"

namespace velmo::update {
namespace {

using namespace std::chrono_literals;
using velmo::testing::build_file;
using velmo::testing::read_file;
using velmo::testing::ScopedEnv;
using velmo::testing::TempDir;
using velmo::testing::utf8_text;
using velmo::testing::wait_for_record;

const std::filesystem::path kRecorder = build_file(VELMO_RECORDING_INSTALLER);

class InstallWindows : public ::testing::Test {
 protected:
  std::string download(const std::string& name, const std::string& bytes,
                       const std::string& signature) {
    return testing::send_installer(*state_, name, bytes, bytes.size(), signature, 256 * 1024);
  }

  Result<std::string> run_install() {
    return install(*state_, processes_, key_.public_key_file(), shell_version_,
                   testing::ExitRecorder::request(exits_));
  }

  // The user's temporary folder, with spaces and Persian letters in its name; the Update folder
  // is made in it.
  TempDir temp_{"velmo موقت temp"};
  ScopedEnv tmp_{"TMP", utf8_text(temp_.path())};
  std::filesystem::path record_ = temp_ / L"record";
  ScopedEnv record_file_{"VELMO_RECORD_FILE", utf8_text(record_)};
  std::string installer_ = read_file(kRecorder);
  std::unique_ptr<InstallerDownload> state_ = std::make_unique<InstallerDownload>();
  os::SystemProcesses processes_;
  const config::SemanticVersion shell_version_{1, 0, 0, "", ""};
  testing::TestKey key_;
  std::shared_ptr<testing::ExitRecorder> exits_ = std::make_shared<testing::ExitRecorder>();
};

TEST_F(InstallWindows, AVerifiedExeIsStartedWithItsThreeArgumentsThenTheShellExits) {
  const std::string name = "Velmo Setup.exe";
  std::string path =
      download(name, installer_, key_.sign(installer_, true, testing::release_comment(name)));
  // The answer is UTF-8 text.
  EXPECT_EQ(std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path(),
            temp_ / L"velmo-update");

  auto started = run_install();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, path);
  auto record = wait_for_record(record_);
  ASSERT_TRUE(record.has_value()) << "the installer never ran";
  EXPECT_EQ(record->command_line, "\"" + path + "\" /S /UPDATE /R");
  EXPECT_EQ(record->args, (std::vector<std::string>{path, "/S", "/UPDATE", "/R"}));
  auto exit = exits_->wait_first(20s);
  ASSERT_TRUE(exit) << "no exit requested";
  EXPECT_EQ(exit->status, 0);

  // One start per run: a replayed install starts nothing more.
  std::filesystem::remove(record_);
  auto again = run_install();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kAlreadyStarted);
  std::this_thread::sleep_for(1200ms);
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_EQ(exits_->calls(), 1u);
}

TEST_F(InstallWindows, AnInstallerThatFailsItsSignatureIsNeverStarted) {
  struct Case {
    std::string label;
    std::string signature;
    std::string error;
  };
  const std::string name = "Setup.exe";
  const std::vector<Case> cases{
      {"other bytes", key_.sign(installer_ + "x", true, testing::release_comment(name)),
       "installer failed verification"},
      {"another file", key_.sign(installer_, true, testing::release_comment("Other.exe")),
       "installer failed verification: signed for another file"},
      {"an older release",
       key_.sign(installer_, true, "timestamp:1700000000 file:" + name + " version:1.0.0"),
       "installer failed verification: signed version is not newer than this shell"},
  };
  for (const Case& c : cases) {
    state_ = std::make_unique<InstallerDownload>();
    download(name, installer_, c.signature);
    auto refused = run_install();
    ASSERT_FALSE(refused) << c.label;
    EXPECT_TRUE(refused.error().starts_with(c.error)) << c.label << ": " << refused.error();
  }
  std::this_thread::sleep_for(1200ms);
  EXPECT_FALSE(std::filesystem::exists(record_));
  EXPECT_EQ(exits_->calls(), 0u);
}

}  // namespace
}  // namespace velmo::update
