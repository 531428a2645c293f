/*
 * Moves whole files between disk and memory in binary mode, so line endings and NUL bytes survive
 * unchanged. The three writing functions share one path, the plain `write_file`, and so share its
 * failure check.
 */
#include "support/files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmo::testing {

namespace fs = std::filesystem;

std::string utf8_text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open yields the end iterator at once, which gives an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows up only then is still caught by the check
  // below.
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, std::string_view bytes, fs::perms mode) {
  // The mode is set after the content, so a new file can be given a mode without write permission.
  write_file(path, bytes);
  fs::permissions(path, mode);
}

void write_bytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

fs::perms file_mode(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (error)
    return fs::perms::unknown;
  // The mask keeps the set-id and sticky bits too, so a comparison with a plain rwx mode fails
  // when one is set.
  return status.permissions() & fs::perms::mask;
}

}  // namespace velmo::testing
