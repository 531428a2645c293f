/*
 * Creates the top-level window around one web view and routes its messages to a MainWindow object.
 * The object's address is kept in the window's user data, where procedure() finds it and passes
 * each message on to handle_message(). Sizes are held as inner sizes and converted to outer ones
 * at the window's current DPI when needed. The window can end in two ways: a close runs through
 * WM_CLOSE and WM_NCDESTROY and reports to the owner, while the destructor drops the report first
 * and then destroys the window.
 */
#include "adaptor/webview2/main_window.hpp"

#include <utility>

#include "adaptor/webview2/dpi.hpp"
#include "adaptor/webview2/running_copy.hpp"
#include "os/process.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;  // decorated and resizable
constexpr DWORD kExStyle = 0;

Status register_class() {
  // The static makes registration happen once per process, as a second one under the same name
  // would fail. A failure is remembered as well and returned to later callers.
  static const Status registered = []() -> Status {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    // New windows start with the default procedure; create() swaps in MainWindow's own once the
    // object is attached.
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kProgramIconId));
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Windows takes a system colour as a class brush only in the form of its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClassName;
    if (!RegisterClassExW(&window_class)) {
      return fail("cannot register the window class: " + os::os_error_text(GetLastError()));
    }
    return {};
  }();
  return registered;
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(const shell::WindowPlan& plan,
                                                       Destroyed destroyed) {
  if (Status registered = register_class(); !registered) {
    return std::unexpected(registered.error());
  }
  std::unique_ptr<MainWindow> window(
      new MainWindow(plan.inner_size, plan.min_inner_size, std::move(destroyed)));
  const std::wstring title = os::to_wide(plan.title);
  HWND handle = CreateWindowExW(kExStyle, kWindowClassName, title.c_str(), kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!handle) {
    return fail("cannot create a window: " + os::os_error_text(GetLastError()));
  }
  window->window_ = handle;
  // The object is attached before the procedure is replaced, so the new procedure finds it from
  // its first message. The raw pointer survives moves of the unique_ptr, because the object itself
  // stays at its heap address.
  SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::procedure));
  window->set_icons(plan.icon);
  return window;
}

MainWindow::~MainWindow() {
  // The handle is already null when WM_NCDESTROY has run or when creation failed, and then nothing
  // is left to destroy.
  if (window_) {
    // Gone without a report: the owner is letting go of the window itself.
    destroyed_ = nullptr;
    if (controller_) {
      controller_->Close();
    }
    // This sends WM_NCDESTROY to handle_message() before it returns, while the members still
    // exist.
    DestroyWindow(window_);
  }
}

// Uses the plan's icon if there is one and it converts, else the program's own in two sizes.
// WM_SETICON does not copy the image, so the handles stay in members for as long as the window may
// draw them.
void MainWindow::set_icons(const config::WindowIcon* icon) {
  if (icon) {
    big_icon_ = icon_from_rgba(*icon);
  }
  if (big_icon_) {
    // One image serves both sizes; the system scales it.
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_.get()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(big_icon_.get()));
    return;
  }
  big_icon_ = program_icon(SM_CXICON, SM_CYICON);
  small_icon_ = program_icon(SM_CXSMICON, SM_CYSMICON);
  if (big_icon_) {
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_.get()));
  }
  if (small_icon_) {
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_.get()));
  }
}

void MainWindow::show(bool maximized) {
  const SIZE outer = window_size_for_inner(inner_size_, kStyle, kExStyle, window_dpi(window_));
  WINDOWPLACEMENT placement{};
  // Windows requires the length to be set before the structure is passed in.
  placement.length = sizeof placement;
  GetWindowPlacement(window_, &placement);
  // The restored rectangle keeps the place the system chose and takes the plan's size.
  placement.rcNormalPosition.right = placement.rcNormalPosition.left + outer.cx;
  // Only the far edges move: with a left edge at 100 and an outer width of 816, the right edge
  // becomes 916. Because this is the restored rectangle, a window shown maximized also returns to
  // the plan's size later.
  placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + outer.cy;
  placement.flags = 0;
  placement.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  SetWindowPlacement(window_, &placement);
  SetForegroundWindow(window_);
}

void MainWindow::set_controller(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  // The view gets its bounds before it is made visible, so it does not first appear at another
  // size.
  fit_controller();
  if (controller_) {
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void MainWindow::request_close() {
  if (window_) {
    // Posted, not sent: the caller finishes its own work before WM_CLOSE is handled and the view
    // goes away.
    PostMessageW(window_, WM_CLOSE, 0, 0);
  }
}

void MainWindow::fit_controller() {
  RECT client{};
  if (controller_ && GetClientRect(window_, &client)) {
    controller_->put_Bounds(client);
  }
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Without an attached object, as after WM_NCDESTROY has cleared the user data, messages get
  // default handling.
  if (!self) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == bring_forward_message()) {
    // A later start of the program hands over to this copy.
    if (IsIconic(window_)) {
      // Restoring only a minimized window leaves a maximized one maximized.
      ShowWindow(window_, SW_RESTORE);
    }
    SetForegroundWindow(window_);
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      fit_controller();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (controller_) {
        controller_->NotifyParentWindowPositionChanged();
      }
      break;
    // Computed afresh for each query, so the minimum follows the DPI when the window changes
    // monitors.
    case WM_GETMINMAXINFO: {
      const SIZE least =
          window_size_for_inner(min_inner_size_, kStyle, kExStyle, window_dpi(window_));
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      // Taking the suggested rectangle resizes the window, and the WM_SIZE that follows fits the
      // view to it.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      break;
    case WM_CLOSE:
      // The view goes first, while its parent still exists.
      if (controller_) {
        controller_->Close();
        controller_.reset();
      }
      // WM_NCDESTROY is handled inside this call and its report may delete this object, so no
      // member may be touched afterwards.
      DestroyWindow(window_);
      return 0;
    case WM_NCDESTROY: {
      // Clearing the handle first keeps the destructor from destroying the window again if the
      // owner deletes this object in the report. The local copy serves the default handling below.
      HWND window = std::exchange(window_, nullptr);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      controller_.reset();
      LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      // The owner may let go of this object in the report: nothing of it is used after.
      if (Destroyed destroyed = std::move(destroyed_)) {
        destroyed();
      }
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace velmo::webview2
