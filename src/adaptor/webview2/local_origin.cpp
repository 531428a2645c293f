#include "adaptor/webview2/local_origin.hpp"

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/responses.hpp"
#include "host/navigation_policy.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {

void serve_local_request(const shell::Shell& shell, ICoreWebView2Environment* environment,
                         ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  CoTaskString uri;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) {
    return;
  }
  auto page = shell.local_page(os::to_utf8(uri.view()));
  Response response;
  if (!page) {
    response.status = 404;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = {reinterpret_cast<const std::uint8_t*>(page.error().data()),
                     page.error().size()};
  } else {
    response.headers = {{"Content-Type", std::string(page->mime_type)}};
    response.body = page->bytes;
  }
  put_response(environment, args, response);
}

void NavigationGuard::decide(ICoreWebView2NavigationStartingEventArgs* args,
                             const std::string& target_text, const std::string& current,
                             bool in_frame) {
  // Only the view's very first navigation can be the shell's own load.
  bool shell_load = first_pending_ && target_text == first_address_;
  first_pending_ = false;
  if (!host::may_navigate(current, target_text, shell_load)) {
    args->put_Cancel(TRUE);
    return;
  }
  // "Redirects trigger this operation as well, and the navigation id is the same as the
  // original one" (ICoreWebView2::add_NavigationStarting; FrameNavigationStarting: "Redirects
  // raise this event as well"), with IsRedirected "TRUE when the navigation is redirected"
  // (ICoreWebView2NavigationStartingEventArgs, WebView2.idl of SDK 1.0.3719.77).
  UINT64 id = 0;
  BOOL redirected = FALSE;
  if (SUCCEEDED(args->get_NavigationId(&id)) && SUCCEEDED(args->get_IsRedirected(&redirected))) {
    chains_.started(id, target_text, redirected != FALSE, in_frame);
  }
}

}  // namespace velmo::webview2
