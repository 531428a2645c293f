#pragma once

#include <string>

#include "host/app.hpp"

namespace velmo::shell {

// The main window's title: U+06A9 U+06CC U+0641 U+200C U+067E U+0648 U+0644.
inline constexpr const char* kWindowTitle = "\u06A9\u06CC\u0641\u200C\u067E\u0648\u0644";

// Registers the empty installer download, then opens the main window on the panel address
// (or on the stub page when the address does not begin with "http").
host::SetupHook make_setup_hook(std::string panel_url, std::string title);

// The main window's options for a panel address; stops the shell when an address that
// begins with "http" does not parse.
host::WindowOptions main_window_options(const std::string& panel_url, const std::string& title);

}  // namespace velmo::shell
