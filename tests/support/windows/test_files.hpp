#pragma once

// Helpers of the Windows tests: paths of the build's own programs, handle counts, records of
// the recording installer (folders and the environment: support/temp_dir.hpp, scoped_env.hpp).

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
