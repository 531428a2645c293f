#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/command_table.hpp"
#include "config/shell_config.hpp"
#include "host/app.hpp"
#include "host/channel.hpp"
#include "host/invocation.hpp"

namespace velmo::host {

using ViewId = std::uint64_t;

// Where a channel request came from: the web view and the label of its window.
struct PageContext {
  ViewId view = 0;
  std::string window_label;
};

// The host's page-facing logic, shared by every back end: refusal of foreign requests, the
// permission check, the built-in commands, event subscriptions and dispatch.
class Runtime {
 public:
  Runtime(const config::ShellConfig& config, CommandHandler handler);

  // The answer to a request that is refused before anything of its body is touched: one that
  // is not a POST, carries no Origin (or "null"), names no command, fails the permission
  // check, or has a body the channel does not read (see body_kind). nullopt when its body
  // may be read and the request handed to handle(). Reads only the method, address and
  // headers, so a back end calls it before it asks the engine for the body.
  std::optional<ChannelResponse> refusal(const ChannelRequest& request,
                                         const PageContext& page) const;

  // Answers one channel request. Nothing of the shell runs for a request that is not a POST,
  // carries no Origin (or "null"), fails the permission check, or whose body was too large.
  ChannelResponse handle(ChannelRequest request, const PageContext& page, App& app);

  // A new document was committed in the view: its predecessor's subscriptions end.
  void forget_listeners(ViewId view);

  // One script per view with a listener for the event; evaluating it calls those listeners.
  std::vector<std::pair<ViewId, std::string>> event_scripts(std::string_view event,
                                                            std::string_view payload_json) const;

  bool has_listeners(ViewId view, std::string_view event) const;

 private:
  // The checks of refusal() that come before the body's kind.
  std::optional<ChannelResponse> refusal_before_body(const ChannelRequest& request,
                                                     const PageContext& page) const;
  Result<Json> run_host_command(const config::HostCommand& command, const Payload& payload,
                                const PageContext& page);

  const config::ShellConfig& config_;
  CommandHandler handler_;
  // view -> event name -> handler ids registered by the view's current document.
  std::map<ViewId, std::map<std::string, std::set<std::uint64_t>, std::less<>>> listeners_;
};

// How an engine carries the page API's calls to the shell: the transport half of the page API
// script. Each engine adaptor names its own (shell::EngineAdaptor::page_transport).
enum class PageTransport {
  // POSTs to the velmo-ipc scheme, whose requests carry the frame's Origin header.
  kFetch,
  // Events to the shell's own script world in the frame, which sends the call with the frame's
  // origin to a script message handler of that world alone (the GTK adaptor's channel).
  kScriptWorld,
  // String messages through the engine's web messages, which tell the shell the document that
  // sent each one; answers and events come back as messages to that document (the WebView2
  // adaptor's channel).
  kWebMessage,
};

// The page-side API script with the transport's half, injected at document start into every
// top-level document when the global page API is on.
std::string page_api_script(PageTransport transport = PageTransport::kFetch);

}  // namespace velmo::host
