/*
 * Turns paths into strings: path_text() repairs ill-formed bytes on POSIX, while path_for_start()
 * keeps them, since a repaired name would name another file.
 */
#include "update/path_text.hpp"

#ifdef _WIN32
#include "os/wide_text.hpp"
#else
#include "text/utf8.hpp"
#endif

namespace velmo::update {

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return os::to_utf8(path.native());
#else
  return text::to_valid_utf8(path.native());
#endif
}

std::string path_for_start(const std::filesystem::path& path) {
#ifdef _WIN32
  return os::to_utf8(path.native());
#else
  return path.native();
#endif
}

}  // namespace velmo::update
