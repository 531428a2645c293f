/*
 * Checks the directory that downloads are written to, and the installer files inside it, against a
 * real file system. Tests mostly arrange a state under the fixture's fresh TMPDIR, call
 * UpdateFolder or create_update_folder, and then look at modes, contents and error texts. A file
 * is followed by the identity that create_file returns: append and check_identity take it to tell
 * that file from a later one of the same name. Tests that give something to another user need root
 * and are skipped without it.
 */
#include "update/update_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "os/process.hpp"
#include "test_support.hpp"

namespace velmo::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class UpdateFolderTest : public testing::FreshTempDir {};

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits: a regular file's 0100600 becomes 0600. If lstat fails, the failure is recorded
// and the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(UpdateFolderTest, LivesInTheTemporaryDirectory) {
  auto path = update_folder_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, folder());
  EXPECT_FALSE(fs::exists(*path));  // naming it does not create it
}

TEST_F(UpdateFolderTest, IsCreatedOwnerOnlyAndAnExistingOneIsTightened) {
  ::umask(0);
  // With the umask at 0 nothing is taken off the requested mode, so 0700 has to come from create
  // itself. The umask belongs to the whole process and is set to 022 before the first ASSERT,
  // which could leave the test early.
  auto created = UpdateFolder::create(folder());
  ::umask(022);
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(mode_of(folder()), 0700);

  // Widens the folder that already exists, so the second create has to repair its mode and cannot
  // just accept it.
  ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
  auto again = UpdateFolder::create(folder());
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(mode_of(folder()), 0700);
}

TEST_F(UpdateFolderTest, InstallerFilesAreOwnerOnlyEvenWhenTheyExistedWider) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  ASSERT_TRUE(dir->create_file("a.deb"));
  EXPECT_EQ(mode_of(folder() / "a.deb"), 0600);

  // A leftover with content and mode 0666 must come out both empty and 0600.
  write_file(folder() / "b.deb", "old");
  ASSERT_EQ(::chmod((folder() / "b.deb").c_str(), 0666), 0);
  ASSERT_TRUE(dir->create_file("b.deb"));
  EXPECT_EQ(mode_of(folder() / "b.deb"), 0600);
  EXPECT_EQ(read_file(folder() / "b.deb"), "");
}

TEST_F(UpdateFolderTest, AReadOnlyFileOfAnEarlierRunIsReplacedByAFreshOne) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  write_file(folder() / "a.deb", "started last time");
  // Mode 0400 keeps an ordinary owner from opening the file for writing, so create_file cannot
  // succeed by merely truncating it. Root is not held back by the mode.
  ASSERT_EQ(::chmod((folder() / "a.deb").c_str(), 0400), 0);
  auto created = dir->create_file("a.deb");
  ASSERT_TRUE(created);
  EXPECT_EQ(mode_of(folder() / "a.deb"), 0600);
  // append takes the identity create_file returned, which shows that the fresh file is the one now
  // under the name.
  ASSERT_TRUE(dir->append("a.deb", *created, "new"));
  EXPECT_EQ(read_file(folder() / "a.deb"), "new");
}

// What remains is read for the owner, plus run for the owner when it was there before or
// `executable` asks for it. So 0777 becomes 0500, losing the rights of group and others as well,
// and 0600 becomes 0400 or, with `executable`, 0500.
TEST_F(UpdateFolderTest, ReadOnlyTakesEveryWriteRightAndKeepsOrGivesTheOwnersRun) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  struct Case {
    mode_t before;
    bool executable;
    mode_t after;
  };
  const Case cases[] = {
      {0600, false, 0400}, {0600, true, 0500}, {0700, false, 0500},
      {0777, false, 0500}, {0666, true, 0500},
  };
  for (const Case& c : cases) {
    // The mode is printed in decimal: 0600 shows up as 384.
    SCOPED_TRACE(c.before);
    ASSERT_TRUE(dir->create_file("x.AppImage"));
    ASSERT_EQ(::chmod((folder() / "x.AppImage").c_str(), c.before), 0);
    auto file = dir->open_for_reading("x.AppImage");
    ASSERT_TRUE(file);
    // Works on the open file and not on its path, so the change lands on the file that was opened.
    ASSERT_TRUE(make_read_only(*file, c.executable));
    EXPECT_EQ(mode_of(folder() / "x.AppImage"), c.after);
    // Gives the owner write access again, so the next round's create_file does not start from a
    // read-only file.
    ASSERT_EQ(::chmod((folder() / "x.AppImage").c_str(), 0600), 0);
  }
}

TEST_F(UpdateFolderTest, APathNamesTheOpenFileOnlyWhileItLeadsToTheSameInode) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  ASSERT_TRUE(dir->create_file("x.deb"));
  auto file = dir->open_for_reading("x.deb");
  ASSERT_TRUE(file);
  EXPECT_TRUE(check_names_file(folder() / "x.deb", *file));
  fs::create_symlink(folder() / "x.deb", temp() / "link");
  EXPECT_TRUE(check_names_file(temp() / "link", *file));  // followed, as a started program does

  // The new file has the same empty content, so comparing bytes would see no difference. The
  // rename puts another inode under the name while `file` still holds the old one.
  write_file(temp() / "same bytes", "");
  fs::rename(temp() / "same bytes", folder() / "x.deb");
  auto replaced = check_names_file(folder() / "x.deb", *file);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "installer file was replaced");
  // With no file under the name, the check must fail as well and not pass for want of something to
  // compare.
  fs::remove(folder() / "x.deb");
  EXPECT_FALSE(check_names_file(folder() / "x.deb", *file));
}

// `arrange` is a plain function pointer, so the lambdas can capture nothing and get both paths as
// arguments.
struct Refusal {
  const char* what;
  void (*arrange)(const fs::path& temp, const fs::path& folder);
  const char* error;
};

TEST_F(UpdateFolderTest, RefusesAFolderThatIsNotAPlainOwnDirectory) {
  const Refusal refusals[] = {
      {"symbolic link to a directory",
       [](const fs::path& temp, const fs::path& folder) {
         fs::create_directory(temp / "elsewhere");
         fs::create_directory_symlink(temp / "elsewhere", folder);
       },
       "update folder is a symbolic link"},
      {"dangling symbolic link",
       [](const fs::path& temp, const fs::path& folder) {
         fs::create_symlink(temp / "nowhere", folder);
       },
       "update folder is a symbolic link"},
      {"regular file", [](const fs::path&, const fs::path& folder) { write_file(folder, "x"); },
       "update folder is not a directory"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Clears the previous round's entry; remove_all deletes a link itself and leaves its target
    // alone.
    fs::remove_all(folder());
    r.arrange(temp(), folder());
    auto created = UpdateFolder::create(folder());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().text, r.error);
    EXPECT_EQ(created.error().kind, FolderError::Kind::kRefused);
    // Opening must refuse with the same text and kind as creating, since either may be the first
    // to meet the entry.
    auto opened = UpdateFolder::open(folder());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, r.error);
    EXPECT_EQ(opened.error().kind, FolderError::Kind::kRefused);
  }
  // The first case's link target must still be empty: nothing was made through the link before the
  // refusal.
  EXPECT_TRUE(fs::is_empty(temp() / "elsewhere"));
}

TEST_F(UpdateFolderTest, RefusesAnotherUsersFolder) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder away";
  // The folder already has the right type and mode, so its owner is the one thing left to refuse.
  ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder().c_str(), 4242, 4242), 0);
  auto created = UpdateFolder::create(folder());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text, "update folder is not owned by the current user");
  EXPECT_EQ(created.error().kind, FolderError::Kind::kRefused);
}

TEST_F(UpdateFolderTest, ADownloadBeginsInTheSharedFolderWhenItIsMissingOrTheUsers) {
  // The first round finds no folder and makes it, the second finds the one just made; both must
  // give the same path and mode.
  for (int run = 0; run < 2; ++run) {
    auto folder_made = create_update_folder();
    ASSERT_TRUE(folder_made) << folder_made.error().text;
    EXPECT_EQ(folder_made->path(), folder());
    EXPECT_EQ(mode_of(folder()), 0700);
  }
  // The user's own file or link in its place is refused as before, not gone around.
  fs::remove_all(folder());
  write_file(folder(), "x");
  auto refused = create_update_folder();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "update folder is not a directory");
}

// What another user can put at a folder's name before this user comes: a folder, a file or a
// link of theirs.
enum class Planted { kFolder, kFile, kLink };

// The link's target is not created, so it dangles. An ASSERT in here returns from this helper and
// not from the calling test.
void plant_for_another_user(const fs::path& path, Planted what) {
  constexpr uid_t kOther = 4242;
  switch (what) {
    case Planted::kFolder:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      break;
    case Planted::kFile:
      write_file(path, "theirs");
      break;
    case Planted::kLink:
      fs::create_symlink(path.parent_path() / "theirs", path);
      break;
  }
  // lchown changes the link itself; chown would follow it to a target that does not exist and
  // fail.
  ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
}

// The runtime directory is taken when XDG_RUNTIME_DIR is an absolute path to a real directory,
// owned by the user and closed to others. Each later row breaks one of these conditions and
// expects the folder named after the user id instead: for user 0 that is "velmo-update-0" in the
// temporary directory.
TEST_F(UpdateFolderTest, AnotherUsersSharedFolderGivesWayToAPerUserOne) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder away";
  const fs::path runtime = temp() / "run";
  const fs::path by_uid = temp() / ("velmo-update-" + std::to_string(::geteuid()));
  struct Case {
    const char* what;
    // A function and not a value, because the directory has to be made anew after each round's
    // clean-up.
    Planted planted;
    // Makes the runtime directory and returns what XDG_RUNTIME_DIR says (nullopt: unset).
    std::function<std::optional<std::string>()> runtime_dir;
    fs::path expected;
  };
  auto owner_only = [&]() -> std::optional<std::string> {
    // create_directory's mode depends on the umask, so the exact 0700 is set afterwards.
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    return runtime.string();
  };
  const Case cases[] = {
      {"the runtime directory", Planted::kFolder, owner_only, runtime / "velmo-update"},
      {"a file in the shared place", Planted::kFile, owner_only, runtime / "velmo-update"},
      {"a link in the shared place", Planted::kLink, owner_only, runtime / "velmo-update"},
      {"no runtime directory", Planted::kFolder, [] { return std::nullopt; }, by_uid},
      {"a relative runtime directory", Planted::kFolder, [] { return "run"; }, by_uid},
      {"a runtime directory others may enter", Planted::kFolder,
       [&]() -> std::optional<std::string> {
         fs::create_directory(runtime);
         ::chmod(runtime.c_str(), 0755);
         return runtime.string();
       },
       by_uid},
      {"another's runtime directory", Planted::kFolder,
       [&]() -> std::optional<std::string> {
         owner_only();
         EXPECT_EQ(::chown(runtime.c_str(), 4242, 4242), 0);
         return runtime.string();
       },
       by_uid},
      {"a runtime directory that is a link", Planted::kFolder,
       [&]() -> std::optional<std::string> {
         // The link leads to a directory that would be accepted under its own path, so the link
         // alone is the ground for passing it over.
         owner_only();
         fs::create_directory_symlink(runtime, temp() / "run-link");
         return (temp() / "run-link").string();
       },
       by_uid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one temporary directory, so every place a former round may have filled is
    // emptied first.
    for (const fs::path& made : {folder(), runtime, by_uid, temp() / "run-link"})
      fs::remove_all(made);
    plant_for_another_user(folder(), c.planted);
    // Calling runtime_dir() makes the directory as well as giving the value; the variable is put
    // back at the end of the round.
    testing::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime_dir());
    struct stat before {};
    // Taken after planting, so it is the state that create_update_folder must leave untouched.
    ASSERT_EQ(::lstat(folder().c_str(), &before), 0);

    auto made = create_update_folder();
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made->path(), c.expected);
    EXPECT_EQ(mode_of(c.expected), 0700);
    ASSERT_TRUE(made->create_file("a.deb"));
    EXPECT_TRUE(fs::exists(c.expected / "a.deb"));
    // The other user's folder is as it was, and has nothing of this user's.
    struct stat after {};
    ASSERT_EQ(::lstat(folder().c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 4242u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The emptiness check fits a planted folder; the file holds text and the link leads nowhere.
    if (c.planted == Planted::kFolder) {
      EXPECT_TRUE(fs::is_empty(folder()));
    }
  }
}

TEST_F(UpdateFolderTest, WhenEveryChoiceIsAnothersNothingIsWrittenAndTheRefusalIsSaid) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to give a folder away";
  const fs::path by_uid = temp() / ("velmo-update-" + std::to_string(::geteuid()));
  plant_for_another_user(folder(), Planted::kFolder);
  plant_for_another_user(by_uid, Planted::kFolder);
  // Without a runtime directory two candidates remain, and both belong to the other user.
  testing::ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
  auto made = create_update_folder();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "update folder is not owned by the current user");
  EXPECT_EQ(made.error().kind, FolderError::Kind::kRefused);
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_TRUE(fs::is_empty(by_uid));
  // Still the planted 0755: the refused folder was not tightened to 0700 on the way.
  EXPECT_EQ(mode_of(folder()), 0755);
}

// open does not create. The kind separates a plain system failure such as ENOENT from a folder
// that exists and is turned down.
TEST_F(UpdateFolderTest, AMissingFolderIsASystemErrorNotARefusal) {
  auto opened = UpdateFolder::open(folder());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, os::os_error_text(ENOENT));
  EXPECT_EQ(opened.error().kind, FolderError::Kind::kSystem);
}

TEST_F(UpdateFolderTest, DoesNotFollowAnInstallerFileThatIsASymbolicLink) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  write_file(temp() / "victim", "keep me");
  fs::create_symlink(temp() / "victim", folder() / "x.deb");

  auto created = dir->create_file("x.deb");
  ASSERT_FALSE(created);
  // ELOOP is what the system reports when an open that must not follow links meets one.
  EXPECT_EQ(created.error(), os::os_error_text(ELOOP));
  // An empty identity is enough here, because the link is refused before any file is open to
  // compare it with.
  auto appended = dir->append("x.deb", FileIdentity{}, "evil");
  ASSERT_FALSE(appended);
  EXPECT_EQ(appended.error(), os::os_error_text(ELOOP));
  EXPECT_FALSE(dir->open_for_reading("x.deb"));
  // The target was neither truncated by create_file nor extended by append.
  EXPECT_EQ(read_file(temp() / "victim"), "keep me");
}

TEST_F(UpdateFolderTest, RefusesANonRegularInstallerFileWithoutBlocking) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  ASSERT_EQ(::mkfifo((folder() / "x.deb").c_str(), 0600), 0);
  // A FIFO without a reader must not stall the main thread.
  EXPECT_FALSE(dir->create_file("x.deb"));
  EXPECT_FALSE(dir->append("x.deb", FileIdentity{}, "abc"));
  // A non-blocking open of a FIFO for reading succeeds even without a writer, so this refusal has
  // to come from looking at the type of the opened file.
  auto read = dir->open_for_reading("x.deb");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "installer file is not a regular file");
}

TEST_F(UpdateFolderTest, AppendAddsToTheEndOfAnExistingFileOnly) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  auto missing = dir->append("new.deb", FileIdentity{}, "abc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os::os_error_text(ENOENT));
  // The failed append must not have made the file either; making one is left to create_file.
  EXPECT_FALSE(fs::exists(folder() / "new.deb"));

  auto created = dir->create_file("new.deb");
  ASSERT_TRUE(created);
  ASSERT_TRUE(dir->append("new.deb", *created, "abc"));
  // The explicit length keeps the leading zero byte, which would otherwise end the text: 3 + 3
  // bytes give the size of 6 expected below.
  ASSERT_TRUE(dir->append("new.deb", *created, std::string("\0de", 3)));
  EXPECT_EQ(read_file(folder() / "new.deb"), std::string("abc\0de", 6));
  auto file = dir->open_for_reading("new.deb");
  ASSERT_TRUE(file);
  EXPECT_EQ(file_size(*file).value_or(0), 6u);
  EXPECT_TRUE(check_identity(*file, *created));
}

// Another process (a second shell) making a file of the same name takes the name, not this
// download: its file gets none of this one's pieces.
TEST_F(UpdateFolderTest, PiecesGoOnlyIntoTheFileThatWasCreated) {
  auto dir = UpdateFolder::create(folder());
  ASSERT_TRUE(dir);
  auto first = dir->create_file("x.deb");
  ASSERT_TRUE(first);
  ASSERT_TRUE(dir->append("x.deb", *first, "first's piece"));
  // The same name now leads to another file, and `first` no longer matches it.
  auto second = dir->create_file("x.deb");
  ASSERT_TRUE(second);
  ASSERT_TRUE(dir->append("x.deb", *second, "second's piece"));

  auto late = dir->append("x.deb", *first, "first's next piece");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), kInstallerFileReplaced);
  // The late piece was refused before writing, so not even a part of it follows the second file's
  // content.
  EXPECT_EQ(read_file(folder() / "x.deb"), "second's piece");
  auto file = dir->open_for_reading("x.deb");
  ASSERT_TRUE(file);
  EXPECT_EQ(check_identity(*file, *first).error(), kInstallerFileReplaced);
  EXPECT_TRUE(check_identity(*file, *second));
}

TEST_F(UpdateFolderTest, AnUnusableTemporaryDirectoryGivesThePlatformText) {
  write_file(temp() / "file", "");
  // TMPDIR names a regular file, so it cannot serve as a directory and the system's answer is
  // ENOTDIR. This inner override ends with the test body, before TearDown puts back the outer one.
  testing::ScopedEnv tmpdir("TMPDIR", (temp() / "file").string());
  auto path = update_folder_path();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), os::os_error_text(ENOTDIR));
}

}  // namespace
}  // namespace velmo::update
