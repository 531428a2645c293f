#include "adaptor/gtk/gtk_host.hpp"

#include <utility>

#include "adaptor/gtk/engine_folders.hpp"
#include "adaptor/gtk/gtk_adaptor.hpp"
#include "adaptor/gtk/running_copy.hpp"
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
  // The window's class and application id are those of the desktop entry; the engine names
  // its data and cache folders after the program name too.
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  // First of all: a later start only hands over to the copy that runs, and ends.
  auto running = RunningCopy::claim(config.identifier);
  if (running.another_runs()) {
    running.hand_over();
    shell::exit_process(0);
  }
  // Before the engine runs anything that writes into them. What an earlier run left open
  // below them is closed on another thread while the display opens.
  const EngineFolders folders = engine_folders();
  auto sweep = make_private(folders);
  if (!sweep) {
    return std::unexpected(sweep.error());
  }
  // Runs while the display opens and the engine sets up its web context.
  auto sandbox = SandboxCheck::start();
  // Command-line arguments are not the shell's to interpret, so GTK never sees them.
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open a display");
  }
  gdk_set_program_class(config.identifier.c_str());
  // The engine's data is written no sooner than the sweep's end.
  sweep->finish();
  // The engine's default web context (its display and renderer set-up, the longest step of
  // the start before the page) is made while the sandbox check finishes. Making it starts no
  // engine process yet.
  webkit_web_context_get_default();
  if (auto failure = sandbox.failure()) {
    // The engine would end the shell at its first web process: no page opens at all.
    show_sandbox_failure(*failure, shell::kWindowTitle);
    gtk_main();
    shell::exit_process(kSandboxFailureStatus);
  }
  // The shell and its adaptor stay alive until the process ends.
  GtkAdaptor adaptor(folders);
  shell::Shell app(std::move(config), std::move(builder.command_handler), adaptor);
  shell::exit_process(app.run(builder.setup));
}

}  // namespace velmo::gtk
