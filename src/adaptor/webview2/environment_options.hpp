#pragma once

// The options the shell creates the engine's environment with: its custom schemes. The SDK's
// own options classes need WRL, which mingw-w64 lacks, so these are plain COM objects.

#include <windows.h>

#include <WebView2.h>

#include <string>
#include <vector>

#include "adaptor/webview2/com.hpp"

namespace velmo::webview2 {

struct SchemeRegistration {
  std::wstring name;
  bool treat_as_secure = false;
  bool has_authority = false;
  // Origin wildcards allowed to send requests with an Origin header to the scheme.
  std::vector<std::wstring> allowed_origins;
};

// Options with the engine's defaults and these scheme registrations (read back through
// ICoreWebView2EnvironmentOptions4), for CreateCoreWebView2EnvironmentWithOptions.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    std::vector<SchemeRegistration> schemes);

}  // namespace velmo::webview2
