/*
 * Checks on a real disk how a download gets a file of its own, how its folder is made and how an
 * unused reservation is taken back. A test prepares names in a folder, calls the function and then
 * looks at the disk as well as the result, so a stray or altered file fails it too. The folder is
 * a new TempDir, except in the dangling-link test, which works in a prepared fixture and has to
 * clear up after itself.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "host/download_file.hpp"
#include "os/wide_text.hpp"
#include "support/temp_dir.hpp"

namespace velmo::host {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The temporary stream closes at the end of the statement, so the text is written out before the
// caller goes on; an empty text still creates the file.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Wide names keep non-ASCII ones intact, and the set makes the directory's listing order
// irrelevant.
std::set<std::wstring> names_in(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().wstring());
  }
  return names;
}

TEST(ReserveDownloadFileWindows, TakesTheFreeNameAsAnEmptyFileOfItsOwn) {
  TempDir dir;
  auto file = reserve_download_file(dir.path(), "کیف‌پول.pdf");
  ASSERT_TRUE(file) << file.error();
  // The expected path is built from wide text, so the check does not depend on how a narrow string
  // becomes a path.
  EXPECT_EQ(file->path, dir / os::to_wide("کیف‌پول.pdf"));
  EXPECT_TRUE(fs::is_regular_file(file->path));
  EXPECT_EQ(fs::file_size(file->path), 0u);
  EXPECT_NE(file->inode, 0u);
}

TEST(ReserveDownloadFileWindows, SkipsEveryTakenNameAndLeavesItAlone) {
  TempDir dir;
  write_file(dir / "report.pdf", "the user's report");
  // A folder and an empty file take a name just as a full file does, so (1) and (2) are passed
  // over and (3) is the first free.
  fs::create_directory(dir / "report (1).pdf");
  write_file(dir / "report (2).pdf", "");
  auto file = reserve_download_file(dir.path(), "report.pdf");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->path, dir / "report (3).pdf");
  EXPECT_EQ(read_file(dir / "report.pdf"), "the user's report");
  EXPECT_TRUE(fs::is_directory(dir / "report (1).pdf"));
  EXPECT_EQ(names_in(dir.path()), (std::set<std::wstring>{L"report.pdf", L"report (1).pdf",
                                                          L"report (2).pdf", L"report (3).pdf"}));

  // The first reservation already holds (3) on disk, so the same request moves on to (4).
  auto second = reserve_download_file(dir.path(), "report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, dir / "report (4).pdf");
}

// A name that Windows would turn into a stream of the user's file, a device or a shorter
// name is saved as a file of its own beside the user's file, which stays as it was.
TEST(ReserveDownloadFileWindows, NamesWindowsWouldRedirectBecomeFilesOfTheirOwn) {
  TempDir dir;
  write_file(dir / "statement.pdf", "the user's statement");
  auto stream = reserve_download_file(dir.path(), "statement.pdf:x");
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(stream->path, dir / "statement.pdf_x");
  auto device = reserve_download_file(dir.path(), "con.txt");
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->path, dir / "_con.txt");
  // Without its last dot the name is statement.pdf, which is taken, so the cleaned name gets a
  // number: statement (1).pdf.
  auto dotted = reserve_download_file(dir.path(), "statement.pdf.");
  ASSERT_TRUE(dotted) << dotted.error();
  EXPECT_EQ(dotted->path, dir / "statement (1).pdf");
  EXPECT_EQ(read_file(dir / "statement.pdf"), "the user's statement");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::wstring>{L"statement.pdf", L"statement.pdf_x",
                                                          L"_con.txt", L"statement (1).pdf"}));
}

// The device names with a superscript digit (COM¹, LPT³, ...), reserved on Windows as COM1 is,
// are saved as files of their own too; the names beside them that name no device stay.
TEST(ReserveDownloadFileWindows, SuperscriptDeviceNamesBecomeFilesOfTheirOwn) {
  // The last row is the counterexample: superscript four belongs to no device name, so it gets no
  // underscore.
  struct Case {
    std::string_view plain;
    std::wstring_view saved;
  } cases[] = {
      {"COM\u00B9", L"_COM\u00B9"},         {"com\u00B2.txt", L"_com\u00B2.txt"},
      {"COM\u00B3.log", L"_COM\u00B3.log"}, {"LPT\u00B9.pdf", L"_LPT\u00B9.pdf"},
      {"lpt\u00B2.exe", L"_lpt\u00B2.exe"}, {"LPT\u00B3", L"_LPT\u00B3"},
      {"COM\u2074.txt", L"COM\u2074.txt"},
  };
  TempDir dir;
  std::set<std::wstring> expected;
  for (const Case& c : cases) {
    auto file = reserve_download_file(dir.path(), c.plain);
    ASSERT_TRUE(file) << c.plain << ": " << file.error();
    EXPECT_EQ(file->path, dir / std::wstring(c.saved)) << c.plain;
    EXPECT_TRUE(fs::is_regular_file(file->path)) << c.plain;
    expected.insert(std::wstring(c.saved));
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

// Wine shows a Unix symbolic link as a reparse point; the fixture's "taken.txt" is one that
// leads nowhere, and creating the download must not create its target.
TEST(ReserveDownloadFileWindows, ADanglingLinkIsATakenName) {
  fs::path fixture = VELMO_DANGLING_LINK_FIXTURE;
  auto file = reserve_download_file(fixture, "taken.txt");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->path, fixture / "taken (1).txt");
  EXPECT_FALSE(fs::exists(fixture / "nowhere.txt")) << "the link was followed";
  // The fixture outlives the test, so the reservation must go or the next run would get taken
  // (2).txt.
  discard_unused_reservation(*file);
  EXPECT_FALSE(fs::exists(file->path));
}

TEST(ReserveDownloadFileWindows, RefusesAMissingFolderOrAFileInItsPlace) {
  TempDir dir;
  auto missing = reserve_download_file(dir / "missing", "x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
  write_file(dir / "file", "");
  auto not_folder = reserve_download_file(dir / "file", "x");
  ASSERT_FALSE(not_folder);
  // A file in the folder's place must give this very error; for the missing folder above any
  // number will do.
  EXPECT_NE(not_folder.error().find("(os error 267)"), std::string::npos) << not_folder.error();
  EXPECT_EQ(names_in(dir.path()), (std::set<std::wstring>{L"file"}));
}

TEST(EnsureDownloadFolderWindows, CreatesMissingParentsAndKeepsWhatIsThere) {
  TempDir dir;
  fs::path folder = dir / "a" / os::to_wide("دانلود");
  ASSERT_TRUE(ensure_download_folder(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  write_file(folder / "kept", "kept");
  ASSERT_TRUE(ensure_download_folder(folder));
  EXPECT_EQ(read_file(folder / "kept"), "kept");
  write_file(dir / "file", "");
  EXPECT_FALSE(ensure_download_folder(dir / "file" / "sub"));
}

TEST(DiscardUnusedReservationWindows, RemovesOnlyTheEmptyFileItCreated) {
  TempDir dir;
  auto unused = reserve_download_file(dir.path(), "unused");
  ASSERT_TRUE(unused);
  discard_unused_reservation(*unused);
  EXPECT_FALSE(fs::exists(unused->path));

  auto written = reserve_download_file(dir.path(), "written");
  ASSERT_TRUE(written);
  // Same path and same file as reserved, but no longer empty, which is what must save it.
  write_file(written->path, "content");
  discard_unused_reservation(*written);
  EXPECT_EQ(read_file(written->path), "content");

  // The name now holds another, empty, file: kept.
  auto replaced = reserve_download_file(dir.path(), "replaced");
  ASSERT_TRUE(replaced);
  // Made while the reserved file still exists, so the two cannot share a file number; made after
  // the removal, it might be given the freed one and pass for the reservation.
  write_file(dir / "other", "");
  fs::remove(replaced->path);
  fs::rename(dir / "other", replaced->path);
  discard_unused_reservation(*replaced);
  EXPECT_TRUE(fs::exists(replaced->path));
}

}  // namespace
}  // namespace velmo::host
