/*
 * Runs nested message loops on the calling thread, so code can wait for a condition or a time
 * while messages are still dispatched. WM_QUIT is posted again with its exit code, since reading
 * it removes it from the queue.
 */
#include "adaptor/webview2/message_pump.hpp"

#include <windows.h>

namespace velmo::webview2 {

bool pump_until(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      if (got == 0) {
        PostQuitMessage(static_cast<int>(message.wParam));
      }
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

bool pump_for(unsigned milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
    // Sleeps until input arrives or the rest of the time passes; input already queued also wakes
    // it.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace velmo::webview2
