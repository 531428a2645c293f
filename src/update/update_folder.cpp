/*
 * Keeps installer files in a folder of the current user's, working on open descriptors wherever it
 * can. create_update_folder() picks a place and yields an UpdateFolder, which holds the open
 * folder; files are then opened by name relative to it, so swapping the path later does not change
 * which folder is used. create_file() returns a FileIdentity, and append() compares it with the
 * file it opened before it writes. The free functions at the end examine or seal a file that is
 * already open, and check_names_file() ties such a file back to its path.
 */
#include "update/update_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "os/process.hpp"

namespace velmo::update {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kReadOnlyMode = 0400;
constexpr mode_t kReadOnlyExecutableMode = 0500;

velmo::Status os_failure(int error_number) {
  return fail(os::os_error_text(error_number));
}

// Non-blocking so that a FIFO put in the file's place cannot stall the main thread.
constexpr int kFileFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Opens a single name inside the folder and looks at its type on the descriptor, so that what was
// checked is what the caller gets. With the no-follow flag a symbolic link at the name fails to
// open.
Result<os::UniqueFd> open_regular(int folder_fd, const std::filesystem::path& name, int flags,
                                  mode_t mode) {
  os::UniqueFd file(::openat(folder_fd, name.c_str(), flags | kFileFlags, mode));
  if (!file)
    return std::unexpected(os::os_error_text(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return std::unexpected(os::os_error_text(errno));
  if (!S_ISREG(st.st_mode))
    return fail("installer file is not a regular file");
  return file;
}

// The temporary directory as the standard library names it, without its check that the
// directory exists.
std::filesystem::path temporary_directory() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(name); value && *value)
      return value;
  }
  return "/tmp";
}

// mkdir -p with owner-only rights for every folder it makes.
Status make_folders(const std::filesystem::path& path) {
  // EEXIST says only that something is there. Whether it is a folder, and whose, is settled by
  // UpdateFolder::open(), which create() calls next.
  if (::mkdir(path.c_str(), kFolderMode) == 0 || errno == EEXIST)
    return {};
  if (errno != ENOENT)
    return os_failure(errno);
  std::filesystem::path parent = path.parent_path();
  // Ends the recursion: the root is its own parent, and a relative path runs out at an empty one.
  if (parent.empty() || parent == path)
    return os_failure(ENOENT);
  if (auto made = make_folders(parent); !made)
    return made;
  // The folder may have been made by someone else since the first try, so EEXIST is accepted
  // again.
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST)
    return os_failure(errno);
  return {};
}

// Another user's, by what sits at `path` itself (a folder, a file or a link): what that
// refusal says, or nullopt when nothing is there or it is the user's.
std::optional<FolderError> held_by_another_user(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_uid == ::geteuid())
    return std::nullopt;
  return FolderError{FolderError::Kind::kRefused, "update folder is not owned by the current user"};
}

// $XDG_RUNTIME_DIR when it is an absolute path to a real folder of the user's that nobody
// else may enter, as the XDG base directory rules require of it.
std::optional<std::filesystem::path> runtime_directory() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || *value != '/')
    return std::nullopt;
  struct stat st {};
  if (::lstat(value, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

}  // namespace

Result<std::filesystem::path> update_folder_path() {
  std::error_code error;
  // The variable may hold a relative path. Made absolute, it still leads to the same place when
  // later commands open the folder again, even if the working directory has changed.
  std::filesystem::path temp = std::filesystem::absolute(temporary_directory(), error);
  if (error)
    return fail(os::os_error_text(error.value()));
  struct stat st {};
  // A temporary directory that does not exist yet is accepted, since make_folders() creates
  // missing parents.
  if (::stat(temp.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      return fail(os::os_error_text(ENOTDIR));
  } else if (errno != ENOENT) {
    return fail(os::os_error_text(errno));
  }
  return temp / kUpdateFolderName;
}

// Tries the shared temporary folder, then the runtime directory if it qualifies, then a name that
// ends in the user's id, such as "-1000". Only a place held by another user leads on to the next
// choice; any other failure is returned at once. If every choice is held, the caller gets the
// first refusal.
FolderResult<UpdateFolder> create_update_folder() {
  auto shared = update_folder_path();
  if (!shared)
    return std::unexpected(FolderError{FolderError::Kind::kSystem, shared.error()});
  std::vector<std::filesystem::path> choices{*shared};
  if (auto runtime = runtime_directory())
    choices.push_back(*runtime / kUpdateFolderName);
  choices.push_back(shared->parent_path() /
                    (std::string(kUpdateFolderName) + "-" + std::to_string(::geteuid())));
  std::optional<FolderError> first_refusal;
  for (const std::filesystem::path& choice : choices) {
    std::optional<FolderError> refusal = held_by_another_user(choice);
    if (!refusal) {
      auto folder = UpdateFolder::create(choice);
      // Taken by another user between the look and the creation: the next choice.
      if (folder || !held_by_another_user(choice))
        return folder;
      refusal = folder.error();
    }
    if (!first_refusal)
      first_refusal = std::move(refusal);
  }
  // The list is never empty and each round that does not return leaves a refusal, so
  // `first_refusal` is set here.
  return std::unexpected(std::move(*first_refusal));
}

FolderResult<UpdateFolder> UpdateFolder::create(const std::filesystem::path& path) {
  if (auto made = make_folders(path); !made)
    return std::unexpected(FolderError{FolderError::Kind::kSystem, made.error()});
  return open(path);
}

FolderResult<UpdateFolder> UpdateFolder::open(const std::filesystem::path& path) {
  auto refused = [](const char* why) {
    return std::unexpected(FolderError{FolderError::Kind::kRefused, why});
  };
  auto system_error = [](int error_number) {
    return std::unexpected(
        FolderError{FolderError::Kind::kSystem, os::os_error_text(error_number)});
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return system_error(errno);
  if (S_ISLNK(st.st_mode))
    return refused("update folder is a symbolic link");
  if (!S_ISDIR(st.st_mode))
    return refused("update folder is not a directory");

  // The checks that count are made on what was opened; lstat above only names the refusal.
  os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // A link or file that took the folder's place after the lstat shows up here, and gets the same
    // wording as above.
    if (errno == ELOOP)
      return refused("update folder is a symbolic link");
    if (errno == ENOTDIR)
      return refused("update folder is not a directory");
    return system_error(errno);
  }
  if (::fstat(fd.get(), &st) != 0)
    return system_error(errno);
  if (!S_ISDIR(st.st_mode))
    return refused("update folder is not a directory");
  if (st.st_uid != ::geteuid())
    return refused("update folder is not owned by the current user");
  // The mask takes in the set-id and sticky bits, so anything but exactly 0700 is corrected: a
  // folder found at 0755 is tightened, not refused. The owner check has to come first.
  if ((st.st_mode & 07777) != kFolderMode && ::fchmod(fd.get(), kFolderMode) != 0) {
    return system_error(errno);
  }
  return UpdateFolder(path, std::move(fd));
}

Result<FileIdentity> UpdateFolder::create_file(const std::filesystem::path& name) const {
  // Anything else in the file's place is left to the open below, which refuses it.
  struct stat st {};
  int flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    // Removing the old file instead of truncating it gives the download a new inode, so other
    // links to the old one keep their content. ENOENT is fine, because the name is then free,
    // which is all that is wanted.
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      return fail(os::os_error_text(errno));
    // If something takes the name again after the removal, O_EXCL makes the open fail.
    flags = O_WRONLY | O_CREAT | O_EXCL;
  }
  auto file = open_regular(fd_.get(), name, flags, kFileMode);
  if (!file)
    return std::unexpected(file.error());
  // An older file of that name may have been given wider rights.
  if (::fchmod(file->get(), kFileMode) != 0)
    return fail(os::os_error_text(errno));
  // Held read-only: a file open for writing could not be started (ETXTBSY).
  auto held = open_regular(fd_.get(), name, O_RDONLY, 0);
  if (!held)
    return std::unexpected(held.error());
  struct stat created {};
  struct stat reopened {};
  if (::fstat(file->get(), &created) != 0 || ::fstat(held->get(), &reopened) != 0)
    return fail(os::os_error_text(errno));
  // The second open went by name, so only equal device and inode numbers show that both
  // descriptors hold the file just created.
  if (created.st_dev != reopened.st_dev || created.st_ino != reopened.st_ino)
    return fail(std::string(kInstallerFileReplaced));
  if (file->reset() != 0)
    return fail(os::os_error_text(errno));
  // While a copy of the held descriptor is left, the inode stays in use even if its name is
  // removed, so its number cannot come to mean another file.
  return FileIdentity{static_cast<std::uint64_t>(created.st_dev),
                      static_cast<std::uint64_t>(created.st_ino),
                      std::make_shared<const os::UniqueFd>(std::move(*held))};
}

// Opens without O_CREAT, so a file that has gone missing is an error and is not started anew. Both
// checks come before the first byte is written.
Status UpdateFolder::append(const std::filesystem::path& name, const FileIdentity& expected,
                            std::string_view bytes) const {
  auto file = open_regular(fd_.get(), name, O_WRONLY | O_APPEND, 0);
  if (!file)
    return std::unexpected(file.error());
  if (auto single = check_single_link(*file); !single)
    return single;
  if (auto same = check_identity(*file, expected); !same)
    return same;
  // A write may take only part of the bytes; the rest goes in the next round. If a later round
  // fails, the earlier bytes stay in the file but chunk() does not count them, so install() finds
  // a size unlike the received count and refuses.
  while (!bytes.empty()) {
    ssize_t written = ::write(file->get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return os_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // A late write error may only show at close.
  if (file->reset() != 0)
    return os_failure(errno);
  return {};
}

Result<os::UniqueFd> UpdateFolder::open_for_reading(const std::filesystem::path& name) const {
  return open_regular(fd_.get(), name, O_RDONLY, 0);
}

Result<std::uint64_t> file_size(const os::UniqueFd& file) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return fail(os::os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

// Looks at the link count alone: a file whose only name was removed has 0 and passes, as the name
// is check_names_file()'s concern.
Status check_single_link(const os::UniqueFd& file) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return os_failure(errno);
  if (st.st_nlink > 1)
    return fail("installer file has more than one link");
  return {};
}

Status make_read_only(const os::UniqueFd& file, bool executable) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return os_failure(errno);
  // The condition is the whole "or". A new file has mode 0600, so an AppImage ends at 0500 and a
  // .deb at 0400.
  mode_t mode = executable || (st.st_mode & S_IXUSR) ? kReadOnlyExecutableMode : kReadOnlyMode;
  if (::fchmod(file.get(), mode) != 0)
    return os_failure(errno);
  return {};
}

Status check_identity(const os::UniqueFd& file, const FileIdentity& expected) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return os_failure(errno);
  FileIdentity opened{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      nullptr};
  if (opened != expected)
    return fail(std::string(kInstallerFileReplaced));
  return {};
}

// The checks in install() are made on the descriptor, but the installer is started by its path, so
// this has to run just before the start. A path that cannot be looked up counts as replaced.
Status check_names_file(const std::filesystem::path& path, const os::UniqueFd& file) {
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0)
    return os_failure(errno);
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    return fail(std::string(kInstallerFileReplaced));
  }
  return {};
}

}  // namespace velmo::update
