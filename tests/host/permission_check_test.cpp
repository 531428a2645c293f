#include "host/permission_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmo::host {
namespace {

struct OriginCase {
  std::string_view origin;
  std::string_view window;
  bool allowed;
};

void PrintTo(const OriginCase& c, std::ostream* os) {
  *os << '"' << c.origin << "\" in window \"" << c.window << '"';
}

class PermissionCheck : public ::testing::TestWithParam<OriginCase> {
 protected:
  static inline const config::PermissionData data = config::make_permission_data("velmo.test");
};

TEST_P(PermissionCheck, DecidesByWindowAndOrigin) {
  const OriginCase& c = GetParam();
  for (std::string_view command : config::kShellCommands) {
    EXPECT_EQ(is_command_allowed(data, command, c.window, c.origin), c.allowed)
        << command << " from " << c.origin << " in window " << c.window;
  }
  for (std::string_view command : config::kHostCommands) {
    EXPECT_EQ(is_command_allowed(data, command, c.window, c.origin), c.allowed)
        << command << " from " << c.origin << " in window " << c.window;
  }
  // A name nobody declared passes exactly where the capability admits the page, so that the
  // dispatcher can answer "not found".
  EXPECT_EQ(is_command_allowed(data, "no_such_command", c.window, c.origin), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, PermissionCheck,
    ::testing::Values(OriginCase{"https://app.velmo.test", "main", true},
                      OriginCase{"https://deep.sub.velmo.test", "main", true},
                      OriginCase{"https://x.velmo.test", "main", true},
                      OriginCase{"https://app.velmo.test:443", "main", true},
                      OriginCase{"https://APP.VELMO.TEST", "main", true},
                      OriginCase{"velmo://localhost", "main", true},
                      // Plain http and other schemes.
                      OriginCase{"http://app.velmo.test", "main", false},
                      OriginCase{"http://deep.sub.velmo.test", "main", false},
                      OriginCase{"wss://app.velmo.test", "main", false},
                      OriginCase{"ftp://app.velmo.test", "main", false},
                      // The bare domain matches neither pattern.
                      OriginCase{"https://velmo.test", "main", false},
                      // Look-alike and foreign domains.
                      OriginCase{"https://evil-velmo.test", "main", false},
                      OriginCase{"https://evilvelmo.test", "main", false},
                      OriginCase{"https://app.velmo.test.evil.com", "main", false},
                      OriginCase{"https://velmo.test.evil.com", "main", false},
                      OriginCase{"https://other.example.test", "main", false},
                      OriginCase{"https://app.velmo.testx", "main", false},
                      // Another port, user information, a trailing dot.
                      OriginCase{"https://app.velmo.test:8443", "main", false},
                      OriginCase{"https://deep.sub.velmo.test:444", "main", false},
                      OriginCase{"https://user@app.velmo.test", "main", false},
                      OriginCase{"https://user:secret@app.velmo.test", "main", false},
                      OriginCase{"https://app.velmo.test.", "main", false},
                      // Opaque, missing and malformed origins.
                      OriginCase{"null", "main", false}, OriginCase{"", "main", false},
                      OriginCase{"app.velmo.test", "main", false},
                      OriginCase{"https://", "main", false},
                      // The local origin is compared whole, never by prefix.
                      OriginCase{"velmo://localhost:1", "main", false},
                      OriginCase{"velmo://localhostx", "main", false},
                      OriginCase{"velmo://localhost.velmo.test", "main", false},
                      OriginCase{"velmo://localhost/", "main", false},
                      OriginCase{"velmo://other", "main", false},
                      OriginCase{"VELMO://localhost", "main", false},
                      // Only the window labelled "main".
                      OriginCase{"https://app.velmo.test", "other", false},
                      OriginCase{"https://app.velmo.test", "Main", false},
                      OriginCase{"https://app.velmo.test", "main2", false},
                      OriginCase{"https://app.velmo.test", "", false},
                      OriginCase{"velmo://localhost", "settings", false}));

TEST(RemotePattern, WildcardNeedsAtLeastOneCharacterBeforeTheDomain) {
  config::RemotePattern any{"https", "*.velmo.test"};
  EXPECT_TRUE(matches_remote_pattern(any, "https://a.velmo.test"));
  EXPECT_TRUE(matches_remote_pattern(any, "https://a.b.c.d.velmo.test"));
  EXPECT_FALSE(matches_remote_pattern(any, "https://velmo.test"));
  EXPECT_FALSE(matches_remote_pattern(any, "https://avelmo.test"));
  config::RemotePattern exact{"https", "app.velmo.test"};
  EXPECT_TRUE(matches_remote_pattern(exact, "https://app.velmo.test"));
  EXPECT_FALSE(matches_remote_pattern(exact, "https://deep.app.velmo.test"));
}

TEST(PermissionCheck, ADenyingPermissionInUseWins) {
  config::PermissionData data = config::make_permission_data("velmo.test");
  data.capabilities[0].permissions.push_back("deny-tts-speak");
  EXPECT_FALSE(is_command_allowed(data, "tts_speak", "main", "https://app.velmo.test"));
  EXPECT_TRUE(is_command_allowed(data, "tts_stop", "main", "https://app.velmo.test"));
}

TEST(PermissionCheck, ADeclaredButUngrantedCommandIsRefused) {
  config::PermissionData data = config::make_permission_data("velmo.test");
  data.grants.push_back(
      {"secret_command", config::CommandGrant::Context::kLocal, {}, {"admin"}, {}});
  EXPECT_FALSE(is_command_allowed(data, "secret_command", "main", "https://app.velmo.test"));
  EXPECT_FALSE(is_command_allowed(data, "secret_command", "main", "velmo://localhost"));
}

}  // namespace
}  // namespace velmo::host
