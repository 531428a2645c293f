#pragma once

// An event's deferral: the event is settled when its handlers have returned and, if one took the
// deferral, once that is completed. What waits for it runs on the UI thread then.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "com_object.hpp"
#include "generated_stubs.hpp"

namespace velmo::test_runtime {

class Completion {
 public:
  // The handlers have returned.
  void handlers_returned();
  void take();
  // False when it was completed already.
  bool complete();
  bool taken() const;
  bool completed() const;
  bool settled() const;
  // Waits (off the UI thread) until settled; false at the timeout.
  bool wait(std::chrono::milliseconds timeout);
  // Runs `next` on the UI thread once settled (at once when it is).
  void then(std::function<void()> next);

 private:
  void settle(std::unique_lock<std::mutex>& lock, bool from_handler);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_ = false;
  bool taken_ = false;
  bool completed_ = false;
  bool settled_ = false;
  std::vector<std::function<void()>> next_;
};

class Deferral final : public ComObject<ICoreWebView2Deferral_stubs, IID_ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::shared_ptr<Completion> completion) : completion_(std::move(completion)) {}
  HRESULT STDMETHODCALLTYPE Complete() override;

 private:
  std::shared_ptr<Completion> completion_;
};

// The out-parameter of an args object's GetDeferral.
HRESULT give_deferral(const char* object, const std::shared_ptr<Completion>& completion,
                      ICoreWebView2Deferral** out);

}  // namespace velmo::test_runtime
