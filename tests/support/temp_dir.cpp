#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace velmo::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view label) {
  const fs::path parent = fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string name = std::string(label) + "-" + suffix;
    fs::path candidate = parent / fs::path(std::u8string(name.begin(), name.end()));
    std::error_code error;
    // create_directory reports false for a name that already exists: another folder's, not ours.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, error);
      path_ = std::move(candidate);
      return;
    }
  }
  std::fputs("TempDir: cannot create a folder in the temporary folder\n", stderr);
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ignored;
#ifdef _WIN32
  // Windows removes no read-only file (a sealed installer): each gets its write right back.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
#endif
  fs::remove_all(path_, ignored);
}

}  // namespace velmo::testing
