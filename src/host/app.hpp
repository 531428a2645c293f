#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/shell_config.hpp"
#include "core/result.hpp"
#include "host/invocation.hpp"
#include "host/managed_state.hpp"

namespace velmo::host {

struct Size {
  int width = 0;
  int height = 0;
};

// An absolute URL loaded as the top-level document.
struct ExternalAddress {
  std::string url;
};

// A page embedded in the executable, served from the local origin.
struct EmbeddedAddress {
  std::string path;
};

using WindowAddress = std::variant<ExternalAddress, EmbeddedAddress>;

struct InitScript {
  std::string source;
  bool top_level_only = true;
};

struct WindowOptions {
  std::string label;
  WindowAddress address;
  std::string title;
  Size inner_size;
  Size min_inner_size;
  bool maximized = false;
  std::vector<InitScript> init_scripts;
};

// Requests the application's exit with a status; safe to copy to and call from any thread.
using ExitRequest = std::function<void(int status)>;

// The running application as the shell's code sees it.
class App {
 public:
  virtual ~App() = default;

  virtual const config::ShellConfig& config() const = 0;
  virtual ManagedState& state() = 0;
  // Opens a window with a web view; fails when the window or its web view cannot be made.
  virtual Status create_window(const WindowOptions& options) = 0;
  // Delivers the payload (JSON text, passed on as it is) to every page that listens to the
  // event. Main thread only.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;
  virtual ExitRequest exit_request() = 0;
};

using SetupHook = std::function<Status(App&)>;

// What the shell hands to a host back end.
struct AppBuilder {
  CommandHandler command_handler;
  SetupHook setup;
};

}  // namespace velmo::host
