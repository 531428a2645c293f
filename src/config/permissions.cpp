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
  // The allow- permissions come first, then the deny- ones, each in the same command order.
  static constexpr std::string_view kPermissionOrder[] = {
      "velmo_update_begin", "velmo_update_chunk", "velmo_update_install",
      "tts_available",      "tts_speak",          "tts_stop",
  };
  for (std::string_view command : kPermissionOrder) {
    data.permissions.push_back({"allow-" + permission_suffix(command), {std::string(command)}, {}});
  }
  for (std::string_view command : kPermissionOrder) {
    data.permissions.push_back({"deny-" + permission_suffix(command), {}, {std::string(command)}});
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
  for (std::string_view command : kPermissionOrder) {
    panel.permissions.push_back("allow-" + permission_suffix(command));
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
  for (std::string_view command : kShellCommands) {
    add_grants(command);
  }
  for (std::string_view command : kHostCommands) {
    add_grants(command);
  }
  data.capabilities.push_back(std::move(panel));
  return data;
}

}  // namespace velmo::config
