#pragma once

// Where the engine writes a download while it runs: a private folder of its own inside the
// download folder. The engine keeps its partial data in "<name>.wkdownload" beside the
// destination, first renaming a file of that name to "<name>.wkdownload~" (and so replacing
// one of that name), and removes its partial file and the destination when a download fails;
// in a folder of its own none of those names can be a user's file. The finished file then
// moves to a free name in the download folder, which replaces nothing.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace velmo::host {

// The start of every staging folder's name; the rest is random.
inline constexpr std::string_view kStagingFolderPrefix = ".velmo-download-";

// One download's staging folder; it goes, with whatever the engine left in it, with its owner.
class StagingFolder {
 public:
  // Makes a fresh owner-only folder in `download_folder`, which must exist.
  static Result<StagingFolder> make(const std::filesystem::path& download_folder);

  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  const std::filesystem::path& path() const { return path_; }

  // Moves the finished file `plain_name` of this folder to the first free name of it in the
  // download folder, numbered as numbered_download_name() does. A name taken by anything is
  // skipped, never replaced. Returns the path the file took.
  Result<std::filesystem::path> place(std::string_view plain_name) const;

 private:
  StagingFolder(std::filesystem::path download_folder, std::filesystem::path path)
      : download_folder_(std::move(download_folder)), path_(std::move(path)) {}

  std::filesystem::path download_folder_;
  std::filesystem::path path_;
};

}  // namespace velmo::host
