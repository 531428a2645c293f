/*
 * Asks host::may_navigate about a view's navigations and new windows, telling it whether the load
 * is the shell's own. The Guard on the view holds one expected address, set by guard_local_origin
 * for the first load and by expect_shell_load just before a later one; the next decision uses it
 * up.
 */
#include "adaptor/gtk/local_origin.hpp"

#include <memory>

#include "adaptor/gtk/owned.hpp"
#include "host/navigation_policy.hpp"

namespace velmo::gtk {
namespace {

constexpr const char* kGuardKey = "velmo-local-origin-guard";

struct Guard {
  std::string first_address;  // the shell's own load to come (the first, or a failure page)
  bool first_pending = true;
};

gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* guard = static_cast<Guard*>(g_object_get_data(G_OBJECT(web_view), kGuardKey));
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* current = webkit_web_view_get_uri(web_view);
  // Only the navigation right after the shell started its load can be that load.
  bool shell_load = guard && guard->first_pending && target && guard->first_address == target;
  if (guard) {
    // Cleared even when the address did not match, so that a page going to the awaited address
    // later does not pass for the shell.
    guard->first_pending = false;
  }
  if (target && !host::may_navigate(current ? current : "", target, shell_load)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Leaves the decision to handlers connected later, then to the engine.
  return FALSE;
}

}  // namespace

void expect_shell_load(WebKitWebView* web_view, const std::string& address) {
  // Without a guard on the view this does nothing.
  if (auto* guard = static_cast<Guard*>(g_object_get_data(G_OBJECT(web_view), kGuardKey))) {
    guard->first_address = address;
    guard->first_pending = true;
  }
}

void guard_local_origin(WebKitWebView* web_view, const std::string& first_address) {
  give_data(web_view, kGuardKey, std::make_unique<Guard>(Guard{first_address}));
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace velmo::gtk
