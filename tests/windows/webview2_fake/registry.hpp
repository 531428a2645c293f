#pragma once

// What the runtime has made, for the control operations. Only touched on the UI thread.

#include <vector>

#include "controller.hpp"

namespace velmo::test_runtime {

struct Registry {
  static Registry& instance();
  Json environment = nullptr;
  // Every controller made, in order: a view's index in the control protocol.
  std::vector<ComPtr<Controller>> views;
};

}  // namespace velmo::test_runtime
