#pragma once

// Sets or unsets one environment variable of this process for one scope, and puts back what it
// was (value or absence) when the scope ends. PATH is overridden the same way.

#include <optional>
#include <string>

namespace velmo::testing {

class ScopedEnv {
 public:
  // `value` nullopt unsets the variable.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Sets `name` to `value` (nullopt: unsets it) for the whole process.
void set_env(const std::string& name, const std::optional<std::string>& value);
std::optional<std::string> get_env(const std::string& name);

}  // namespace velmo::testing
