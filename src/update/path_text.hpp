#pragma once

#include <filesystem>
#include <string>

namespace velmo::update {

// A path as UTF-8 text: on POSIX its bytes with every ill-formed part as U+FFFD, on Windows its
// UTF-16 with every unpaired surrogate as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A path as the process starts take it: on POSIX its bytes unchanged, on Windows its UTF-8.
std::string path_for_start(const std::filesystem::path& path);

}  // namespace velmo::update
