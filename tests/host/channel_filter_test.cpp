/*
 * Holds the engine-side filters for the command channel against the shell's own permission check.
 * channel_grants() reduces the permission data to what one window label is granted, and JSON
 * blocking rules, origin wildcards and frame URL patterns are derived from that. The tests compare
 * these with fixed expectations, then run the wildcards and patterns over sample addresses and ask
 * is_command_allowed() about the same origins. Agreement is required in one direction: what a
 * filter lets through must be admitted, while a filter may block something the check would admit.
 */
#include "host/channel_filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "host/permission_check.hpp"

namespace velmo::host {
namespace {

config::PermissionData permissions() {
  return config::make_permission_data("velmo.test");
}

TEST(ChannelFilter, BlocksTheChannelAndLetsFetchesOfGrantedFramesThrough) {
  // Comparing parsed JSON ignores spacing and key order inside objects but keeps the order of the
  // array. That order matters: "ignore-previous-rules" undoes rules before it, so the block must
  // come first and the exception for granted frames after it.
  nlohmann::json rules =
      nlohmann::json::parse(channel_filter_rules(channel_grants(permissions(), "main")));
  nlohmann::json expected = nlohmann::json::parse(R"([
    {"trigger": {"url-filter": "^velmo-ipc:"}, "action": {"type": "block"}},
    {"trigger": {"url-filter": "^velmo-ipc:", "resource-type": ["fetch"],
                 "if-frame-url": ["^velmo://localhost/", "^https://app\\.velmo\\.test/",
                                  "^https://[^/:@]+\\.velmo\\.test/"]},
     "action": {"type": "ignore-previous-rules"}}
  ])");
  EXPECT_EQ(rules, expected);
}

TEST(ChannelFilter, AWindowNoCapabilityGrantsIsBlockedWhole) {
  // "mainx" begins with a granted label, so it shows that labels are not matched by prefix.
  for (std::string_view label : {"second", "", "mainx"}) {
    ChannelGrants grants = channel_grants(permissions(), label);
    nlohmann::json rules = nlohmann::json::parse(channel_filter_rules(grants));
    ASSERT_EQ(rules.size(), 1u) << label;
    EXPECT_EQ(rules[0]["action"]["type"], "block") << label;
    EXPECT_TRUE(allowed_origin_wildcards(grants).empty()) << label;
  }
}

TEST(ChannelFilter, AllowedOriginWildcardsNameTheGrantedOrigins) {
  EXPECT_EQ(allowed_origin_wildcards(channel_grants(permissions(), "main")),
            (std::vector<std::string>{"velmo://localhost", "https://app.velmo.test",
                                      "https://*.velmo.test"}));
}

// An engine's origin wildcard: "*" any run of characters, "?" one, the rest literally.
bool wildcard_matches(std::string_view wildcard, std::string_view text) {
  if (wildcard.empty()) {
    return text.empty();
  }
  if (wildcard[0] == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (wildcard_matches(wildcard.substr(1), text.substr(skip))) {
        return true;
      }
    }
    return false;
  }
  // The emptiness test must come first, because text[0] and text.substr(1) need at least one
  // character. Since both strings must run out together, a port such as ":8443" left over in the
  // origin means no match.
  return !text.empty() && (wildcard[0] == '?' || wildcard[0] == text[0]) &&
         wildcard_matches(wildcard.substr(1), text.substr(1));
}

// What the wildcards let through is what the shell would admit; they err only towards
// refusing.
TEST(ChannelFilter, AllowedOriginWildcardsAdmitNoOriginThePermissionCheckRefuses) {
  struct Case {
    std::string_view origin;
    bool through;
  } cases[] = {
      {"https://app.velmo.test", true},
      {"https://deep.sub.velmo.test", true},
      {"velmo://localhost", true},
      {"http://app.velmo.test", false},
      {"https://velmo.test", false},
      {"https://evil-velmo.test", false},
      {"https://app.velmo.test.evil.example.test", false},
      {"https://app.velmo.test:8443", false},
      {"https://x.velmo.test:444", false},
      {"velmo://localhostx", false},
      {"velmo://localhost:1", false},
      {"null", false},
      {"", false},
  };
  std::vector<std::string> wildcards =
      allowed_origin_wildcards(channel_grants(permissions(), "main"));
  for (const Case& c : cases) {
    bool through = std::ranges::any_of(wildcards, [&](const std::string& wildcard) {
      return wildcard_matches(wildcard, c.origin);
    });
    EXPECT_EQ(through, c.through) << c.origin;
    bool admitted = is_command_allowed(permissions(), "velmo_update_begin", "main", c.origin);
    EXPECT_TRUE(!through || admitted) << c.origin << " gets through but is refused";
  }
}

// The frame patterns against the permission check, for the documents a frame can hold: what
// gets through the engine is what the shell would admit, and the filter errs only towards
// blocking (a blob: or user-name address, whose origin the shell would admit, is blocked).
TEST(ChannelFilter, FramePatternsAdmitNoOriginThePermissionCheckRefuses) {
  // The origin is listed apart from the address because it cannot simply be cut from its start:
  // about:blank and data: documents send "null", and a blob: address has the origin of the URL
  // inside it.
  struct Case {
    std::string_view frame_url;
    std::string_view origin;  // as the engine would send it in the Origin header
    bool through;
  } cases[] = {
      {"https://app.velmo.test/app/wallet?standalone=1", "https://app.velmo.test", true},
      {"https://app.velmo.test/", "https://app.velmo.test", true},
      {"https://deep.sub.velmo.test/x", "https://deep.sub.velmo.test", true},
      {"https://www.velmo.test/?a=b#c", "https://www.velmo.test", true},
      {"velmo://localhost/index.html", "velmo://localhost", true},
      {"http://app.velmo.test/app/wallet", "http://app.velmo.test", false},
      {"https://velmo.test/", "https://velmo.test", false},
      {"https://evil-velmo.test/", "https://evil-velmo.test", false},
      {"https://appxvelmo.test/", "https://appxvelmo.test", false},
      {"https://xvelmo.test/", "https://xvelmo.test", false},
      {"https://app.velmo.test.evil.example.test/", "https://app.velmo.test.evil.example.test",
       false},
      {"https://app.velmo.test:8443/", "https://app.velmo.test:8443", false},
      {"https://x.velmo.test:444/", "https://x.velmo.test:444", false},
      {"https://other.example.test/?.velmo.test/", "https://other.example.test", false},
      {"https://other.example.test/#.velmo.test/", "https://other.example.test", false},
      {"https://other.example.test/https://app.velmo.test/", "https://other.example.test", false},
      {"velmo://localhostx/", "velmo://localhostx", false},
      {"velmo://other/index.html", "velmo://other", false},
      {"about:blank", "null", false},
      {"about:srcdoc", "null", false},
      {"data:text/html,velmo.test/", "null", false},
      {"blob:https://app.velmo.test/0f0e2c4a", "https://app.velmo.test", false},
      {"https://user@app.velmo.test/", "https://app.velmo.test", false},
  };
  std::vector<std::regex> patterns;
  for (const std::string& pattern :
       permitted_frame_patterns(channel_grants(permissions(), "main"))) {
    // The engine's patterns are case-insensitive unless a rule says otherwise.
    patterns.emplace_back(pattern, std::regex::ECMAScript | std::regex::icase);
  }
  for (const Case& c : cases) {
    bool through = std::ranges::any_of(patterns, [&](const std::regex& pattern) {
      return std::regex_search(std::string(c.frame_url), pattern);
    });
    EXPECT_EQ(through, c.through) << c.frame_url;
    bool admitted = is_command_allowed(permissions(), "velmo_update_begin", "main", c.origin);
    EXPECT_TRUE(!through || admitted)
        << c.frame_url << " gets through but " << c.origin << " is refused";
  }
}

}  // namespace
}  // namespace velmo::host
