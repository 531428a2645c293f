#include "adaptor/webview2/webview2_host.hpp"

#include <cstdio>
#include <utility>

#include "adaptor/webview2/engine_environment.hpp"
#include "adaptor/webview2/running_copy.hpp"
#include "adaptor/webview2/runtime_version.hpp"
#include "adaptor/webview2/webview2_adaptor.hpp"
#include "shell/process_end.hpp"
#include "shell/shell.hpp"

namespace velmo::webview2 {

Status run_webview2_host(const Loader& loader, host::AppBuilder builder,
                         config::ShellConfig config) {
  // First of all: a later start only hands over to the copy that runs, and ends, before it
  // touches the engine's data folder.
  const RunningCopy running = RunningCopy::claim(config.identifier);
  if (running.another_runs()) {
    if (running.hand_over()) {
      shell::exit_process(0);
    }
    // The name is held, but no window of this program answers (a copy that hangs, or one that
    // shows only a message): this start goes on as a copy of its own rather than end unseen.
    std::fputs(
        "another copy holds the running-copy name but shows no window that answers; starting "
        "anyway\n",
        stderr);
    std::fflush(stderr);
  }
  // An old runtime is named as such before the engine is touched.
  require_minimum_runtime(loader, config.product_name);
  // Before the shell exists: the schemes are the environment's, for the browser process's life.
  auto environment = create_shell_environment(loader, config);
  if (!environment) {
    return std::unexpected(environment.error());
  }
  auto adaptor = WebView2Adaptor::create(std::move(*environment));
  if (!adaptor) {
    shell::abort_process("error while running velmo desktop shell", adaptor.error());
  }
  // The shell and its adaptor stay alive until the process ends.
  shell::Shell app(std::move(config), std::move(builder.command_handler), **adaptor);
  shell::exit_process(app.run(builder.setup));
}

}  // namespace velmo::webview2
