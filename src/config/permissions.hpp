#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/command_table.hpp"

namespace velmo::config {

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// A remote URL pattern without port, path, query or fragment: https://<host>, where a host
// beginning with "*." stands for any run of characters followed by "." and the rest.
struct RemotePattern {
  std::string scheme;
  std::string host;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<RemotePattern> remote;
  std::vector<std::string> permissions;
};

struct CommandGrant {
  enum class Context { kLocal, kRemote };
  std::string command;
  Context context = Context::kLocal;
  RemotePattern pattern;  // only for kRemote
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct PermissionData {
  std::vector<CommandPermission> permissions;
  std::vector<Capability> capabilities;
  std::vector<CommandGrant> grants;
};

// Builds the permission set, the "panel-access" capability and its resolved grants for a
// service domain.
PermissionData make_permission_data(std::string_view service_domain);

}  // namespace velmo::config
