#pragma once

// An engine adaptor without an engine: records what the shell asks of it, and runs the
// shell's loop as a list of steps that stand for what the engine would report.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/engine_adaptor.hpp"

namespace velmo::testing {

class FakeAdaptor final : public shell::EngineAdaptor {
 public:
  void attach(shell::Shell& shell) override { attached = &shell; }
  Status open_window(const shell::WindowPlan& plan) override {
    if (!window_error.empty()) {
      refused_windows.push_back(plan);
      return fail(window_error);
    }
    windows.push_back(plan);
    return {};
  }
  void evaluate_script(host::ViewId view, std::string_view script) override {
    scripts.emplace_back(view, std::string(script));
  }
  // Runs `at_start`, then each step in turn, as long as the loop has not been asked to end.
  void run_loop(std::function<void()> at_start) override {
    ++loops;
    at_start();
    for (std::size_t i = 0; i < steps.size() && quits == 0; ++i) {
      steps[i]();
    }
  }
  void quit_loop(int status) override {
    ++quits;
    quit_statuses.push_back(status);
  }

  shell::Shell* attached = nullptr;
  std::vector<shell::WindowPlan> windows;
  std::vector<shell::WindowPlan> refused_windows;  // asked for while window_error was set
  std::vector<std::pair<host::ViewId, std::string>> scripts;
  std::vector<std::function<void()>> steps;
  std::string window_error;
  int loops = 0;
  std::vector<int> quit_statuses;  // the status of each quit_loop, in order
  int quits = 0;
};

}  // namespace velmo::testing
