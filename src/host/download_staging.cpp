/*
 * Gives each download a randomly named folder inside the download folder and moves the finished
 * file out of it without overwriting anything. make() creates the folder, place() renames the file
 * into the parent folder, and the destructor deletes the staging folder. place() therefore has to
 * run while its StagingFolder is alive, or the file is gone with the folder.
 */
#include "host/download_staging.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "host/download_file.hpp"
#include "host/download_policy.hpp"
#include "os/process.hpp"
#include "os/unique_fd.hpp"

namespace velmo::host {
namespace {

// The open descriptor holds on to the directory itself, so place() makes all its tries in the same
// folder even if the path is renamed meanwhile. O_DIRECTORY makes the open fail on anything but a
// directory.
Result<os::UniqueFd> open_folder(const std::filesystem::path& folder) {
  os::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    return fail(os::os_error_text(errno));
  }
  return fd;
}

// Gives `from` in `from_fd` the name `to` in `to_fd` unless that name is taken. Returns false
// with errno EEXIST for a taken name.
bool move_without_replacing(int from_fd, const char* from, int to_fd, const char* to) {
  if (::renameat2(from_fd, from, to_fd, to, RENAME_NOREPLACE) == 0) {
    return true;
  }
  // These two codes mean that the flag or the call is unsupported. Any other failure, a taken name
  // included, goes back with errno untouched, because place() reads it.
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // A file system without the flag: a hard link is never made over a name either.
  if (::linkat(from_fd, from, to_fd, to, 0) != 0) {
    return false;
  }
  ::unlinkat(from_fd, from, 0);
  // The unlink result is not checked: the file already has its new name, and a staged name left
  // over goes with the folder.
  return true;
}

}  // namespace

Result<StagingFolder> StagingFolder::make(const std::filesystem::path& download_folder) {
  // mkdtemp() needs the six X's at the end and overwrites them in place, hence a writable string.
  std::string pattern = (download_folder / kStagingFolderPrefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail(os::os_error_text(errno));
  }
  return StagingFolder(download_folder, std::filesystem::path(pattern));
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : download_folder_(std::move(other.download_folder_)), path_(std::move(other.path_)) {
  // A moved-from path has an unspecified value. Clearing it stops the old object's destructor from
  // deleting the folder that the new owner now holds.
  other.path_.clear();
}

StagingFolder::~StagingFolder() {
  if (!path_.empty()) {
    // The error_code overload reports file system errors without throwing, as an exception leaving
    // a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

Result<std::filesystem::path> StagingFolder::place(std::string_view plain_name) const {
  auto from = open_folder(path_);
  if (!from) {
    return std::unexpected(from.error());
  }
  auto to = open_folder(download_folder_);
  if (!to) {
    return std::unexpected(to.error());
  }
  std::string staged(plain_name);
  for (unsigned n = 0; n < kMaxDownloadNameTries; ++n) {
    std::string name = numbered_download_name(plain_name, n);
    if (move_without_replacing(from->get(), staged.c_str(), to->get(), name.c_str())) {
      return download_folder_ / name;
    }
    // Only a taken name is worth another number; other errors end the search at once.
    if (errno != EEXIST) {
      return fail(os::os_error_text(errno));
    }
  }
  return fail("no free name for the download");
}

}  // namespace velmo::host
