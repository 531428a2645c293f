#include "os/process.hpp"
#include "os/processes.hpp"

namespace velmo::os {

Result<std::optional<int>> SystemProcesses::run(std::string_view program,
                                                std::span<const std::string> args,
                                                const StreamSettings& streams,
                                                std::chrono::milliseconds bound) {
  auto child = spawn(program, args, streams);
  if (!child)
    return std::unexpected(child.error());
  return child->wait_for(bound);
}

Status SystemProcesses::start_released(std::string_view program, std::span<const std::string> args,
                                       const StreamSettings& streams) {
  auto started = spawn_released(program, args, streams);
  if (!started)
    return std::unexpected(started.error());
  return {};
}

}  // namespace velmo::os
