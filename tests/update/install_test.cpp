/*
 * Takes a downloaded installer through install, from the size and signature checks to the started
 * process and the delayed exit of the shell. Most tests use a shell script as the installer; it
 * writes its arguments, streams and a log line to files whose common prefix comes from the
 * environment. A test downloads, runs install and then either waits for the script's last file or
 * waits long enough to see that neither a start nor an exit came. A derived fixture swaps the real
 * process service for one that only records calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/process.hpp"
#include "os/processes.hpp"
#include "support/recording_processes.hpp"
#include "test_support.hpp"
#include "update/installer_download.hpp"
#include "update/update_commands.hpp"

namespace velmo::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ExitRecorder;
using testing::read_file;

// Records its argument vector, its standard streams and that it ran; appends one line to the
// run log each time.
constexpr std::string_view kStandIn = R"(#!/bin/sh
rec="$VELMO_TEST_RECORD"
{ printf '%s\n' "$0"; for a in "$@"; do printf '%s\n' "$a"; done; } > "$rec.argv"
in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)
printf '%s\n' "$in" "$out" "$err" > "$rec.streams"
echo ran >> "$rec.log"
echo "to the null device" ; echo "also there" >&2
touch "$rec.done"
)";

// Splits at newlines and drops what follows the last one: "a\nb\n" gives a and b, while "a\nb"
// gives only a. The script ends each record with a newline, so nothing is lost.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// Puts a fixed word in place of the error on success, so a command that should have been refused
// shows up in the comparison.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "(accepted)" : result.error();
}

// Holds what one run of the shell would hold: the download state, the process service, its version
// and the exit request. The exit goes to a recorder, so the test process itself lives on.
class InstallTest : public testing::FreshTempDir {
 protected:
  void SetUp() override {
    FreshTempDir::SetUp();
    record_ = temp() / "record";
    // The started script inherits the environment and finds its record prefix there.
    record_env_.emplace("VELMO_TEST_RECORD", record_.string());
  }
  void TearDown() override {
    record_env_.reset();
    FreshTempDir::TearDown();
  }

  // Returns the path of the installer as text; the signature is handed over as given, so a test
  // can pass a wrong one or none.
  std::string download(const std::string& name, const std::string& bytes, std::uint64_t total,
                       std::optional<std::string> signature) {
    return testing::send_installer(*state_, name, bytes, total, std::move(signature));
  }
  // Signed the way a release is: for this file name and a version above the shell's.
  std::string signed_download(const std::string& name, const std::string& bytes) {
    return download(name, bytes, bytes.size(),
                    key_.sign(bytes, true, testing::release_comment(name)));
  }

  Result<std::string> run_install(std::string_view key) {
    // Taken before install runs, so the measured delay can only come out longer than the real one
    // and the lower bound of 900 ms stays fair.
    started_ = std::chrono::steady_clock::now();
    return install(*state_, *processes_, key, shell_version_, ExitRecorder::request(exits_));
  }

  // The exit is requested once, with 0, 900 ms after the start: never sooner. How much later
  // depends on the machine's load; the bound only catches an exit that never comes.
  void expect_exit_after_delay() {
    // The wait is generous because it ends as soon as a call arrives; the full 20 s pass only on
    // failure.
    auto call = exits_->wait_first(20s);
    ASSERT_TRUE(call) << "no exit requested";
    EXPECT_EQ(call->status, 0);
    auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(call->at - started_);
    EXPECT_GE(delay.count(), 900);
  }

  void expect_nothing_started() {
    // Longer than the 900 ms exit delay, so a request that was wrongly queued would have arrived
    // by now. The log is never cleared, so this must come before the first successful start of a
    // test.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(exits_->calls(), 0u);
    EXPECT_FALSE(fs::exists(record_.string() + ".log"));
  }

  void expect_no_zombies() {
    // A finished child stays a zombie until it is reaped, which may happen a little after its
    // files appear, hence the polling instead of a single look.
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!testing::zombie_children().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(testing::zombie_children().empty());
  }

  // The first entry is the script's $0, followed by its arguments.
  std::vector<std::string> recorded_argv() { return lines(read_file(record_.string() + ".argv")); }

  void expect_streams_null_with_input_inherited() {
    std::vector<std::string> streams = lines(read_file(record_.string() + ".streams"));
    ASSERT_EQ(streams.size(), 3u);
    // Compared with the test's own input, whatever that happens to be, because the child should
    // inherit it.
    EXPECT_EQ(streams[0], fs::read_symlink("/proc/self/fd/0").string());
    EXPECT_EQ(streams[1], "/dev/null");
    EXPECT_EQ(streams[2], "/dev/null");
  }

  // Held by pointer so that a test can put a fresh state in its place, which stands for a newly
  // started shell.
  std::unique_ptr<InstallerDownload> state_ = std::make_unique<InstallerDownload>();
  os::SystemProcesses system_processes_;
  // Install goes through this pointer; a derived fixture points it at another service after the
  // base set-up.
  os::Processes* processes_ = &system_processes_;
  // Signed versions are measured against this one: 1.2.0 passes, while 1.0.0 and below are
  // refused.
  const config::SemanticVersion shell_version_{1, 0, 0, "", ""};
  testing::TestKey key_;
  std::shared_ptr<ExitRecorder> exits_ = std::make_shared<ExitRecorder>();
  std::chrono::steady_clock::time_point started_;
  fs::path record_;
  std::optional<testing::ScopedEnv> record_env_;
};

TEST_F(InstallTest, ChecksComeInOrderAndStartNothing) {
  auto none = run_install(key_.public_key_file());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no download in progress");

  // A total of 0 means no size was announced; received is the number of bytes actually sent.
  struct Case {
    const char* what;
    std::uint64_t total;
    std::size_t received;
    std::string extra_on_disk;
    bool delete_file;
    const char* error;
  };
  // The order shows in cases that break two rules. With 150 announced, 100 sent and 120 on disk,
  // the answer is "incomplete download", so disk against count comes before count against total.
  // The signature is wrong in all of these cases but is named only in the last, so it is checked
  // after the sizes.
  const Case cases[] = {
      {"nothing received yet", 0, 0, "", false, "incomplete download"},
      {"file longer than received", 150, 100, std::string(20, 'z'), false, "incomplete download"},
      {"received short of total", 150, 100, "", false, "size mismatch"},
      {"received beyond total", 90, 100, "", false, "size mismatch"},
      {"file deleted", 100, 100, "", true, "incomplete download"},
      {"no total: sizes not compared, signature checked", 0, 100, "", false,
       "installer failed verification: bad signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes(c.received, 'b');
    std::string path = download("tool.AppImage", bytes, c.total, key_.sign("other bytes", true));
    if (!c.extra_on_disk.empty()) {
      // Written around chunk, so the file grows while the record still says 100.
      std::string on_disk = read_file(path) + c.extra_on_disk;
      testing::write_file(path, on_disk);
    }
    if (c.delete_file)
      fs::remove(path);
    auto result = run_install(key_.public_key_file());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Access ends with each pass of the loop, before the next download needs the state.
    InstallerDownload::Access access(*state_);
    EXPECT_EQ(access.record().received, c.received);  // the command changes nothing
    EXPECT_EQ(access.record().total, c.total);
  }
  expect_nothing_started();
}

TEST_F(InstallTest, AnUnverifiedInstallerIsNeverStarted) {
  std::string script(kStandIn);
  struct Case {
    const char* what;
    std::optional<std::string> signature;
    std::string key;
    const char* error;
  };
  // A second key pair, so the signature is well formed and matches the bytes but belongs to a key
  // the shell does not know.
  testing::TestKey stranger;
  const Case cases[] = {
      {"no signature", std::nullopt, key_.public_key_file(),
       "installer failed verification: no signature"},
      {"another key", stranger.sign(script, true), key_.public_key_file(),
       "installer failed verification: signed by another key"},
      {"a build without a key", key_.sign(script, true), "",
       "installer failed verification: no public key configured"},
      {"malformed", std::string("untrusted comment: x\nnot base64\n"), key_.public_key_file(),
       "installer failed verification: malformed signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = download("tool.AppImage", script, script.size(), c.signature);
    auto result = run_install(c.key);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Still owner read and write: the mode changes only after verification, so a refused file
    // never becomes executable.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  std::string changed = script;
  // The script ends in a newline, so this changes one byte and keeps the length. The size checks
  // pass and only the signature can tell the difference.
  changed.back() = ' ';
  std::string path = download("tool.AppImage", changed, changed.size(), key_.sign(script, false));
  auto result = run_install(key_.public_key_file());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "installer failed verification: bad signature");
  expect_nothing_started();
}

TEST_F(InstallTest, AnAppImageIsMadeReadOnlyExecutableAndStartedAloneThenTheShellExits) {
  std::string script(kStandIn);
  std::string path = signed_download("tool.AppImage", script);
  auto result = run_install(key_.public_key_file());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, path);
  // Write permission goes as execute permission comes, so the verified bytes cannot simply be
  // opened for writing afterwards.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_exec);

  // The script touches this file last, so once it exists the argument and stream records are
  // complete.
  ASSERT_TRUE(testing::wait_for_file(record_.string() + ".done", 20s));
  EXPECT_EQ(recorded_argv(), std::vector<std::string>{path});
  expect_streams_null_with_input_inherited();
  expect_exit_after_delay();
  expect_no_zombies();
}

TEST_F(InstallTest, AfterTheHandOffEveryUpdateCommandIsRefusedAndChangesNothing) {
  std::string script(kStandIn);
  std::string path = signed_download("tool.AppImage", script);
  ASSERT_TRUE(run_install(key_.public_key_file()));
  ASSERT_TRUE(testing::wait_for_file(record_.string() + ".done", 20s));

  std::string other(kStandIn);
  // If this script took the place of the first and ran, its extra line would appear in the log.
  other += "echo replaced >> \"$VELMO_TEST_RECORD.log\"\n";
  auto again = begin(*state_, "tool.AppImage", other.size(), key_.sign(other, true));
  auto elsewhere = begin(*state_, "other.deb", 0, std::nullopt);
  auto piece = chunk(*state_, testing::encode_base64(other), nullptr);
  auto second = run_install(key_.public_key_file());
  // The four commands have all run before the first check, so the state below is what remains
  // after all of them. A successful start is final for this state.
  EXPECT_EQ(error_of(again), "installer already started");
  EXPECT_EQ(error_of(elsewhere), "installer already started");
  EXPECT_EQ(error_of(piece), "installer already started");
  EXPECT_EQ(error_of(second), "installer already started");

  EXPECT_EQ(read_file(path), script);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(folder() / "other.deb"));
  {
    InstallerDownload::Access access(*state_);
    EXPECT_EQ(access.record().path, fs::path(path));
    EXPECT_EQ(access.record().received, script.size());
  }
  // One run, one exit request, even well past the second one's delay.
  ASSERT_TRUE(exits_->wait_first(20s));
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(exits_->calls(), 1u);
  // A second run would have appended another line.
  EXPECT_EQ(read_file(record_.string() + ".log"), "ran\n");
}

// A signature covers the file's bytes and also its trusted comment; these cases keep the bytes
// right and vary just the comment.
struct MetadataRefusal {
  const char* what;
  std::string signed_comment;
  std::string comment_sent;  // the comment line the page sends; the signed one when empty
  const char* error;
};

TEST_F(InstallTest, AnInstallerSignedForAnotherFileOrAnOlderReleaseIsNeverStarted) {
  const std::string script(kStandIn);
  // The name must match in full, including extension and letter case. Versions follow semantic
  // version order, in which 1.0.0-rc.3 comes before 1.0.0, so the pre-release counts as older than
  // the running shell.
  const MetadataRefusal cases[] = {
      {"replayed under another name", "file:wallet.deb version:1.2.0", "",
       "signed for another file"},
      {"another kind with the same stem", "file:tool.deb version:1.2.0", "",
       "signed for another file"},
      {"the name in another case", "file:Tool.AppImage version:1.2.0", "",
       "signed for another file"},
      {"a downgrade", "file:tool.AppImage version:0.9.0", "",
       "signed version is not newer than this shell"},
      {"the running release again", "file:tool.AppImage version:1.0.0", "",
       "signed version is not newer than this shell"},
      {"a pre-release of the running release", "file:tool.AppImage version:1.0.0-rc.3", "",
       "signed version is not newer than this shell"},
      {"not a version", "file:tool.AppImage version:latest", "",
       "signed version is not a semantic version"},
      {"an unbound comment of an old release", "velmo-wallet_0.1.0_amd64.deb (old release)", "",
       "signed metadata has no file name"},
      {"minisign's own comment", "timestamp:1700000000\tfile:tool.AppImage\thashed", "",
       "signed metadata has no file name"},
      {"the comment changed after signing", "file:wallet.deb version:1.2.0",
       "file:tool.AppImage version:1.2.0", "bad trusted comment"},
  };
  for (const MetadataRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::string signature = key_.sign(script, true, c.signed_comment);
    if (!c.comment_sent.empty()) {
      std::string line = "trusted comment: " + c.signed_comment;
      // Swaps the comment line after signing and leaves the rest alone. The new comment would pass
      // the name and version checks, so the refusal must come from the signature over the comment.
      signature.replace(signature.find(line), line.size(), "trusted comment: " + c.comment_sent);
    }
    std::string path = download("tool.AppImage", script, script.size(), signature);
    auto result = run_install(key_.public_key_file());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string("installer failed verification: ") + c.error);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  expect_nothing_started();

  // The same file signed for its name and a newer release starts.
  signed_download("tool.AppImage", script);
  // The refusals above did not use up the state: a new download with a proper signature still
  // starts.
  ASSERT_TRUE(run_install(key_.public_key_file()));
  ASSERT_TRUE(testing::wait_for_file(record_.string() + ".done", 20s));
  expect_exit_after_delay();
}

TEST_F(InstallTest, AnInstallerFileLinkedFromOutsideIsNeitherChangedNorStarted) {
  std::string script(kStandIn);
  std::string path = signed_download("tool.AppImage", script);
  const fs::path outside = temp() / "outside";
  // The outside file has the very bytes that were signed, so sizes and signature agree and the
  // link count is the only ground for refusal.
  testing::write_file(outside, script);
  // A known mode to compare with later: both names share one file, so a change of mode through the
  // installer's name would show here.
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(path);
  fs::create_hard_link(outside, path);

  auto result = run_install(key_.public_key_file());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "installer file has more than one link");
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(outside), script);
  expect_nothing_started();
}

TEST_F(InstallTest, AnExeRunsByItsPathWithThreeArgumentsOnceItCanBeExecuted) {
  std::string script(kStandIn);
  std::string path = signed_download("Setup.EXE", script);

  // Only an AppImage is marked executable, so this start fails and the shell stays.
  auto refused = run_install(key_.public_key_file());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), os::os_error_text(EACCES));
  expect_nothing_started();

  // Adds the execute bit by hand and installs again without a new download. A start that failed is
  // not a hand-off, so the same state may try once more.
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
  auto result = run_install(key_.public_key_file());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, path);
  ASSERT_TRUE(testing::wait_for_file(record_.string() + ".done", 20s));
  EXPECT_EQ(recorded_argv(), (std::vector<std::string>{path, "/S", "/UPDATE", "/R"}));
  expect_streams_null_with_input_inherited();
  expect_exit_after_delay();
  expect_no_zombies();
}

// The installer's command line, from a process service that only records it.
class InstallRecorded : public InstallTest {
 protected:
  // The pointer is moved after the base set-up; run_install reads it on each call, so nothing is
  // really started from here on.
  void SetUp() override {
    InstallTest::SetUp();
    processes_ = &recorded_;
  }

  // The one start of `program` with `args`: released, input inherited, output to the null device.
  static std::vector<velmo::testing::ProcessCall> started(const std::string& program,
                                                          std::vector<std::string> args) {
    return {{velmo::testing::ProcessCall::Kind::kReleased,
             program,
             std::move(args),
             {os::Stream::kInherit, os::Stream::kNull, os::Stream::kNull},
             0ms}};
  }

  velmo::testing::RecordingProcesses recorded_;
};

TEST_F(InstallRecorded, OtherKindsGoToTheFileOpenerWithTheirPath) {
  std::mt19937 random(3);
  for (const char* name : {"pkg.deb", "Setup.MSI"}) {
    SCOPED_TRACE(name);
    // Random content, NUL bytes included, shows that these kinds are passed on without being
    // looked into.
    std::string bytes(5000, '\0');
    for (char& b : bytes)
      b = static_cast<char>(random());
    std::string path = signed_download(name, bytes);
    // A new recorder and an empty call list for each file, so the exit and the start seen below
    // belong to this one and not to the one before.
    exits_ = std::make_shared<ExitRecorder>();
    recorded_.clear_calls();
    auto result = run_install(key_.public_key_file());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, path);
    EXPECT_EQ(recorded_.calls(), started("xdg-open", {path}));
    // Owner read only: the opener needs to read the package, and nobody has to run or change it.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read);
    expect_exit_after_delay();
    // Each file is its own run here: a shell starts one installer.
    state_ = std::make_unique<InstallerDownload>();
  }
}

// The release steps of the README, with the minisign program itself, when it is installed.
TEST_F(InstallRecorded, AReleaseSignedAsTheReadmeSaysIsStarted) {
  // The shell's exit status tells whether the program can be found on PATH.
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no minisign";
  fs::path work = temp() / "release";
  fs::create_directory(work);
  std::string bytes(70000, 'r');
  testing::write_file(work / "velmo-wallet_1.2.0_amd64.deb", bytes);
  // Makes a key pair without a password, then signs with the name and version as the trusted
  // comment. The steps are joined by &&, so a failure in any of them gives a non-zero status and
  // stops the test at the next check.
  std::string command = "cd '" + work.string() +
                        "' && minisign -G -W -p release.pub -s release.key >/dev/null 2>&1 &&"
                        " minisign -S -s release.key -m velmo-wallet_1.2.0_amd64.deb"
                        " -t \"file:velmo-wallet_1.2.0_amd64.deb version:1.2.0\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // The program leaves its signature beside the file with .minisig added; that text is passed on
  // unchanged, as is the whole public key file below.
  std::string path = download("velmo-wallet_1.2.0_amd64.deb", bytes, bytes.size(),
                              read_file(work / "velmo-wallet_1.2.0_amd64.deb.minisig"));
  auto result = run_install(read_file(work / "release.pub"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, path);
  EXPECT_EQ(recorded_.calls(), started("xdg-open", {path}));
  expect_exit_after_delay();
}

TEST_F(InstallTest, AMissingOpenerIsAPlatformErrorAndTheShellStays) {
  // PATH names a directory that was not created, so the search for the opener ends in ENOENT. The
  // installer itself is properly signed, which lets the run get as far as the start.
  testing::ScopedEnv empty_path("PATH", (temp() / "empty").string());
  std::string bytes(100, 'd');
  signed_download("pkg.deb", bytes);
  auto result = run_install(key_.public_key_file());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), os::os_error_text(ENOENT));
  expect_nothing_started();
}

TEST_F(InstallTest, AFolderSwappedForALinkIsRefused) {
  std::string script(kStandIn);
  signed_download("tool.AppImage", script);
  fs::rename(folder(), temp() / "moved");
  // The link leads to the very same folder, so the file, its bytes and its signature are all in
  // order. The link alone is enough to refuse.
  fs::create_directory_symlink(temp() / "moved", folder());
  auto result = run_install(key_.public_key_file());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "update folder is a symbolic link");
  expect_nothing_started();
}

TEST_F(InstallTest, AFolderThatIsGoneLeavesTheDownloadIncomplete) {
  signed_download("tool.AppImage", std::string(kStandIn));
  // The answer is the same as for a deleted file, not a platform error about the folder.
  fs::remove_all(folder());
  auto result = run_install(key_.public_key_file());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "incomplete download");
}

}  // namespace
}  // namespace velmo::update
