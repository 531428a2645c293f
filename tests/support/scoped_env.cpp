#include "support/scoped_env.hpp"

#include <cstdlib>
#include <utility>

namespace velmo::testing {

std::optional<std::string> get_env(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return value;
  return std::nullopt;
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(get_env(name_)) {
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
  set_env(name_, old_);
}

}  // namespace velmo::testing
