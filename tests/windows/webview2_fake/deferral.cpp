/*
 * Decides when an event is settled and releases whatever waits for it. The end of the handlers and
 * the completion of a deferral can come in either order and from different threads; each sets its
 * flag under the mutex and calls settle, and the one that meets the last condition does the work.
 */
#include "deferral.hpp"

#include "ui_thread.hpp"

namespace velmo::test_runtime {

void Completion::handlers_returned() {
  std::unique_lock lock(mutex_);
  returned_ = true;
  settle(lock, true);
}

void Completion::take() {
  std::lock_guard lock(mutex_);
  taken_ = true;
}

bool Completion::complete() {
  std::unique_lock lock(mutex_);
  if (completed_) {
    return false;
  }
  completed_ = true;
  settle(lock, false);
  return true;
}

bool Completion::taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

bool Completion::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

bool Completion::settled() const {
  std::lock_guard lock(mutex_);
  return settled_;
}

bool Completion::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return settled_; });
}

void Completion::then(std::function<void()> next) {
  std::unique_lock lock(mutex_);
  if (settled_) {
    // Released first, because next may call back into this object and the mutex is not recursive.
    lock.unlock();
    next();
    return;
  }
  next_.push_back(std::move(next));
}

// Take, complete, return settles at the return; take, return, complete settles at the completion.
// The lock is dropped before the steps run, so the caller must not rely on it afterwards.
void Completion::settle(std::unique_lock<std::mutex>& lock, bool from_handler) {
  if (settled_ || !returned_ || (taken_ && !completed_)) {
    return;
  }
  settled_ = true;
  changed_.notify_all();
  std::vector<std::function<void()>> next = std::move(next_);
  lock.unlock();
  for (auto& step : next) {
    // A deferral completed inside the program's own code resumes the event afterwards.
    if (from_handler || !UiThread::instance().post(step)) {
      step();
    }
  }
}

HRESULT STDMETHODCALLTYPE Deferral::Complete() {
  record("ICoreWebView2Deferral", "Complete");
  return completion_->complete() ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT give_deferral(const char* object, const std::shared_ptr<Completion>& completion,
                      ICoreWebView2Deferral** out) {
  record(object, "GetDeferral");
  if (!out) {
    return E_POINTER;
  }
  // Marked only once there is somewhere to put the deferral; otherwise the event would wait for a
  // Complete that nobody could call.
  completion->take();
  *out = new Deferral(completion);
  return S_OK;
}

}  // namespace velmo::test_runtime
