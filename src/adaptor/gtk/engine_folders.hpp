#pragma once

// The folders in which the engine keeps a user's web data (local storage, IndexedDB, HSTS,
// cookies) and its cache, kept private to the user.

#include <filesystem>

#include "core/result.hpp"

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

// Before the engine's first process starts: creates each folder owner-only (0700) where it is
// missing, makes an existing one 0700 again and takes group's and others' access from everything
// in it, never through a symbolic link. A folder that is itself a symbolic link is the user's
// own arrangement and is left as it is. Fails when a folder can be neither created nor made
// owner-only; entries inside that cannot be changed are left (the folder already shuts them off).
Status make_private(const EngineFolders& folders);

}  // namespace velmo::gtk
