// Entry point of the Windows program (GUI subsystem): builds the configuration on a thread with
// an 8 MiB stack, then hands the command dispatcher, the setup hook and the configuration to
// the WebView2 host's event loop.

#include <windows.h>

#include <process.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/dpi.hpp"
#include "adaptor/webview2/loader.hpp"
#include "adaptor/webview2/user_message.hpp"
#include "adaptor/webview2/webview2_host.hpp"
#include "commands/dispatcher.hpp"
#include "config/build_settings.hpp"
#include "config/shell_config.hpp"
#include "os/process.hpp"
#include "os/processes.hpp"
#include "os/unique_handle.hpp"
#include "shell/process_end.hpp"
#include "shell/setup_hook.hpp"

namespace {

constexpr unsigned kConfigStackSize = 8 * 1024 * 1024;

struct ConfigBuild {
  std::optional<velmo::Result<velmo::config::ShellConfig>> result;
};

unsigned __stdcall build_config(void* data) {
  auto* build = static_cast<ConfigBuild*>(data);
  build->result.emplace(velmo::config::build_shell_config(velmo::config::build_settings()));
  return 0;
}

velmo::Result<velmo::config::ShellConfig> build_config_on_large_stack() {
  ConfigBuild build;
  // The size is the stack's reserve, as a POSIX thread's stack size is.
  velmo::os::UniqueHandle thread(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, kConfigStackSize, &build_config, &build,
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)));
  if (!thread) {
    velmo::shell::abort_process("unable to create thread with 8MiB stack",
                                velmo::os::os_error_text(static_cast<int>(GetLastError())));
  }
  WaitForSingleObject(thread.get(), INFINITE);
  return std::move(*build.result);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before any window, so that every size is in the monitor's own pixels.
  velmo::webview2::enable_per_monitor_dpi_awareness();
  // The engine's objects live on this thread, in a single-threaded apartment.
  if (HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      FAILED(com)) {
    velmo::shell::abort_process("error while running velmo desktop shell",
                                "cannot initialize COM: " + velmo::webview2::hresult_text(com));
  }
  // Both live as long as the event loop, which runs inside this function.
  velmo::os::SystemProcesses processes;
  velmo::commands::Services services(processes);
  velmo::host::AppBuilder builder{
      [&services](velmo::host::Invocation invocation) {
        return velmo::commands::dispatch(std::move(invocation), services);
      },
      velmo::shell::make_setup_hook(std::string(velmo::config::build_settings().panel_url),
                                    velmo::shell::kWindowTitle),
  };
  auto config = build_config_on_large_stack();
  if (!config) {
    std::fprintf(stderr, "failed to create the generated configuration: %s\n",
                 config.error().c_str());
    velmo::shell::exit_process(101);
  }
  // The message boxes are titled with the product's name.
  const std::string product = config->product_name;
  auto loader = velmo::webview2::Loader::load();
  if (!loader) {
    velmo::webview2::stop_for_missing_engine(product, loader.error());
  }
  velmo::Status run =
      velmo::webview2::run_webview2_host(*loader, std::move(builder), std::move(*config));
  velmo::webview2::stop_for_missing_engine(product,
                                           run ? std::string("the event loop ended") : run.error());
}
