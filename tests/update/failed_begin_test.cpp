// A velmo_update_begin that fails leaves the download in progress as it was, on every platform:
// its record, its count, its signature and the hold on its file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "test_support.hpp"
#include "update/installer_download.hpp"
#include "update/update_commands.hpp"
#include "update/update_folder.hpp"

namespace velmo::update {
namespace {

namespace fs = std::filesystem;
using testing::encode_base64;
using testing::read_file;

class FailedBegin : public testing::FreshTempDir {
 protected:
  void SetUp() override {
    testing::FreshTempDir::SetUp();
    // Windows' temporary folder (GetTempPathW) follows TMP; POSIX's follows TMPDIR.
    tmp_.emplace("TMP", temp().string());
  }
  void TearDown() override {
    tmp_.reset();
    testing::FreshTempDir::TearDown();
  }
  Result<std::uint64_t> send(std::string_view bytes) {
    return chunk(state_, encode_base64(bytes), nullptr);
  }
  DownloadRecord record() {
    InstallerDownload::Access access(state_);
    return access.record();
  }

  InstallerDownload state_;
  std::optional<testing::ScopedEnv> tmp_;
};

TEST_F(FailedBegin, LeavesTheDownloadInProgressAsItWas) {
  ASSERT_TRUE(begin(state_, "Setup.exe", 6, std::string("sig-setup")));
  ASSERT_TRUE(send("ABC"));
  fs::path setup = folder() / "Setup.exe";
  // A folder where the next file should go: it cannot be created on either platform.
  fs::create_directory(folder() / "Next.exe");

  struct Attempt {
    const char* filename;
    const char* why;
  } attempts[] = {
      {"Next.exe", "the file cannot be created"},
      {"dir/", "a bad name"},
      {"notes.txt", "an unsupported kind"},
      {"Next.exe", "the file cannot be created, again"},
  };
  for (const Attempt& attempt : attempts) {
    auto path = begin(state_, attempt.filename, 99, std::string("sig-other"));
    ASSERT_FALSE(path) << attempt.why;
    DownloadRecord r = record();
    EXPECT_EQ(r.path, setup) << attempt.why;
    EXPECT_EQ(r.total, 6u) << attempt.why;
    EXPECT_EQ(r.received, 3u) << attempt.why;
    EXPECT_EQ(r.signature, "sig-setup") << attempt.why;
    EXPECT_TRUE(r.file.held) << attempt.why << ": the file is no longer held";
  }

  auto received = send("DEF");
  ASSERT_TRUE(received) << received.error();
  EXPECT_EQ(*received, 6u);
  EXPECT_EQ(read_file(setup), "ABCDEF");
  EXPECT_TRUE(fs::is_directory(folder() / "Next.exe"));
}

// The hold is what keeps another party from putting a file of its own under the download's name
// unnoticed: on Windows it keeps the file from being removed at all; on POSIX it keeps the file's
// numbers from going to a new file, so that a file put in its place is told apart.
TEST_F(FailedBegin, TheEarlierFileStaysHeldAgainstReplacement) {
  ASSERT_TRUE(begin(state_, "Setup.exe", 0, std::nullopt));
  ASSERT_TRUE(send("ABC"));
  fs::create_directory(folder() / "Next.exe");
  ASSERT_FALSE(begin(state_, "Next.exe", 0, std::nullopt));

  fs::path setup = folder() / "Setup.exe";
  std::error_code removed;
  fs::remove(setup, removed);
#ifdef _WIN32
  EXPECT_TRUE(removed) << "another process could remove the download's file";
  EXPECT_EQ(read_file(setup), "ABC");
  EXPECT_EQ(send("DEF").value_or(0), 6u);
#else
  ASSERT_FALSE(removed) << removed.message();
  testing::write_file(setup, "");
  auto late = send("DEF");
  ASSERT_FALSE(late) << "a piece went into a file that another party put in its place";
  EXPECT_EQ(late.error(), kInstallerFileReplaced);
  EXPECT_EQ(read_file(setup), "");
#endif
  EXPECT_EQ(record().received, 3u + (removed ? 3u : 0u));
}

// A begin of the download's own name empties it and starts over (the same file name in another
// letter case is the same file on Windows).
TEST_F(FailedBegin, ABeginOfTheSameNameStillStartsOver) {
  ASSERT_TRUE(begin(state_, "Setup.exe", 0, std::nullopt));
  ASSERT_TRUE(send("ABC"));
  auto again = begin(state_, "Setup.exe", 4, std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(folder() / "Setup.exe"), "");
  EXPECT_EQ(record().received, 0u);
  EXPECT_EQ(send("WXYZ").value_or(0), 4u);
#ifdef _WIN32
  auto other_case = begin(state_, "SETUP.exe", 0, std::nullopt);
  ASSERT_TRUE(other_case) << other_case.error();
  EXPECT_EQ(send("Q").value_or(0), 1u);
#endif
}

}  // namespace
}  // namespace velmo::update
