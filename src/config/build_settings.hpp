#pragma once

#include <string_view>

namespace velmo::config {

// Values fixed when an executable is built (CMake cache variables); each shell executable
// links one generated definition of them.
struct BuildSettings {
  std::string_view service_domain;
  std::string_view panel_url;
  std::string_view version;
  std::string_view update_public_key;  // minisign public key text; empty: no installer is trusted
  std::string_view publisher;
  std::string_view copyright;
  std::string_view bridge_script;  // the desktop bridge with the service domain filled in
  // Hosts outside the service whose pages a user's click may open in the window (a sign-in
  // provider's), separated by spaces; empty by default.
  std::string_view sign_in_hosts;
  // Test builds only: the engine's stand-in camera and microphone instead of the system's.
  bool mock_capture_devices = false;
};

}  // namespace velmo::config

namespace velmo::config {

// The settings of the executable being run (defined by the build for each executable).
const BuildSettings& build_settings();

}  // namespace velmo::config
