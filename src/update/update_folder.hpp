#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "update/unique_fd.hpp"

namespace velmo::update {

inline constexpr std::string_view kUpdateFolderName = "velmo-update";

// "velmo-update" in the platform's temporary directory, as an absolute path.
Result<std::filesystem::path> update_folder_path();

// The Update folder, opened and checked: a real directory (no symbolic link), owned by the
// current user, owner-only. The temporary directory is shared by every user, so files are
// reached only relative to this descriptor and never through a link.
class UpdateFolder {
 public:
  // Creates the folder (owner-only) when it is missing, then opens it as open() does.
  static Result<UpdateFolder> create(const std::filesystem::path& path);
  // Opens an existing folder; refuses a symbolic link, a non-directory or another's folder.
  static Result<UpdateFolder> open(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }

  // Creates the named file owner-only, or empties it, and closes it at once.
  Status create_file(const std::filesystem::path& name) const;
  // Opens the existing named file, appends all of `bytes`, closes it. On failure, bytes written
  // before it stay in the file.
  Status append(const std::filesystem::path& name, std::string_view bytes) const;
  // Opens the named regular file for reading, not following a symbolic link.
  Result<UniqueFd> open_for_reading(const std::filesystem::path& name) const;

 private:
  UpdateFolder(std::filesystem::path path, UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  UniqueFd fd_;
};

// Size of the open regular file.
Result<std::uint64_t> file_size(const UniqueFd& file);

// Lets the owner run the open file (mode 0700).
Status make_owner_executable(const UniqueFd& file);

}  // namespace velmo::update
