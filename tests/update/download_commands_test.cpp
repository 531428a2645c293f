/*
 * Runs begin, chunk and install against real files under a fresh temporary directory. A test
 * usually begins a download, sends base64 pieces and then compares three things that must agree:
 * the record in the state, the bytes on disk and the progress events. The failure tests disturb
 * the file, the folder, the environment or the state between two commands and check that the
 * refused command left the record as it was. Some change settings of the whole process, such as
 * the umask or the file size limit, and put them back before the test ends.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/recording_processes.hpp"
#include "test_support.hpp"
#include "update/installer_download.hpp"
#include "update/update_commands.hpp"

namespace velmo::update {
namespace {

namespace fs = std::filesystem;
using testing::encode_base64;
using testing::read_file;

// The fixture gives each test its own state and event list; folder() is where these tests expect
// the installer files, below temp().
class DownloadCommands : public testing::FreshTempDir {
 protected:
  // Keeps each progress payload, so a test can tell from the size of events_ that a refused piece
  // reported nothing.
  Result<std::uint64_t> send(std::string_view data) {
    return chunk(state_, data, [this](std::string_view payload) { events_.emplace_back(payload); });
  }
  // Returns a copy and lets go of Access on return, so a test does not hold it while it runs the
  // next command.
  DownloadRecord record() {
    InstallerDownload::Access access(state_);
    return access.record();
  }

  InstallerDownload state_;
  std::vector<std::string> events_;
};

TEST_F(DownloadCommands, BeginCreatesTheEmptyFileAndReturnsItsPath) {
  testing::write_file(temp() / "unrelated", "");
  auto path = begin(state_, "downloads/My Setup (2).EXE", 1048576, std::string("sig"));
  ASSERT_TRUE(path) << path.error();
  // The directory part, the spaces and the parentheses are gone, while the letter case of the
  // extension stays.
  EXPECT_EQ(*path, (folder() / "MySetup2.EXE").string());
  EXPECT_TRUE(fs::is_regular_file(*path));
  EXPECT_EQ(fs::file_size(*path), 0u);
  DownloadRecord r = record();
  EXPECT_EQ(r.path, folder() / "MySetup2.EXE");
  EXPECT_EQ(r.total, 1048576u);
  EXPECT_EQ(r.received, 0u);
  EXPECT_EQ(r.signature, "sig");
}

TEST_F(DownloadCommands, RejectedNamesTouchNeitherDiskNorState) {
  ASSERT_TRUE(begin(state_, "first.deb", 10, std::nullopt));
  // With the folder removed, a rejected begin that touched the disk would show itself by making
  // the folder again.
  fs::remove_all(folder());
  // In turn: an ending that is not accepted, nothing after the slash, nothing before the
  // extension, and a stem made of one non-ASCII letter.
  for (const char* name : {"update.tar.gz", "dir/", ".exe", "\xd9\x86.exe"}) {
    auto path = begin(state_, name, 5, std::string("other"));
    ASSERT_FALSE(path) << name;
    EXPECT_FALSE(fs::exists(folder())) << name;
  }
  DownloadRecord r = record();
  EXPECT_EQ(r.path, folder() / "first.deb");
  EXPECT_EQ(r.total, 10u);
  EXPECT_FALSE(r.signature);
}

// Two shells on one machine share the Update folder: a second run that begins the same name
// takes the name, and the first run's later pieces are refused rather than written into the
// second run's file.
TEST_F(DownloadCommands, TwoRunsOfTheSameNameNeverWriteIntoEachOthersFile) {
  InstallerDownload other;
  // A null callback is accepted: the piece is written and counted without a report.
  auto send_other = [&other](std::string_view data) { return chunk(other, data, nullptr); };
  ASSERT_TRUE(begin(state_, "pkg.deb", 9, std::nullopt));
  ASSERT_TRUE(send(encode_base64("AAA")));
  ASSERT_TRUE(begin(other, "pkg.deb", 6, std::nullopt));
  ASSERT_TRUE(send_other(encode_base64("BBB")));

  // The name now belongs to the file of the second run. The first run is told so, its count stays
  // at 3, and the second run goes on from 3 to 6 as if nothing had happened.
  auto late = send(encode_base64("AAA"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), kInstallerFileReplaced);
  EXPECT_EQ(record().received, 3u);
  EXPECT_EQ(send_other(encode_base64("BBB")).value_or(0), 6u);
  EXPECT_EQ(read_file(folder() / "pkg.deb"), "BBBBBB");
}

TEST_F(DownloadCommands, ChunksAppendCountAndReportProgress) {
  ASSERT_TRUE(begin(state_, "pkg.deb", 200, std::nullopt));
  std::string bytes(57, 'x');
  EXPECT_EQ(send(encode_base64(bytes)).value_or(0), 57u);
  EXPECT_EQ(send("").value_or(0), 57u);  // nothing to write still reports
  // The "=" ends this piece, so it adds only the three bytes "ABC" and the count goes from 57 to
  // 60.
  EXPECT_EQ(send("QUJD=!!").value_or(0), 60u);
  EXPECT_EQ(send(encode_base64(std::string(140, 'y'))).value_or(0), 200u);
  EXPECT_EQ(send("QUJD").value_or(0), 203u);  // beyond the total is still appended
  EXPECT_EQ(read_file(folder() / "pkg.deb"), bytes + "ABC" + std::string(140, 'y') + "ABC");
  // The percentage is rounded down and held at 100: 57 of 200 is 28.5 and shows as 28, and 203 of
  // 200 shows as 100. The empty piece repeats the event before it.
  EXPECT_EQ(events_, (std::vector<std::string>{
                         R"({"received":57,"total":200,"percent":28})",
                         R"({"received":57,"total":200,"percent":28})",
                         R"({"received":60,"total":200,"percent":30})",
                         R"({"received":200,"total":200,"percent":100})",
                         R"({"received":203,"total":200,"percent":100})",
                     }));
}

TEST_F(DownloadCommands, WithoutTotalEveryEventSaysMinusOne) {
  // A total of 0 means the size is not known, so there is no percentage to work out and the events
  // carry -1. The two pieces hold 1 and 2 bytes.
  ASSERT_TRUE(begin(state_, "tool.AppImage", 0, std::nullopt));
  ASSERT_TRUE(send("QQ=="));
  ASSERT_TRUE(send("QUI"));
  EXPECT_EQ(events_, (std::vector<std::string>{R"({"received":1,"total":0,"percent":-1})",
                                               R"({"received":3,"total":0,"percent":-1})"}));
}

TEST_F(DownloadCommands, ChunkErrorsWriteNothing) {
  // A piece before any begin must leave no trace, not even the folder.
  auto early = send("QUJD");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "no download in progress");
  EXPECT_FALSE(fs::exists(folder()));

  ASSERT_TRUE(begin(state_, "pkg.deb", 0, std::nullopt));
  ASSERT_TRUE(send("QUJD"));
  // The first two start with four good characters. The file still reads "ABC" afterwards, which
  // shows that a piece is decoded as a whole before anything is written, not up to the bad
  // character.
  for (const char* bad : {"QUJD_", "QUJD-", "QU\xc3\xa9"}) {
    auto result = send(bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "bad base64");
  }
  EXPECT_EQ(read_file(folder() / "pkg.deb"), "ABC");
  EXPECT_EQ(record().received, 3u);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(DownloadCommands, BeginAgainStartsOverAndEmptiesOnlyASameNamedFile) {
  ASSERT_TRUE(begin(state_, "a.deb", 0, std::string("sig-a")));
  ASSERT_TRUE(send("QUJD"));
  // Another name gives a new record with nothing carried over: the signature of the first download
  // must not end up vouching for the second.
  ASSERT_TRUE(begin(state_, "b.deb", 9, std::nullopt));
  DownloadRecord r = record();
  EXPECT_EQ(r.path, folder() / "b.deb");
  EXPECT_EQ(r.total, 9u);
  EXPECT_EQ(r.received, 0u);
  EXPECT_FALSE(r.signature);
  EXPECT_EQ(read_file(folder() / "a.deb"), "ABC");  // the first file stays

  ASSERT_TRUE(send("QUJD"));
  // The same name does empty the file, and the count restarts with it; otherwise the next piece
  // would report 4 instead of 1.
  ASSERT_TRUE(begin(state_, "b.deb", 0, std::string("sig-b")));
  EXPECT_EQ(read_file(folder() / "b.deb"), "");
  EXPECT_EQ(record().received, 0u);
  EXPECT_EQ(record().signature, "sig-b");
  EXPECT_EQ(send("QQ").value_or(0), 1u);
}

TEST_F(DownloadCommands, AChunkAfterTheFileWasDeletedFailsAndKeepsTheCount) {
  ASSERT_TRUE(begin(state_, "pkg.deb", 0, std::nullopt));
  ASSERT_TRUE(send("QUJD"));
  // A piece may only go into a file that begin has made. Creating it again here would leave an
  // installer that lacks its first three bytes.
  fs::remove(folder() / "pkg.deb");
  auto result = send("QUJD");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), os::os_error_text(ENOENT));
  EXPECT_EQ(record().received, 3u);
  EXPECT_FALSE(fs::exists(folder() / "pkg.deb"));  // not created again
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(DownloadCommands, AChunkIntoASwappedFolderIsRefused) {
  ASSERT_TRUE(begin(state_, "pkg.deb", 0, std::nullopt));
  // The real file moves away with its folder, and a link with a file of the same name takes its
  // place. That file starts empty, so one byte written through the link would show.
  fs::rename(folder(), temp() / "moved");
  fs::create_directory(temp() / "attacker");
  testing::write_file(temp() / "attacker" / "pkg.deb", "");
  fs::create_directory_symlink(temp() / "attacker", folder());
  auto result = send("QUJD");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "update folder is a symbolic link");
  EXPECT_EQ(read_file(temp() / "attacker" / "pkg.deb"), "");
}

TEST_F(DownloadCommands, AnInstallerFileThatIsAHardLinkIsNeverWrittenThrough) {
  const fs::path outside = temp() / "outside";
  ASSERT_TRUE(begin(state_, "pkg.deb", 0, std::nullopt));

  // Planted before begin: the name is replaced by a fresh file of the shell's own.
  testing::write_file(outside, "keep me");
  fs::remove(folder() / "pkg.deb");
  fs::create_hard_link(outside, folder() / "pkg.deb");
  // Afterwards both names have a link count of 1: begin put a new file under the name instead of
  // emptying the shared one, which would have wiped "keep me".
  ASSERT_TRUE(begin(state_, "pkg.deb", 0, std::nullopt));
  EXPECT_EQ(fs::hard_link_count(folder() / "pkg.deb"), 1u);
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
  ASSERT_TRUE(send("QUJD"));
  EXPECT_EQ(read_file(folder() / "pkg.deb"), "ABC");

  // Planted between chunks: the chunk is refused and writes nothing anywhere.
  fs::remove(folder() / "pkg.deb");
  fs::create_hard_link(outside, folder() / "pkg.deb");
  auto sent = send("QUJD");
  ASSERT_FALSE(sent);
  // The check comes before the write, so the outside file, the count and the events all stay as
  // they were.
  EXPECT_EQ(sent.error(), "installer file has more than one link");
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_EQ(record().received, 3u);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(DownloadCommands, BeginMakesAMissingTemporaryDirectoryOwnerOnly) {
  // Two levels are absent, so the loop below can check the mode of each directory on the way and
  // not just the last.
  const fs::path missing = temp() / "gone" / "deeper";
  testing::ScopedEnv tmpdir("TMPDIR", missing.string());
  // With a umask of 0 the modes seen below are the ones the code asked for. The mask belongs to
  // the whole process, so it is put back before the first ASSERT, which could leave the test
  // early.
  mode_t old_mask = ::umask(0);
  auto path = begin(state_, "pkg.deb", 0, std::nullopt);
  ::umask(old_mask);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (missing / "velmo-update" / "pkg.deb").string());
  for (const fs::path& made : {temp() / "gone", missing, missing / "velmo-update"}) {
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }
  ASSERT_TRUE(send("QUJD"));
  EXPECT_EQ(read_file(*path), "ABC");
}

// Makes writes past `limit` bytes fail with EFBIG for real, instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    // By default SIGXFSZ ends the process; once it is ignored, the write returns EFBIG instead.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    lowered.rlim_cur = limit;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // The limit applies to every file the process writes, so it must not outlive the block that
  // needs it.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
  bool ok_ = false;
};

TEST_F(DownloadCommands, AFailingWriteLeavesTheCountUnchanged) {
  ASSERT_TRUE(begin(state_, "pkg.deb", 0, std::nullopt));
  // Declared outside the block so that the results are checked after the limit is lifted, when a
  // failure report can be written again.
  Result<std::uint64_t> first, second;
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    first = send(encode_base64(std::string(600, 'a')));
    // 600 bytes are already in the file, so 400 of these fit below the limit of 1000 and the rest
    // fail. The count stays at 600 because it moves only once a piece is written in full.
    second = send(encode_base64(std::string(600, 'b')));
  }
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 600u);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), os::os_error_text(EFBIG));
  EXPECT_EQ(record().received, 600u);
  // What was written before the failure stays in the file.
  EXPECT_EQ(fs::file_size(folder() / "pkg.deb"), 1000u);
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(DownloadCommands, ACreateFailureLeavesTheStateAndTheFolder) {
  ASSERT_TRUE(begin(state_, "a.deb", 4, std::nullopt));
  fs::create_directory(folder() / "b.deb");  // a directory where the file should go
  auto path = begin(state_, "b.deb", 0, std::nullopt);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), os::os_error_text(EISDIR));
  // The record changes only after the new file exists, so the earlier download is still the
  // current one.
  EXPECT_EQ(record().path, folder() / "a.deb");
  EXPECT_TRUE(fs::is_directory(folder()));
}

TEST_F(DownloadCommands, AFolderFailureLeavesTheState) {
  ASSERT_TRUE(begin(state_, "a.deb", 4, std::nullopt));
  testing::write_file(temp() / "not-a-dir", "");
  {
    // TMPDIR names a regular file here, so no folder can be made below it and the platform's own
    // error comes back.
    testing::ScopedEnv tmpdir("TMPDIR", (temp() / "not-a-dir").string());
    auto path = begin(state_, "b.deb", 0, std::nullopt);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), os::os_error_text(ENOTDIR));
  }
  fs::remove_all(folder());
  // Now the update folder itself is a regular file, which is recognised and answered with a
  // message of its own.
  testing::write_file(folder(), "");
  auto path = begin(state_, "b.deb", 0, std::nullopt);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "update folder is not a directory");
  EXPECT_EQ(record().path, folder() / "a.deb");
  EXPECT_EQ(record().total, 4u);
}

TEST_F(DownloadCommands, AnUpdateStillWorksWhenAnotherUserOwnsTheSharedFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder away";
  // The shared folder exists already and is given to another user id. Begin then turns to a folder
  // under XDG_RUNTIME_DIR, and the last check shows that nothing was put into the one it does not
  // own.
  ASSERT_EQ(::mkdir(folder().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder().c_str(), 4242, 4242), 0);
  const fs::path runtime = temp() / "run";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  testing::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.string());
  auto path = begin(state_, "pkg.deb", 3, std::nullopt);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (runtime / "velmo-update" / "pkg.deb").string());
  ASSERT_TRUE(send("QUJD"));
  EXPECT_EQ(read_file(runtime / "velmo-update" / "pkg.deb"), "ABC");
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(DownloadCommands, APoisonedStateAnswersEveryCommandAndChangesNothing) {
  ASSERT_TRUE(begin(state_, "a.deb", 6, std::string("sig")));
  ASSERT_TRUE(send("QUJD"));
  // From here on the three commands must answer with the same error instead of working on a state
  // that may be half changed.
  poison_for_testing(state_);

  auto begun = begin(state_, "b.deb", 1, std::nullopt);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error(), "state poisoned");
  EXPECT_TRUE(fs::exists(folder() / "b.deb"));  // the empty file is made before the lock
  auto sent = send("QUJD");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "state poisoned");
  auto exits = std::make_shared<testing::ExitRecorder>();
  // Records starts instead of making them, so an empty call list proves that install got no
  // further.
  velmo::testing::RecordingProcesses processes;
  auto installed = install(state_, processes, "", config::SemanticVersion{1, 0, 0, "", ""},
                           testing::ExitRecorder::request(exits));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "state poisoned");
  EXPECT_TRUE(processes.calls().empty());

  // The record can still be read through Access, and it shows the first download untouched,
  // although the file for b.deb was made.
  InstallerDownload::Access access(state_);
  EXPECT_EQ(access.record().path, folder() / "a.deb");
  EXPECT_EQ(access.record().total, 6u);
  EXPECT_EQ(access.record().received, 3u);
  EXPECT_EQ(read_file(folder() / "a.deb"), "ABC");
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(DownloadCommands, PathsThatAreNotUtf8AreAnsweredWithReplacementCharacters) {
  // POSIX file names are plain bytes, and ff cannot occur in UTF-8, so this directory has no exact
  // form as text.
  fs::path odd = temp() / "t\xff";
  fs::create_directory(odd);
  testing::ScopedEnv tmpdir("TMPDIR", odd.string());
  auto path = begin(state_, "a.deb", 0, std::nullopt);
  ASSERT_TRUE(path) << path.error();
  // The answer is for display: it holds EF BF BD where the disk has ff, so it does not name the
  // real file. The piece sent at the end still arrives, so chunk does not depend on this text.
  EXPECT_EQ(*path, temp().string() + "/t\xEF\xBF\xBD/velmo-update/a.deb");
  EXPECT_TRUE(fs::exists(odd / "velmo-update" / "a.deb"));
  EXPECT_TRUE(send("QUJD"));
}

}  // namespace
}  // namespace velmo::update
