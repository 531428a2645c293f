#pragma once

// The oldest WebView2 Runtime the program runs on, checked before the engine's environment is
// made, so that an old runtime is named as such rather than failing later without a word.

#include <string>
#include <string_view>

#include "adaptor/webview2/loader.hpp"

namespace velmo::webview2 {

// ICoreWebView2_22 (AddWebResourceRequestedFilterWithRequestSourceKinds, the channel's filter
// for every frame) came with SDK 1.0.2365.46, whose release notes name runtime 122.0.2365.46 as
// the first that has it; everything else the adaptor uses is older.
inline constexpr const wchar_t* kMinimumRuntimeVersion = L"122.0.2365.46";

// Older than kMinimumRuntimeVersion: tells the user both versions and where the runtime comes
// from, and ends the process with kEngineMissingStatus. A runtime that cannot be found, or a
// version that cannot be read, is left to the environment's creation to explain.
void require_minimum_runtime(const Loader& loader, std::string_view title);

// For a runtime found too old after all (an interface it lacks): the same message and status,
// with `installed` as the runtime gave its version (may be empty).
[[noreturn]] void stop_for_old_runtime(std::string_view title, const std::wstring& installed);

}  // namespace velmo::webview2
