#include "adaptor/gtk/gtk_host.hpp"

#include <utility>

#include "adaptor/gtk/gtk_adaptor.hpp"
#include "adaptor/gtk/sandbox.hpp"
#include "shell/process_end.hpp"
#include "shell/setup_hook.hpp"
#include "shell/shell.hpp"

namespace velmo::gtk {
namespace {

// The exit status after the window that explains a sandbox failure is closed.
constexpr int kSandboxFailureStatus = 1;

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
    shell::exit_process(kSandboxFailureStatus);
  }
  // The shell and its adaptor stay alive until the process ends.
  GtkAdaptor adaptor;
  shell::Shell app(std::move(config), std::move(builder.command_handler), adaptor);
  shell::exit_process(app.run(builder.setup));
}

}  // namespace velmo::gtk
