#include "adaptor/gtk/gtk_host.hpp"

#include <cstdio>
#include <cstdlib>

#include "adaptor/gtk/gtk_app.hpp"
#include "adaptor/gtk/sandbox.hpp"
#include "shell/setup_hook.hpp"

namespace velmo::gtk {
namespace {

// The exit status after the window that explains a sandbox failure is closed.
constexpr int kSandboxFailureStatus = 1;

struct SetupCall {
  GtkApp* app;
  host::SetupHook hook;
};

gboolean run_setup(gpointer data) {
  auto* call = static_cast<SetupCall*>(data);
  Status status = call->hook ? call->hook(*call->app) : Status{};
  delete call;
  if (!status) {
    std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
    std::abort();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

Status run_gtk_host(host::AppBuilder builder, config::ShellConfig config) {
  // Runs while the display opens.
  auto sandbox = SandboxCheck::start();
  // The window's class and application id are those of the desktop entry.
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  // Command-line arguments are not the shell's to interpret, so GTK never sees them.
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open a display");
  }
  gdk_set_program_class(config.identifier.c_str());
  if (auto failure = sandbox.failure()) {
    // The engine would end the shell at its first web process: no page opens at all.
    show_sandbox_failure(*failure, shell::kWindowTitle);
    gtk_main();
    std::exit(kSandboxFailureStatus);
  }
  // Lives until the process ends; nothing of the shell runs at exit.
  auto* app = new GtkApp(std::move(config), std::move(builder.command_handler));
  app->register_schemes();
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, new SetupCall{app, std::move(builder.setup)},
                  nullptr);
  auto exit_state = app->exit_state();
  exit_state->loop_running.store(true);
  gtk_main();
  exit_state->loop_running.store(false);
  std::exit(exit_state->status.load());
}

}  // namespace velmo::gtk
