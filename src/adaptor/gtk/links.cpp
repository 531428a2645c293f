/*
 * Carries out the host namespace's link verdicts on one web view through the view's signals. The
 * handlers share a LinkGuard attached to the view: presses raise its input count, the injected
 * script's message stores the clicked address with that count, and a committed load stores the
 * page's address. The decide-policy handler reads these to tell a click in the top document from
 * other navigations, so the message has to arrive before the decision it belongs to. What is to
 * leave the window, from a click, a new-window request or the context menu, goes through hand_over
 * and its gate.
 */
#include "adaptor/gtk/links.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <gtk/gtk.h>

#include "adaptor/gtk/owned.hpp"
#include "url/url.hpp"

namespace velmo::gtk {

// Has to stay outside the unnamed namespace below: in there the name would have internal linkage
// and no longer refer to the script's bytes.
extern const std::span<const std::uint8_t> kLinkWorldScript;

namespace {

constexpr const char* kGuardKey = "velmo-link-guard";
constexpr const char* kWorld = "velmo-links";
constexpr const char* kHandler = "velmo_link_click";
// The part after "::" must equal kHandler, or on_top_click is never called.
constexpr const char* kMessageSignal = "script-message-received::velmo_link_click";
// Longer link addresses are not reported; their clicks count as a frame's.
constexpr std::size_t kLongestAddress = 64 * 1024;

// A link the user clicked in the top document, with the input that clicked it.
struct TopClick {
  // The guard's input count when the report arrived; a later press makes the report stale.
  std::uint64_t input = 0;
  std::string address;  // serialised by the shell's URL parser
};

// One per view and owned by it through give_data, so it goes when the view does.
struct LinkGuard {
  host::WindowHosts hosts;
  std::uint64_t inputs = 0;  // the user's presses of a mouse button or key in the view
  host::HandOverGate gate;
  std::optional<TopClick> top_click;
  // Empty before the first commit. While a new page's response is being decided, this still names
  // the page being left.
  std::string committed;  // the top document's address
};

// Null when the view has no guard; the handlers check for that.
LinkGuard* guard_of(gpointer web_view) {
  return static_cast<LinkGuard*>(g_object_get_data(G_OBJECT(web_view), kGuardKey));
}

// Brings both sides of the click comparison into one spelling; nullopt when the address does not
// parse.
std::optional<std::string> serialised(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) {
    return std::nullopt;
  }
  return parsed->href();
}

// Gets no user data on purpose: the launch may finish after the view is gone.
void on_launched(GObject*, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &raw)) {
    OwnedError error(raw);
    std::fprintf(stderr, "no program opened the address: %s\n",
                 error ? error->message : "unknown error");
  }
}

// Hands `address` to the desktop's default program for its scheme, once per input.
void hand_over(WebKitWebView* web_view, LinkGuard& guard, const std::string& address) {
  // The gate is asked before anything is launched. While the count stays at 7, a script that turns
  // one click into several foreign addresses gets one program started, not several.
  if (!guard.gate.take(guard.inputs)) {
    return;
  }
  auto context =
      adopt(gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(web_view))));
  // The event time lets the window manager give the new program the focus; it is 0 when no event
  // is being handled.
  gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
  g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                          nullptr, on_launched, nullptr);
}

// Runs before the widget's own handler, so the count is already raised when the engine sees the
// press. Returning FALSE lets the press go on to the page.
gboolean on_input(GtkWidget* web_view, GdkEvent*, gpointer) {
  if (LinkGuard* guard = guard_of(web_view)) {
    ++guard->inputs;
  }
  return FALSE;
}

// Stores the script's report. One that is not a string, is too long or does not parse is dropped,
// and an earlier stored click then stays as it was.
void on_top_click(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer web_view) {
  LinkGuard* guard = guard_of(web_view);
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  if (!guard || !value || !jsc_value_is_string(value)) {
    return;
  }
  OwnedString text(jsc_value_to_string(value));
  // Counted in bytes: 65536 still pass, 65537 do not. The script is given the same number.
  if (!text || std::strlen(text.get()) > kLongestAddress) {
    return;
  }
  if (auto address = serialised(text.get())) {
    guard->top_click = TopClick{guard->inputs, std::move(*address)};
  }
}

// Whether the engine's "link clicked" for `target` is the click the top document reported.
bool clicked_in_top_document(LinkGuard& guard, std::string_view target) {
  // Taking the click out, matching or not, makes one report good for one decision. Reported at
  // input 5, it matches the first decision for its address at input 5; a second decision finds
  // nothing, and a key press in between makes the count 6 and the match fails.
  std::optional<TopClick> click = std::exchange(guard.top_click, std::nullopt);
  // A target that does not parse gives nullopt, which equals no address.
  return click && click->input == guard.inputs && serialised(target) == click->address;
}

// FALSE leaves the decision to the engine, which then loads the target; TRUE says it was settled
// here. Handing over and refusing both end in "ignore", so the window keeps its page.
gboolean decide_navigation(WebKitWebView* web_view, LinkGuard& guard,
                           WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!target) {
    return FALSE;
  }
  // Both are needed: a script can also click a link, which has the type but not the gesture.
  bool user_link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      webkit_navigation_action_is_user_gesture(action);
  // The short circuit matters: a navigation that is no user click must not use up the stored
  // report.
  bool in_top_document = user_link_click && clicked_in_top_document(guard, target);
  host::LinkDecision verdict =
      host::decide_navigation(guard.hosts, {target, user_link_click, in_top_document});
  switch (verdict.verdict) {
    case host::LinkVerdict::kAllow:
      return FALSE;
    case host::LinkVerdict::kHandOver:
      hand_over(web_view, guard, verdict.address);
      break;
    case host::LinkVerdict::kRefuse:
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

// Checks what the main frame is about to show against the page it shows now; other responses pass.
// Unlike decide_navigation, a missing target is refused here.
gboolean decide_response(LinkGuard& guard, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return FALSE;
  }
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (target && host::may_show_in_top_document(guard.committed, target)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

// The signal stops at the first handler that returns TRUE. A navigation refused by a handler
// connected earlier does not get here, and so leaves the stored click and the gate untouched.
gboolean on_decide_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  LinkGuard* guard = guard_of(web_view);
  if (!guard) {
    return FALSE;
  }
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(web_view, *guard, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(*guard, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
      // A new window's request goes on to "create", which never makes one.
      return FALSE;
  }
}

// Returning nullptr tells the engine that there is no new window; a verdict other than kHandOver
// therefore has no effect.
GtkWidget* on_create(WebKitWebView* web_view, WebKitNavigationAction* action, gpointer) {
  LinkGuard* guard = guard_of(web_view);
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (guard && target) {
    host::LinkDecision verdict =
        host::decide_new_window(target, webkit_navigation_action_is_user_gesture(action));
    if (verdict.verdict == host::LinkVerdict::kHandOver) {
      hand_over(web_view, *guard, verdict.address);
    }
  }
  return nullptr;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  LinkGuard* guard = guard_of(web_view);
  if (guard && event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(web_view);
    guard->committed = uri ? uri : "";
  }
}

// A link item of the context menu, carried out by the shell: "Open Link" as the user's click
// in the top document, "Open Link in New Window" as the user's request for a new window.
struct MenuLink {
  // A reference of its own, so the view pointer is still valid when the item is activated.
  ObjectRef<WebKitWebView> web_view;
  std::string link;
  bool new_window = false;
};

void on_menu_link(GSimpleAction*, GVariant*, gpointer data) {
  auto* item = static_cast<MenuLink*>(data);
  WebKitWebView* web_view = item->web_view.get();
  LinkGuard* guard = guard_of(web_view);
  if (!guard) {
    return;
  }
  // The two true values stand for a user's click in the top document: choosing the item replaces
  // the report that the script would have sent.
  host::LinkDecision verdict =
      item->new_window ? host::decide_new_window(item->link, true)
                       : host::decide_navigation(guard->hosts, {item->link, true, true});
  if (verdict.verdict == host::LinkVerdict::kHandOver) {
    hand_over(web_view, *guard, verdict.address);
  } else if (verdict.verdict == host::LinkVerdict::kAllow && !item->new_window) {
    // This load raises decide-policy again, so the navigation handlers still see it.
    webkit_web_view_load_uri(web_view, item->link.c_str());
  }
}

// Reuses the engine's own label, so that the replacement reads like the item it replaces; empty
// when there is none.
std::string label_of(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

WebKitContextMenuItem* menu_link_item(WebKitWebView* web_view, WebKitContextMenuItem* stock,
                                      const char* link, bool new_window) {
  auto action = adopt(g_simple_action_new(
      new_window ? "velmo-open-link-in-new-window" : "velmo-open-link", nullptr));
  // The closure owns the MenuLink and deletes it when it is freed, whether or not the item was
  // ever chosen.
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(on_menu_link),
      new MenuLink{retain(web_view), link, new_window},
      [](gpointer data, GClosure*) { delete static_cast<MenuLink*>(data); }, GConnectFlags{});
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label_of(stock).c_str(),
                                                   nullptr);
}

// The engine's own link items would load a foreign link in the window or ask for a window
// without the user's gesture: the shell's items take their place, and the items that open an
// image, a frame or a medium in a new window, which never opens, go.
gboolean on_context_menu(WebKitWebView* web_view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  const char* link = hit ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  // The position moves on only when an item stays. Removing item 2 of 5 moves the old item 3 to
  // position 2, so the branches that only remove use "continue" to look at 2 again.
  for (guint at = 0; at < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, at);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: {
        bool new_window = webkit_context_menu_item_get_stock_action(item) ==
                          WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW;
        if (!link) {
          webkit_context_menu_remove(menu, item);
          continue;
        }
        // Made before the stock item is removed, because its label is read from that item.
        WebKitContextMenuItem* replacement = menu_link_item(web_view, item, link, new_window);
        webkit_context_menu_remove(menu, item);
        // Goes to the position just freed, and the step below then passes over it.
        webkit_context_menu_insert(menu, replacement, static_cast<gint>(at));
        break;
      }
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      // Goes as well, though it opens no window.
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        webkit_context_menu_remove(menu, item);
        continue;
      default:
        break;
    }
    ++at;
  }
  // FALSE shows the menu as changed here; TRUE would suppress it.
  return FALSE;
}

std::string link_world_script() {
  std::string script(reinterpret_cast<const char*>(kLinkWorldScript.data()),
                     kLinkWorldScript.size());
  const std::pair<std::string_view, std::string> values[] = {
      {"@HANDLER@", kHandler}, {"@LONGEST@", std::to_string(kLongestAddress)}};
  for (const auto& [token, value] : values) {
    // The search resumes behind the inserted value, so a value that held its own token could not
    // loop. "@HANDLER@" found at 10 becomes 16 characters, and the search goes on at 26.
    for (std::size_t at = script.find(token); at != std::string::npos;
         at = script.find(token, at + value.size())) {
      script.replace(at, token.size(), value);
    }
  }
  return script;
}

}  // namespace

// Call once per view: a second call would replace the guard but connect the handlers twice, so
// each press would count as two inputs.
void guard_links(WebKitWebView* web_view, WebKitUserContentManager* content,
                 host::WindowHosts hosts) {
  auto guard = std::make_unique<LinkGuard>();
  guard->hosts = std::move(hosts);
  give_data(web_view, kGuardKey, std::move(guard));

  const std::string source = link_world_script();
  // Injecting into the top frame only is what gives the report its meaning; in all frames, a
  // frame's click would count as the top document's.
  OwnedUserScript script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  // Disconnected when the view goes, as the content manager may live longer and would otherwise
  // call with a dead view.
  g_signal_connect_object(content, kMessageSignal, G_CALLBACK(on_top_click), web_view,
                          GConnectFlags{});
  // Registered after the signal is connected, so that no message is lost.
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandler, kWorld);

  g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(web_view, "key-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(web_view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace velmo::gtk
