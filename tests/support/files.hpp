#pragma once

// Whole-file reads and writes for test fixtures. A file that cannot be read reads as empty; a
// write that fails throws, so that the test fails there rather than on a missing fixture.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::testing {

constexpr auto kExecutable = std::filesystem::perms::owner_all |
                             std::filesystem::perms::group_read |
                             std::filesystem::perms::others_read;
constexpr auto kPlain = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// The path as UTF-8 text, whatever the system's narrow encoding.
std::string utf8_text(const std::filesystem::path& path);

std::string read_file(const std::filesystem::path& path);
std::vector<unsigned char> read_bytes(const std::filesystem::path& path);

// Replaces the file's content (creating it with the default mode).
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The same, then sets the file's mode to `mode`.
void write_file(const std::filesystem::path& path, std::string_view bytes,
                std::filesystem::perms mode);
void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// The permission bits of `path` (not following a final link), or perms::unknown when it is absent.
std::filesystem::perms file_mode(const std::filesystem::path& path);

}  // namespace velmo::testing
