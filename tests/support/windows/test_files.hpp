#pragma once

// Helpers of the Windows tests: paths of the build's own programs, fresh folders, records of
// the recording installer.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmo::testing {

// A path that the build wrote down, as this process can open it: under Wine the build's
// Unix paths are on drive Z:.
inline std::filesystem::path build_file(const char* path) {
  std::string text = path;
  if (text.starts_with("/"))
    text = "Z:" + text;
  return std::filesystem::path(text).make_preferred();
}

// A fresh folder in the user's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view label = L"velmo-test") {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            (std::wstring(label) + L"-" + std::to_wstring(seed()));
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    // Read-only files (sealed installers) first get their write right back.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::wstring_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable of this process (and so of the programs it starts) and puts
// the old value back at the end.
class EnvironmentOverride {
 public:
  EnvironmentOverride(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 32768);
    if (length > 0 && length < 32768)
      old_ = std::wstring(old, length);
    SetEnvironmentVariableW(name_.c_str(), value.c_str());
  }
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
  ~EnvironmentOverride() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// The number of this process's open handles, counted by asking about every handle value in
// the range that a test process uses (Wine's GetProcessHandleCount answers 0).
inline int open_handle_count() {
  int count = 0;
  for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
      ++count;
  }
  return count;
}

// The recording installer's record: its command line, then its arguments as split.
struct Record {
  std::string command_line;
  std::vector<std::string> args;
};

// Waits for the record at `path` (written once, by a rename), for a generous bound that only
// catches a program that never ran.
inline std::optional<Record> wait_for_record(
    const std::filesystem::path& path, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  Record record;
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(text.substr(start, end - start));
  if (items.empty())
    return std::nullopt;
  record.command_line = items.front();
  record.args.assign(items.begin() + 1, items.end());
  return record;
}

}  // namespace velmo::testing
