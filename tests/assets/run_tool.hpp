#pragma once

// Runs the icon tool as a real child process and collects what it reports.

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace velmo::test {

using velmo::testing::read_bytes;
using velmo::testing::TempDir;
using velmo::testing::write_bytes;

struct ToolRun {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string error_output;
};

ToolRun run_ico_to_rgba(const std::vector<std::string>& arguments,
                        const std::filesystem::path& scratch);

}  // namespace velmo::test
