#pragma once

#include <string_view>

#include "config/permissions.hpp"

namespace velmo::host {

// The shell's own origin; compared whole, never by prefix.
inline constexpr std::string_view kLocalOrigin = "velmo://localhost";

// Whether a page origin (as the channel took it from the request) matches a remote pattern:
// the scheme exactly, the default port only, and the canonical host equal to the pattern's,
// or for "*.rest" any non-empty run of characters followed by ".rest".
bool matches_remote_pattern(const config::RemotePattern& pattern, std::string_view origin);

// Whether the window label matches one of the grant's label patterns ("*" is a wildcard).
bool matches_window(const config::CommandGrant& grant, std::string_view window_label);

// The permission check done before any command runs. A command with no grant at all is
// admitted exactly when some capability admits the page, so that it can be answered
// "not found"; a declared command needs one of its own grants.
bool is_command_allowed(const config::PermissionData& data, std::string_view command,
                        std::string_view window_label, std::string_view origin);

}  // namespace velmo::host
