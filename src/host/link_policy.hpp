#pragma once

// Where a window's links and new-window requests go. The window shows the service's pages;
// what the user clicks elsewhere is handed to the desktop's default program for its address
// (a browser, a mail program), and nothing a page asks for on its own opens anything.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"

namespace velmo::host {

// The hosts whose pages a click may open in the window: the service's (https on the hosts the
// permission data grants) and the sign-in hosts of the build (https, default port, the host
// exactly).
struct WindowHosts {
  const config::PermissionData* permissions = nullptr;
  std::vector<std::string> sign_in_hosts;
};

enum class LinkVerdict {
  kAllow,     // the engine goes on
  kRefuse,    // nothing happens; the page learns only that nothing opened
  kHandOver,  // refused in the window, and `address` goes to the desktop's default program
};

struct LinkDecision {
  LinkVerdict verdict = LinkVerdict::kRefuse;
  std::string address;  // for kHandOver: the target as the shell's URL parser serialises it

  bool operator==(const LinkDecision&) const = default;
};

// A request for a new window (a link with a target, window.open, a middle click, a context
// menu's "Open Link in New Window"). `user_click` is true when the user's own input made it.
// No second window ever opens: an https:, http: or mailto: address the user asked for is
// handed over, anything else is refused.
LinkDecision decide_new_window(std::string_view target, bool user_click);

// A navigation of a frame, before the request is made.
struct NavigationRequest {
  std::string_view target;
  // The user clicked a link (the engine's "link clicked" with a user gesture).
  bool user_link_click = false;
  // ... in the top document, as the shell's own script there reported it. The engine does
  // not tell a frame's navigation from the top document's; without that report it counts as
  // a frame's.
  bool in_top_document = false;
};

// - A click on a link in the top document to an http: or https: address outside the window
//   hosts is handed over; the window stays. Redirects, form posts, script navigations and
//   frames' links go on.
// - mailto: the user's click (in any frame) is handed over, anything else refused.
// - file:, about: (but a frame's about:srcdoc) and every scheme the shell does not know are
//   refused from any frame, so about:blank neither blanks the top document nor a frame; data:
//   and blob: go on here (frames use them) and are judged for the top document by
//   may_show_in_top_document().
LinkDecision decide_navigation(const WindowHosts& hosts, const NavigationRequest& request);

// Whether the top document may show `target` (its answer has come, the engine tells that it
// is the top document's): http:, https: and the local origin's velmo:, and blob: of the
// current top document's own origin. data:, file:, javascript:, about:, blob: of another
// origin and every other scheme are refused, whichever page asked for them.
bool may_show_in_top_document(std::string_view current, std::string_view target);

// At most one hand-over per user input: the adaptor counts the user's inputs (presses of a
// mouse button or a key in the window) and asks before each hand-over.
class HandOverGate {
 public:
  // Whether a hand-over may follow input number `input`; true once per input.
  bool take(std::uint64_t input);

 private:
  std::optional<std::uint64_t> last_;
};

}  // namespace velmo::host
