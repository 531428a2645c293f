#include "config/shell_config.hpp"

#include "assets/embedded_assets.hpp"

namespace velmo::config {
namespace {

// Host names separated by spaces or commas.
std::vector<std::string> split_hosts(std::string_view text) {
  std::vector<std::string> hosts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(" ,", at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    if (end > at) {
      hosts.emplace_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  return hosts;
}

}  // namespace

Result<ShellConfig> build_shell_config(const BuildSettings& settings) {
  auto version = parse_semantic_version(settings.version);
  if (!version) {
    return fail("invalid version `" + std::string(settings.version) + "`: " + version.error());
  }
  ShellConfig config;
  config.product_name = "Velmo-wallet";
  config.identifier = "io.velmo.desktop.wallet";
  config.authors = "Velmo";
  config.description = "Velmo desktop standalone \u2014 wallet";
  config.package_name = "velmo_wallet";
  config.version = std::string(settings.version);
  config.semantic_version = std::move(*version);
  config.service_domain = std::string(settings.service_domain);
  config.update_public_key = std::string(settings.update_public_key);
  config.sign_in_hosts = split_hosts(settings.sign_in_hosts);
  config.embedded_pages.emplace("/index.html", assets::kStubPage);
  config.embedded_pages.emplace("/load-failed.html", assets::kFailurePage);
  config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.png", "icons/icon.ico"};
  config.default_window_icon = {assets::kWindowIconWidth, assets::kWindowIconHeight,
                                assets::kWindowIconRgba};
  config.global_page_api = true;
  config.permissions = make_permission_data(settings.service_domain);
  return config;
}

std::optional<std::span<const std::uint8_t>> find_embedded_page(const ShellConfig& config,
                                                                std::string_view path) {
  const std::string key(path);
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (auto it = config.embedded_pages.find(candidate); it != config.embedded_pages.end()) {
      return it->second;
    }
  }
  if (auto it = config.embedded_pages.find("/index.html"); it != config.embedded_pages.end()) {
    return it->second;
  }
  return std::nullopt;
}

}  // namespace velmo::config
