#pragma once

// The one way the commands start programs, so that a test can stand in for the system: the
// real service starts them (see os/process.hpp), a recording one only notes the command lines.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/stream_settings.hpp"

namespace velmo::os {

class Processes {
 public:
  virtual ~Processes() = default;

  // Starts `program` with `args` (not including argv[0]) and waits up to `bound` for it: its
  // exit status (-1 for a death by signal), or nullopt when it was still running at the bound
  // and has been killed. Fails with the system's error text when it cannot be started.
  virtual Result<std::optional<int>> run(std::string_view program,
                                         std::span<const std::string> args,
                                         const StreamSettings& streams,
                                         std::chrono::milliseconds bound) = 0;

  // Starts `program` and lets it go: the shell never waits for it, and it is reaped by the
  // system when it ends. Fails as run().
  virtual Status start_released(std::string_view program, std::span<const std::string> args,
                                const StreamSettings& streams) = 0;

  // Opens the file at the full path `path` with the desktop's file opener and lets it go: on
  // Windows the shell's (ShellExecuteExW, the program registered for the file's type), on
  // POSIX "xdg-open" with its output to the null device. Fails as run().
  virtual Status open_document(std::string_view path) = 0;
};

// The system's own processes.
class SystemProcesses final : public Processes {
 public:
  Result<std::optional<int>> run(std::string_view program, std::span<const std::string> args,
                                 const StreamSettings& streams,
                                 std::chrono::milliseconds bound) override;
  Status start_released(std::string_view program, std::span<const std::string> args,
                        const StreamSettings& streams) override;
  Status open_document(std::string_view path) override;
};

}  // namespace velmo::os
