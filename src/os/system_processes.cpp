/*
 * Starts other programs and hands back either an outcome or the error of the failed start. A
 * bounded run waits on the child it spawned, while a released start reports only that the program
 * began. Opening a document uses the system's opener on Windows and such a released start
 * elsewhere.
 */
#include "os/process.hpp"
#include "os/processes.hpp"

#include <vector>

#ifdef _WIN32
#include "os/document_opener.hpp"
#endif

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

Status SystemProcesses::open_document(std::string_view path) {
#ifdef _WIN32
  return os::open_document(path);
#else
  const std::vector<std::string> args{std::string(path)};
  // The opener's output and errors go to the null device, so they do not mix with the shell's.
  return start_released("xdg-open", args, {Stream::kInherit, Stream::kNull, Stream::kNull});
#endif
}

}  // namespace velmo::os
