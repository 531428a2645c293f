#pragma once

// The thread that created the environment: every COM object of the runtime is used and every
// event fired there. Other threads hand it work through a message-only window of its own.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace velmo::test_runtime {

class UiThread {
 public:
  static UiThread& instance();
  // Makes the window on the calling thread, once; later calls keep the first thread.
  bool start();
  bool on_ui_thread() const { return GetCurrentThreadId() == thread_id_; }
  // Runs `task` on the UI thread later; false when it cannot be queued.
  bool post(std::function<void()> task);
  // Runs `task` on the UI thread and waits for its result; empty when the thread does not run
  // it in time.
  std::optional<nlohmann::json> call(std::function<nlohmann::json()> task,
                                     std::chrono::milliseconds timeout);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace velmo::test_runtime
