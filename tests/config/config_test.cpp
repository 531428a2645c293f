/*
 * Checks the shell's configuration: its identity, embedded pages, sign-in hosts, version numbers
 * and permission records. Tests of the whole configuration copy the shared build settings, change
 * a field where needed and pass the copy through build_shell_config(). Page lookup order, version
 * parsing and ranking, and permissions are tested by calling their functions directly. Ranking
 * depends on parsing, since compare_precedence() takes the versions that parse_semantic_version()
 * returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <string>
#include <vector>

#include "config/shell_config.hpp"
#include "support/param_names.hpp"

namespace velmo::config {
namespace {

// Works on a copy, because build_settings() hands out a const reference to one shared object. A
// fatal assertion cannot be used in a function that returns a value, so a failed build is recorded
// as a test failure and the caller goes on with an empty ShellConfig.
ShellConfig make_config(std::string_view version = "1.0.0") {
  BuildSettings settings = build_settings();
  settings.version = version;
  auto config = build_shell_config(settings);
  EXPECT_TRUE(config.has_value()) << config.error();
  return config.value_or(ShellConfig{});
}

TEST(ShellConfig, CarriesTheIdentity) {
  ShellConfig config = make_config();
  EXPECT_EQ(config.product_name, "Velmo-wallet");
  EXPECT_EQ(config.identifier, "io.velmo.desktop.wallet");
  EXPECT_EQ(config.authors, "Velmo");
  EXPECT_EQ(config.description, "Velmo desktop standalone \u2014 wallet");
  // Counts bytes, not characters: the text has 33 characters, and the dash takes three bytes in
  // UTF-8, which gives 35.
  EXPECT_EQ(config.description.size(), 35u);
  EXPECT_EQ(config.package_name, "velmo_wallet");
  EXPECT_EQ(config.version, "1.0.0");
  EXPECT_EQ(config.semantic_version, (SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_TRUE(config.global_page_api);
  EXPECT_FALSE(config.security.content_security_policy);
  EXPECT_FALSE(config.security.dev_content_security_policy);
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_EQ(config.icon_files,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"}));
  EXPECT_EQ(config.default_window_icon.width, 32u);
  EXPECT_EQ(config.default_window_icon.height, 32u);
  // Four bytes per pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(config.default_window_icon.rgba.size(), 4096u);
}

TEST(ShellConfig, FailsOnABadVersion) {
  BuildSettings settings = build_settings();
  settings.version = "1.0";
  auto config = build_shell_config(settings);
  ASSERT_FALSE(config);
  // The message has to quote the rejected version, so that whoever reads it can find the bad
  // setting.
  EXPECT_NE(config.error().find("1.0"), std::string::npos);
}

TEST(ShellConfig, EveryLocalPathButTheFailurePageEndsAtTheStubPage) {
  ShellConfig config = make_config();
  ASSERT_EQ(config.embedded_pages.size(), 2u);
  auto stub = config.embedded_pages.at("/index.html");
  auto failure = config.embedded_pages.at("/load-failed.html");
  // The checks below tell pages apart by the address of their bytes, so they prove something only
  // if the two addresses differ.
  ASSERT_NE(stub.data(), failure.data());
  // Includes near misses of the failure page: a shortened extension and a path continuing below it
  // both end at the stub, as does the empty path.
  for (std::string_view path : {"/index.html", "/", "/index", "/wallet", "/a/b/c.js", "",
                                "/load-failed.htm", "/load-failed.html/x"}) {
    auto page = find_embedded_page(config, path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->data(), stub.data()) << path;
  }
  // The second path has no entry of its own and reaches the failure page by having .html added.
  for (std::string_view path : {"/load-failed.html", "/load-failed"}) {
    auto page = find_embedded_page(config, path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->data(), failure.data()) << path;
  }
}

TEST(ShellConfig, SignInHostsAreTheBuildsListSplitOnSpacesAndCommas) {
  EXPECT_TRUE(make_config().sign_in_hosts.empty());
  BuildSettings settings = build_settings();
  // The leading, doubled and trailing spaces must not produce empty host names: only three entries
  // come out.
  settings.sign_in_hosts = " login.partner.example,accounts.example.org  id.example ";
  auto config = build_shell_config(settings);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->sign_in_hosts,
            (std::vector<std::string>{"login.partner.example", "accounts.example.org",
                                      "id.example"}));
}

TEST(EmbeddedPages, LookupOrderIsPathThenHtmlThenIndex) {
  // Each page is a single distinct byte, so the first byte of a result tells which entry was
  // found.
  static const std::uint8_t a[] = {'a'}, b[] = {'b'}, c[] = {'c'}, index[] = {'i'};
  ShellConfig config;
  config.embedded_pages = {{"/x", a}, {"/y.html", b}, {"/z/index.html", c}, {"/index.html", index}};
  struct Case {
    std::string_view path;
    // /y has no exact entry and becomes /y.html; /z has neither that nor /z.html and becomes
    // /z/index.html; /nothing fails all three and falls back to /index.html.
    char expected;
  } cases[] = {{"/x", 'a'}, {"/y", 'b'}, {"/z", 'c'}, {"/nothing", 'i'}, {"/y.html", 'b'}};
  for (const Case& c : cases) {
    auto page = find_embedded_page(config, c.path);
    ASSERT_TRUE(page) << c.path;
    EXPECT_EQ(static_cast<char>((*page)[0]), c.expected) << c.path;
  }
}

// expected counts only when ok is true; the rows for refused texts leave it empty.
struct VersionCase {
  std::string_view text;
  bool ok;
  SemanticVersion expected;
};

// GoogleTest finds this through the argument's namespace and prints the version text in place of
// the struct's raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class SemanticVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SemanticVersionTest, Parses) {
  const VersionCase& c = GetParam();
  auto version = parse_semantic_version(c.text);
  // Fatal on purpose: the lines below read the value or the error according to c.ok, which is
  // valid only if the result agrees with it.
  ASSERT_EQ(version.has_value(), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(*version, c.expected);
  } else {
    EXPECT_FALSE(version.error().empty());
  }
}

// A number with a leading zero is refused both in the core (01.0.0) and as a pre-release part
// (1.0.0-01), while 0a passes because it is not purely numeric. Empty parts are refused, as in
// a..b or after a bare - or +. The 20-digit number is too large for 64 bits and must give an
// error, not wrap around.
INSTANTIATE_TEST_SUITE_P(
    Table, SemanticVersionTest,
    ::testing::Values(VersionCase{"1.0.0", true, {1, 0, 0, "", ""}},
                      VersionCase{"0.10.200", true, {0, 10, 200, "", ""}},
                      VersionCase{"1.2.3-rc.1+build.5", true, {1, 2, 3, "rc.1", "build.5"}},
                      VersionCase{"1.2.3+exp.sha.5114f85", true, {1, 2, 3, "", "exp.sha.5114f85"}},
                      VersionCase{"1.2.3-0a.x-y", true, {1, 2, 3, "0a.x-y", ""}},
                      VersionCase{"1.0", false, {}}, VersionCase{"1.0.0.0", false, {}},
                      VersionCase{"", false, {}}, VersionCase{"01.0.0", false, {}},
                      VersionCase{"1.0.0-01", false, {}}, VersionCase{"1.0.0-", false, {}},
                      VersionCase{"1.0.0+", false, {}}, VersionCase{"1.0.0-a..b", false, {}},
                      VersionCase{"v1.0.0", false, {}}, VersionCase{"1.0.x", false, {}},
                      VersionCase{" 1.0.0", false, {}}, VersionCase{"1.0.0-é", false, {}},
                      VersionCase{"99999999999999999999.0.0", false, {}}),
    velmo::testing::ReadableParamName());

// Every version in the list ranks strictly below every later one; build metadata is ignored.
TEST(SemanticVersionPrecedence, OrdersAChainPairwiseAndIgnoresBuildMetadata) {
  // Neighbours are chosen to separate the rules. beta.2 comes before beta.11 because numeric parts
  // compare as numbers; as text the order would be reversed. alpha.1 comes before alpha.beta
  // because numbers rank below words, and a-b before a0 because '-' precedes '0' in ASCII.
  const std::string_view chain[] = {
      "0.9.9",      "1.0.0-0.3.7",  "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "1.0.1-0",    "1.0.1",        "1.0.10",        "1.1.0",         "1.10.0",
      "2.0.0-a-b",  "2.0.0-a0",     "2.0.0",         "10.0.0",
  };
  std::vector<SemanticVersion> versions;
  for (std::string_view text : chain) {
    auto version = parse_semantic_version(text);
    ASSERT_TRUE(version) << text;
    versions.push_back(*version);
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j) {
      // The list is sorted, so comparing positions gives the expected result: positions 2 and 5
      // give less, 5 and 2 greater, and a version against itself equal.
      std::strong_ordering expected = i <=> j;
      EXPECT_EQ(compare_precedence(versions[i], versions[j]), expected)
          << chain[i] << " against " << chain[j];
    }
  }
  auto a = parse_semantic_version("1.2.3-rc.1+build.5");
  auto b = parse_semantic_version("1.2.3-rc.1+other");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::equal);
}

// Six commands give twelve records: all the allow records first, then the deny records in the same
// command order.
TEST(Permissions, TwelveRecordsOneAllowAndOneDenyPerCommand) {
  PermissionData data = make_permission_data("velmo.test");
  ASSERT_EQ(data.permissions.size(), 12u);
  std::vector<std::string> identifiers;
  for (const CommandPermission& p : data.permissions)
    identifiers.push_back(p.identifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{
                             "allow-velmo-update-begin", "allow-velmo-update-chunk",
                             "allow-velmo-update-install", "allow-tts-available", "allow-tts-speak",
                             "allow-tts-stop", "deny-velmo-update-begin", "deny-velmo-update-chunk",
                             "deny-velmo-update-install", "deny-tts-available", "deny-tts-speak",
                             "deny-tts-stop"}));
  EXPECT_EQ(data.permissions[0].identifier, "allow-velmo-update-begin");
  EXPECT_EQ(data.permissions[5].identifier, "allow-tts-stop");
  EXPECT_EQ(data.permissions[6].identifier, "deny-velmo-update-begin");
  EXPECT_EQ(data.permissions[11].identifier, "deny-tts-stop");
  for (const CommandPermission& p : data.permissions) {
    bool allow = p.identifier.starts_with("allow-");
    // A record names its command in the list that matches its prefix and leaves the other empty.
    // The size is asserted because the first element is read below.
    ASSERT_EQ((allow ? p.allow : p.deny).size(), 1u) << p.identifier;
    EXPECT_TRUE((allow ? p.deny : p.allow).empty()) << p.identifier;
    std::string expected = (allow ? p.allow : p.deny)[0];
    // Command names use underscores and identifiers use dashes: tts_speak becomes tts-speak, and
    // with its prefix allow-tts-speak.
    std::replace(expected.begin(), expected.end(), '_', '-');
    EXPECT_EQ(p.identifier, (allow ? "allow-" : "deny-") + expected);
  }
}

TEST(Permissions, PanelAccessGrantsEveryCommandThreeTimes) {
  PermissionData data = make_permission_data("velmo.test");
  ASSERT_EQ(data.capabilities.size(), 1u);
  const Capability& panel = data.capabilities[0];
  EXPECT_EQ(panel.identifier, "panel-access");
  EXPECT_EQ(panel.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(panel.webviews.empty());
  EXPECT_TRUE(panel.local);
  ASSERT_EQ(panel.remote.size(), 2u);
  // Both hosts derive from the domain passed in: velmo.test gives app.velmo.test and the wildcard
  // *.velmo.test.
  EXPECT_EQ(panel.remote[0].host, "app.velmo.test");
  EXPECT_EQ(panel.remote[1].host, "*.velmo.test");
  for (const RemotePattern& p : panel.remote)
    EXPECT_EQ(p.scheme, "https");
  for (const CommandPermission& p : data.permissions) {
    bool used = std::find(panel.permissions.begin(), panel.permissions.end(), p.identifier) !=
                panel.permissions.end();
    // Must hold in both directions: each allow record is used by the capability and no deny record
    // is.
    EXPECT_EQ(used, p.identifier.starts_with("allow-")) << p.identifier;
  }
  std::size_t commands = std::size(kShellCommands) + std::size(kHostCommands);
  // Also guards the loop below, which reads three grants at a time and would run past the end if
  // the count were not a multiple of three.
  ASSERT_EQ(data.grants.size(), commands * 3);
  // Grants come in groups of three for one command: local pages, then the app host, then the
  // wildcard host.
  for (std::size_t i = 0; i < data.grants.size(); i += 3) {
    EXPECT_EQ(data.grants[i].context, CommandGrant::Context::kLocal);
    EXPECT_EQ(data.grants[i + 1].pattern.host, "app.velmo.test");
    EXPECT_EQ(data.grants[i + 2].pattern.host, "*.velmo.test");
    for (std::size_t j = i; j < i + 3; ++j) {
      EXPECT_EQ(data.grants[j].command, data.grants[i].command);
      EXPECT_EQ(data.grants[j].windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(data.grants[j].webviews.empty());
    }
  }
}

}  // namespace
}  // namespace velmo::config
