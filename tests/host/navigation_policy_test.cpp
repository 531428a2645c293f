#include "host/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include "support/param_names.hpp"

namespace velmo::host {
namespace {

struct NavigationCase {
  std::string_view current;
  std::string_view target;
  bool shell_load;
  bool allowed;
};

void PrintTo(const NavigationCase& c, std::ostream* os) {
  *os << (c.allowed ? "opens " : "refuses ") << c.target << " from " << c.current
      << (c.shell_load ? " as the shell's load" : "");
}

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, OnlyTheShellAndLocalPagesOpenTheLocalOrigin) {
  const NavigationCase& c = GetParam();
  EXPECT_EQ(may_navigate(c.current, c.target, c.shell_load), c.allowed)
      << c.current << " -> " << c.target << (c.shell_load ? " (the shell's load)" : "");
}

constexpr std::string_view kStub = "velmo://localhost/index.html";
constexpr std::string_view kPanel = "https://app.velmo.test/app/wallet?standalone=1";

INSTANTIATE_TEST_SUITE_P(
    Cases, Navigation,
    ::testing::Values(
        // The shell's own first load, and the stub page moving within its origin.
        NavigationCase{"", kStub, true, true},
        NavigationCase{kStub, "velmo://localhost/other", false, true},
        NavigationCase{"velmo://localhost/", "velmo://localhost/index.html#x", false, true},
        // Remote pages, the service's own included, and an empty window that the shell did
        // not load.
        NavigationCase{kPanel, kStub, false, false},
        NavigationCase{"https://other.example.test/", kStub, false, false},
        NavigationCase{"https://other.example.test/", "VELMO://localhost/", false, false},
        NavigationCase{"https://other.example.test/", "velmo://other/", false, false},
        NavigationCase{"about:blank", kStub, false, false}, NavigationCase{"", kStub, false, false},
        // Look-alikes of the local origin do not count as being on it.
        NavigationCase{"velmo://localhost.evil/x", kStub, false, false},
        NavigationCase{"velmo://user@localhost/x", kStub, false, false},
        NavigationCase{"velmo://localhost:1/x", kStub, false, false},
        // An address of the local scheme that does not parse is refused whoever asks, the
        // stub page and the shell's own load included: another parser may read it otherwise.
        NavigationCase{kPanel, "velmo://localhost:99999/", false, false},
        NavigationCase{kStub, "velmo://localhost:99999/", false, false},
        NavigationCase{"", "velmo://localhost:99999/", true, false},
        NavigationCase{kPanel, "VeLmO://[::1/", false, false},
        NavigationCase{kPanel, "velmo://local host/", false, false},
        NavigationCase{kPanel, " \x01\x1f velmo://localhost:99999/ \x7f", false, false},
        NavigationCase{kPanel, "\tvel\nmo\r://localhost:99999/\x1f", false, false},
        NavigationCase{kPanel, "velmo:\t//localhost:99999/", false, false},
        // Other addresses that do not parse are the engine's to judge, and look-alikes of the
        // local scheme are other schemes.
        NavigationCase{kPanel, "https://localhost:99999/", false, true},
        NavigationCase{kPanel, "velmo-ipc://localhost:99999/", false, true},
        NavigationCase{kPanel, "xvelmo://localhost:99999/", false, true},
        NavigationCase{kPanel, "vel mo://localhost:99999/", false, true},
        NavigationCase{kPanel, "\u00A0velmo://localhost:99999/", false, true},
        // Everything else is not this policy's to refuse.
        NavigationCase{kPanel, "https://other.example.test/", false, true},
        NavigationCase{"https://other.example.test/", kPanel, false, true},
        NavigationCase{kStub, kPanel, false, true},
        NavigationCase{kPanel, "velmo-ipc://localhost/tts_stop", false, true}),
    velmo::testing::ReadableParamName());

}  // namespace
}  // namespace velmo::host
