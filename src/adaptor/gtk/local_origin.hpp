#pragma once

// Keeps remote pages from opening the shell's local origin in a web view (the policy is
// host/navigation_policy.hpp).

#include <string>

#include <webkit2/webkit2.h>

namespace velmo::gtk {

// Refuses every navigation of `web_view` to the local scheme except the shell's own first
// load of `first_address` and those from pages already on the local origin.
void guard_local_origin(WebKitWebView* web_view, const std::string& first_address);

// The shell is about to load `address` in `web_view` (its page for a failed load): the view's
// next navigation, when it is to that address, counts as the shell's own load.
void expect_shell_load(WebKitWebView* web_view, const std::string& address);

}  // namespace velmo::gtk
