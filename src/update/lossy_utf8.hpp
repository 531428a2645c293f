#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo::update {

// `bytes` as UTF-8 text: every maximal ill-formed subsequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as UTF-8 text: on POSIX its bytes as lossy_utf8() gives them, on Windows its UTF-16
// with every unpaired surrogate as U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace velmo::update
