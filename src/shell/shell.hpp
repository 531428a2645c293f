#pragma once

// The portable shell: the application every engine adaptor runs. It owns the host runtime,
// the view registry and the exit rule, decides each window's plan and answers every channel
// request from its raw parts.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/shell_config.hpp"
#include "host/app.hpp"
#include "host/channel.hpp"
#include "host/link_policy.hpp"
#include "host/runtime.hpp"
#include "shell/engine_adaptor.hpp"
#include "shell/local_pages.hpp"

namespace velmo::shell {

class Shell final : public host::App {
 public:
  // `adaptor` outlives the shell.
  Shell(config::ShellConfig config, host::CommandHandler handler, EngineAdaptor& adaptor);

  // Runs the event loop with `setup` as its first step (a failed setup stops the shell with
  // "Failed to setup app: <why>"), and returns the exit status once the loop has ended:
  // the one requested, or 0 when the last window closed.
  int run(const host::SetupHook& setup);

  // host::App, for the setup hook and the commands.
  const config::ShellConfig& config() const override { return config_; }
  host::ManagedState& state() override { return state_; }
  Status create_window(const host::WindowOptions& options) override;
  Status emit(std::string_view event, std::string_view payload_json) override;
  host::ExitRequest exit_request() override;

  // The hosts whose pages a click may open in a window (host/link_policy).
  host::WindowHosts window_hosts() const;

  // What the adaptor reports.
  // A request to the local origin: the page it names.
  Result<LocalPage> local_page(std::string_view address) const;
  // A channel request before its body is read (see host::Runtime::refusal): the answer when it
  // is refused, nullopt when the adaptor should read its body and call answer().
  std::optional<host::ChannelResponse> screen(const host::ChannelRequest& request,
                                              host::ViewId view) const;
  host::ChannelResponse answer(host::ChannelRequest request, host::ViewId view);
  // A new document was committed in the view.
  void document_committed(host::ViewId view);
  // The view's window is gone; when it was the last, the loop ends with status 0.
  void window_closed(host::ViewId view);

 private:
  // Shared with exit requests from other threads.
  struct ExitState {
    std::atomic<int> status{0};
    std::atomic<bool> loop_running{false};
  };

  host::PageContext page_of(host::ViewId view) const;

  config::ShellConfig config_;
  host::ManagedState state_;
  host::Runtime runtime_;
  EngineAdaptor& adaptor_;
  std::map<host::ViewId, std::string> window_labels_;  // the open windows' views; main thread
  host::ViewId next_view_ = 1;
  std::shared_ptr<ExitState> exit_state_ = std::make_shared<ExitState>();
};

}  // namespace velmo::shell
