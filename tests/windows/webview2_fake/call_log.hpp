#pragma once

// Every call the program made into the runtime, in order; written from the UI thread, read from
// the control thread.

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::test_runtime {

class CallLog {
 public:
  static CallLog& instance();
  void add(nlohmann::json call);
  nlohmann::json all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> calls_;
};

}  // namespace velmo::test_runtime
