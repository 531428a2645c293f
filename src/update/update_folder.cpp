#include "update/update_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "os/process.hpp"

namespace velmo::update {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kExecutableMode = 0700;

velmo::Status os_failure(int error_number) {
  return fail(os::os_error_text(error_number));
}

// Non-blocking so that a FIFO put in the file's place cannot stall the main thread.
constexpr int kFileFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

Result<UniqueFd> open_regular(int folder_fd, const std::filesystem::path& name, int flags,
                              mode_t mode) {
  UniqueFd file(::openat(folder_fd, name.c_str(), flags | kFileFlags, mode));
  if (!file)
    return std::unexpected(os::os_error_text(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return std::unexpected(os::os_error_text(errno));
  if (!S_ISREG(st.st_mode))
    return fail("installer file is not a regular file");
  return file;
}

}  // namespace

Result<std::filesystem::path> update_folder_path() {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error)
    return fail(os::os_error_text(error.value()));
  std::filesystem::path folder = std::filesystem::absolute(temp / kUpdateFolderName, error);
  if (error)
    return fail(os::os_error_text(error.value()));
  return folder;
}

Result<UpdateFolder> UpdateFolder::create(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    return fail(os::os_error_text(errno));
  }
  return open(path);
}

Result<UpdateFolder> UpdateFolder::open(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return fail(os::os_error_text(errno));
  if (S_ISLNK(st.st_mode))
    return fail("update folder is a symbolic link");
  if (!S_ISDIR(st.st_mode))
    return fail("update folder is not a directory");

  // The checks that count are made on what was opened; lstat above only names the refusal.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP)
      return fail("update folder is a symbolic link");
    if (errno == ENOTDIR)
      return fail("update folder is not a directory");
    return fail(os::os_error_text(errno));
  }
  if (::fstat(fd.get(), &st) != 0)
    return fail(os::os_error_text(errno));
  if (!S_ISDIR(st.st_mode))
    return fail("update folder is not a directory");
  if (st.st_uid != ::geteuid())
    return fail("update folder is not owned by the current user");
  if ((st.st_mode & 07777) != kFolderMode && ::fchmod(fd.get(), kFolderMode) != 0) {
    return fail(os::os_error_text(errno));
  }
  return UpdateFolder(path, std::move(fd));
}

Status UpdateFolder::create_file(const std::filesystem::path& name) const {
  auto file = open_regular(fd_.get(), name, O_WRONLY | O_CREAT | O_TRUNC, kFileMode);
  if (!file)
    return std::unexpected(file.error());
  // An older file of that name may have been given wider rights.
  if (::fchmod(file->get(), kFileMode) != 0)
    return os_failure(errno);
  if (file->reset() != 0)
    return os_failure(errno);
  return {};
}

Status UpdateFolder::append(const std::filesystem::path& name, std::string_view bytes) const {
  auto file = open_regular(fd_.get(), name, O_WRONLY | O_APPEND, 0);
  if (!file)
    return std::unexpected(file.error());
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

Result<UniqueFd> UpdateFolder::open_for_reading(const std::filesystem::path& name) const {
  return open_regular(fd_.get(), name, O_RDONLY, 0);
}

Result<std::uint64_t> file_size(const UniqueFd& file) {
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return fail(os::os_error_text(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Status make_owner_executable(const UniqueFd& file) {
  if (::fchmod(file.get(), kExecutableMode) != 0)
    return os_failure(errno);
  return {};
}

}  // namespace velmo::update
