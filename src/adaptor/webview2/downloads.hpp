#pragma once

// Downloads in the engine: only the service's, only into the user's Downloads folder, under a
// plain free name (the policy is host/download_policy.hpp).

#include <windows.h>

#include <WebView2.h>

#include <string_view>

#include "config/permissions.hpp"

namespace velmo::webview2 {

// Decides one download as it starts: accepted ones go to a freshly reserved file without the
// engine's dialog, the others are cancelled. `top_document` is the address of the document the
// view last committed: the engine tells nothing of the frame that started a download, so the
// view's page stands for it.
void decide_download(const config::PermissionData& permissions, std::string_view top_document,
                     ICoreWebView2DownloadStartingEventArgs* args);

}  // namespace velmo::webview2
