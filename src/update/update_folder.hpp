#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/unique_fd.hpp"

namespace velmo::update {

inline constexpr std::string_view kUpdateFolderName = "velmo-update";

// "velmo-update" in the platform's temporary directory, as an absolute path. The temporary
// directory need not exist yet; a path that exists but is not a directory is refused.
Result<std::filesystem::path> update_folder_path();

// What tells one file from any other that may later take its name: the device and inode
// numbers (POSIX), the volume serial number and file index (Windows).
// The file is held open while the identity lives, so that no file made after it can be given
// the same numbers (a file system reuses a removed file's inode number at once). On Windows the
// hold also keeps other processes from removing the file or taking its name.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::shared_ptr<const os::UniqueFd> held;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The text of a download whose file no longer holds its name: another process (a second
// shell, say) has put a file of its own there.
inline constexpr std::string_view kInstallerFileReplaced = "installer file was replaced";

// Why the Update folder was not opened: refused (a symbolic link, not a directory, another
// user's) or a system call failed. `text` is what the page sees.
struct FolderError {
  enum class Kind { kRefused, kSystem };
  Kind kind;
  std::string text;
};

template <class T>
using FolderResult = std::expected<T, FolderError>;

// The Update folder, opened and checked: a real directory (no symbolic link), owned by the
// current user, owner-only. The temporary directory is shared by every user, so files are
// reached only relative to this descriptor and never through a link.
class UpdateFolder {
 public:
  // Creates the folder and any missing parents (owner-only) when it is missing, then opens it
  // as open() does.
  static FolderResult<UpdateFolder> create(const std::filesystem::path& path);
  // Opens an existing folder; refuses a symbolic link, a non-directory or another's folder.
  static FolderResult<UpdateFolder> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }

  // Creates the named file owner-only and empty, and closes it at once. An existing regular file
  // of that name is replaced by a fresh one, never written: it may be read-only from an earlier
  // hand-off, or a hard link to a file elsewhere. Returns the new file's identity.
  Result<FileIdentity> create_file(const std::filesystem::path& name) const;
  // Opens the existing named file, appends all of `bytes`, closes it. Refuses a file with more
  // than one link, and with kInstallerFileReplaced a file other than `file` (the one
  // create_file() made), which is left as it was. On failure, bytes written before it stay in
  // the file.
  Status append(const std::filesystem::path& name, const FileIdentity& file,
                std::string_view bytes) const;
  // Opens the named regular file for reading, not following a symbolic link.
  Result<os::UniqueFd> open_for_reading(const std::filesystem::path& name) const;

 private:
  UpdateFolder(std::filesystem::path path, os::UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  os::UniqueFd fd_;
};

// The Update folder that a download begins in, created when missing (owner-only) and opened
// as UpdateFolder::open() does: update_folder_path(), unless (POSIX) another user holds that
// name, which anyone may take first in a temporary directory that every user shares (/tmp).
// Then a per-user folder: "velmo-update" in $XDG_RUNTIME_DIR when that is an absolute path to
// an owner-only folder of the user's, where no other user can make anything, else
// "velmo-update-<uid>" in the temporary directory. Another user's folder is never written to;
// when every choice is another's, the first refusal is answered. On Windows the temporary
// directory is the user's own, and the folder is always update_folder_path().
FolderResult<UpdateFolder> create_update_folder();

// Size of the open regular file.
Result<std::uint64_t> file_size(const os::UniqueFd& file);

// Fails with "installer file has more than one link" when the open file has other names.
Status check_single_link(const os::UniqueFd& file);

// Takes every write right away from the open file: owner read and execute (0500) when
// `executable`, else owner read plus the owner's execute right as it was (0400 or 0500).
Status make_read_only(const os::UniqueFd& file, bool executable);

// Fails with kInstallerFileReplaced when the open file is not `expected`.
Status check_identity(const os::UniqueFd& file, const FileIdentity& expected);

// Checks that `path`, followed the way a started program follows it, names the open file (the
// same device and inode). Fails with "installer file was replaced".
Status check_names_file(const std::filesystem::path& path, const os::UniqueFd& file);

}  // namespace velmo::update
