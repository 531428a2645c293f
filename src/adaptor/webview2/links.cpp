#include "adaptor/webview2/links.hpp"

#include "adaptor/webview2/com.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {

void LinkGuard::new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // "If set to TRUE and no NewWindow is set for window.open, the opened WindowProxy is for a
  // dummy window object and no window loads" (ICoreWebView2NewWindowRequestedEventArgs::
  // put_Handled, WebView2.idl of SDK 1.0.3719.77).
  args->put_Handled(TRUE);
  CoTaskString uri;
  BOOL user = FALSE;
  if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_IsUserInitiated(&user))) {
    return;
  }
  // IsUserInitiated: "TRUE when the new window request was initiated through a user
  // gesture", such as "selecting an anchor tag with target" or a window.open "directly run as a
  // result of user interaction such as via onclick handlers" (same IDL): the user's own request.
  host::LinkDecision decision = host::decide_new_window(os::to_utf8(uri.view()), user != FALSE);
  if (decision.verdict == host::LinkVerdict::kHandOver) {
    hand_overs_.hand_over(decision.address);
  }
}

bool LinkGuard::refuses(ICoreWebView2NavigationStartingEventArgs* args, const std::string& target,
                        const std::string& current, bool in_frame) {
  BOOL user = FALSE;
  BOOL redirected = FALSE;
  args->get_IsUserInitiated(&user);
  args->get_IsRedirected(&redirected);
  // IsUserInitiated: "TRUE when the navigation was initiated through a user gesture as opposed
  // to programmatic navigation by page script. Navigations initiated via WebView2 APIs are
  // considered as user initiated" (ICoreWebView2NavigationStartingEventArgs, WebView2.idl of
  // SDK 1.0.3719.77): the program's own are told apart here. A reload or a step back or forward
  // (NavigationKind, ICoreWebView2NavigationStartingEventArgs3) is no click on a link.
  const bool own = own_navigation_ && *own_navigation_ == target && !in_frame;
  if (own) {
    own_navigation_.reset();
  }
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  ComPtr<ICoreWebView2NavigationStartingEventArgs> held =
      ComPtr<ICoreWebView2NavigationStartingEventArgs>::retain(args);
  if (auto args_3 = held.query<ICoreWebView2NavigationStartingEventArgs3>(
          IID_ICoreWebView2NavigationStartingEventArgs3)) {
    args_3->get_NavigationKind(&kind);
  }
  host::NavigationRequest request;
  request.target = target;
  request.user_link_click = user != FALSE && redirected == FALSE && !own &&
                            kind == COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  // Unlike WebKitGTK, the engine tells the top document's navigations (NavigationStarting) from
  // its frames' (FrameNavigationStarting).
  request.in_top_document = !in_frame;
  host::LinkDecision decision = host::decide_navigation(hosts_, request);
  switch (decision.verdict) {
    case host::LinkVerdict::kHandOver:
      hand_overs_.hand_over(decision.address);
      return true;
    case host::LinkVerdict::kRefuse:
      return true;
    case host::LinkVerdict::kAllow:
      break;
  }
  return !in_frame && !host::may_show_in_top_document(current, target);
}

}  // namespace velmo::webview2
