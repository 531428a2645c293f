#pragma once

// Compiles a resource script with the MinGW-w64 resource compiler, as a Windows build would.

#include <filesystem>

#include "res_reader.hpp"
#include "support/files.hpp"

namespace velmo::test {

using velmo::testing::read_bytes;

// The compiled .res bytes, or why there are none (compiler missing, script rejected).
Result<Bytes> compile_resource_script(const std::filesystem::path& rc,
                                      const std::filesystem::path& work_dir);

}  // namespace velmo::test
