/*
 * Carries a WebView2 resource request to the shell and the shell's answer back to the engine.
 * take_channel_request checks the source, builds a host::ChannelRequest from the method, address
 * and headers, and then either answers a preflight or lets the shell screen the call. Only an
 * admitted call has its body read and goes on to shell.answer. Every path ends in put_response,
 * mostly through respond, which adds the headers that ordinary answers share.
 */
#include "adaptor/webview2/channel_requests.hpp"

#include <optional>
#include <string>
#include <utility>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/request_body.hpp"
#include "adaptor/webview2/responses.hpp"
#include "os/wide_text.hpp"
#include "shell/channel_call.hpp"

namespace velmo::webview2 {
namespace {

// The content type the page API sends bytes with: the kind of call a preflight announces.
constexpr const char* kPreflightProbeType = "application/octet-stream";

// Gives nullopt alike for a missing header, a failed read and a null header collection, so callers
// treat an unreadable header as absent.
std::optional<std::string> header(ICoreWebView2HttpRequestHeaders* headers, const wchar_t* name) {
  BOOL present = FALSE;
  if (!headers || FAILED(headers->Contains(name, &present)) || !present) {
    return std::nullopt;
  }
  CoTaskString value;
  if (FAILED(headers->GetHeader(name, value.put()))) {
    return std::nullopt;
  }
  return os::to_utf8(value.view());
}

// The getter is passed as a member pointer, so method and address share one reader. A failed read
// gives an empty string, which goes on to screening like any other value.
std::string text(ICoreWebView2WebResourceRequest* request,
                 HRESULT (STDMETHODCALLTYPE ICoreWebView2WebResourceRequest::*get)(LPWSTR*)) {
  CoTaskString value;
  if (FAILED((request->*get)(value.put()))) {
    return {};
  }
  return os::to_utf8(value.view());
}

void respond(ICoreWebView2Environment* environment,
             ICoreWebView2WebResourceRequestedEventArgs* args,
             const host::ChannelResponse& response) {
  Response answer;
  answer.status = response.status;
  answer.headers.emplace_back("Content-Type", "application/json");
  answer.headers.emplace_back("Cache-Control", "no-store");
  // Without this header the browser keeps the answer from a page of another origin.
  if (response.allow_origin) {
    answer.headers.emplace_back("Access-Control-Allow-Origin", *response.allow_origin);
  }
  answer.body = {reinterpret_cast<const std::uint8_t*>(response.body.data()), response.body.size()};
  put_response(environment, args, answer);
}

host::ChannelResponse refused(std::string why) {
  // The reason is dumped as JSON because respond labels its bodies application/json.
  return {403, host::Json(std::move(why)).dump(), std::nullopt};
}

// Only documents (pages, their frames and their dedicated workers) may call the shell.
bool from_document(ICoreWebView2WebResourceRequestedEventArgs* args) {
  // A runtime without this newer interface cannot tell the source, so the query comes back empty
  // and the request is refused.
  auto args2 = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args)
                   .query<ICoreWebView2WebResourceRequestedEventArgs2>(
                       IID_ICoreWebView2WebResourceRequestedEventArgs2);
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind =
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
  return args2 && SUCCEEDED(args2->get_RequestedSourceKind(&kind)) &&
         kind == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
}

// A preflight is admitted exactly when the call it announces would pass the shell's screening.
void answer_preflight(shell::Shell& shell, ICoreWebView2Environment* environment,
                      ICoreWebView2WebResourceRequestedEventArgs* args,
                      const host::ChannelRequest& request,
                      const std::optional<std::string>& requested_method, host::ViewId view) {
  // The preflight itself is an OPTIONS request without a body, so the shell is asked about the
  // POST to come, with the same address and origin.
  host::ChannelRequest probe;
  probe.method = "POST";
  probe.uri = request.uri;
  probe.origin = request.origin;
  probe.content_type = kPreflightProbeType;
  // A preflight that names no method is treated as one for POST.
  if (requested_method && *requested_method != "POST") {
    respond(environment, args, refused("the channel takes POST requests only"));
    return;
  }
  if (auto refusal = shell.screen(probe, view)) {
    // The shell's text is kept, but the status is always 403 and no origin is allowed, so the
    // browser does not send the call.
    respond(environment, args, {403, refusal->body, std::nullopt});
    return;
  }
  Response answer;
  // Built here and not through respond, which would add a JSON content type to an empty answer.
  // The origin is dereferenced unchecked: the caller must have made sure it is present.
  // Content-Type has to be allowed by name because application/octet-stream is not among the types
  // CORS lets through without a preflight.
  answer.status = 204;
  answer.headers = {{"Access-Control-Allow-Origin", *request.origin},
                    {"Access-Control-Allow-Methods", "POST"},
                    {"Access-Control-Allow-Headers", "Content-Type"},
                    {"Cache-Control", "no-store"}};
  put_response(environment, args, answer);
}

// Completes the engine's deferral however the answer ends.
class Deferral {
 public:
  explicit Deferral(ICoreWebView2WebResourceRequestedEventArgs* args) {
    // If no deferral is given the pointer stays empty, the destructor does nothing, and the answer
    // is still put before the event handler returns.
    if (FAILED(args->GetDeferral(deferral_.put()))) {
      deferral_.reset();
    }
  }
  Deferral(const Deferral&) = delete;
  Deferral& operator=(const Deferral&) = delete;
  ~Deferral() {
    if (deferral_) {
      deferral_->Complete();
    }
  }

 private:
  ComPtr<ICoreWebView2Deferral> deferral_;
};

}  // namespace

void take_channel_request(shell::Shell& shell, ICoreWebView2Environment* environment,
                          ICoreWebView2WebResourceRequestedEventArgs* args, host::ViewId view) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) {
    respond(environment, args, refused("unreadable request"));
    return;
  }
  if (!from_document(args)) {
    respond(environment, args, refused("the channel takes calls from documents only"));
    return;
  }
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request->get_Headers(headers.put()))) {
    headers.reset();
  }
  host::ChannelRequest channel_request;
  channel_request.method = text(request.get(), &ICoreWebView2WebResourceRequest::get_Method);
  channel_request.uri = text(request.get(), &ICoreWebView2WebResourceRequest::get_Uri);
  channel_request.origin = header(headers.get(), L"Origin");
  channel_request.content_type = header(headers.get(), L"Content-Type");

  // OPTIONS without an Origin is no CORS preflight; it goes through screening like any other
  // method.
  if (channel_request.method == "OPTIONS" && channel_request.origin) {
    answer_preflight(shell, environment, args, channel_request,
                     header(headers.get(), L"Access-Control-Request-Method"), view);
    return;
  }
  // The method, the Origin, the permission and the body's kind decide before the body is
  // touched.
  if (auto refusal = shell.screen(channel_request, view)) {
    respond(environment, args, *refusal);
    return;
  }
  // Declared before the body and the call so that it is destroyed last: the deferral completes
  // only after respond has put the answer.
  Deferral deferral(args);
  ComPtr<IStream> body;
  if (FAILED(request->get_Content(body.put()))) {
    body.reset();
  }
  // channel_request is moved from here on; the call owns it.
  shell::ChannelCall call(std::move(channel_request), view);
  // A request without content still reaches the shell, as a call to which no body was added.
  if (body) {
    read_request_body(body.get(), call);
  }
  respond(environment, args, shell.answer(call.finish(), view));
}

}  // namespace velmo::webview2
