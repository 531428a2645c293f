/*
 * Reserves and gives back download files through POSIX calls. A reservation creates an empty file
 * and records its device and inode, and the discard step later compares these with whatever then
 * holds the name.
 */
#include "host/download_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "host/download_policy.hpp"
#include "os/process.hpp"
#include "os/unique_fd.hpp"

namespace velmo::host {
namespace {

// What the engine itself would create a download with; the umask applies.
constexpr mode_t kDownloadFileMode = 0666;

}  // namespace

Status ensure_download_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return fail(os::os_error_text(error.value()));
  }
  return {};
}

Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder,
                                           std::string_view plain_name) {
  // The folder is opened once, so every numbered try lands in the same directory even if its path
  // is renamed meanwhile.
  os::UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) {
    return fail(os::os_error_text(errno));
  }
  for (unsigned n = 0; n < kMaxDownloadNameTries; ++n) {
    std::string name = numbered_download_name(plain_name, n);
    os::UniqueFd fd(::openat(folder_fd.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                             kDownloadFileMode));
    if (!fd) {
      // Only a taken name leads to the next number, as from "report.pdf" to "report (1).pdf";
      // another error, such as a full disk, ends the search at once.
      if (errno == EEXIST) {
        continue;
      }
      return fail(os::os_error_text(errno));
    }
    struct stat st {};
    ::fstat(fd.get(), &st);
    return ReservedFile{folder / name, st.st_dev, st.st_ino};
  }
  return fail("no free name for the download");
}

void discard_unused_reservation(const ReservedFile& file) {
  struct stat st {};
  // lstat() looks at the name itself, so a link put there fails the S_ISREG test instead of being
  // judged by its target.
  if (::lstat(file.path.c_str(), &st) != 0) {
    return;
  }
  if (S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode &&
      st.st_size == 0) {
    ::unlink(file.path.c_str());
  }
}

}  // namespace velmo::host
