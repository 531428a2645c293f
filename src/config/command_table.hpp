#pragma once

// The shell's own commands: the one list that the command dispatcher, the permission records and
// the grants are derived from.

#include <cstddef>
#include <string_view>

namespace velmo::config {

// The entry of `table` named `name`, or nullptr when it has none.
template <typename Entry, std::size_t N>
constexpr const Entry* find_named(const Entry (&table)[N], std::string_view name) {
  for (const Entry& entry : table) {
    if (entry.name == name)
      return &entry;
  }
  return nullptr;
}

enum class ShellCommandId {
  kUpdateBegin,
  kUpdateChunk,
  kUpdateInstall,
  kTtsAvailable,
  kTtsSpeak,
  kTtsStop,
};

struct ShellCommand {
  ShellCommandId id;
  std::string_view name;
};

// In the order of the permission records ("allow-velmo-update-begin" first).
inline constexpr ShellCommand kShellCommands[] = {
    {ShellCommandId::kUpdateBegin, "velmo_update_begin"},
    {ShellCommandId::kUpdateChunk, "velmo_update_chunk"},
    {ShellCommandId::kUpdateInstall, "velmo_update_install"},
    {ShellCommandId::kTtsAvailable, "tts_available"},
    {ShellCommandId::kTtsSpeak, "tts_speak"},
    {ShellCommandId::kTtsStop, "tts_stop"},
};

// The entry named `name`, or nullptr when the shell has no such command.
constexpr const ShellCommand* find_shell_command(std::string_view name) {
  return find_named(kShellCommands, name);
}

// Commands the host answers itself (application queries and event subscriptions). Every name
// that begins with the prefix is the host's: the host answers those it does not know itself.
inline constexpr std::string_view kHostCommandPrefix = "host.";

enum class HostCommandId {
  kAppName,
  kAppVersion,
  kEventListen,
  kEventUnlisten,
};

struct HostCommand {
  HostCommandId id;
  std::string_view name;
};

inline constexpr HostCommand kHostCommands[] = {
    {HostCommandId::kAppName, "host.app.name"},
    {HostCommandId::kAppVersion, "host.app.version"},
    {HostCommandId::kEventListen, "host.event.listen"},
    {HostCommandId::kEventUnlisten, "host.event.unlisten"},
};

// The entry named `name`, or nullptr when the host has no such command.
constexpr const HostCommand* find_host_command(std::string_view name) {
  return find_named(kHostCommands, name);
}

}  // namespace velmo::config
