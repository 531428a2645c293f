#include "host/download_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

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
  for (unsigned n = 0; n < kMaxDownloadNameTries; ++n) {
    write_file(dir / (n == 0 ? std::string("x") : "x (" + std::to_string(n) + ")"), "");
  }
  auto full = reserve_download_file(dir.path(), "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "no free name for the download");
  EXPECT_EQ(names_in(dir.path()).size(), kMaxDownloadNameTries);

  auto missing = reserve_download_file(dir / "missing", "x");
  ASSERT_FALSE(missing);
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
  write_file(dir / "other", "");
  fs::remove(replaced->path);
  fs::rename(dir / "other", replaced->path);
  discard_unused_reservation(*replaced);
  EXPECT_TRUE(fs::exists(replaced->path));
}

}  // namespace
}  // namespace velmo::host
