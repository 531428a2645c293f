/*
 * Turns a page's channel request into a response: the method, origin, command and permission are
 * checked, the body becomes a payload, and a built-in or the command handler produces the value. A
 * back end can call refusal() before it has the body; handle() repeats the checks that come before
 * the body, so it does not depend on that call. The event built-ins fill listeners_, from which
 * event_scripts() derives what each subscribed view has to evaluate. forget_listeners() has to run
 * when a view changes its document, or the old document's handler ids would still count.
 */
#include "host/runtime.hpp"

#include <optional>

#include "host/channel_body.hpp"
#include "host/permission_check.hpp"

namespace velmo::host {
// A const at namespace scope is local to its source file by default; extern makes these names
// refer to definitions elsewhere.
extern const std::span<const std::uint8_t> kPageApiScript;
extern const std::span<const std::uint8_t> kPageApiFetchScript;
extern const std::span<const std::uint8_t> kPageApiWorldScript;
extern const std::span<const std::uint8_t> kPageApiWebMessageScript;
}

namespace velmo::host {
namespace {

// Text that cannot be represented as UTF-8 reaches the page with U+FFFD in its place.
std::string to_json_text(const Json& value) {
  // The -1 keeps the text on one line. The default error handler would throw on invalid UTF-8
  // instead of replacing it.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The body is JSON for failures too: the reason no answer is sent as "no answer" with its quotes.
ChannelResponse answer(bool success, const Json& value, const std::string& origin) {
  return {success ? 200 : 400, to_json_text(value), origin};
}

// Used before a usable origin and command are known, so the response names no origin; a permission
// failure goes through answer() and is a 400.
ChannelResponse refuse(std::string reason) {
  return {403, to_json_text(Json(std::move(reason))), std::nullopt};
}

// Reads {"event": string, "handler": unsigned} for the subscription built-ins.
Result<std::pair<std::string, std::uint64_t>> subscription_args(std::string_view command,
                                                                const Payload& payload) {
  const Json* args = std::get_if<Json>(&payload);
  if (!args || !args->is_object()) {
    return fail(std::string(command) + " expects an object with \"event\" and \"handler\"");
  }
  auto event = args->find("event");
  auto handler = args->find("handler");
  // The end() tests come first because the iterators may not be dereferenced otherwise. A parsed 7
  // is accepted as a handler, while -1 and 7.0 are not unsigned and are refused.
  if (event == args->end() || !event->is_string() || handler == args->end() ||
      !handler->is_number_unsigned()) {
    return fail(std::string(command) + " expects a string \"event\" and an unsigned \"handler\"");
  }
  return std::pair{event->get<std::string>(), handler->get<std::uint64_t>()};
}

}  // namespace

// Only a reference to the configuration is kept, so it must outlive the Runtime.
Runtime::Runtime(const config::ShellConfig& config, CommandHandler handler)
    : config_(config), handler_(std::move(handler)) {}

std::optional<ChannelResponse> Runtime::refusal_before_body(const ChannelRequest& request,
                                                            const PageContext& page) const {
  if (request.method != "POST") {
    return refuse("the channel takes POST requests only");
  }
  // This test must precede the permission check, which dereferences the origin.
  if (!request.origin || request.origin->empty() || *request.origin == "null") {
    return refuse("request without an origin");
  }
  auto command = command_from_uri(request.uri);
  if (!command) {
    return refuse(command.error());
  }
  if (!is_command_allowed(config_.permissions, *command, page.window_label, *request.origin)) {
    return answer(false, "Command " + *command + " not allowed by ACL", *request.origin);
  }
  return std::nullopt;
}

std::optional<ChannelResponse> Runtime::refusal(const ChannelRequest& request,
                                                const PageContext& page) const {
  if (auto refused = refusal_before_body(request, page)) {
    return refused;
  }
  // handle() does not come through here; it leaves the content type to payload_from_body().
  if (body_kind(request.content_type) == BodyKind::kUnreadable) {
    return answer(false, std::string(kUnreadableBody), *request.origin);
  }
  return std::nullopt;
}

ChannelResponse Runtime::handle(ChannelRequest request, const PageContext& page, App& app) {
  if (auto refused = refusal_before_body(request, page)) {
    return std::move(*refused);
  }
  const std::string origin = *request.origin;
  // Used below without a test, as refusal_before_body() has already parsed the same address
  // successfully.
  auto command = command_from_uri(request.uri);
  if (request.body_failure) {
    return answer(false, *request.body_failure, origin);
  }
  auto payload = payload_from_body(request.content_type, std::move(request.body));
  if (!payload) {
    return answer(false, payload.error(), origin);
  }
  // The host's namespace: no name in it reaches the command handler.
  if (command->starts_with(config::kHostCommandPrefix)) {
    const config::HostCommand* host_command = config::find_host_command(*command);
    if (!host_command) {
      return answer(false, "Command " + *command + " not found", origin);
    }
    auto result = run_host_command(*host_command, *payload, page);
    return result ? answer(true, *result, origin) : answer(false, result.error(), origin);
  }

  // The responder writes into this local, so the handler must answer before it returns. A second
  // answer replaces the first.
  std::optional<std::pair<bool, Json>> reply;
  Responder responder(
      [&reply](bool success, Json value) { reply.emplace(success, std::move(value)); });
  bool handled =
      handler_ && handler_(Invocation{*command, std::move(*payload), std::move(responder), app});
  // An empty handler and one that returns false both count as an unknown command.
  if (!handled) {
    return answer(false, "Command " + *command + " not found", origin);
  }
  if (!reply) {
    return answer(false, "command " + *command + " gave no answer", origin);
  }
  return answer(reply->first, reply->second, origin);
}

Result<Json> Runtime::run_host_command(const config::HostCommand& command, const Payload& payload,
                                       const PageContext& page) {
  switch (command.id) {
    case config::HostCommandId::kAppName:
      return Json(config_.product_name);
    case config::HostCommandId::kAppVersion:
      return Json(config_.version);
    case config::HostCommandId::kEventListen:
    case config::HostCommandId::kEventUnlisten: {
      auto args = subscription_args(command.name, payload);
      if (!args) {
        return std::unexpected(args.error());
      }
      auto& events = listeners_[page.view];
      if (command.id == config::HostCommandId::kEventListen) {
        events[args->first].insert(args->second);
      } else if (auto it = events.find(args->first); it != events.end()) {
        it->second.erase(args->second);
        // Dropping the emptied set keeps the rule that a name present in the map has at least one
        // listener, which has_listeners() and event_scripts() rely on. Ids form a set: listening
        // twice with 7 and unlistening once leaves nothing.
        if (it->second.empty()) {
          events.erase(it);
        }
      }
      return Json(args->second);
    }
  }
  return fail("Command " + std::string(command.name) + " not found");
}

void Runtime::forget_listeners(ViewId view) {
  listeners_.erase(view);
}

bool Runtime::has_listeners(ViewId view, std::string_view event) const {
  auto it = listeners_.find(view);
  return it != listeners_.end() && it->second.find(event) != it->second.end();
}

std::vector<std::pair<ViewId, std::string>> Runtime::event_scripts(
    std::string_view event, std::string_view payload_json) const {
  std::vector<std::pair<ViewId, std::string>> scripts;
  // As JSON text the name is already a quoted and escaped script string. The payload is inserted
  // unchanged, so it must be valid JSON: tick with {"n":1} ends in __emit("tick",{"n":1});
  const std::string name = to_json_text(Json(std::string(event)));
  for (const auto& [view, events] : listeners_) {
    if (events.find(event) == events.end()) {
      continue;
    }
    // The && makes the script do nothing in a document without the page API.
    std::string script = "window.__VELMO_HOST__&&window.__VELMO_HOST__.__emit(";
    script.append(name).append(",").append(payload_json).append(");");
    scripts.emplace_back(view, std::move(script));
  }
  return scripts;
}

std::string page_api_script(PageTransport transport) {
  auto text = [](std::span<const std::uint8_t> script) {
    return std::string_view(reinterpret_cast<const char*>(script.data()), script.size());
  };
  // The API is a function of its transport's send(), which the transport's script returns.
  std::span<const std::uint8_t> send = kPageApiFetchScript;
  if (transport == PageTransport::kScriptWorld) {
    send = kPageApiWorldScript;
  } else if (transport == PageTransport::kWebMessage) {
    send = kPageApiWebMessageScript;
  }
  std::string script(text(kPageApiScript));
  // The transport becomes the argument of a call to the API function. The line break before the
  // closing parenthesis keeps a line comment at the transport's end from swallowing it.
  script.append("(\n").append(text(send)).append("\n);\n");
  return script;
}

}  // namespace velmo::host
