#pragma once

// The folders in which the engine keeps a user's web data (local storage, IndexedDB, HSTS,
// cookies) and its cache, kept private to the user.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "os/unique_fd.hpp"

namespace velmo::gtk {

struct EngineFolders {
  std::filesystem::path data;
  std::filesystem::path cache;
};

// The folders of the engine's default website data manager: the user's data and cache folders
// (XDG_DATA_HOME and XDG_CACHE_HOME) with the program name set by g_set_prgname() appended, as
// the engine names them.
EngineFolders engine_folders();

// The engine's cookie store (SQLite) in the data folder.
std::filesystem::path cookie_file(const EngineFolders& folders);

// What is left of making the folders private once make_private() has returned: the walk that
// takes group's and others' access from the entries below a folder that was open. It runs on
// its own thread; finish() waits for it. Ending the process before then is safe: the folder
// stays marked as not yet walked, and the next start walks it again.
class FolderSweep {
 public:
  FolderSweep() = default;
  FolderSweep(FolderSweep&&) = default;
  FolderSweep& operator=(FolderSweep&&) = delete;
  FolderSweep(const FolderSweep&) = delete;
  FolderSweep& operator=(const FolderSweep&) = delete;
  ~FolderSweep() { finish(); }

  // Waits for the walk; returns the number of entries it looked at (0 when no folder needed it).
  std::size_t finish();

 private:
  friend Result<FolderSweep> make_private(const EngineFolders& folders);

  // The folders to walk, open, and what the walk counted: shared with the walking thread.
  struct Walk {
    std::vector<os::UniqueFd> folders;
    std::size_t walked = 0;
  };
  std::shared_ptr<Walk> walk_;
  std::thread walker_;
};

// Before the engine's first process starts: creates each folder owner-only (0700) where it is
// missing and makes an existing one owner-only again, never through a symbolic link. A folder
// that is itself a symbolic link is the user's own arrangement and is left as it is. Fails when
// a folder can be neither created nor made owner-only.
//
// Below a folder that was not already the user's own and 0700, the returned sweep takes group's
// and others' access from every entry (entries that cannot be changed are left: the folder
// shuts them off). A folder that is already owned by the user and 0700 is not walked, so the
// start does not grow with what the engine keeps: this sweep sets 0700 only once its walk is
// done (it marks a folder still to be walked with its sticky bit), and a folder created 0700
// was never open, so nobody else has reached anything below such a folder since it was last
// walked or made. (Someone who opened it and set it back to 0700 by hand between two runs
// would go unseen: what they opened inside stays so, behind the folder.)
Result<FolderSweep> make_private(const EngineFolders& folders);

}  // namespace velmo::gtk
