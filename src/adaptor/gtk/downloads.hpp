#pragma once

// Downloads in the engine: only the service's, only into the user's download folder, under a
// plain free name (the policy is host/download_policy.hpp).

#include <webkit2/webkit2.h>

#include "config/permissions.hpp"

namespace velmo::gtk {

// Decides every download that starts in `context` (links, attachment responses, blob and
// context-menu downloads alike). `permissions` must outlive the context.
void guard_downloads(WebKitWebContext* context, const config::PermissionData& permissions);

}  // namespace velmo::gtk
