/*
 * Exercises, in a real temporary folder, two ways of giving a download a name without touching
 * what is already there. reserve_download_file() creates an empty file under the first free name,
 * and discard_unused_reservation() removes it again if it is still that same empty file.
 * StagingFolder instead gives the download a private folder inside the download folder; place()
 * moves the finished file out under a free name, and the folder disappears with its owner. Both
 * need the download folder to exist, which ensure_download_folder() sees to.
 */
#include "host/download_file.hpp"
#include "host/download_policy.hpp"
#include "host/download_staging.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "os/process.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace velmo::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& text) {
  testing::write_file(path, text, testing::kPlain);
}

// Directory order is unspecified, so the names go into a set. Links are listed by their own name,
// dangling ones included, and subfolders are not entered.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ReserveDownloadFile, TakesTheNameWhenItIsFree) {
  TempDir dir;
  auto file = reserve_download_file(dir.path(), "report.pdf");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->path, dir / "report.pdf");
  struct stat st {};
  ASSERT_EQ(::lstat(file->path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "executable";
  EXPECT_EQ(st.st_ino, file->inode);
}

TEST(ReserveDownloadFile, SkipsEveryTakenNameAndLeavesItAlone) {
  TempDir dir;
  write_file(dir / "report.pdf", "the user's report");
  fs::create_directory(dir / "report (1).pdf");
  // A check that follows links would take this name for free, and creating a file through it would
  // produce "nowhere" instead; the name must count as taken.
  fs::create_symlink(dir / "nowhere", dir / "report (2).pdf");  // dangling
  fs::create_symlink(dir / "report.pdf", dir / "report (3).pdf");
  auto file = reserve_download_file(dir.path(), "report.pdf");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->path, dir / "report (4).pdf");
  EXPECT_EQ(read_file(dir / "report.pdf"), "the user's report");
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a link was followed";
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf",
                                   "report (3).pdf", "report (4).pdf"}));
}

TEST(ReserveDownloadFile, TwoDownloadsOfOneNameGetTwoFiles) {
  TempDir dir;
  auto first = reserve_download_file(dir.path(), "a.txt");
  auto second = reserve_download_file(dir.path(), "a.txt");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(second->path, dir / "a (1).txt");
}

TEST(ReserveDownloadFile, RefusesWhenEveryNumberIsTakenOrTheFolderIsMissing) {
  TempDir dir;
  // Number 0 stands for the plain name, so this fills "x", "x (1)" and so on up to
  // kMaxDownloadNameTries - 1, exactly as many names as may be tried.
  for (unsigned n = 0; n < kMaxDownloadNameTries; ++n) {
    write_file(dir / (n == 0 ? std::string("x") : "x (" + std::to_string(n) + ")"), "");
  }
  auto full = reserve_download_file(dir.path(), "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "no free name for the download");
  EXPECT_EQ(names_in(dir.path()).size(), kMaxDownloadNameTries);

  auto missing = reserve_download_file(dir / "missing", "x");
  ASSERT_FALSE(missing);
  // A missing folder is reported as the system's own error, ENOENT being 2, and not as a lack of
  // free names.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(EnsureDownloadFolder, CreatesMissingParentsAndKeepsWhatIsThere) {
  TempDir dir;
  ASSERT_TRUE(ensure_download_folder(dir / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  write_file(dir / "a" / "b" / "kept", "kept");
  ASSERT_TRUE(ensure_download_folder(dir / "a" / "b"));
  EXPECT_EQ(read_file(dir / "a" / "b" / "kept"), "kept");
  write_file(dir / "file", "");
  // A regular file stands where a parent folder is needed, so nothing can be created below it.
  EXPECT_FALSE(ensure_download_folder(dir / "file" / "sub"));
}

TEST(DiscardUnusedReservation, RemovesOnlyTheEmptyFileItCreated) {
  TempDir dir;
  auto unused = reserve_download_file(dir.path(), "unused");
  ASSERT_TRUE(unused);
  discard_unused_reservation(*unused);
  EXPECT_FALSE(fs::exists(unused->path));

  // Written to by the download: kept.
  auto written = reserve_download_file(dir.path(), "written");
  ASSERT_TRUE(written);
  write_file(written->path, "content");
  discard_unused_reservation(*written);
  EXPECT_EQ(read_file(written->path), "content");

  // The name now holds another (empty) file: kept.
  auto replaced = reserve_download_file(dir.path(), "replaced");
  ASSERT_TRUE(replaced);
  // The other file is made while the reserved one still exists, so the two have different inodes;
  // after a removal the file system could hand the same inode number out again. The rename then
  // brings that other inode to the reserved name.
  write_file(dir / "other", "");
  fs::remove(replaced->path);
  fs::rename(dir / "other", replaced->path);
  discard_unused_reservation(*replaced);
  EXPECT_TRUE(fs::exists(replaced->path));
}

// The engine's own files beside a destination, as it makes them: the partial file, and the
// backup of one that was there before.
void write_engine_files(const fs::path& folder, const std::string& name) {
  write_file(folder / name, "");
  write_file(folder / (name + ".wkdownload~"), "the engine's backup");
  write_file(folder / (name + ".wkdownload"), "finished content");
  // The rename replaces the empty destination, so afterwards the folder holds the finished file
  // and the backup but no partial file.
  fs::rename(folder / (name + ".wkdownload"), folder / name);
}

TEST(StagingFolder, IsAFreshOwnerOnlyFolderInsideTheDownloadFolderThatGoesWithItsOwner) {
  TempDir dir;
  write_file(dir / "statement.pdf.wkdownload", "the user's partial file");
  write_file(dir / "statement.pdf.wkdownload~", "the user's backup");
  fs::path staged;
  {
    auto first = StagingFolder::make(dir.path());
    ASSERT_TRUE(first) << first.error();
    auto second = StagingFolder::make(dir.path());
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(first->path(), second->path());
    staged = first->path();
    EXPECT_EQ(staged.parent_path(), dir.path());
    EXPECT_TRUE(staged.filename().string().starts_with(kStagingFolderPrefix));
    struct stat st {};
    ASSERT_EQ(::lstat(staged.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A failed download leaves the engine's files behind in it.
    write_engine_files(staged, "statement.pdf");
    // write_engine_files() renamed its partial file away, so one is written again. The folder is
    // then not empty when its owner goes, and removal must include its contents.
    write_file(staged / "statement.pdf.wkdownload", "partial");
  }
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"statement.pdf.wkdownload", "statement.pdf.wkdownload~"}));
  EXPECT_EQ(read_file(dir / "statement.pdf.wkdownload"), "the user's partial file");
  EXPECT_EQ(read_file(dir / "statement.pdf.wkdownload~"), "the user's backup");
}

TEST(StagingFolder, PlacesTheFinishedFileUnderAFreeNameAndReplacesNothing) {
  TempDir dir;
  write_file(dir / "report.pdf", "the user's report");
  fs::create_directory(dir / "report (1).pdf");
  fs::create_symlink(dir / "nowhere", dir / "report (2).pdf");  // dangling
  {
    auto staging = StagingFolder::make(dir.path());
    ASSERT_TRUE(staging) << staging.error();
    write_engine_files(staging->path(), "report.pdf");
    auto placed = staging->place("report.pdf");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, dir / "report (3).pdf");
    EXPECT_EQ(read_file(*placed), "finished content");
    EXPECT_FALSE(fs::exists(staging->path() / "report.pdf"));
  }
  EXPECT_EQ(read_file(dir / "report.pdf"), "the user's report");
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a link was followed";
  // Checked after the block, when the staging folder is gone too; inside it, the listing would
  // hold that folder as well.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"report.pdf", "report (1).pdf",
                                                         "report (2).pdf", "report (3).pdf"}));
}

TEST(StagingFolder, FailsWithoutAFileOrAFreeName) {
  TempDir dir;
  auto staging = StagingFolder::make(dir.path());
  ASSERT_TRUE(staging) << staging.error();
  auto missing = staging->place("never.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os::os_error_text(ENOENT));

  // With a file present to place, the next failure can come only from the lack of a free name.
  write_file(staging->path() / "x", "content");
  for (unsigned n = 0; n < kMaxDownloadNameTries; ++n) {
    write_file(dir / numbered_download_name("x", n), "");
  }
  auto full = staging->place("x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "no free name for the download");
  // The existing file is still empty, so the staged "content" did not overwrite it.
  EXPECT_EQ(read_file(dir / "x"), "");

  // make() does not create a missing download folder; that has to be done beforehand.
  EXPECT_FALSE(StagingFolder::make(dir / "missing"));
}

}  // namespace
}  // namespace velmo::host
