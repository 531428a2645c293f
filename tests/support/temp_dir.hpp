#pragma once

// A fresh, empty folder of the system's temporary folder, readable by its owner alone, removed
// with everything in it when the owner goes.

#include <filesystem>
#include <string_view>

namespace velmo::testing {

class TempDir {
 public:
  // The folder's name begins with `label` (UTF-8).
  explicit TempDir(std::string_view label = "velmo-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmo::testing
