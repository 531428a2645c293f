/*
 * Gives tests scoped changes to the machine they run on, and ways to look at the result. The
 * directory and the PATH setting are undone by destructors, so a test that leaves early still
 * cleans up. The file and process readers do not throw when their target cannot be opened: one
 * answers empty text, the other nullopt.
 */
#pragma once

// Test helpers shared by the tests that start real programs: a fresh temporary directory, a
// PATH override and small file utilities.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velmo::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place, so it needs this writable copy, which afterwards holds
    // the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      std::abort();
    path_ = pattern;
  }
  // A copy would remove the same directory a second time, perhaps while the other owner still uses
  // it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets PATH for this process and puts the old value back on destruction.
class PathOverride {
 public:
  explicit PathOverride(const std::string& value) {
    // The value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv("PATH"))
      old_ = old;
    setenv("PATH", value.c_str(), 1);
  }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;
  ~PathOverride() {
    if (old_) {
      setenv("PATH", old_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  // Empty when PATH was not set at all, which the destructor restores by unsetting it; a PATH set
  // to empty text is kept as such.
  std::optional<std::string> old_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text,
                       std::filesystem::perms perms) {
  {
    // The inner block closes the file before its mode changes; Linux refuses to execute a file
    // still open for writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::permissions(path, perms);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr auto kExecutable = std::filesystem::perms::owner_all |
                             std::filesystem::perms::group_read |
                             std::filesystem::perms::others_read;
constexpr auto kPlain = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// "State:" and "PPid:" of a process, or nullopt when it no longer exists.
struct ProcState {
  char state;
  long ppid;
};

inline std::optional<ProcState> proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in)
    return std::nullopt;
  ProcState result{'?', -1};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("State:", 0) == 0) {
      // The search starts at 6, the length of "State:", so "State:\tS (sleeping)" gives 'S'.
      auto pos = line.find_first_not_of(" \t", 6);
      if (pos != std::string::npos)
        result.state = line[pos];
    } else if (line.rfind("PPid:", 0) == 0) {
      result.ppid = std::stol(line.substr(5));
    }
  }
  return result;
}

}  // namespace velmo::testing
