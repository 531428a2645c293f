#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_settings.hpp"
#include "config/permissions.hpp"
#include "config/semantic_version.hpp"
#include "core/result.hpp"

namespace velmo::config {

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  bool isolation = false;              // commands travel over the ordinary channel
  bool asset_protocol = false;         // no protocol serves local files to pages
  bool embedded_page_headers = false;  // no extra response headers on embedded pages
};

// The read-only configuration the host runs with; built once at start-up.
struct ShellConfig {
  std::string product_name;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string package_name;
  std::string version;
  SemanticVersion semantic_version;
  std::string service_domain;
  std::vector<std::string> sign_in_hosts;  // hosts a click may open in the window (see links)
  std::string update_public_key;
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> embedded_pages;
  std::vector<std::string> icon_files;
  WindowIcon default_window_icon;
  bool global_page_api = true;
  SecuritySettings security;
  PermissionData permissions;
};

Result<ShellConfig> build_shell_config(const BuildSettings& settings);

// Looks a local-origin path up as it is, then with ".html", then with "/index.html", and
// last falls back to the index page.
std::optional<std::span<const std::uint8_t>> find_embedded_page(const ShellConfig& config,
                                                                std::string_view path);

}  // namespace velmo::config
