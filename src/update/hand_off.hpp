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
  // Set when `program` is the Installer file itself, handed to the Windows shell's file
  // opener rather than started (`args` is then empty).
  bool open_as_document = false;
};

// The desktop's file opener: the program "xdg-open", or the Windows shell (ShellExecuteExW),
// which hands an ".msi" to Windows Installer.
enum class FileOpener { kXdgOpen, kWindowsShell };

#ifdef _WIN32
inline constexpr FileOpener kPlatformFileOpener = FileOpener::kWindowsShell;
#else
inline constexpr FileOpener kPlatformFileOpener = FileOpener::kXdgOpen;
#endif

// By the file name's end, ASCII letters lower-cased: ".exe" runs itself with "/S", "/UPDATE",
// "/R"; ".appimage" runs itself; anything else (".msi", ".deb") goes to the file opener.
Launch launch_for(const std::filesystem::path& installer, FileOpener opener = kPlatformFileOpener);

// Starts the program with standard input inherited and its output to the null device, and lets
// it go: it is reaped when it ends and never waited for. A document goes to the Windows
// shell's file opener, which keeps no handle either.
Status start_detached(os::Processes& processes, const Launch& launch);

// Requests the application's exit with status 0 after kExitDelay, from a detached thread.
void schedule_exit(host::ExitRequest exit);

}  // namespace velmo::update
