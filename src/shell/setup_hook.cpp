/*
 * Chooses what the main window opens on and wraps its creation in a hook for the shell to run. The
 * hook holds its own copies of the address and title, so it does not depend on the caller's
 * strings.
 */
#include "shell/setup_hook.hpp"

#include "config/build_settings.hpp"
#include "shell/process_end.hpp"
#include "update/installer_download.hpp"
#include "url/url.hpp"

namespace velmo::shell {

host::WindowOptions main_window_options(const std::string& panel_url, const std::string& title) {
  host::WindowOptions options;
  options.label = "main";
  // Only the first four characters count, so "https" matches too. An empty or shorter address
  // compares unequal and opens the embedded page.
  if (panel_url.compare(0, 4, "http") == 0) {
    auto parsed = url::parse(panel_url);
    if (!parsed) {
      // Does not return, so `parsed` holds a value below.
      abort_process("invalid VELMO_PANEL_URL", parsed.error());
    }
    options.address = host::ExternalAddress{parsed->href()};
  } else {
    options.address = host::EmbeddedAddress{"index.html"};
  }
  options.title = title;
  options.inner_size = {1280, 800};
  options.min_inner_size = {480, 360};
  options.maximized = true;
  options.init_scripts.push_back({std::string(config::build_settings().bridge_script), true});
  return options;
}

host::SetupHook make_setup_hook(std::string panel_url, std::string title) {
  return [panel_url = std::move(panel_url), title = std::move(title)](host::App& app) -> Status {
    // Registered before the window opens so that the first page can use the update commands.
    (void)app.state().manage<update::InstallerDownload>();
    return app.create_window(main_window_options(panel_url, title));
  };
}

}  // namespace velmo::shell
