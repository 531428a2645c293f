#include "adaptor/gtk/engine_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <glib.h>

#include "os/process.hpp"
#include "os/unique_fd.hpp"

namespace velmo::gtk {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = S_IRWXU;
// Owner-only too, while the entries below are still to be walked: a start that ends before the
// walk is done leaves this mode, and the next start walks again. The sticky bit restricts only
// renames and removals by others than the folder's owner, who have no access to it anyway.
constexpr mode_t kOwnerOnlyNotYetWalked = S_IRWXU | S_ISVTX;
constexpr mode_t kOpenToOthers = S_IRWXG | S_IRWXO;
// The engine nests a few levels deep; anything deeper is shut off by the folders above it.
constexpr int kDeepestLevel = 32;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Takes group's and others' access from every entry of `folder` (an open, already owner-only
// folder) and below. Nobody but the owner can rename an entry of such a folder, so an entry
// seen not to be a link is still not one when its mode changes. Each folder is changed before
// it is entered. Entries that cannot be changed are left: the folders above shut them off.
void shut_off_entries(int folder, int level, std::size_t& walked) {
  if (level > kDeepestLevel) {
    return;
  }
  int listing_fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) {
    return;
  }
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listing_fd));
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    ++walked;
    struct stat status {};
    if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(status.st_mode)) {
      continue;  // links are never followed, nor entered when they name a folder
    }
    if ((status.st_mode & kOpenToOthers) != 0 &&
        ::fchmodat(folder, entry->d_name, status.st_mode & 07777 & ~kOpenToOthers, 0) != 0) {
      // The entry stays as it is: the owner-only folder above it already keeps others out.
    }
    if (S_ISDIR(status.st_mode)) {
      os::UniqueFd inner(
          ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner) {
        shut_off_entries(inner.get(), level + 1, walked);
      }
    }
  }
}

// Walks below each folder, then marks it walked (0700).
std::size_t walk_all(const std::vector<os::UniqueFd>& folders) {
  std::size_t walked = 0;
  for (const os::UniqueFd& folder : folders) {
    shut_off_entries(folder.get(), 1, walked);
    // Should this fail, the folder stays marked and the next start walks it again.
    (void)::fchmod(folder.get(), kOwnerOnly);
  }
  return walked;
}

bool owner_only_and_walked(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & 07777) == kOwnerOnly;
}

// Makes `folder` owner-only; returns it open when the entries below it are still to be walked,
// and no folder when there is nothing to walk.
Result<os::UniqueFd> make_folder_private(const fs::path& folder) {
  const std::string name = folder.string();
  if (!folder.has_parent_path() || folder.filename().empty() || folder.filename() == "." ||
      folder.filename() == "..") {
    return fail("no folder of its own for the engine: " + name);
  }
  // Missing parents are made owner-only too, as the user's data and cache folders should be.
  if (g_mkdir_with_parents(name.c_str(), static_cast<int>(kOwnerOnly)) != 0) {
    return fail("cannot create " + name + ": " + os::os_error_text(errno));
  }
  os::UniqueFd opened(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened) {
    const int error = errno;
    struct stat link {};
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(name.c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
      return os::UniqueFd();  // a link the user made: the folder it names is the user's own
    }
    return fail("cannot open " + name + ": " + os::os_error_text(error));
  }
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) {
    return fail("cannot read " + name + ": " + os::os_error_text(errno));
  }
  if (owner_only_and_walked(status)) {
    return os::UniqueFd();
  }
  if ((status.st_mode & 07777) != kOwnerOnlyNotYetWalked &&
      ::fchmod(opened.get(), kOwnerOnlyNotYetWalked) != 0) {
    return fail("cannot make " + name + " owner-only: " + os::os_error_text(errno));
  }
  return opened;
}

}  // namespace

EngineFolders engine_folders() {
  const char* program = g_get_prgname();
  const fs::path name = program ? program : "";
  return {fs::path(g_get_user_data_dir()) / name, fs::path(g_get_user_cache_dir()) / name};
}

fs::path cookie_file(const EngineFolders& folders) {
  return folders.data / "cookies.sqlite";
}

std::size_t FolderSweep::finish() {
  if (walker_.joinable()) {
    walker_.join();
  }
  return walk_ ? walk_->walked : 0;
}

Result<FolderSweep> make_private(const EngineFolders& folders) {
  auto walk = std::make_shared<FolderSweep::Walk>();
  for (const fs::path* folder : {&folders.data, &folders.cache}) {
    auto made = make_folder_private(*folder);
    if (!made) {
      return std::unexpected(made.error());
    }
    if (*made) {
      walk->folders.push_back(std::move(*made));
    }
  }
  FolderSweep sweep;
  if (walk->folders.empty()) {
    return sweep;
  }
  sweep.walk_ = walk;
  try {
    sweep.walker_ = std::thread([walk] { walk->walked = walk_all(walk->folders); });
  } catch (const std::system_error&) {
    walk->walked = walk_all(walk->folders);  // no thread to spare: the walk is done here
  }
  return sweep;
}

}  // namespace velmo::gtk
