#pragma once

// Runs the icon tool as a real child process and collects what it reports.

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::test {

struct ToolRun {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string error_output;
};

ToolRun run_ico_to_rgba(const std::vector<std::string>& arguments,
                        const std::filesystem::path& scratch);

// A fresh, empty directory for one test.
std::filesystem::path fresh_directory();

std::vector<unsigned char> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

}  // namespace velmo::test
