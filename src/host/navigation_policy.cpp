#include "host/navigation_policy.hpp"

#include "url/url.hpp"

namespace velmo::host {
namespace {

constexpr std::string_view kLocalScheme = "velmo";

bool on_local_origin(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->scheme == kLocalScheme && parsed->host_with_port() == "localhost" &&
         parsed->username.empty() && parsed->password.empty();
}

}  // namespace

bool may_navigate(std::string_view current, std::string_view target, bool shell_load) {
  auto parsed = url::parse(target);
  // Whatever the engine cannot parse it cannot load from the local scheme either.
  if (!parsed || parsed->scheme != kLocalScheme) {
    return true;
  }
  return shell_load || on_local_origin(current);
}

}  // namespace velmo::host
