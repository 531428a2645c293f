/*
 * Stands in for the host application in tests: what a caller asks for lands in public members that
 * the test reads afterwards. The hook and error text steer `create_window`, and `emit` always
 * succeeds. Only the exit members are atomic, so windows and events need ordering by the caller if
 * threads are involved.
 */
#pragma once

// An application without a window system: records windows, events and exit requests.

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/shell_config.hpp"
#include "host/app.hpp"

namespace velmo::testing {

class FakeApp final : public host::App {
 public:
  explicit FakeApp(config::ShellConfig config) : config_(std::move(config)) {}

  const config::ShellConfig& config() const override { return config_; }
  host::ManagedState& state() override { return state_; }
  Status create_window(const host::WindowOptions& options) override {
    // The hook runs before the error check, so it can set `window_error` and refuse this very
    // call. A refused window isn't recorded.
    if (on_create_window) {
      on_create_window();
    }
    if (!window_error.empty()) {
      return fail(window_error);
    }
    windows.push_back(options);
    return {};
  }
  Status emit(std::string_view event, std::string_view payload_json) override {
    events.emplace_back(std::string(event), std::string(payload_json));
    return {};
  }
  host::ExitRequest exit_request() override {
    // The closure holds `this`, so it must not outlive the object. The status is stored before the
    // count rises: a thread that sees the new count also sees a status.
    return [this](int status) {
      exit_status.store(status);
      exit_requests.fetch_add(1);
    };
  }

  std::vector<host::WindowOptions> windows;
  std::vector<std::pair<std::string, std::string>> events;
  std::atomic<int> exit_status{-1};
  std::atomic<int> exit_requests{0};
  std::string window_error;
  std::function<void()> on_create_window;

 private:
  config::ShellConfig config_;
  host::ManagedState state_;
};

}  // namespace velmo::testing
