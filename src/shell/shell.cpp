/*
 * Runs the application on top of an engine adaptor, from setup to exit status. Window options
 * become a plan for the adaptor, and each open view's label is kept so that its channel requests
 * reach the runtime with the right page context. The same table of labels decides when the last
 * window has closed. Exit requests share their state with run(), which reads the final status from
 * it after the loop.
 */
#include "shell/shell.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "host/channel_filter.hpp"
#include "shell/process_end.hpp"

namespace velmo::shell {

// The runtime is given the member config_, since the parameter has been moved from. This relies on
// config_ being declared before runtime_.
Shell::Shell(config::ShellConfig config, host::CommandHandler handler, EngineAdaptor& adaptor)
    : config_(std::move(config)), runtime_(config_, std::move(handler)), adaptor_(adaptor) {}

int Shell::run(const host::SetupHook& setup) {
  adaptor_.attach(*this);
  // Set before the loop is entered, so that an exit requested during setup goes through
  // quit_loop() instead of ending the process at once.
  exit_state_->loop_running.store(true);
  adaptor_.run_loop([this, &setup] {
    Status status = setup ? setup(*this) : Status{};
    if (!status) {
      abort_process("Failed to setup app", status.error());
    }
  });
  exit_state_->loop_running.store(false);
  return exit_state_->status.load();
}

Status Shell::create_window(const host::WindowOptions& options) {
  WindowPlan plan;
  plan.view = next_view_;
  plan.title = options.title;
  plan.inner_size = options.inner_size;
  plan.min_inner_size = options.min_inner_size;
  plan.maximized = options.maximized;
  // Points into config_, so the icon stays valid as long as the shell does.
  plan.icon = &config_.default_window_icon;
  // The page API goes in first, because scripts run in this order and the window's own may use it.
  if (config_.global_page_api) {
    plan.scripts.push_back({host::page_api_script(adaptor_.page_transport()), true});
  }
  plan.scripts.insert(plan.scripts.end(), options.init_scripts.begin(), options.init_scripts.end());
  plan.channel_grants = host::channel_grants(config_.permissions, options.label);
  std::visit(
      [&plan](const auto& address) {
        if constexpr (std::is_same_v<std::decay_t<decltype(address)>, host::ExternalAddress>) {
          plan.address = address.url;
        } else {
          plan.address = local_address(address.path);
          plan.local = true;
        }
      },
      options.address);
  // Registered first: the engine may report the view's first document before it returns.
  window_labels_[plan.view] = options.label;
  if (Status opened = adaptor_.open_window(plan); !opened) {
    // A window that never opened must not stay registered, or closing the last real one would not
    // end the loop.
    window_labels_.erase(plan.view);
    return opened;
  }
  // Advanced only on success: if view 1 fails to open, the next window is view 1 again. The number
  // of an opened view is not reused after it closes.
  ++next_view_;
  return {};
}

Status Shell::emit(std::string_view event, std::string_view payload_json) {
  for (const auto& [view, script] : runtime_.event_scripts(event, payload_json)) {
    // Views without an open window are skipped.
    if (window_labels_.contains(view)) {
      adaptor_.deliver_event(view, event, payload_json, script);
    }
  }
  return {};
}

host::ExitRequest Shell::exit_request() {
  return [state = exit_state_, adaptor = &adaptor_](int status) {
    // Stored before quit_loop(), so that run() finds the status once the loop has ended.
    state->status.store(status);
    if (!state->loop_running.load()) {
      // Nothing would deliver the request: end at once.
      exit_process_now(status);
    }
    adaptor->quit_loop(status);
  };
}

host::WindowHosts Shell::window_hosts() const {
  return {&config_.permissions, config_.sign_in_hosts};
}

Result<LocalPage> Shell::local_page(std::string_view address) const {
  return shell::local_page(config_, address);
}

host::PageContext Shell::page_of(host::ViewId view) const {
  host::PageContext page;
  page.view = view;
  // An unregistered view keeps the label that PageContext starts with.
  if (auto it = window_labels_.find(view); it != window_labels_.end()) {
    page.window_label = it->second;
  }
  return page;
}

std::optional<host::ChannelResponse> Shell::screen(const host::ChannelRequest& request,
                                                   host::ViewId view) const {
  return runtime_.refusal(request, page_of(view));
}

host::ChannelResponse Shell::answer(host::ChannelRequest request, host::ViewId view) {
  return runtime_.handle(std::move(request), page_of(view), *this);
}

void Shell::document_committed(host::ViewId view) {
  runtime_.forget_listeners(view);
}

void Shell::window_closed(host::ViewId view) {
  runtime_.forget_listeners(view);
  // erase() returns 1 only for a registered view, so a second report for the same window, or one
  // for a window that failed to open, does not ask the loop to end.
  if (window_labels_.erase(view) == 1 && window_labels_.empty()) {
    exit_state_->status.store(0);
    adaptor_.quit_loop(0);
  }
}

}  // namespace velmo::shell
