#pragma once

// The browser keys of the window (shell/window_keys.hpp) as the engine reports them.

#include <windows.h>

#include "shell/window_keys.hpp"

namespace velmo::webview2 {

// The key `virtual_key` with the modifiers held now on the UI thread. Letter keys have the
// same virtual key on a Persian layout as on a Latin one ('R' is VK 0x52 on both), so Ctrl+R
// works whichever layout is on.
shell::KeyPress key_press_of(UINT virtual_key);

}  // namespace velmo::webview2
