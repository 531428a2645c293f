#pragma once

// The native window that holds one web view: its class, title, sizes at the window's DPI,
// icon, and the engine's controller as a child filling the client area.

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <memory>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/window_icon.hpp"
#include "core/result.hpp"
#include "shell/engine_adaptor.hpp"

namespace velmo::webview2 {

inline constexpr const wchar_t* kWindowClassName = L"VelmoWallet";

class MainWindow {
 public:
  // Called once, from the window procedure, when the window has been destroyed.
  using Destroyed = std::function<void()>;

  // Creates the window (not yet shown) with the plan's title, restored inner size, minimum
  // inner size and icon.
  static Result<std::unique_ptr<MainWindow>> create(const shell::WindowPlan& plan,
                                                    Destroyed destroyed);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  // Destroys a window that is still there, without reporting it.
  ~MainWindow();

  HWND handle() const { return window_; }

  // Shows the window restored to the plan's inner size, maximized when the plan says so.
  void show(bool maximized);
  // The engine's view, from now on kept to the client area.
  void set_controller(ComPtr<ICoreWebView2Controller> controller);
  // Asks the window to close, as its close button does: the view is closed, then the window.
  void request_close();

 private:
  MainWindow(host::Size inner_size, host::Size min_inner_size, Destroyed destroyed)
      : inner_size_(inner_size),
        min_inner_size_(min_inner_size),
        destroyed_(std::move(destroyed)) {}

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void fit_controller();
  void set_icons(const config::WindowIcon* icon);

  HWND window_ = nullptr;
  host::Size inner_size_;
  host::Size min_inner_size_;
  Destroyed destroyed_;
  ComPtr<ICoreWebView2Controller> controller_;
  OwnedIcon big_icon_;
  OwnedIcon small_icon_;
};

}  // namespace velmo::webview2
