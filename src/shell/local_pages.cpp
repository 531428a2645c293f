/*
 * Turns page names into local-origin addresses, and such addresses into the embedded pages they
 * name.
 */
#include "shell/local_pages.hpp"

#include "host/permission_check.hpp"
#include "url/url.hpp"

namespace velmo::shell {

std::string local_address(std::string_view path) {
  if (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  return std::string(host::kLocalOrigin) + "/" + std::string(path);
}

Result<LocalPage> local_page(const config::ShellConfig& config, std::string_view address) {
  const std::string prefix = std::string(host::kLocalOrigin) + "/";
  // The prefix ends in a slash, so a longer host that only begins with "localhost" does not match;
  // the bare origin is accepted separately.
  if (!address.starts_with(prefix) && address != host::kLocalOrigin) {
    return fail("unknown local host");
  }
  std::string path = "/";
  // The pathname leaves out the query, so a failure page's address still finds its page.
  if (auto parsed = url::parse(address); parsed && !parsed->pathname().empty()) {
    path = parsed->pathname();
  }
  auto page = config::find_embedded_page(config, path);
  if (!page) {
    return fail("no such page");
  }
  return LocalPage{*page, "text/html"};
}

}  // namespace velmo::shell
