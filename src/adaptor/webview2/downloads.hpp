#pragma once

// Downloads in the engine: only the service's, only into the user's Downloads folder, under a
// plain free name (the policy is host/download_policy.hpp).

#include <windows.h>

#include <WebView2.h>

#include <string_view>

#include "config/permissions.hpp"
#include "host/navigation_chains.hpp"

namespace velmo::webview2 {

// Decides one download as it starts: accepted ones go to a freshly reserved file without the
// engine's dialog, the others are cancelled (host::may_save_reported_download).
//
// What the engine tells of a download, by the documentation of SDK 1.0.3719.77 (WebView2.idl):
// - its address: ICoreWebView2DownloadOperation::get_Uri, "The URI of the download", one
//   address; the documentation does not say whether it is the one asked for or, after
//   redirects, the one that answered. The event comes once the answer is there (the operation
//   already holds the response's Content-Disposition, MimeType and Content-Length), so either
//   may be meant. The address is judged as both.
// - its starting frame: nothing. DownloadStarting is raised on the view
//   (ICoreWebView2_4::add_DownloadStarting) with no frame, initiator or request headers in its
//   args, and no ICoreWebView2Frame interface up to ICoreWebView2Frame7 has a download event.
//   `top_document` (the address of the document the view last committed) stands for it.
// - a download that a navigation turned into (a link, a form, a new address): that navigation
//   was announced first, each of its redirects too, under one navigation id
//   (NavigationStarting, FrameNavigationStarting). `chains` holds those hops: the chain that
//   passed through the download's address gives the address asked for and the last hop, and
//   tells a frame's navigation, whose frame document is unknown, from the main frame's.
// Downloads that no navigation announces (a link with a download attribute, a fetched blob)
// are decided on their one address and the top document.
void decide_download(const config::PermissionData& permissions, std::string_view top_document,
                     const host::NavigationChains& chains,
                     ICoreWebView2DownloadStartingEventArgs* args);

}  // namespace velmo::webview2
