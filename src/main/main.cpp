// Entry point: builds the configuration on a thread with an 8 MiB stack, then hands the
// command dispatcher, the setup hook and the configuration to the host's event loop.

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "adaptor/gtk/gtk_host.hpp"
#include "commands/dispatcher.hpp"
#include "config/build_settings.hpp"
#include "config/shell_config.hpp"
#include "os/processes.hpp"
#include "shell/process_end.hpp"
#include "shell/setup_hook.hpp"

namespace {

constexpr std::size_t kConfigStackSize = 8 * 1024 * 1024;

// Carries the outcome out of the thread; the optional stays empty until build_config() fills it.
struct ConfigBuild {
  std::optional<velmo::Result<velmo::config::ShellConfig>> result;
};

void* build_config(void* data) {
  auto* build = static_cast<ConfigBuild*>(data);
  build->result.emplace(velmo::config::build_shell_config(velmo::config::build_settings()));
  return nullptr;
}

velmo::Result<velmo::config::ShellConfig> build_config_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The pthread calls return their error code instead of setting errno, so one variable carries
  // the first failure to the message below. If the stack size is refused, no thread is started.
  int error = pthread_attr_setstacksize(&attributes, kConfigStackSize);
  pthread_t thread;
  ConfigBuild build;
  if (error == 0) {
    error = pthread_create(&thread, &attributes, build_config, &build);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    velmo::shell::abort_process(
        "unable to create thread with 8MiB stack",
        std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
  }
  // The thread writes into a local of this function, so it must have ended before the result is
  // read and before the function returns.
  pthread_join(thread, nullptr);
  return std::move(*build.result);
}

}  // namespace

int main() {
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
    // The code below dereferences config, so this path relies on exit_process() not returning.
    velmo::shell::exit_process(101);
  }
  // The return of the event loop is itself treated as an error: a successful Status also ends in
  // abort_process(), with a fixed text in place of the error.
  velmo::Status run = velmo::gtk::run_gtk_host(std::move(builder), std::move(*config));
  velmo::shell::abort_process("error while running velmo desktop shell",
                              run ? std::string("event loop ended") : run.error());
}
