#pragma once

// The question a permission request gets: a dialog modal to the window the page is in, with
// the origin and what it wants in the desktop's language first, and Allow and Deny.

#include <functional>

#include <gtk/gtk.h>

#include "host/permission_requests.hpp"

namespace velmo::gtk {

enum class DialogAnswer { kAllow, kDeny, kNone };

// Shows the question over `parent` (nullptr: a window of its own) and returns at once.
// `answered` is called once: with kAllow or kDeny when the user presses a button, with kNone
// when the dialog goes unanswered (closed with Escape or by the window manager, or destroyed
// with its window).
void ask_permission(GtkWindow* parent, const host::PromptText& text,
                    std::function<void(DialogAnswer)> answered);

}  // namespace velmo::gtk
