#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "host/app.hpp"
#include "os/processes.hpp"

namespace velmo::update {

inline constexpr std::chrono::milliseconds kExitDelay{900};

// What starts an Installer file.
struct Launch {
  std::string program;
  std::vector<std::string> args;
};

// By the file name's end, ASCII letters lower-cased: ".exe" runs itself with "/S", "/UPDATE",
// "/R"; ".appimage" runs itself; anything else goes to the desktop's file opener.
Launch launch_for(const std::filesystem::path& installer);

// Starts the program with standard input inherited and its output to the null device, and lets
// it go: it is reaped when it ends and never waited for.
Status start_detached(os::Processes& processes, const Launch& launch);

// Requests the application's exit with status 0 after kExitDelay, from a detached thread.
void schedule_exit(host::ExitRequest exit);

}  // namespace velmo::update
