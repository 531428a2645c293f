/*
 * Carries calls from a view's documents to the shell, and answers and events back. The handlers
 * that serve and track_frame register wrap the calling document in a Sender and pass it to take,
 * which reads the head, lets the shell screen the call, converts the body only if screening gave
 * no answer, and posts the answer to the same Sender. Subscriptions the shell accepted are noted
 * in listeners_ by frame number, and deliver_event reads them to choose its receivers. A frame's
 * entries go when its document changes or it is destroyed, and all of them go when the top-level
 * document is replaced. Events reach the top-level document through the view that serve keeps, so
 * serve comes first.
 */
#include "adaptor/webview2/web_message_channel.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/wide_text.hpp"
#include "update/base64.hpp"
#include "url/url.hpp"

namespace velmo::webview2 {
namespace {

using Json = nlohmann::json;

constexpr const char* kJsonType = "text/plain;charset=UTF-8";
constexpr const char* kBytesType = "application/octet-stream";
constexpr std::string_view kListen = "host.event.listen";
constexpr std::string_view kUnlisten = "host.event.unlisten";

// Keeps letters, digits and - . _ ~ and writes every other byte as % and two hex digits, so a
// command cannot add a path separator or query to the request's address: "a/b" becomes "a%2Fb",
// while "host.event.listen" stays as it is.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 gives a table index from 0 to 15 in both halves: 0xC3
  // becomes %C3.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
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

// Joins the answer by hand, because value_json is already JSON text and goes in unparsed; the
// caller must pass valid JSON. An empty value becomes null, and a null id marks an answer to a
// message whose head could not be read.
std::string answer_json(const Json& id, bool ok, std::string_view value_json) {
  std::string text = R"({"velmo-host":"answer","id":)";
  text.append(id.dump(-1, ' ', false, Json::error_handler_t::replace))
      .append(ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"value":)")
      .append(value_json.empty() ? std::string_view("null") : value_json)
      .append("}");
  return text;
}

// Invalid UTF-8 is replaced rather than making dump throw, which matters as callers pass text
// taken from pages.
std::string text_json(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The head of a message: [id, command, origin] or [id, command, origin, "bytes"].
struct Head {
  Json id;
  std::string command;
  std::string origin;
  bool bytes = false;
};

std::optional<Head> read_head(std::wstring_view head_text) {
  // Parsed with exceptions off: bad JSON comes back as a discarded value, which the next check
  // turns into nullopt.
  Json head = Json::parse(os::to_utf8(head_text), nullptr, false);
  // The array's size is tested before its elements are indexed. A fourth element is accepted only
  // if it is exactly "bytes", so its presence alone sets the mark below.
  if (head.is_discarded() || !head.is_array() || head.size() < 3 || head.size() > 4 ||
      !(head[0].is_number() || head[0].is_string()) || !head[1].is_string() ||
      !head[2].is_string() || (head.size() == 4 && head[3] != "bytes")) {
    return std::nullopt;
  }
  return Head{head[0], head[1].get<std::string>(), head[2].get<std::string>(), head.size() == 4};
}

}  // namespace

std::optional<std::string> document_origin(std::wstring_view source) {
  auto parsed = url::parse(os::to_utf8(source));
  if (!parsed) {
    return std::nullopt;
  }
  std::string origin = parsed->origin();
  // The parser gives "null" for a velmo address, so its origin is put together here from host and
  // port. Without a host it stays opaque and ends as nullopt.
  if (origin == "null" && parsed->scheme == "velmo" && parsed->host && !parsed->host->empty()) {
    origin = "velmo://" + parsed->host_with_port();
  }
  if (origin == "null") {
    return std::nullopt;
  }
  return origin;
}

Status WebMessageChannel::serve(ICoreWebView2* web_view) {
  // Kept for deliver_event, which has no sender to answer and needs the view to reach the
  // top-level document.
  web_view_ = ComPtr<ICoreWebView2>::retain(web_view);
  auto web_view_4 = web_view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
  if (!web_view_4) {
    return fail("the WebView2 Runtime has no frame events");
  }
  EventRegistrationToken token{};
  HRESULT added = web_view->add_WebMessageReceived(
      make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [weak = std::weak_ptr(self_)](ICoreWebView2* sender,
                                        ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (auto self = weak.lock(); self && sender && args) {
              (*self)->take(Sender{0, sender, nullptr}, args);
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) {
    return fail("cannot take the pages' messages: " + hresult_text(added));
  }
  // First-level frames come through the view; nested ones through their parent frame.
  added = web_view_4->add_FrameCreated(
      make_callback<ICoreWebView2FrameCreatedEventHandler>(
          IID_ICoreWebView2FrameCreatedEventHandler,
          [weak = std::weak_ptr(self_)](ICoreWebView2*,
                                        ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2Frame> frame;
            auto self = weak.lock();
            if (self && args && SUCCEEDED(args->get_Frame(frame.put())) && frame) {
              (*self)->track_frame(frame.get());
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) {
    return fail("cannot follow the pages' frames: " + hresult_text(added));
  }
  return {};
}

void WebMessageChannel::track_frame(ICoreWebView2Frame* frame) {
  auto frame_2 =
      ComPtr<ICoreWebView2Frame>::retain(frame).query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
  if (!frame_2) {
    // A frame the engine cannot take messages from has no channel.
    return;
  }
  // Numbers start at 1, since 0 stands for the top-level document. The handlers below capture the
  // number, which ties the frame's messages, listeners and removal together.
  const std::uint32_t id = next_frame_++;
  EventRegistrationToken token{};
  frame_2->add_WebMessageReceived(
      make_callback<ICoreWebView2FrameWebMessageReceivedEventHandler>(
          IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
          [weak = std::weak_ptr(self_), id](
              ICoreWebView2Frame* sender,
              ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            // Holds the reference until take returns; the Sender carries only a bare pointer.
            auto sending = ComPtr<ICoreWebView2Frame>::retain(sender).query<ICoreWebView2Frame2>(
                IID_ICoreWebView2Frame2);
            if (auto self = weak.lock(); self && sending && args) {
              (*self)->take(Sender{id, nullptr, sending.get()}, args);
            }
            return S_OK;
          })
          .get(),
      &token);
  // A new document in the frame, or the frame gone: its listeners are gone with it.
  frame_2->add_ContentLoading(
      make_callback<ICoreWebView2FrameContentLoadingEventHandler>(
          IID_ICoreWebView2FrameContentLoadingEventHandler,
          [weak = std::weak_ptr(self_), id](ICoreWebView2Frame*,
                                            ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            // The frame keeps its number and handlers, so its next document can subscribe again
            // under the same number.
            if (auto self = weak.lock()) {
              (*self)->forget_frame(id);
            }
            return S_OK;
          })
          .get(),
      &token);
  frame_2->add_Destroyed(
      make_callback<ICoreWebView2FrameDestroyedEventHandler>(
          IID_ICoreWebView2FrameDestroyedEventHandler,
          [weak = std::weak_ptr(self_), id](ICoreWebView2Frame*, IUnknown*) -> HRESULT {
            if (auto self = weak.lock()) {
              (*self)->forget_frame(id);
            }
            return S_OK;
          })
          .get(),
      &token);
  // Nested frames are reported by their parent through this interface, and each goes through
  // track_frame again, so any depth is followed. Without the interface, frames inside this one are
  // not tracked.
  if (auto frame_7 = frame_2.query<ICoreWebView2Frame7>(IID_ICoreWebView2Frame7)) {
    frame_7->add_FrameCreated(
        make_callback<ICoreWebView2FrameChildFrameCreatedEventHandler>(
            IID_ICoreWebView2FrameChildFrameCreatedEventHandler,
            [weak = std::weak_ptr(self_)](ICoreWebView2Frame*,
                                          ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
              ComPtr<ICoreWebView2Frame> child;
              auto self = weak.lock();
              if (self && args && SUCCEEDED(args->get_Frame(child.put())) && child) {
                (*self)->track_frame(child.get());
              }
              return S_OK;
            })
            .get(),
        &token);
  }
}

void WebMessageChannel::post(const Sender& sender, const std::string& json) {
  const std::wstring wide = os::to_wide(json);
  if (sender.frame_view) {
    sender.frame_view->PostWebMessageAsJson(wide.c_str());
  } else if (sender.web_view) {
    sender.web_view->PostWebMessageAsJson(wide.c_str());
  }
}

void WebMessageChannel::take(const Sender& sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskString message;
  CoTaskString source;
  // Fails when the page posted something other than a string. With no id to repeat, the answer
  // carries a null one.
  if (FAILED(args->TryGetWebMessageAsString(message.put())) || !message.view().data()) {
    post(sender, answer_json(nullptr, false, text_json(kMalformedMessage)));
    return;
  }
  const std::wstring_view text = message.view();
  // The search stops after kLongestHead + 1 characters, so a huge message without a line break
  // costs little. A head of exactly 4096 characters, with its break at index 4096, still passes;
  // one more is malformed.
  const std::size_t cut = text.substr(0, kLongestHead + 1).find(L'\n');
  auto head = cut == std::wstring_view::npos ? std::nullopt : read_head(text.substr(0, cut));
  if (!head) {
    post(sender, answer_json(nullptr, false, text_json(kMalformedMessage)));
    return;
  }
  // The engine's address of the calling document decides; the page's own word can only make
  // the call be refused.
  std::optional<std::string> origin;
  if (SUCCEEDED(args->get_Source(source.put()))) {
    origin = document_origin(source.view());
  }
  host::ChannelRequest request;
  request.method = "POST";
  request.uri = std::string(host::kChannelPrefix) + percent_encode(head->command);
  // If the two origins differ, or the address gives none, the request goes to screening without an
  // origin.
  if (origin && *origin == head->origin) {
    request.origin = std::move(origin);
  }
  request.content_type = head->bytes ? kBytesType : kJsonType;
  // Screened before the body is attached: a response here is final, and the body is never
  // converted.
  std::optional<host::ChannelResponse> response = shell_.screen(request, view_);
  const std::wstring_view body = text.substr(cut + 1);
  if (!response) {
    // Each UTF-16 unit takes at least one byte in UTF-8, so a text with more units than the byte
    // limit can be refused unconverted. The failure is put in the request, and the shell words the
    // answer.
    if (text.size() > kLongestMessage || (!head->bytes && body.size() > host::kMaxBodyBytes)) {
      request.body_failure = std::string(host::kBodyTooLarge);
    } else if (head->bytes) {
      auto bytes = update::decode_base64(os::to_utf8(body));
      if (!bytes) {
        request.body_failure = std::string(kMalformedMessage);
      } else if (bytes->size() > host::kMaxBodyBytes) {
        // The length check above allows for the longest head, so a message with a short head can
        // carry base64 that decodes to slightly more than the limit.
        request.body_failure = std::string(host::kBodyTooLarge);
      } else {
        request.body.assign(bytes->begin(), bytes->end());
      }
    } else {
      // Text whose characters are beyond ASCII may be more bytes than characters.
      std::string utf8 = os::to_utf8(body);
      if (utf8.size() > host::kMaxBodyBytes) {
        request.body_failure = std::string(host::kBodyTooLarge);
      } else {
        request.body.assign(utf8.begin(), utf8.end());
      }
    }
    // A subscription's arguments are an event name and a handler id: a longer text is no
    // subscription the shell admits.
    const bool subscription = (head->command == kListen || head->command == kUnlisten) &&
                              request.body.size() <= kLongestHead;
    // Copied now, because the request is moved into the shell before its answer tells whether the
    // subscription counts.
    std::string arguments =
        subscription ? std::string(request.body.begin(), request.body.end()) : std::string();
    response = shell_.answer(std::move(request), view_);
    if (subscription) {
      note_subscription(sender, head->command, arguments, response->status == 200);
    }
  }
  // An answer without Access-Control-Allow-Origin is the permission layer's refusal: the page
  // learns no more than that.
  if (!response->allow_origin) {
    post(sender, answer_json(head->id, false,
                             text_json("Command " + head->command + " not allowed by ACL")));
    return;
  }
  post(sender, answer_json(head->id, response->status == 200, response->body));
}

void WebMessageChannel::note_subscription(const Sender& sender, std::string_view command,
                                          std::string_view text, bool answered_ok) {
  if (!answered_ok) {
    return;
  }
  // Empty text, as left by a body that failed, parses to a discarded value and is dropped by the
  // check below. A missing key reads as null there and fails its type test.
  Json args = Json::parse(text, nullptr, false);
  if (!args.is_object() || !args["event"].is_string() || !args["handler"].is_number_unsigned()) {
    return;
  }
  const std::string event = args["event"].get<std::string>();
  const auto handler = args["handler"].get<std::uint64_t>();
  auto& events = listeners_[sender.frame];
  if (command == kListen) {
    // A set, so the same handler id registered twice is held once and one unlisten removes it.
    events[event].insert(handler);
    // Retained so that events can reach the frame after this message's handler has returned.
    if (sender.frame_view) {
      frames_[sender.frame] = ComPtr<ICoreWebView2Frame2>::retain(sender.frame_view);
    }
  } else if (auto it = events.find(event); it != events.end()) {
    it->second.erase(handler);
    // An event name stays only while it has handlers, so deliver_event need only look for the
    // name.
    if (it->second.empty()) {
      events.erase(it);
    }
  }
}

// Posts one message to each listening document, however many handlers it has for the event; the
// handler ids are not sent. The payload is inserted as it is and must already be JSON text.
void WebMessageChannel::deliver_event(std::string_view event, std::string_view payload_json) {
  std::string message = R"({"velmo-host":"event","event":)";
  message.append(text_json(event)).append(R"(,"payload":)").append(payload_json).append("}");
  for (const auto& [frame, events] : listeners_) {
    if (events.find(event) == events.end()) {
      continue;
    }
    if (frame == 0) {
      post(Sender{0, web_view_.get(), nullptr}, message);
    } else if (auto it = frames_.find(frame); it != frames_.end()) {
      post(Sender{frame, nullptr, it->second.get()}, message);
    }
  }
}

// Erasing an absent number does nothing, so a new document followed by the frame's destruction may
// both call this.
void WebMessageChannel::forget_frame(std::uint32_t frame) {
  listeners_.erase(frame);
  frames_.erase(frame);
}

void WebMessageChannel::document_committed() {
  // The frames of the old document are destroyed with it; their listeners go now.
  listeners_.clear();
  // next_frame_ is not reset, so a late notice from an old frame does not hit the number of a
  // newer one.
  frames_.clear();
}

}  // namespace velmo::webview2
