#pragma once

// Downloads in the engine: only the service's, only into the user's Downloads folder, under a
// plain free name (the policy is host/download_policy.hpp).

#include <windows.h>

#include <WebView2.h>

#include "config/permissions.hpp"

namespace velmo::webview2 {

// Decides one download as it starts: accepted ones go to a freshly reserved file without the
// engine's dialog, the others are cancelled.
void decide_download(const config::PermissionData& permissions,
                     ICoreWebView2DownloadStartingEventArgs* args);

}  // namespace velmo::webview2
