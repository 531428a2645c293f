/*
 * Carries calls from a script in the web view's frames to the shell and sends the answers back,
 * keeping the text being collected within one shared budget. serve() installs the script and
 * on_message sorts its messages: take_call answers refused, bytes and short calls at once, while
 * longer ones usually pass through waiting_ until grant() gives them a ticket, under which
 * take_piece collects their text. An answered ticket may stay as an idle lease for the next call.
 * Between messages in_transit_ is the sum of the sizes in granted_, so whoever drops an entry must
 * give its size back.
 */
#include "adaptor/gtk/script_channel.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmo::gtk {
extern const std::span<const std::uint8_t> kChannelWorldScript;
}

namespace velmo::gtk {
namespace {

// The world's name and its handler's, which no other world has.
constexpr const char* kWorld = "velmo-channel";
constexpr const char* kHandler = "velmo_channel";
// The part after "::" is the handler's name and must change together with kHandler.
constexpr const char* kMessageSignal = "script-message-with-reply-received::velmo_channel";

constexpr std::size_t kLongestOrigin = 2048;
constexpr std::size_t kLongestCommand = 1024;
constexpr std::string_view kMalformed = "malformed channel message";
constexpr std::string_view kUnknownCall = "no such call in progress";
constexpr std::string_view kSendEscaped = R"({"escape":true})";

using Json = nlohmann::json;

ObjectRef<JSCValue> property(JSCValue* object, const char* name) {
  return adopt(jsc_value_object_get_property(object, name));
}

// A string property as UTF-8 bytes; nullopt when it is missing, not a string or longer than
// `most` bytes.
std::optional<OwnedBytes> string_property(JSCValue* object, const char* name, std::size_t most) {
  auto value = property(object, name);
  if (!value || !jsc_value_is_string(value.get())) {
    return std::nullopt;
  }
  OwnedBytes bytes(jsc_value_to_string_as_bytes(value.get()));
  if (!bytes || g_bytes_get_size(bytes.get()) > most) {
    return std::nullopt;
  }
  return bytes;
}

// The length comes from the bytes object, so a zero byte inside the text does not cut it short.
std::string text_of(const OwnedBytes& bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

// Borrows the contents: the span is valid only while `bytes` keeps them alive.
std::span<const std::uint8_t> span_of(const OwnedBytes& bytes) {
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
  return {data, data ? size : 0};
}

// A non-negative whole number property; nullopt otherwise.
std::optional<std::uint64_t> count_property(JSCValue* object, const char* name) {
  auto value = property(object, name);
  if (!value || !jsc_value_is_number(value.get())) {
    return std::nullopt;
  }
  double number = jsc_value_to_double(value.get());
  // Written as a negated range so that NaN, for which both comparisons are false, is turned away
  // too. Up to 2^53 a double holds every whole number exactly: 3 passes, -1 and 1.5 do not.
  if (!(number >= 0 && number <= 9007199254740992.0) || std::floor(number) != number) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(number);
}

// Strict about the type: a number 1 or a string "true" counts as false, like a missing property.
bool true_property(JSCValue* object, const char* name) {
  auto value = property(object, name);
  return value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

// Writes each byte other than letters, digits and - . _ ~ as % and two hex digits, so a slash or
// question mark stays part of the command: "a/b?" becomes "a%2Fb%3F". The bytes are read as
// unsigned so that those above 127 index kHex correctly.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The answer the frame script passes on to the page: readable unless the permission layer
// refused the page (the scheme's answers without Access-Control-Allow-Origin).
std::string answer_text(const host::ChannelResponse& response) {
  // The body goes in unescaped, so it must already be JSON; an empty one becomes null. Status 200
  // with an allowed origin and no body gives {"ok":true,"readable":true,"value":null}.
  std::string text =
      response.status == 200 ? R"({"ok":true,"readable":)" : R"({"ok":false,"readable":)";
  text.append(response.allow_origin ? "true" : "false");
  text.append(R"(,"value":)").append(response.body.empty() ? "null" : response.body).append("}");
  return text;
}

std::string error_text(std::string_view why) {
  return R"({"ok":false,"readable":true,"value":)" + Json(std::string(why)).dump() + "}";
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  auto value = adopt(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

void send_reply(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text) {
  send_reply(reply, jsc_value_get_context(message), text);
}

// Monotonic, so setting the system clock neither expires a lease or a call nor prolongs it.
std::int64_t now_us() {
  return g_get_monotonic_time();
}

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  // The search goes on behind the inserted value, so a value containing its own token is not
  // expanded again.
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

}  // namespace

std::string channel_world_script() {
  std::string script(reinterpret_cast<const char*>(kChannelWorldScript.data()),
                     kChannelWorldScript.size());
  // A JSON string serves as a string literal in the script, with its quotes and escapes; the
  // numbers and the handler's name go in bare.
  auto quoted = [](std::string_view text) { return Json(std::string(text)).dump(); };
  const std::pair<std::string_view, std::string> values[] = {
      {"@HANDLER@", kHandler},
      {"@LIMIT@", std::to_string(host::kMaxBodyBytes)},
      {"@INLINE@", std::to_string(kInlineText)},
      {"@PIECE@", std::to_string(kPieceText)},
      {"@WINDOW@", std::to_string(kPiecesOnTheirWay)},
      {"@PARSED@", std::to_string(kParsedText)},
      {"@KEYS@", std::to_string(kArgumentKeys)},
      {"@IN_FLIGHT@", std::to_string(kCallsInFlight)},
      {"@WAITING@", std::to_string(kCallsWaitingInFrame)},
      {"@WAITING_TEXT@", std::to_string(kTextWaitingInFrame)},
      {"@TOO_LARGE@", quoted(host::kBodyTooLarge)},
      {"@NESTED@", quoted(host::kNestedArguments)},
      {"@TOO_MANY_KEYS@", quoted(host::kTooManyArguments)},
      {"@PARSED_LIMIT@", std::to_string(host::kMaxParsedBody)},
      {"@PARSED_TOO_LARGE@", quoted(host::kParsedBodyTooLarge)},
      {"@INVALID@", quoted(host::kInvalidJson)},
      {"@BUSY@", quoted(kTooManyCalls)},
      {"@LOST@", quoted(kCallLost)},
      {"@LEASE_USE@", std::to_string(kLeaseUseMilliseconds)},
  };
  // The closing @ keeps a short token from matching inside a longer one: @WAITING@ is not found in
  // @WAITING_TEXT@.
  for (const auto& [token, value] : values) {
    replace_all(script, token, value);
  }
  return script;
}

ScriptChannel::~ScriptChannel() {
  // The timer holds a bare pointer to this object and must not fire after it is gone.
  if (sweep_source_) {
    g_source_remove(sweep_source_);
  }
}

void ScriptChannel::serve(WebKitUserContentManager* content, host::ViewId view) {
  const std::string source = channel_world_script();
  OwnedUserScript script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  // The closure owns the Sender and deletes it with the connection; the Sender only points to the
  // channel, which must outlive that connection. Connecting before the handler is registered
  // leaves no moment in which a message would go unheard.
  g_signal_connect_data(
      content, kMessageSignal, G_CALLBACK(&ScriptChannel::on_message), new Sender{this, view},
      [](gpointer sender, GClosure*) { delete static_cast<Sender*>(sender); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
}

gboolean ScriptChannel::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  // A kind that is missing, not a string or over 16 bytes leaves the name empty, and the message
  // is answered as malformed.
  auto kind =
      message && jsc_value_is_object(message) ? string_property(message, "kind", 16) : std::nullopt;
  std::string name = kind ? text_of(*kind) : std::string();
  if (name == "call") {
    sender->channel->take_call(sender->view, message, reply);
  } else if (name == "piece") {
    sender->channel->take_piece(sender->view, message, reply);
  } else {
    send_reply(reply, message, error_text(kMalformed));
  }
  return TRUE;
}

// Chooses the way a call's text reaches the shell. Once a lease is taken out of granted_, its size
// is still counted in in_transit_, so each path below must either release it or pass it on to the
// new transit. Malformed calls return before that and leave the lease as it was.
void ScriptChannel::take_call(host::ViewId view, JSCValue* message,
                              WebKitScriptMessageReply* reply) {
  auto origin = string_property(message, "origin", kLongestOrigin);
  auto command = string_property(message, "command", kLongestCommand);
  auto size = count_property(message, "size");
  auto lease = count_property(message, "lease");
  if (!origin || !command || !size) {
    send_reply(reply, message, error_text(kMalformed));
    return;
  }
  // A call on a lease is the lease's use, whatever its outcome.
  std::optional<Transit> leased;
  if (lease) {
    leased = take_lease(*lease, view);
  }
  host::ChannelRequest request;
  request.method = "POST";
  request.uri = std::string(host::kChannelPrefix) + percent_encode(text_of(*command));
  request.origin = text_of(*origin);
  // Bytes come without their contents, which no command reads: a bytes payload is all the
  // commands need to tell them from arguments.
  const bool bytes = true_property(message, "bytes");
  request.content_type = bytes ? "application/octet-stream" : "text/plain;charset=UTF-8";
  // The permission check comes first, on the frame's origin, before any text is taken.
  std::optional<host::ChannelResponse> refused = shell_.screen(request, view);
  if (!refused && *size > host::kMaxBodyBytes) {
    // The shell gets the failure in place of a body, so the refusal takes the form of an ordinary
    // answer and the text is never read.
    request.body_failure = std::string(host::kBodyTooLarge);
    refused = shell_.answer(std::move(request), view);
  }
  if (refused) {
    if (leased) {
      release(leased->size);
    }
    send_reply(reply, message, answer_text(*refused));
    return;
  }
  if (bytes) {
    if (leased) {
      release(leased->size);
    }
    send_reply(reply, message, answer_text(shell_.answer(std::move(request), view)));
    return;
  }
  // Short text travels in the call message itself and takes nothing from the budget, so a lease is
  // not needed here and goes back.
  if (*size <= kInlineText) {
    if (leased) {
      release(leased->size);
    }
    auto args = string_property(message, "args", kInlineText);
    if (!args) {
      send_reply(reply, message, error_text(kMalformed));
      return;
    }
    auto bytes = span_of(*args);
    request.body.assign(bytes.begin(), bytes.end());
    send_reply(reply, message, answer_text(shell_.answer(std::move(request), view)));
    return;
  }
  Transit transit;
  transit.view = view;
  transit.request = std::move(request);
  transit.size = static_cast<std::size_t>(*size);
  if (lease) {
    // The first piece came along. On a lease that is still held (or, when it has lapsed, on
    // room in the budget now) it is taken as a granted call's first piece; else it is dropped
    // and the call waits as any other, to send its text again from the start.
    if (leased && leased->size >= transit.size) {
      // The lease shrinks to the new call and keeps its ticket: with 100 bytes held and 60 needed,
      // 40 go back and 60 stay counted. No call can be waiting for them, as leases are given only
      // while none waits and a waiting call that does not fit reclaims them all.
      in_transit_ -= leased->size - transit.size;
      take_first_piece(*lease, std::move(transit), message, reply);
      return;
    }
    if (leased) {
      release(leased->size);
    }
    // A call that would fit still must not overtake those already waiting.
    if (waiting_.empty() && in_transit_ + transit.size <= kTransitBudget) {
      in_transit_ += transit.size;
      take_first_piece(next_ticket_++, std::move(transit), message, reply);
      return;
    }
  }
  if (waiting_.size() >= kCallsWaiting) {
    send_reply(reply, message, error_text(kTooManyCalls));
    return;
  }
  // The reply is sent after on_message has returned, so it and its context need references of
  // their own.
  transit.reply.reset(webkit_script_message_reply_ref(reply));
  transit.context = retain(jsc_value_get_context(message));
  waiting_.push_back(std::move(transit));
  grant_waiting();
}

// Removes the lease from granted_ but leaves its size in in_transit_ for the caller to settle. A
// ticket that is unknown, of another view or still collecting pieces gives nothing and stays
// untouched.
std::optional<ScriptChannel::Transit> ScriptChannel::take_lease(std::uint64_t ticket,
                                                                host::ViewId view) {
  auto it = granted_.find(ticket);
  if (it == granted_.end() || it->second.view != view || !it->second.idle) {
    return std::nullopt;
  }
  Transit lease = std::move(it->second);
  granted_.erase(it);
  return lease;
}

// `transit.size` must already be counted in in_transit_, since take_piece_of releases it on
// failure. The call message doubles as the piece at place 0, so no separate grant is sent.
void ScriptChannel::take_first_piece(std::uint64_t ticket, Transit transit, JSCValue* message,
                                     WebKitScriptMessageReply* reply) {
  transit.body.reserve(transit.size);
  transit.last_activity_us = now_us();
  granted_.emplace(ticket, std::move(transit));
  watch_pieces();
  take_piece_of(granted_.find(ticket), 0, message, reply);
}

// Grants in order of arrival; a front call that does not fit holds back smaller ones behind it, so
// they cannot keep it waiting forever. With a budget of 100 and 70 in use by running calls, a
// front call of 40 waits even if one of 20 follows.
void ScriptChannel::grant_waiting() {
  if (!waiting_.empty() && in_transit_ + waiting_.front().size > kTransitBudget) {
    // The largest time makes every idle lease old enough, however recently it was used.
    reclaim_leases(std::numeric_limits<std::int64_t>::max());
  }
  while (!waiting_.empty() && in_transit_ + waiting_.front().size <= kTransitBudget) {
    Transit transit = std::move(waiting_.front());
    waiting_.pop_front();
    grant(std::move(transit));
  }
}

void ScriptChannel::grant(Transit transit) {
  const std::uint64_t ticket = next_ticket_++;
  in_transit_ += transit.size;
  transit.body.reserve(transit.size);
  transit.last_activity_us = now_us();
  // The grant uses up the call's reply; later pieces each bring their own, so the stored entry
  // needs neither reply nor context.
  OwnedReply reply = std::move(transit.reply);
  ObjectRef<JSCContext> context = std::move(transit.context);
  granted_.emplace(ticket, std::move(transit));
  watch_pieces();
  send_reply(reply.get(), context.get(), R"({"grant":)" + std::to_string(ticket) + "}");
}

void ScriptChannel::release(std::size_t size) {
  in_transit_ -= size;
  grant_waiting();
}

// Drops idle entries only; calls still collecting text keep their room. in_transit_ is already
// lowered on return, so callers must not subtract the result again, and granting waiting calls is
// left to them.
std::size_t ScriptChannel::reclaim_leases(std::int64_t idle_since_us) {
  std::size_t freed = 0;
  for (auto it = granted_.begin(); it != granted_.end();) {
    if (it->second.idle && it->second.last_activity_us <= idle_since_us) {
      freed += it->second.size;
      it = granted_.erase(it);
    } else {
      ++it;
    }
  }
  in_transit_ -= freed;
  return freed;
}

void ScriptChannel::take_piece(host::ViewId view, JSCValue* message,
                               WebKitScriptMessageReply* reply) {
  auto ticket = count_property(message, "ticket");
  auto it = ticket ? granted_.find(*ticket) : granted_.end();
  // An idle ticket is a lease and not a call in progress: only a new call may use it.
  if (it == granted_.end() || it->second.view != view || it->second.idle) {
    send_reply(reply, message, error_text(kUnknownCall));
    return;
  }
  // A piece without its place counts as out of place.
  auto at = count_property(message, "at");
  take_piece_of(it, at.value_or(std::numeric_limits<std::uint64_t>::max()), message, reply);
}

void ScriptChannel::take_piece_of(std::map<std::uint64_t, Transit>::iterator it, std::uint64_t at,
                                  JSCValue* message, WebKitScriptMessageReply* reply) {
  Transit& transit = it->second;
  // A character beyond ASCII is more than one byte: a piece of kPieceText characters is at
  // most three times as many bytes.
  auto args = string_property(message, "args", 3 * kPieceText);
  auto piece = args ? span_of(*args) : std::span<const std::uint8_t>();
  const std::size_t taken = transit.body.size();
  // The frame's pieces come in order, each starting where the one before it ended, in
  // characters; the text is all ASCII while that is where its bytes end too. Where a piece
  // starts before the bytes so far end, or its bytes run past the announced length, a
  // character before was not ASCII, and the frame sends the call again, escaped.
  const bool beyond_ascii =
      args && (at < taken || (at == taken && piece.size() > transit.size - taken));
  // Say 10 characters are announced and the first piece is "ab€", 3 characters in 5 bytes. The
  // next piece gives its place as 3, which is less than 5, so the frame is told to escape. A place
  // beyond the bytes held is a gap and counts as malformed.
  if (!args || at != taken || beyond_ascii) {
    // Copied first, as erasing the entry destroys what `transit` refers to. The release comes last
    // because it may grant waiting calls and so add entries to granted_.
    const std::size_t size = transit.size;
    granted_.erase(it);
    send_reply(reply, message, beyond_ascii ? std::string(kSendEscaped) : error_text(kMalformed));
    release(size);
    return;
  }
  transit.body.insert(transit.body.end(), piece.begin(), piece.end());
  // The bytes are copied by now; this lets go of the piece before the shell answers, and `piece`
  // must not be read afterwards.
  args.reset();
  if (!true_property(message, "last")) {
    transit.last_activity_us = now_us();
    send_reply(reply, message, R"({"more":true,"ticket":)" + std::to_string(it->first) + "}");
    return;
  }
  host::ChannelRequest request = std::move(transit.request);
  request.body = std::move(transit.body);
  const host::ViewId view = transit.view;
  std::string answer = answer_text(shell_.answer(std::move(request), view));
  // While no call waits, the reservation stays with the frame for its next call, so that a
  // stream of calls (an installer's pieces) sends each one's text along with it.
  if (waiting_.empty()) {
    // The entry stays in granted_ with its size still counted but its text gone; the flag makes
    // take_piece refuse the ticket and take_lease accept it.
    transit.idle = true;
    transit.body = {};
    transit.request = {};
    transit.last_activity_us = now_us();
    // Takes off the closing brace to add two members to the same object, ending it for example
    // with ,"lease":7,"leaseSize":5000}.
    answer.pop_back();
    answer.append(R"(,"lease":)")
        .append(std::to_string(it->first))
        .append(R"(,"leaseSize":)")
        .append(std::to_string(transit.size))
        .append("}");
    send_reply(reply, message, answer);
    return;
  }
  const std::size_t size = transit.size;
  granted_.erase(it);
  release(size);
  send_reply(reply, message, answer);
}

// One timer serves all entries and ends itself in on_sweep once granted_ is empty, so whoever adds
// an entry must call this.
void ScriptChannel::watch_pieces() {
  if (!sweep_source_) {
    sweep_source_ = g_timeout_add(kSweepMilliseconds, &ScriptChannel::on_sweep, this);
  }
}

gboolean ScriptChannel::on_sweep(gpointer self) {
  auto* channel = static_cast<ScriptChannel*>(self);
  const std::int64_t now = now_us();
  const std::int64_t stalled = now - std::int64_t{kPieceTimeoutSeconds} * 1000000;
  // This call lowers in_transit_ itself, while the loop below does so entry by entry; `freed` only
  // tells whether there is room to hand out.
  std::size_t freed = channel->reclaim_leases(now - std::int64_t{kLeaseMilliseconds} * 1000);
  for (auto it = channel->granted_.begin(); it != channel->granted_.end();) {
    // Nothing is sent to a frame that stopped: its earlier messages have had their replies, and a
    // late piece is answered with kUnknownCall.
    if (it->second.last_activity_us < stalled) {
      freed += it->second.size;
      channel->in_transit_ -= it->second.size;
      it = channel->granted_.erase(it);
    } else {
      ++it;
    }
  }
  // Decided before the waiting calls are granted, which may watch their pieces anew.
  const bool keep = !channel->granted_.empty();
  if (!keep) {
    // Cleared before grant_waiting, so that a grant there starts a new timer; this one ends with
    // the return value.
    channel->sweep_source_ = 0;
  }
  if (freed) {
    channel->grant_waiting();
  }
  return keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Waiting calls are dropped without a reply and free nothing, as they hold no room yet; only
// granted entries and leases give their sizes back.
void ScriptChannel::forget(host::ViewId view) {
  std::erase_if(waiting_, [view](const Transit& transit) { return transit.view == view; });
  std::size_t freed = 0;
  for (auto it = granted_.begin(); it != granted_.end();) {
    if (it->second.view == view) {
      freed += it->second.size;
      it = granted_.erase(it);
    } else {
      ++it;
    }
  }
  // Needed even when nothing was freed: if the front waiting call belonged to this view, a smaller
  // one behind it may fit now.
  release(freed);
}

}  // namespace velmo::gtk
