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
  nlohmann::json rules = nlohmann::json::parse(channel_filter_rules(permissions(), "main"));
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
  for (std::string_view label : {"second", "", "mainx"}) {
    nlohmann::json rules = nlohmann::json::parse(channel_filter_rules(permissions(), label));
    ASSERT_EQ(rules.size(), 1u) << label;
    EXPECT_EQ(rules[0]["action"]["type"], "block") << label;
  }
}

// The frame patterns against the permission check, for the documents a frame can hold: what
// gets through the engine is what the shell would admit, and the filter errs only towards
// blocking (a blob: or user-name address, whose origin the shell would admit, is blocked).
TEST(ChannelFilter, FramePatternsAdmitNoOriginThePermissionCheckRefuses) {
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
  for (const std::string& pattern : permitted_frame_patterns(permissions(), "main")) {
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
