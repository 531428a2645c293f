#pragma once

// What the shell needs of a browser engine and its window system. The portable shell
// (shell/shell.hpp) decides everything; an adaptor (adaptor/gtk today) only carries it out.
//
// An adaptor also hands the shell what the engine reports, through the Shell's calls:
// local-origin requests (Shell::local_page), channel requests (Shell::screen, then
// Shell::answer with the body read), committed documents (Shell::document_committed) and
// closed windows (Shell::window_closed).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/shell_config.hpp"
#include "core/result.hpp"
#include "host/app.hpp"
#include "host/channel_filter.hpp"
#include "host/runtime.hpp"

namespace velmo::shell {

class Shell;

// One window with its web view, as the shell has decided it.
struct WindowPlan {
  host::ViewId view = 0;
  std::string title;
  host::Size inner_size;
  host::Size min_inner_size;
  bool maximized = false;
  const config::WindowIcon* icon = nullptr;  // nullptr or empty: the window system's default
  // Injected at document start, in this order.
  std::vector<host::InitScript> scripts;
  // The origins whose pages may reach the channel: each adaptor gates the channel with them
  // in its engine's own form (content rules, a scheme's allowed origins), so that refused
  // pages' requests stay inside the engine.
  host::ChannelGrants channel_grants;
  // The first address to load; the only navigation to the local origin the view may make
  // unless its page is already on the local origin.
  std::string address;
  // The view opens on the local origin: its pages may read their own origin.
  bool local = false;
};

class EngineAdaptor {
 public:
  virtual ~EngineAdaptor() = default;

  // Registers the local-origin and channel schemes (with the security marks the channel
  // needs) and the engine's guards, routing what the engine reports to `shell`. Called once,
  // before the first window.
  virtual void attach(Shell& shell) = 0;
  // Creates a window with a web view and starts loading the plan's address; fails when the
  // window or its web view cannot be made, or the channel's gate cannot be set up. The view
  // follows host/link_policy (no second window; what the user clicks outside the window's
  // hosts goes to the desktop's default program), shows the shell's failure page
  // (shell/failure_page) when its page cannot be loaded, takes the browser keys
  // (shell/window_keys), offers no developer tools, and ignores a page's window.close(): the
  // window is the program, which only the user closes.
  virtual Status open_window(const WindowPlan& plan) = 0;
  // Evaluates `script` in the view's top-level document; a view that is gone is skipped.
  virtual void evaluate_script(host::ViewId view, std::string_view script) = 0;
  // Delivers the host's event to the view's documents that listen for it. `script` calls the
  // listeners when evaluated in the top-level document, which is what the default does.
  virtual void deliver_event(host::ViewId view, std::string_view /*event*/,
                             std::string_view /*payload_json*/, std::string_view script) {
    evaluate_script(view, script);
  }
  // Runs the event loop on the calling thread: first `at_start`, inside the loop, then
  // events until quit_loop(). Returns when the loop has ended.
  virtual void run_loop(std::function<void()> at_start) = 0;
  // Asks the loop to end, after which the shell ends with `status`; safe from any thread. An
  // adaptor that cannot hand the request to its loop ends the process with `status` itself
  // (shell::exit_process_now), so that a shell asked to end never keeps running.
  virtual void quit_loop(int status) = 0;
  // How the engine carries the page API's calls: the page API script is made with this
  // transport. An adaptor on the velmo-ipc scheme keeps the default.
  virtual host::PageTransport page_transport() const { return host::PageTransport::kFetch; }
};

}  // namespace velmo::shell
