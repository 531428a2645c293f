#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/semantic_version.hpp"
#include "core/result.hpp"
#include "host/app.hpp"
#include "os/processes.hpp"

namespace velmo::update {

class InstallerDownload;

inline constexpr std::string_view kProgressEvent = "velmo://update-progress";

// Receives the compact progress payload, e.g. {"received":262144,"total":1048576,"percent":25}.
using ProgressEmitter = std::function<void(std::string_view payload_json)>;

// The answer of every update command once an installer has been started in this run.
inline constexpr std::string_view kAlreadyStarted = "installer already started";

// velmo_update_begin: returns the Installer file's path.
Result<std::string> begin(InstallerDownload& state, std::string_view filename, std::uint64_t total,
                          std::optional<std::string> signature);

// velmo_update_chunk: returns the bytes received so far.
Result<std::uint64_t> chunk(InstallerDownload& state, std::string_view data,
                            const ProgressEmitter& emit);

// velmo_update_install: verifies the installer against `public_key`, checks that it was signed
// for its file name and for a version above `shell_version`, makes it read-only, starts it
// through `processes`, schedules the exit and returns the path. Once it has started an
// installer, every update command answers kAlreadyStarted.
Result<std::string> install(InstallerDownload& state, os::Processes& processes,
                            std::string_view public_key,
                            const config::SemanticVersion& shell_version, host::ExitRequest exit);

}  // namespace velmo::update
