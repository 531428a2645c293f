#include "adaptor/gtk/engine_folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/param_names.hpp"
#include "support/temp_dir.hpp"

namespace velmo::gtk {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

void set_mode(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void touch(const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
  set_mode(path, mode);
}

// A cache as the engine lays it out, many files in few folders: `files` files of mode
// `file_mode` spread over 10 folders of mode `folder_mode` two levels down. Returns every entry
// made below `top`.
std::vector<fs::path> fill(const fs::path& top, std::size_t files, mode_t file_mode,
                           mode_t folder_mode) {
  std::vector<fs::path> made;
  const fs::path records = top / "Cache" / "Records";
  fs::create_directories(records);
  made.push_back(top / "Cache");
  made.push_back(records);
  for (std::size_t folder = 0; folder < 10; ++folder) {
    const fs::path inner = records / ("R" + std::to_string(folder));
    fs::create_directory(inner);
    made.push_back(inner);
  }
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path file = records / ("R" + std::to_string(i % 10)) / std::to_string(i);
    touch(file, file_mode);
    made.push_back(file);
  }
  for (const fs::path& entry : made) {
    if (fs::is_directory(entry)) {
      set_mode(entry, folder_mode);
    }
  }
  return made;
}

// The entries whose mode is not `files` (a file) or `folders` (a folder), each with its mode.
std::vector<std::string> not_of_mode(const std::vector<fs::path>& entries, mode_t files,
                                     mode_t folders) {
  std::vector<std::string> wrong;
  for (const fs::path& entry : entries) {
    const mode_t expected = fs::is_directory(fs::symlink_status(entry)) ? folders : files;
    if (const mode_t mode = mode_of(entry); mode != expected) {
      char octal[16];
      std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
      wrong.push_back(entry.string() + ": " + octal);
    }
  }
  return wrong;
}

class EngineFoldersTest : public ::testing::Test {
 protected:
  EngineFolders folders() const { return {temp_ / "share" / "app", temp_ / "cache" / "app"}; }
  fs::path outside() const { return temp_.path(); }

  // One start's sweep, to its end: the number of entries it walked.
  static std::size_t sweep(const EngineFolders& folders) {
    auto sweep = make_private(folders);
    EXPECT_TRUE(sweep) << sweep.error();
    return sweep ? sweep->finish() : 0;
  }

 private:
  testing::TempDir temp_{"velmo-engine-folders"};
};

TEST_F(EngineFoldersTest, MissingFoldersAreCreatedOwnerOnlyWithNothingToWalk) {
  const EngineFolders f = folders();
  EXPECT_EQ(sweep(f), 0u);
  for (const fs::path& folder : {f.data, f.cache, f.data.parent_path(), f.cache.parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
}

// What an owner-only folder holds is never walked, however much it holds: the start's cost
// does not grow with the engine's cache.
TEST_F(EngineFoldersTest, AnOwnerOnlyFolderIsNotWalkedHoweverManyFilesItHolds) {
  const EngineFolders f = folders();
  ASSERT_EQ(sweep(f), 0u);
  const auto cache = fill(f.cache, 20000, 0644, 0755);
  const auto data = fill(f.data, 500, 0644, 0755);
  auto made = make_private(f);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->finish(), 0u);
  // Untouched: group and others keep their bits, unreachable below the owner-only folders.
  EXPECT_EQ(not_of_mode(cache, 0644, 0755), std::vector<std::string>{});
  EXPECT_EQ(not_of_mode(data, 0644, 0755), std::vector<std::string>{});
  EXPECT_EQ(mode_of(f.cache), 0700u);
}

TEST_F(EngineFoldersTest, AFolderLeftOpenIsWalkedOnceAndThenNoMore) {
  const EngineFolders f = folders();
  ASSERT_EQ(sweep(f), 0u);
  const auto cache = fill(f.cache, 5000, 0666, 0777);
  set_mode(f.cache, 0777);
  EXPECT_EQ(sweep(f), cache.size());
  EXPECT_EQ(mode_of(f.cache), 0700u);
  EXPECT_EQ(not_of_mode(cache, 0600, 0700), std::vector<std::string>{});
  EXPECT_EQ(sweep(f), 0u);
}

TEST_F(EngineFoldersTest, OnlyTheFolderThatWasOpenIsWalked) {
  const EngineFolders f = folders();
  ASSERT_EQ(sweep(f), 0u);
  const auto data = fill(f.data, 300, 0640, 0750);
  const auto cache = fill(f.cache, 700, 0644, 0755);
  set_mode(f.data, 0750);
  EXPECT_EQ(sweep(f), data.size());
  EXPECT_EQ(not_of_mode(data, 0600, 0700), std::vector<std::string>{});
  EXPECT_EQ(not_of_mode(cache, 0644, 0755), std::vector<std::string>{});
}

// Any mode but 0700 on the folder means a walk: open ones, owner-only ones with other bits (a
// start that ended during its walk leaves the sticky bit), and ones only others could enter.
struct TopModeCase {
  std::string name;
  mode_t top;
};

void PrintTo(const TopModeCase& c, std::ostream* out) {
  *out << c.name;
}

class EngineFoldersTopModeTest : public EngineFoldersTest,
                                 public ::testing::WithParamInterface<TopModeCase> {};

TEST_P(EngineFoldersTopModeTest, IsWalkedAndLeftOwnerOnly) {
  const EngineFolders f = folders();
  ASSERT_EQ(sweep(f), 0u);
  const auto cache = fill(f.cache, 200, 0666, 0777);
  set_mode(f.cache, GetParam().top);
  EXPECT_EQ(sweep(f), cache.size());
  EXPECT_EQ(mode_of(f.cache), 0700u);
  EXPECT_EQ(not_of_mode(cache, 0600, 0700), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EngineFoldersTopModeTest,
    ::testing::Values(TopModeCase{"WideOpen", 0777}, TopModeCase{"ReadableByAll", 0755},
                      TopModeCase{"ReadableByGroup", 0750}, TopModeCase{"SearchableByAll", 0711},
                      TopModeCase{"WalkNotFinished", 01700}, TopModeCase{"SetGroupId", 02700}),
    testing::ReadableParamName());

// A start can end at any moment of its walk. Whatever it left, a folder at 0700 has nothing
// open below it, and the next start closes the rest.
TEST_F(EngineFoldersTest, AStartThatEndsDuringItsWalkLeavesTheRestToTheNextStart) {
  const EngineFolders f = folders();
  ASSERT_EQ(sweep(f), 0u);
  const auto cache = fill(f.cache, 20000, 0666, 0777);
  set_mode(f.cache, 0777);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto made = make_private(f);
    ::_exit(made ? 0 : 1);  // the walk's thread ends with the process, wherever it was
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const mode_t left = mode_of(f.cache);
  EXPECT_EQ(left & 077, 0u);
  if (left == 0700) {
    EXPECT_EQ(not_of_mode(cache, 0600, 0700), std::vector<std::string>{});
  }
  const std::size_t walked = sweep(f);
  EXPECT_EQ(walked, left == 0700 ? 0u : cache.size());
  EXPECT_EQ(mode_of(f.cache), 0700u);
  EXPECT_EQ(not_of_mode(cache, 0600, 0700), std::vector<std::string>{});
}

TEST_F(EngineFoldersTest, LinksBelowAnOpenFolderAreNeitherFollowedNorChanged) {
  const EngineFolders f = folders();
  ASSERT_EQ(sweep(f), 0u);
  const fs::path target_file = outside() / "target-file";
  const fs::path target_folder = outside() / "target-folder";
  touch(target_file, 0644);
  fs::create_directory(target_folder);
  touch(target_folder / "inner", 0666);
  set_mode(target_folder, 0777);
  fs::create_symlink(target_file, f.data / "link-to-file");
  fs::create_symlink(target_folder, f.data / "link-to-folder");
  set_mode(f.data, 0777);
  EXPECT_EQ(sweep(f), 2u);
  EXPECT_TRUE(fs::is_symlink(f.data / "link-to-file"));
  EXPECT_TRUE(fs::is_symlink(f.data / "link-to-folder"));
  EXPECT_EQ(mode_of(target_file), 0644u);
  EXPECT_EQ(mode_of(target_folder), 0777u);
  EXPECT_EQ(mode_of(target_folder / "inner"), 0666u);
}

TEST_F(EngineFoldersTest, AFolderThatIsALinkIsTheUsersArrangementAndNotWalked) {
  const EngineFolders f = folders();
  const fs::path moved = outside() / "moved-cache";
  fs::create_directories(moved);
  touch(moved / "file", 0644);
  set_mode(moved, 0755);
  fs::create_directories(f.cache.parent_path());
  fs::create_symlink(moved, f.cache);
  EXPECT_EQ(sweep(f), 0u);
  EXPECT_TRUE(fs::is_symlink(f.cache));
  EXPECT_EQ(mode_of(moved), 0755u);
  EXPECT_EQ(mode_of(moved / "file"), 0644u);
}

TEST_F(EngineFoldersTest, AFileWhereAFolderBelongsFailsWithoutAWalk) {
  const EngineFolders f = folders();
  fs::create_directories(f.data.parent_path());
  touch(f.data, 0644);
  auto made = make_private(f);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "cannot create " + f.data.string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace velmo::gtk
