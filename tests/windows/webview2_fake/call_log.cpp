/*
 * Keeps one shared list of JSON records, locking it for each addition and while copying it out as
 * an array.
 */
#include "call_log.hpp"

namespace velmo::test_runtime {

CallLog& CallLog::instance() {
  static CallLog log;
  return log;
}

void CallLog::add(nlohmann::json call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

nlohmann::json CallLog::all() const {
  std::lock_guard lock(mutex_);
  return nlohmann::json(calls_);
}

}  // namespace velmo::test_runtime
