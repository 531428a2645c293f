#pragma once

// Logical sizes in physical pixels at a window's DPI. The manifest declares no DPI awareness,
// so the program asks for per-monitor awareness at run time; the calls that need Windows 10
// are looked up, with the system-wide 96 DPI behaviour where they are missing.

#include <windows.h>

#include "host/app.hpp"

namespace velmo::webview2 {

inline constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// Per-monitor (v2) DPI awareness for the process, where the system has it. Before any window.
void enable_per_monitor_dpi_awareness();

// The window's DPI, or 96 where the system cannot tell.
UINT window_dpi(HWND window);

// `logical` pixels at `dpi`, rounded to the nearest pixel.
int scale_to_dpi(int logical, UINT dpi);

// The outer size of a window of `style` whose client area is `inner` logical pixels at `dpi`.
SIZE window_size_for_inner(host::Size inner, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace velmo::webview2
