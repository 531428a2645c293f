#pragma once

// Downloads in the engine: only the service's, started by a service page on a service page,
// only into the user's download folder, under a plain free name (the policy is
// host/download_policy.hpp), written where the engine's own files cannot meet the user's
// (host/download_staging.hpp).

#include <webkit2/webkit2.h>

#include "config/permissions.hpp"

namespace velmo::gtk {

// Decides every download that starts in `context` (links, attachment responses, blob and
// context-menu downloads alike). `permissions` must outlive the context.
void guard_downloads(WebKitWebContext* context, const config::PermissionData& permissions);

// Keeps the address of the document that `web_view`'s main frame shows, which downloads of
// the view are judged by; call it before the view loads anything.
void watch_top_document(WebKitWebView* web_view);

}  // namespace velmo::gtk
