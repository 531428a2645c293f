/*
 * Looks up the DPI calls of user32.dll by name, so that a Windows without them still loads the
 * program, and gives each a fallback: no awareness set, 96 DPI, or a frame measured by
 * AdjustWindowRectEx.
 */
#include "adaptor/webview2/dpi.hpp"

namespace velmo::webview2 {
namespace {

template <typename Function>
Function user32_function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                : nullptr;
}

}  // namespace

void enable_per_monitor_dpi_awareness() {
  using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto set = user32_function<SetAwareness>("SetProcessDpiAwarenessContext")) {
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
}

UINT window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto get = user32_function<GetDpi>("GetDpiForWindow");
  UINT dpi = get && window ? get(window) : 0;
  return dpi == 0 ? kDefaultDpi : dpi;
}

int scale_to_dpi(int logical, UINT dpi) {
  // MulDiv multiplies in 64 bits and rounds to nearest: 101 at 144 DPI is 151.5, which gives 152.
  return MulDiv(logical, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

SIZE window_size_for_inner(host::Size inner, DWORD style, DWORD ex_style, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = user32_function<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, scale_to_dpi(inner.width, dpi), scale_to_dpi(inner.height, dpi)};
  // The rectangle grows outward from a client area at 0,0, so left and top can turn negative; the
  // size is therefore taken as a difference.
  if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace velmo::webview2
