// Settings of the test programs, which are not shell executables.
#include "config/build_settings.hpp"

namespace velmo::config {

const BuildSettings& build_settings() {
  static const BuildSettings settings{
      .service_domain = "velmo.test",
      .panel_url = "https://app.velmo.test/app/wallet?standalone=1",
      .version = "1.0.0",
      .update_public_key = "",
      .publisher = "Velmo",
      .copyright = "Velmo",
      .bridge_script = "/* bridge */",
      .sign_in_hosts = "",
  };
  return settings;
}

}  // namespace velmo::config
