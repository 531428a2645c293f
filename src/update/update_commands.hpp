#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "host/app.hpp"

namespace velmo::update {

class InstallerDownload;

inline constexpr std::string_view kProgressEvent = "velmo://update-progress";

// Receives the compact progress payload, e.g. {"received":262144,"total":1048576,"percent":25}.
using ProgressEmitter = std::function<void(std::string_view payload_json)>;

// velmo_update_begin: returns the Installer file's path.
Result<std::string> begin(InstallerDownload& state, std::string_view filename, std::uint64_t total,
                          std::optional<std::string> signature);

// velmo_update_chunk: returns the bytes received so far.
Result<std::uint64_t> chunk(InstallerDownload& state, std::string_view data,
                            const ProgressEmitter& emit);

// velmo_update_install: verifies and starts the installer, schedules the exit, returns the path.
Result<std::string> install(InstallerDownload& state, std::string_view public_key,
                            host::ExitRequest exit);

}  // namespace velmo::update
