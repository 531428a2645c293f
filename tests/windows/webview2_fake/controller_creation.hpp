#pragma once

// A controller's creation, which the engine completes later on the UI thread, and aborts when
// the parent window goes first.

#include <windows.h>

#include <WebView2.h>

#include "adaptor/webview2/com.hpp"

namespace velmo::test_runtime {

// Answers `handler` once: after the delay the test chose (VELMO_TEST_RUNTIME_CONTROLLER_DELAY_MS,
// a cold start's seconds; none by default) with the new controller, or E_FAIL when `fail`; or,
// when `parent` is destroyed first, with E_ABORT from inside that DestroyWindow. Documented for
// ICoreWebView2Environment::CreateCoreWebView2Controller (WebView2.idl, SDK 1.0.3719.77): "The
// creation will fail with E_ABORT if parentWindow is destroyed before the creation is finished.
// If this is caused by a call to DestroyWindow, the creation completed handler will be invoked
// before DestroyWindow returns". False when the creation could not be started.
bool create_controller_later(
    HWND parent,
    velmo::webview2::ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler,
    bool fail);

}  // namespace velmo::test_runtime
