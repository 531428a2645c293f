#pragma once

// Links and new windows in a web view: no second window ever opens, a user's click on a link
// to another site goes to the desktop's default program, and addresses the window never shows
// are refused (the decisions are host/link_policy.hpp).

#include <windows.h>

#include <WebView2.h>

#include <optional>
#include <string>

#include "adaptor/webview2/hand_over.hpp"
#include "host/link_policy.hpp"

namespace velmo::webview2 {

class LinkGuard {
 public:
  explicit LinkGuard(host::WindowHosts hosts) : hosts_(std::move(hosts)) {}

  // NewWindowRequested: handled without a new window; the user's own https:, http: or mailto:
  // address is handed over.
  void new_window(ICoreWebView2NewWindowRequestedEventArgs* args);

  // (Frame)NavigationStarting: true when the navigation is to be cancelled (refused, or
  // handed over). `current` is the view's top document.
  bool refuses(ICoreWebView2NavigationStartingEventArgs* args, const std::string& target,
               const std::string& current, bool in_frame);

  // The program itself navigates the view to `address` next (the failure page, its retry):
  // the engine counts navigations of its API as the user's, which this one is not.
  void expect_own_navigation(std::string address) { own_navigation_ = std::move(address); }

 private:
  host::WindowHosts hosts_;
  HandOvers hand_overs_;
  std::optional<std::string> own_navigation_;
};

}  // namespace velmo::webview2
