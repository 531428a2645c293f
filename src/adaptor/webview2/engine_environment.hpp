#pragma once

// The engine's environment as the shell needs it: its two schemes, and its data outside the
// program's folder.

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <vector>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/environment_options.hpp"
#include "adaptor/webview2/loader.hpp"
#include "config/shell_config.hpp"
#include "core/result.hpp"

namespace velmo::webview2 {

// velmo, the local origin, with an authority and secure. The channel is no scheme: it is the
// engine's web messages (see web_message_channel.hpp).
std::vector<SchemeRegistration> shell_schemes(const config::PermissionData& permissions);

// %LOCALAPPDATA%\<identifier>\WebView2.
Result<std::filesystem::path> user_data_folder(const config::ShellConfig& config);

// Creates the environment for `config` with `loader`, waiting for the engine.
Result<ComPtr<ICoreWebView2Environment>> create_shell_environment(
    const Loader& loader, const config::ShellConfig& config);

}  // namespace velmo::webview2
