#pragma once

// What the WebView2 engine may keep or grant for pages: form data and passwords are never
// saved, and a permission request (camera, microphone, location, notifications, ...) of an
// origin that is not the service's is denied; the service's own are left to the engine's own
// prompt, which names the origin, asks the user and keeps the answer in the user's profile.

#include <windows.h>

#include <WebView2.h>

#include "core/result.hpp"
#include "host/channel_filter.hpp"

namespace velmo::webview2 {

// Turns off the engine's general autofill and password saving for `web_view`.
void turn_off_form_saving(ICoreWebView2* web_view);

// Decides the permission requests of `web_view` and of every frame in it; `grants` are the
// service's origins.
Status guard_permissions(ICoreWebView2* web_view, host::ChannelGrants grants);

}  // namespace velmo::webview2
