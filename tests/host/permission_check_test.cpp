#include "host/permission_check.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/param_names.hpp"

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
  for (const config::ShellCommand& command : config::kShellCommands) {
    EXPECT_EQ(is_command_allowed(data, command.name, c.window, c.origin), c.allowed)
        << command.name << " from " << c.origin << " in window " << c.window;
  }
  for (const config::HostCommand& command : config::kHostCommands) {
    EXPECT_EQ(is_command_allowed(data, command.name, c.window, c.origin), c.allowed)
        << command.name << " from " << c.origin << " in window " << c.window;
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
                      OriginCase{"velmo://localhost", "settings", false}),
    velmo::testing::ReadableParamName());

// Hosts that look like the service's, or that older IDNA processing would have folded onto it:
// none may reach the commands. Different spellings of the service's own hosts (case, full-width
// letters, Unicode for an A-label) are those hosts and keep their grant.
struct LookAlikeCase {
  std::string_view service_domain;
  std::string_view origin;
  bool allowed;
};

void PrintTo(const LookAlikeCase& c, std::ostream* os) {
  *os << '"' << c.origin << "\" for service domain \"" << c.service_domain << '"';
}

class LookAlikes : public ::testing::TestWithParam<LookAlikeCase> {};

TEST_P(LookAlikes, NeverCanonicaliseOntoTheServiceDomain) {
  const LookAlikeCase& c = GetParam();
  const config::PermissionData data = config::make_permission_data(c.service_domain);
  for (const config::ShellCommand& command : config::kShellCommands) {
    EXPECT_EQ(is_command_allowed(data, command.name, "main", c.origin), c.allowed) << command.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LookAlikes,
    ::testing::Values(
        // Cyrillic o and e, Greek omicron, in Unicode and as A-labels.
        LookAlikeCase{"velmo.test", "https://app.velm\xD0\xBE.test", false},
        LookAlikeCase{"velmo.test", "https://app.v\xD0\xB5lmo.test", false},
        LookAlikeCase{"velmo.test", "https://deep.velm\xCE\xBF.test", false},
        LookAlikeCase{"velmo.test", "https://app.xn--velm-85d.test", false},
        LookAlikeCase{"velmo.test", "https://app.velmo.t\xD0\xB5st", false},
        // Joiners, which transitional processing would delete, and a dot look-alike.
        LookAlikeCase{"velmo.test", "https://app.vel\xE2\x80\x8Dmo.test", false},
        LookAlikeCase{"velmo.test", "https://app.vel\xE2\x80\x8Cmo.test", false},
        LookAlikeCase{"velmo.test", "https://app.velmo\xE2\x80\xA4test", false},
        LookAlikeCase{"velmo.test",
                      "https://app.velmo.test\xE3\x80\x82"
                      "evil.example",
                      false},
        // "xn--" labels that are not valid Punycode stay as they are.
        LookAlikeCase{"velmo.test", "https://app.xn--velmo.test", false},
        // Sharp s is no "ss", whether small or capital, and no "ss" domain is "\xC3\x9F".
        LookAlikeCase{"strasse.test",
                      "https://app.stra\xC3\x9F"
                      "e.test",
                      false},
        LookAlikeCase{"strasse.test",
                      "https://app.STRA\xE1\xBA\x9E"
                      "E.test",
                      false},
        LookAlikeCase{"xn--strae-oqa.test", "https://app.strasse.test", false},
        // Persian with and without its zero-width non-joiner are two names.
        LookAlikeCase{
            "xn--mgba3gch31f.test",
            "https://app.\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C.test", false},
        LookAlikeCase{"xn--mgba3gch31f060k.test",
                      "https://app.\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xD8\xA7\xDB\x8C.test", false},
        // Greek final sigma is not sigma.
        LookAlikeCase{"xn--nxasmq6b.test",
                      "https://app.\xCE\xB2\xCF\x8C\xCE\xBB\xCE\xBF\xCF\x82.test", false},
        // The service's own hosts, spelt otherwise.
        LookAlikeCase{
            "velmo.test",
            "https://app.\xEF\xBD\x96\xEF\xBD\x85\xEF\xBD\x8C\xEF\xBD\x8D\xEF\xBD\x8F.test", true},
        LookAlikeCase{
            "xn--mgba3gch31f060k.test",
            "https://app.\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C.test", true},
        LookAlikeCase{"xn--mgba3gch31f060k.test", "https://app.xn--mgba3gch31f060k.test", true},
        LookAlikeCase{"xn--strae-oqa.test",
                      "https://app.STRA\xE1\xBA\x9E"
                      "E.test",
                      true}),
    velmo::testing::ReadableParamName());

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
