#include "adaptor/gtk/engine_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include <glib.h>

#include "os/process.hpp"
#include "os/unique_fd.hpp"

namespace velmo::gtk {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = S_IRWXU;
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
void shut_off_entries(int folder, int level) {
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
        shut_off_entries(inner.get(), level + 1);
      }
    }
  }
}

Status make_folder_private(const fs::path& folder) {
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
      return {};  // a link the user made: the folder it names is the user's own arrangement
    }
    return fail("cannot open " + name + ": " + os::os_error_text(error));
  }
  struct stat status {};
  if (::fstat(opened.get(), &status) != 0) {
    return fail("cannot read " + name + ": " + os::os_error_text(errno));
  }
  if ((status.st_mode & 07777) != kOwnerOnly && ::fchmod(opened.get(), kOwnerOnly) != 0) {
    return fail("cannot make " + name + " owner-only: " + os::os_error_text(errno));
  }
  shut_off_entries(opened.get(), 1);
  return {};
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

Status make_private(const EngineFolders& folders) {
  for (const fs::path* folder : {&folders.data, &folders.cache}) {
    if (auto made = make_folder_private(*folder); !made) {
      return made;
    }
  }
  return {};
}

}  // namespace velmo::gtk
