// A page's request through the host, up to the point where a command would run: refused
// requests never reach the command handler, admitted ones reach it exactly once, and every
// answer is JSON with status 200, 400 or 403.
//
// Input: one flag byte, then method, address, Origin and content type on lines of their own,
// then the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "commands/arguments.hpp"
#include "config/command_table.hpp"
#include "config/permissions.hpp"
#include "host/channel.hpp"
#include "host/channel_body.hpp"
#include "host/permission_check.hpp"
#include "host/runtime.hpp"
#include "support/fake_app.hpp"
#include "url/url.hpp"

namespace {

using velmo::fuzz::check;
using velmo::host::Json;

// Both the permission data in fuzz_config() and the hand-written rule in page_admitted() are built
// from this name, so the two stay comparable if it changes.
constexpr std::string_view kDomain = "velmo.example";

// Layout of the first input byte, whose top bit is not read. The two shift entries are positions
// of two-bit fields, not masks. For example, 0x4B sets both presence flags, gives label index
// (0x4B >> 2) & 3 = 2, "other", and handler index (0x4B >> 5) & 3 = 2, kNever.
enum Flags : std::uint8_t {
  kHasOrigin = 1 << 0,
  kHasContentType = 1 << 1,
  kLabelShift = 2,      // two bits: the window label
  kAddPrefix = 1 << 4,  // the address gets the channel prefix in front
  kHandlerShift = 5,    // two bits: how the handler answers
};

// kNever leaves the request unanswered, which must come back as status 400; kTwice sends a second
// answer, which must not replace the first.
enum class Answer { kOnce, kNever, kTwice };

// The channel part is moved into Runtime::handle(), while the label and the answer mode are still
// needed during or after that call, so they live beside it.
struct Request {
  std::uint8_t flags = 0;
  velmo::host::ChannelRequest channel;
  std::string window_label;
  Answer answer = Answer::kOnce;
};

// Cuts the text before the first line feed off the front of rest and drops the feed. With no feed
// left, the line is all of rest and rest becomes empty, so a short input simply gives empty fields
// from there on. A carriage return stays in the line.
std::string_view take_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

// No input is rejected here: an empty one gives flags 0 and empty text fields, with neither origin
// nor content type.
Request split(std::string_view input) {
  Request request;
  if (!input.empty()) {
    request.flags = static_cast<std::uint8_t>(input[0]);
    input.remove_prefix(1);
  }
  // "main" and kOnce each fill two of their four slots, so half of the values of each field select
  // them. "Main" shows that labels must match by case.
  static constexpr std::string_view kLabels[] = {"main", "main", "other", "Main"};
  static constexpr Answer kAnswers[] = {Answer::kOnce, Answer::kOnce, Answer::kNever,
                                        Answer::kTwice};
  request.window_label = kLabels[(request.flags >> kLabelShift) & 3];
  request.answer = kAnswers[(request.flags >> kHandlerShift) & 3];

  auto& channel = request.channel;
  channel.method = take_line(input);
  channel.uri = take_line(input);
  if (request.flags & kAddPrefix) {
    channel.uri.insert(0, velmo::host::kChannelPrefix);
  }
  std::string_view origin = take_line(input);
  // The line is consumed whether or not the flag is set, so later fields keep their places. An
  // unset origin and an empty one are different inputs.
  if (request.flags & kHasOrigin) {
    channel.origin = std::string(origin);
  }
  std::string_view content_type = take_line(input);
  if (request.flags & kHasContentType) {
    channel.content_type = std::string(content_type);
  }
  // All that follows the fourth line feed, further line feeds included.
  channel.body.assign(input.begin(), input.end());
  return request;
}

// Who may call, written out from the grants: the window "main", and the shell's own origin or
// an https origin on the service domain without port or credentials.
bool page_admitted(std::string_view origin, std::string_view window_label) {
  if (window_label != "main") {
    return false;
  }
  // Compared as a whole string before parsing: with a trailing slash, for instance, it falls
  // through to the https rule and is refused.
  if (origin == "velmo://localhost") {
    return true;
  }
  auto url = velmo::url::parse(origin);
  if (!url || url->scheme != "https" || !url->host || url->port || !url->username.empty() ||
      !url->password.empty()) {
    return false;
  }
  // The suffix ".velmo.example" has 14 characters and a host must be longer, so something has to
  // stand before the dot. "a.velmo.example" passes, while "velmo.example", ".velmo.example" and
  // "xvelmo.example" do not.
  const std::string& host = *url->host;
  const std::string suffix = "." + std::string(kDomain);
  return host == "app." + std::string(kDomain) ||
         (host.size() > suffix.size() && host.ends_with(suffix));
}

// Whether the channel takes the body as arguments: bytes, or JSON text of one plain value
// (string, number, boolean, null), of one array of anything, or of one object of at most
// kMaxArgumentKeys keys, repeated ones counted, whose values are plain.
bool payload_parses(const velmo::host::ChannelRequest& request) {
  const auto& type = request.content_type;
  // Matches by prefix, so parameters such as "; charset=utf-8" after the type still leave it text.
  bool text = type && (type->starts_with("text/plain") || type->starts_with("application/json"));
  if (!text || request.body.empty()) {
    return true;
  }
  std::size_t keys = 0;
  Json value = Json::parse(
      request.body.begin(), request.body.end(),
      [&keys](int depth, Json::parse_event_t event, Json&) {
        // Keys are counted while parsing because the finished object keeps one entry per name:
        // {"a":1,"a":2} counts 2 but ends with size 1. Depth 1 is the outermost object, so keys of
        // nested objects are not counted.
        keys += depth == 1 && event == Json::parse_event_t::key;
        return true;
      },
      /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return false;
  }
  // An array is a payload without keys, whatever it holds.
  if (!value.is_object()) {
    return true;
  }
  return keys <= velmo::host::kMaxArgumentKeys &&
         std::ranges::none_of(value, [](const Json& item) { return item.is_structured(); });
}

// The dispatcher's first step for the shell's commands: the arguments, in table order. Every
// command of the table has a case: a new one does not compile (-Wswitch) until it has one here.
velmo::Result<Json> read_arguments(const velmo::config::ShellCommand& command,
                                   const velmo::host::Payload& payload) {
  velmo::commands::Arguments args(command.name, payload);
  Json read = Json::object();
  // Stores a value that was read or passes its error on. Each later read is guarded by the status,
  // so the first failing argument in table order supplies the error.
  auto keep = [&read](std::string_view key, const auto& value) -> velmo::Status {
    if (!value) {
      return std::unexpected(value.error());
    }
    read[std::string(key)] = *value;
    return {};
  };
  // Starts as success, so a command without arguments ends with an empty object.
  velmo::Status status;
  using enum velmo::config::ShellCommandId;
  switch (command.id) {
    case kTtsSpeak:
      status = keep("text", args.required_string("text"));
      if (status) {
        auto lang = args.optional_string("lang");
        // A missing optional text is recorded as JSON null, which keeps it apart from an empty
        // string.
        status = lang ? keep("lang", velmo::Result<Json>(lang->has_value() ? Json(**lang) : Json()))
                      : std::unexpected(lang.error());
      }
      if (status) {
        status = keep("rate", args.optional_float("rate", 1.0f));
      }
      break;
    case kUpdateBegin:
      status = keep("filename", args.required_string("filename"));
      if (status) {
        status = keep("total", args.optional_unsigned("total", 0));
      }
      if (status) {
        // Read only for its error; the value is not part of the recorded answer.
        auto signature = args.optional_string("signature");
        status = signature ? velmo::Status{} : std::unexpected(signature.error());
      }
      break;
    case kUpdateChunk:
      status = keep("data", args.required_string("data"));
      break;
    case kUpdateInstall:
    case kTtsAvailable:
    case kTtsStop:
      break;  // no arguments
  }
  if (!status) {
    return std::unexpected(status.error());
  }
  return read;
}

// What the handler saw and did. The answer holds success and value, and stays empty when the
// command is unknown or the handler is told not to answer.
struct Record {
  int calls = 0;
  std::string command;
  std::optional<std::pair<bool, Json>> answer;
};

// Built on the first call and kept for the whole process, so each input reuses the same object and
// references to it stay valid.
const velmo::config::ShellConfig& fuzz_config() {
  static const velmo::config::ShellConfig config = [] {
    velmo::config::ShellConfig c;
    c.product_name = "Velmo-wallet";
    c.version = "1.0.0";
    c.service_domain = std::string(kDomain);
    c.permissions = velmo::config::make_permission_data(kDomain);
    return c;
  }();
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Request request = split(std::string_view(reinterpret_cast<const char*>(data), size));
  // A copy, because request.channel is moved from below and the checks after the call still need
  // the original fields.
  const velmo::host::ChannelRequest sent = request.channel;

  Record record;
  velmo::host::Runtime runtime(fuzz_config(), [&](velmo::host::Invocation invocation) {
    // Counted before the table lookup, so an unknown command also counts as having reached the
    // handler.
    ++record.calls;
    record.command = invocation.command;
    const velmo::config::ShellCommand* command =
        velmo::config::find_shell_command(invocation.command);
    if (!command) {
      return false;
    }
    auto read = read_arguments(*command, invocation.payload);
    std::pair<bool, Json> answer{read.has_value(), read ? *read : Json(read.error())};
    if (!read) {
      // Checks the frame around the key, as in "invalid args `data` for command
      // `velmo_update_chunk`: ", but not which key is named.
      const std::string prefix = "invalid args `";
      check(read.error().starts_with(prefix) &&
                read.error().find("` for command `" + invocation.command + "`: ") !=
                    std::string::npos,
            "argument errors name the key and the command", read.error());
    }
    // Returning true claims the command even though its responder was never used.
    if (request.answer == Answer::kNever) {
      return true;
    }
    record.answer = answer;
    if (answer.first) {
      invocation.responder.resolve(answer.second);
    } else {
      invocation.responder.reject(answer.second);
    }
    if (request.answer == Answer::kTwice) {
      invocation.responder.resolve(Json("second answer"));
    }
    return true;
  });
  velmo::testing::FakeApp app(fuzz_config());
  // What the back end asks before it touches the body.
  const std::optional<velmo::host::ChannelResponse> early =
      runtime.refusal(sent, {1, request.window_label});
  check(record.calls == 0, "the check before the body runs nothing", "");
  velmo::host::ChannelResponse response =
      runtime.handle(std::move(request.channel), {1, request.window_label}, app);

  const std::string detail = sent.method + " " + sent.uri +
                             " origin=" + sent.origin.value_or("(none)") +
                             " label=" + request.window_label;
  check(response.status == 200 || response.status == 400 || response.status == 403,
        "status is 200, 400 or 403", std::to_string(response.status));
  check(Json::accept(response.body), "the body is JSON", response.body);
  check(record.calls <= 1, "the handler runs at most once", detail);

  auto command = velmo::host::command_from_uri(sent.uri);
  const bool refused_outright = sent.method != "POST" || !sent.origin || sent.origin->empty() ||
                                *sent.origin == "null" || !command;
  // An empty first value never matches, so this also demands that the refusal was already made
  // before the body.
  auto same = [](const std::optional<velmo::host::ChannelResponse>& a,
                 const velmo::host::ChannelResponse& b) {
    return a && a->status == b.status && a->body == b.body && a->allow_origin == b.allow_origin;
  };
  if (refused_outright) {
    check(same(early, response), "refused before the body exactly as handle() refuses", detail);
    check(record.calls == 0, "a refused request never reaches the handler", detail);
    check(response.status == 403 && !response.allow_origin, "refused outright: 403", detail);
    return 0;
  }
  check(response.allow_origin == sent.origin, "the answer names the caller's origin", detail);

  const bool admitted = page_admitted(*sent.origin, request.window_label);
  // page_admitted() does not look at the command, so this holds only while the grants treat every
  // command name alike. A grant for a single command would need a change there too.
  check(admitted == velmo::host::is_command_allowed(fuzz_config().permissions, *command,
                                                    request.window_label, *sent.origin),
        "the permission check admits exactly the panel's pages", detail);
  if (!admitted) {
    check(same(early, response), "refused before the body exactly as handle() refuses", detail);
    check(record.calls == 0, "a page the grants do not admit never reaches the handler", detail);
    // The command name can carry fuzzed bytes that are not valid UTF-8. The default dump() throws
    // on those, so the replacing handler is needed to build the expected text.
    check(response.status == 400 &&
              response.body == Json("Command " + *command + " not allowed by ACL")
                                   .dump(-1, ' ', false, Json::error_handler_t::replace),
          "not admitted: the ACL text", detail + " -> " + response.body);
    return 0;
  }
  // An admitted request is read exactly when its body's type is one the channel reads.
  const bool readable =
      velmo::host::body_kind(sent.content_type) != velmo::host::BodyKind::kUnreadable;
  check(early.has_value() != readable, "only an unreadable body type is refused before reading",
        detail);
  if (early) {
    check(early->status == 400 && early->allow_origin == sent.origin &&
              early->body == Json(std::string(velmo::host::kUnreadableBody)).dump(),
          "an unreadable body type: its text, readable by the page", detail);
  }
  if (!payload_parses(sent)) {
    check(record.calls == 0 && response.status == 400,
          "bad JSON, or arguments of another shape, never reach the handler", detail);
    return 0;
  }
  // Only the handler count is fixed for these; their status may be any of the three allowed above.
  if (command->starts_with(velmo::config::kHostCommandPrefix)) {
    check(record.calls == 0, "built-ins never reach the handler", detail);
    return 0;
  }

  check(record.calls == 1 && record.command == *command,
        "an admitted request reaches the handler once, by its name", detail);
  if (record.answer) {
    const auto& [success, value] = *record.answer;
    check(response.status == (success ? 200 : 400), "the handler's answer decides the status",
          detail);
    // With kTwice this fails if "second answer" overwrites the first. An argument error is
    // compared too, as a JSON string.
    check(response.body == value.dump(-1, ' ', false, Json::error_handler_t::replace),
          "the first answer is the body", detail + " -> " + response.body);
  } else {
    check(response.status == 400, "no answer (or not found) is a failure", detail);
  }
  return 0;
}
