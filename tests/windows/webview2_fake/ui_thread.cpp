/*
 * Carries work from other threads to the UI thread as messages to a hidden window. start() must
 * run first, on the thread that is to do the work, and that thread must pump messages for tasks to
 * run. post() queues a heap-allocated function that procedure() runs and frees; call() builds on
 * post() and waits for a result.
 */
#include "ui_thread.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace velmo::test_runtime {
namespace {

constexpr UINT kRunTask = WM_APP + 0x3A1;  // lparam: a new std::function<void()>
constexpr const wchar_t* kClassName = L"VelmoTestRuntimeTasks";

}  // namespace

UiThread& UiThread::instance() {
  static UiThread thread;
  return thread;
}

LRESULT CALLBACK UiThread::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Takes over the pointer that post() gave up, so the task is freed after it runs.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool UiThread::start() {
  if (window_) {
    return true;
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &UiThread::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  thread_id_ = GetCurrentThreadId();
  return window_ != nullptr;
}

bool UiThread::post(std::function<void()> task) {
  if (!window_) {
    return false;
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  if (!PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(owned.get()))) {
    return false;
  }
  // Ownership passes only once the message is queued; if posting fails, the task is freed here.
  owned.release();
  return true;
}

std::optional<nlohmann::json> UiThread::call(std::function<nlohmann::json()> task,
                                             std::chrono::milliseconds timeout) {
  // Waiting here would block the very thread that has to run the task.
  if (on_ui_thread()) {
    return task();
  }
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<nlohmann::json> result;
  };
  // Shared with the queued task, which may still run after the caller timed out; for the same
  // reason a task must not refer to the caller's locals.
  auto outcome = std::make_shared<Outcome>();
  bool posted = post([outcome, task = std::move(task)] {
    nlohmann::json result = task();
    std::lock_guard lock(outcome->mutex);
    outcome->result = std::move(result);
    outcome->done.notify_all();
  });
  if (!posted) {
    return std::nullopt;
  }
  std::unique_lock lock(outcome->mutex);
  // The predicate covers a result stored before the wait began, as well as spurious wakeups.
  outcome->done.wait_for(lock, timeout, [&] { return outcome->result.has_value(); });
  return outcome->result;
}

}  // namespace velmo::test_runtime
