#include "support/scoped_env.hpp"

#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include "os/wide_text.hpp"
#endif

namespace velmo::testing {

#ifdef _WIN32
// The wide environment, so that a value in any script (a path with Persian letters) reaches
// this process and the programs it starts as it is; the C runtime keeps the process's
// environment block in step.
std::optional<std::string> get_env(const std::string& name) {
  if (const wchar_t* value = _wgetenv(os::to_wide(name).c_str()))
    return os::to_utf8(value);
  return std::nullopt;
}
#else
std::optional<std::string> get_env(const std::string& name) {
  if (const char* value = std::getenv(name.c_str()))
    return value;
  return std::nullopt;
}
#endif

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _wputenv_s(os::to_wide(name).c_str(), value ? os::to_wide(*value).c_str() : L"");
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
