#pragma once

// The channel from pages to the shell on WebView2: the engine's web messages. The engine raises
// WebMessageReceived on the view for its top-level document and on each ICoreWebView2Frame for
// that frame's document, and names the document that sent the message (`Source`); the calling
// document's origin is taken from that address, never from anything the message says, and the
// answer goes back to that document alone (the view's or the frame's PostWebMessageAsJson). No
// request header and no custom scheme is involved, so a page's Content-Security-Policy does not
// stand between it and the shell.
//
// A message is one string: the JSON array [id, command, origin] (origin: what the page API read
// as self.origin at the document's start), optionally with a fourth element "bytes", a line
// break, then the arguments' JSON text or, for bytes, their base64. The shell answers
// {"velmo-host": "answer", id, ok, value}. What a message costs is bounded before anything of
// it is converted: its length, its head's, and then the arguments' parse (host::payload_from_body).
// Each message is answered before the next is taken, so no call of any frame waits in the shell.

#include <windows.h>

#include <WebView2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "adaptor/webview2/com.hpp"
#include "core/result.hpp"
#include "host/channel_body.hpp"
#include "host/runtime.hpp"
#include "shell/shell.hpp"

namespace velmo::webview2 {

// The head's most characters (id, command, origin and the bytes mark).
inline constexpr std::size_t kLongestHead = 4096;
// The longest message the shell reads past its head: the head, its line break and the largest
// body as base64 (bytes) or as text. Any longer one is answered "request body larger than
// 16 MiB" once its head has passed the permission check, none of its body converted.
inline constexpr std::size_t kLongestBase64 = (host::kMaxBodyBytes + 2) / 3 * 4;
inline constexpr std::size_t kLongestMessage = kLongestHead + 1 + kLongestBase64;
inline constexpr std::string_view kMalformedMessage = "malformed channel message";

// The origin of a document's address as the engine keeps it, or nullopt when it is opaque or
// the address cannot be parsed: the shell's URL parser decides, and the local origin
// (velmo://localhost, registered with an authority) is a tuple origin of its own.
std::optional<std::string> document_origin(std::wstring_view source);

class WebMessageChannel {
 public:
  WebMessageChannel(shell::Shell& shell, host::ViewId view) : shell_(shell), view_(view) {}
  WebMessageChannel(const WebMessageChannel&) = delete;
  WebMessageChannel& operator=(const WebMessageChannel&) = delete;

  // Takes the messages of the view's top-level document and of every frame the engine reports,
  // nested ones included. Before the first navigation.
  Status serve(ICoreWebView2* web_view);

  // The host's event for the documents of the view that listen for it.
  void deliver_event(std::string_view event, std::string_view payload_json);
  // The top-level document was replaced: its listeners and its frames' are gone.
  void document_committed();

 private:
  // A document that sent the message: the top-level one (frame 0) or a frame's.
  struct Sender {
    std::uint32_t frame = 0;
    ICoreWebView2* web_view = nullptr;
    ICoreWebView2Frame2* frame_view = nullptr;
  };

  void take(const Sender& sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  void track_frame(ICoreWebView2Frame* frame);
  // The frame has a new document, or is gone: its listeners are gone with it.
  void forget_frame(std::uint32_t frame);
  void post(const Sender& sender, const std::string& json);
  void note_subscription(const Sender& sender, std::string_view command, std::string_view text,
                         bool answered_ok);

  shell::Shell& shell_;
  host::ViewId view_;
  // What the engine's handlers reach the channel through: gone with the channel, so that an
  // event the engine raises after the view is gone finds nothing.
  std::shared_ptr<WebMessageChannel*> self_ = std::make_shared<WebMessageChannel*>(this);
  ComPtr<ICoreWebView2> web_view_;
  std::uint32_t next_frame_ = 1;
  // The frames with a document that listens, and per document (frame 0: the top-level one)
  // event name -> handler ids, as the shell admitted them.
  std::map<std::uint32_t, ComPtr<ICoreWebView2Frame2>> frames_;
  std::map<std::uint32_t, std::map<std::string, std::set<std::uint64_t>, std::less<>>> listeners_;
};

}  // namespace velmo::webview2
