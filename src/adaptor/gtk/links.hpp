#pragma once

// Links, new windows and what the top document may show, carried out on WebKitGTK as
// host/link_policy decides: no second window ever opens; what the user clicked that does not
// belong in the window goes to the desktop's default program for its address (GIO's default
// handler for the scheme, through the desktop portal where there is one), at most once per
// input; refused navigations simply do not happen.
//
// The engine does not tell a frame's navigation from the top document's, so a script of the
// shell's, in a world of its own in the top document, reports each link the user clicks
// there (a trusted click, before the page's own listeners); the engine's "link clicked"
// decision that follows for that address counts as the top document's.

#include <webkit2/webkit2.h>

#include "host/link_policy.hpp"

namespace velmo::gtk {

// Before the view's first load, with the view's content manager; after guard_local_origin(),
// whose refusals come first.
void guard_links(WebKitWebView* web_view, WebKitUserContentManager* content,
                 host::WindowHosts hosts);

}  // namespace velmo::gtk
