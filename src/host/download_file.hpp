#pragma once

// The files that accepted downloads are saved into: a name taken in the download folder with
// an exclusive create, so that no existing file is ever opened, replaced or truncated.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace velmo::host {

// The most numbered names tried ("report (1).pdf", ...) before a download is refused.
inline constexpr unsigned kMaxDownloadNameTries = 1000;

// A file that the shell created empty for one download, and what tells it from any other
// file that may later take its name: the device and inode numbers (POSIX), the volume serial
// number and file index (Windows).
struct ReservedFile {
  std::filesystem::path path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Creates `folder` (and its parents) when it is missing.
Status ensure_download_folder(const std::filesystem::path& folder);

// Creates the first free name of `plain_name`, numbered as numbered_download_name() does, in
// `folder`: exclusively, without following a link, readable and writable but not executable.
// A name taken by anything (a file, a folder, a dangling link) is skipped. On Windows the name
// is first made one that Windows keeps as it is (windows_download_name()).
Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder,
                                           std::string_view plain_name);

// Removes a reservation that nothing was written to: only when the name still holds the very
// file that was created, and it is empty. Anything else at that name is left alone.
void discard_unused_reservation(const ReservedFile& file);

}  // namespace velmo::host
