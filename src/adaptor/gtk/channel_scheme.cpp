/*
 * Answers custom-scheme requests from the engine with what the shell returns. take_channel_request
 * copies the method, address and two headers and lets the shell screen them; a refusal or a
 * request without a body is answered at once. Otherwise a PendingCall travels through read_next
 * and piece_read, one asynchronous read at a time, until the body ends, fails or is cut short, and
 * respond sends the shell's answer.
 */
#include "adaptor/gtk/channel_scheme.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "adaptor/gtk/owned.hpp"
#include "shell/channel_call.hpp"

namespace velmo::gtk {
namespace {

// A request whose body is being read from the engine.
struct PendingCall {
  shell::Shell& shell;
  ObjectRef<WebKitURISchemeRequest> request;
  ObjectRef<GInputStream> body;
  shell::ChannelCall call;
};

// A missing header gives nullopt, which stays distinct from a header that is present but empty.
std::optional<std::string> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string>(value) : std::nullopt;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    default:
      return "Error";
  }
}

void respond(WebKitURISchemeRequest* request, const host::ChannelResponse& response) {
  OwnedBytes bytes(g_bytes_new(response.body.data(), response.body.size()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto answer = adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                        reason_phrase(response.status));
  webkit_uri_scheme_response_set_content_type(answer.get(), "application/json");
  // Made anew for this response, so the allow-origin header is there only when the shell named an
  // origin.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response.allow_origin) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                response.allow_origin->c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

void read_next(std::unique_ptr<PendingCall> pending);

void piece_read(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that read_next released, so the call is freed on each path that does
  // not start another read.
  std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
  GError* raw_error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &raw_error);
  OwnedError error(raw_error);
  // A positive count is a piece, zero is the end of the body and -1 is an error. A piece that
  // commit turns down ends the reading as well, with no error set.
  if (n > 0 && pending->call.commit(static_cast<std::size_t>(n))) {
    read_next(std::move(pending));
    return;
  }
  // The failure is recorded before finish(), so that the shell's answer can take it into account.
  if (error) {
    pending->call.failed(error->message);
  }
  host::ViewId view = pending->call.view();
  respond(pending->request.get(), pending->shell.answer(pending->call.finish(), view));
}

// Reads the body to its end, or until it is over the limit, then answers.
void read_next(std::unique_ptr<PendingCall> pending) {
  std::span<std::uint8_t> room = pending->call.space();
  // Fetched before the call below: the order in which arguments are evaluated is not fixed, and
  // after release() the pointer is null.
  GInputStream* body = pending->body.get();
  g_input_stream_read_async(body, room.data(), room.size(), G_PRIORITY_DEFAULT, nullptr,
                            &piece_read, pending.release());
}

}  // namespace

void take_channel_request(shell::Shell& shell, WebKitURISchemeRequest* request, host::ViewId view) {
  host::ChannelRequest channel_request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  channel_request.method = method ? method : "";
  channel_request.uri = webkit_uri_scheme_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  channel_request.origin = header(headers, "Origin");
  channel_request.content_type = header(headers, "Content-Type");

  // The method, the Origin, the permission and the body's kind decide before the body is
  // touched: the engine's body call cannot read every kind (see host::body_kind).
  if (auto refused = shell.screen(channel_request, view)) {
    respond(request, *refused);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    respond(request, shell.answer(std::move(channel_request), view));
    return;
  }
  // The request gets a reference of its own, while the stream's reference was already handed to us
  // and is only taken over.
  read_next(std::make_unique<PendingCall>(PendingCall{
      shell, retain(request), adopt(body), shell::ChannelCall(std::move(channel_request), view)}));
}

}  // namespace velmo::gtk
