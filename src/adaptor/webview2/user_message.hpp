#pragma once

// What the user is told when the browser engine cannot run: a line on standard error, and the
// same text in a message box, since a program of the GUI subsystem has no console to show it.

#include <string>
#include <string_view>

namespace velmo::webview2 {

// Where the WebView2 Runtime comes from.
inline constexpr std::string_view kRuntimeDownloadAddress =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The explanation for a runtime that is missing or cannot start, ending with `details`.
std::string runtime_needed_text(std::string_view details);

// The explanation for a runtime older than the program needs, naming both versions.
std::string old_runtime_text(std::string_view installed, std::string_view needed);

// The explanation for a browser engine that stopped while the shell ran.
std::string engine_stopped_text(std::string_view details);

// Writes `text` to standard error, then shows it under `title` until the user closes it.
void tell_user(std::string_view title, std::string_view text);

// The exit status when the browser engine cannot start.
inline constexpr int kEngineMissingStatus = 1;

// Tells the user that the runtime is needed (runtime_needed_text with `details`) and ends the
// process with kEngineMissingStatus: for an engine that cannot start (no loader, no runtime, an
// environment or a first web view that cannot be created).
[[noreturn]] void stop_for_missing_engine(std::string_view title, std::string_view details);

}  // namespace velmo::webview2
