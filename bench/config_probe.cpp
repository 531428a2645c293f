// Builds the shell's configuration once, as the entry point does, so that callgrind can count
// the instructions of build_shell_config alone (--toggle-collect on that function).
#include <cstdio>

#include "config/build_settings.hpp"
#include "config/shell_config.hpp"

int main() {
  auto config = velmo::config::build_shell_config(velmo::config::build_settings());
  if (!config) {
    std::fprintf(stderr, "config_probe: %s\n", config.error().c_str());
    return 1;
  }
  return config->product_name.empty() ? 1 : 0;
}
