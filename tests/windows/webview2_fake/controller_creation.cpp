/*
 * Completes a controller's creation later by parking the request on a hidden child window of the
 * parent. The window's timer or its destruction answers the handler, whichever comes first. Both
 * paths fetch the request through take, which empties the slot, so the other finds nothing. The
 * thread that creates the window must pump messages, or the timer is not delivered.
 */
#include "controller_creation.hpp"

#include <memory>
#include <string>
#include <utility>

#include "registry.hpp"

namespace velmo::test_runtime {
namespace {

using velmo::webview2::ComPtr;
using Handler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

constexpr const wchar_t* kClassName = L"VelmoTestControllerCreation";
constexpr UINT_PTR kTimer = 1;
constexpr unsigned kMaxDelayMs = 120000;

// Owned by the window's user data from the moment it is attached until take hands it back.
struct Pending {
  HWND parent;
  ComPtr<Handler> handler;
  bool fail;
};

// An unset, empty or overlong value, or one without a number, gives 0. "500" gives 500 and
// "999999" is cut to 120000.
unsigned delay_ms() {
  wchar_t value[32];
  DWORD size = GetEnvironmentVariableW(L"VELMO_TEST_RUNTIME_CONTROLLER_DELAY_MS", value, 32);
  if (size == 0 || size >= 32) {
    return 0;
  }
  const unsigned long delay = std::wcstoul(value, nullptr, 10);
  return delay > kMaxDelayMs ? kMaxDelayMs : static_cast<unsigned>(delay);
}

// Takes the creation away from its window, so that it is answered once.
std::unique_ptr<Pending> take(HWND window) {
  return std::unique_ptr<Pending>(
      reinterpret_cast<Pending*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0)));
}

void finish(const Pending& pending) {
  if (pending.fail) {
    pending.handler->Invoke(E_FAIL, nullptr);
    return;
  }
  ComPtr<Controller> controller = Controller::create(pending.parent);
  if (!controller) {
    pending.handler->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
    return;
  }
  // Listed before the handler runs, so that the view can already be found from inside it.
  Registry::instance().views.push_back(controller);
  pending.handler->Invoke(S_OK, controller.get());
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == kTimer) {
        KillTimer(window, kTimer);
        // Must come before DestroyWindow, which sends WM_DESTROY: a request still attached would
        // be answered there with E_ABORT.
        std::unique_ptr<Pending> pending = take(window);
        DestroyWindow(window);
        if (pending) {
          finish(*pending);
        }
        return 0;
      }
      break;
    case WM_DESTROY:
      // Still pending: the parent is being destroyed.
      if (std::unique_ptr<Pending> pending = take(window)) {
        pending->handler->Invoke(E_ABORT, nullptr);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class() {
  static const ATOM atom = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class);
  }();
  return atom != 0;
}

}  // namespace

bool create_controller_later(HWND parent, ComPtr<Handler> handler, bool fail) {
  if (!register_class()) {
    return false;
  }
  // A hidden child of the parent: destroyed with it, it hears of that first.
  HWND window = CreateWindowExW(0, kClassName, L"", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    return false;
  }
  auto pending = std::make_unique<Pending>(Pending{parent, std::move(handler), fail});
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pending.release()));
  // Without a delay the shortest timer is used, so the handler is answered from the message loop
  // and not inside this call.
  if (!SetTimer(window, kTimer, delay_ms() > 0 ? delay_ms() : USER_TIMER_MINIMUM, nullptr)) {
    // Frees the request first, so that destroying the window does not call the handler; the caller
    // learns of the failure from the result alone.
    take(window);
    DestroyWindow(window);
    return false;
  }
  return true;
}

}  // namespace velmo::test_runtime
