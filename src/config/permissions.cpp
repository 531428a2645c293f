#include "config/permissions.hpp"

#include <algorithm>

namespace velmo::config {
namespace {

std::string permission_suffix(std::string_view command) {
  std::string suffix(command);
  std::replace(suffix.begin(), suffix.end(), '_', '-');
  return suffix;
}

}  // namespace

PermissionData make_permission_data(std::string_view service_domain) {
  PermissionData data;
  // The allow- permissions come first, then the deny- ones, each in the command table's order.
  for (const ShellCommand& command : kShellCommands) {
    data.permissions.push_back(
        {"allow-" + permission_suffix(command.name), {std::string(command.name)}, {}});
  }
  for (const ShellCommand& command : kShellCommands) {
    data.permissions.push_back(
        {"deny-" + permission_suffix(command.name), {}, {std::string(command.name)}});
  }

  const std::string domain(service_domain);
  Capability panel{
      .identifier = "panel-access",
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote = {{"https", "app." + domain}, {"https", "*." + domain}},
      .permissions = {},
  };
  for (const ShellCommand& command : kShellCommands) {
    panel.permissions.push_back("allow-" + permission_suffix(command.name));
  }
  for (std::string_view group :
       {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
    panel.permissions.push_back("host-" + std::string(group) + "-default");
  }

  auto add_grants = [&](std::string_view command) {
    CommandGrant local{std::string(command), CommandGrant::Context::kLocal, {}, panel.windows, {}};
    data.grants.push_back(local);
    for (const RemotePattern& pattern : panel.remote) {
      data.grants.push_back(
          {std::string(command), CommandGrant::Context::kRemote, pattern, panel.windows, {}});
    }
  };
  for (const ShellCommand& command : kShellCommands) {
    add_grants(command.name);
  }
  for (const HostCommand& command : kHostCommands) {
    add_grants(command.name);
  }
  data.capabilities.push_back(std::move(panel));
  return data;
}

}  // namespace velmo::config
