#pragma once

// The shell's local origin in a web view: its pages served from the shell, and navigations to
// it kept to the shell's own first load and to pages already on it (the policy is
// host/navigation_policy.hpp).

#include <windows.h>

#include <WebView2.h>

#include <string>

#include "host/navigation_chains.hpp"
#include "shell/shell.hpp"

namespace velmo::webview2 {

// Answers a request to velmo://localhost/ with the page the shell has for it, or 404.
void serve_local_request(const shell::Shell& shell, ICoreWebView2Environment* environment,
                         ICoreWebView2WebResourceRequestedEventArgs* args);

// Decides a view's navigations, the top-level ones and its frames' alike, and keeps the
// redirect chains of those that go ahead, for the downloads they may turn into.
class NavigationGuard {
 public:
  explicit NavigationGuard(std::string first_address) : first_address_(std::move(first_address)) {}

  // Cancels the navigation when the policy refuses it. `target` is the navigation's address and
  // `current` the view's document (empty before its first), as the caller read them from the
  // event; `in_frame` tells a frame's navigation (FrameNavigationStarting) from the main frame's.
  void decide(ICoreWebView2NavigationStartingEventArgs* args, const std::string& target,
              const std::string& current, bool in_frame);

  // The program itself loads `address` next (the failure page): a navigation of the shell's,
  // which may reach the local origin from a remote page.
  void expect_shell_load(std::string address) {
    first_address_ = std::move(address);
    first_pending_ = true;
  }

  const host::NavigationChains& chains() const { return chains_; }

 private:
  std::string first_address_;
  bool first_pending_ = true;
  host::NavigationChains chains_;
};

}  // namespace velmo::webview2
