#pragma once

// The shell's own pages, served from the local origin velmo://localhost/.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/shell_config.hpp"
#include "core/result.hpp"

namespace velmo::shell {

// The address of an embedded page: "index.html" and "/index.html" alike become
// "velmo://localhost/index.html".
std::string local_address(std::string_view path);

struct LocalPage {
  std::span<const std::uint8_t> bytes;
  std::string_view mime_type;
};

// The page for a local-origin address; fails with "unknown local host" for an address
// outside velmo://localhost, and with "no such page" for a path that names no page.
Result<LocalPage> local_page(const config::ShellConfig& config, std::string_view address);

}  // namespace velmo::shell
