#include "host/permission_requests.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/param_names.hpp"

namespace velmo::host {
namespace {

ChannelGrants service_grants() {
  return channel_grants(config::make_permission_data("velmo.test"), "main");
}

struct OriginCase {
  std::string origin;
  bool service;
};

class PermissionOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(PermissionOrigin, OnlyTheServicesOriginsAreAskedAbout) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(is_service_origin(service_grants(), c.origin), c.service);
  EXPECT_EQ(permission_step(service_grants(), c.origin, std::nullopt),
            c.service ? PermissionStep::kAsk : PermissionStep::kDeny);
  // An answer kept for a foreign origin (a hand-edited file) does not let it through.
  EXPECT_EQ(permission_step(service_grants(), c.origin, PermissionAnswer::kAllow),
            c.service ? PermissionStep::kAllow : PermissionStep::kDeny);
  EXPECT_EQ(permission_step(service_grants(), c.origin, PermissionAnswer::kDeny),
            PermissionStep::kDeny);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, PermissionOrigin,
    ::testing::Values(
        OriginCase{"https://app.velmo.test", true}, OriginCase{"https://deep.sub.velmo.test", true},
        OriginCase{"https://velmo.test", false}, OriginCase{"velmo://localhost", true},
        OriginCase{"http://app.velmo.test", false},
        OriginCase{"https://app.velmo.test:8443", false},
        OriginCase{"https://evil-velmo.test", false},
        OriginCase{"https://app.velmo.test.evil.example.test", false},
        OriginCase{"https://other.example.test", false}, OriginCase{"velmo://other", false},
        OriginCase{"null", false}, OriginCase{"", false}),
    [](const auto& info) { return velmo::testing::param_name(info.index, info.param.origin); });

TEST(PermissionOrigin, AnAddressesOriginAsTheRuleNamesIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.velmo.test/app/wallet?standalone=1", "https://app.velmo.test"},
      {"https://APP.velmo.test:443/x#y", "https://app.velmo.test"},
      {"https://app.velmo.test:8443/", "https://app.velmo.test:8443"},
      {"https://user@app.velmo.test/", "https://app.velmo.test"},
      {"velmo://localhost/index.html", "velmo://localhost"},
      {"velmo://localhost:1/", "null"},
      {"velmo://other/", "null"},
      {"blob:https://app.velmo.test/6f1c", "https://app.velmo.test"},
      {"data:text/html,hi", "null"},
      {"about:blank", "null"},
      {"not an address", "null"},
      {"", "null"},
  };
  for (const auto& [address, origin] : cases) {
    EXPECT_EQ(origin_of_address(address), origin) << address;
  }
}

TEST(PermissionOrigin, NoGrantsNoQuestion) {
  EXPECT_EQ(permission_step(ChannelGrants{}, "velmo://localhost", std::nullopt),
            PermissionStep::kDeny);
  EXPECT_EQ(permission_step(ChannelGrants{}, "https://app.velmo.test", PermissionAnswer::kAllow),
            PermissionStep::kDeny);
}

TEST(PermissionQuery, AnswersAsARequestWouldBeDecided) {
  EXPECT_EQ(queried_state(service_grants(), "https://app.velmo.test", std::nullopt),
            QueriedState::kPrompt);
  EXPECT_EQ(queried_state(service_grants(), "https://app.velmo.test", PermissionAnswer::kAllow),
            QueriedState::kGranted);
  EXPECT_EQ(queried_state(service_grants(), "https://app.velmo.test", PermissionAnswer::kDeny),
            QueriedState::kDenied);
  EXPECT_EQ(queried_state(service_grants(), "https://other.example.test", std::nullopt),
            QueriedState::kDenied);
  EXPECT_EQ(queried_state(service_grants(), "https://other.example.test", PermissionAnswer::kAllow),
            QueriedState::kDenied);
  EXPECT_EQ(permission_kind_from_query_name("camera"), PermissionKind::kCamera);
  EXPECT_EQ(permission_kind_from_query_name("clipboard-read"), PermissionKind::kClipboardRead);
  EXPECT_EQ(permission_kind_from_query_name("midi"), std::nullopt);
  EXPECT_EQ(permission_kind_from_query_name("Camera"), std::nullopt);
}

TEST(PermissionKinds, KeysAreDistinctAndReadBack) {
  std::map<std::string_view, PermissionKind> seen;
  for (int i = 0; i <= static_cast<int>(PermissionKind::kOther); ++i) {
    auto kind = static_cast<PermissionKind>(i);
    std::string_view key = permission_key(kind);
    EXPECT_TRUE(seen.emplace(key, kind).second) << key;
    EXPECT_EQ(permission_kind_from_key(key), kind) << key;
  }
  EXPECT_EQ(permission_kind_from_key("Notifications"), std::nullopt);
  EXPECT_EQ(permission_kind_from_key(""), std::nullopt);
}

struct LanguageCase {
  std::map<std::string, std::string> variables;
  PromptLanguage language;
};

class PromptLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(PromptLanguageTest, TheFirstSetLocaleVariableDecides) {
  const auto& variables = GetParam().variables;
  auto read = [&variables](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(prompt_language(read), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, PromptLanguageTest,
    ::testing::Values(
        LanguageCase{{}, PromptLanguage::kEnglish},
        LanguageCase{{{"LANG", "fa_IR.UTF-8"}}, PromptLanguage::kPersian},
        LanguageCase{{{"LANG", "en_US.UTF-8"}}, PromptLanguage::kEnglish},
        LanguageCase{{{"LANG", "C"}}, PromptLanguage::kEnglish},
        LanguageCase{{{"LANGUAGE", "fa:en"}, {"LANG", "en_US.UTF-8"}}, PromptLanguage::kPersian},
        LanguageCase{{{"LANGUAGE", "en"}, {"LC_ALL", "fa_IR.UTF-8"}}, PromptLanguage::kEnglish},
        LanguageCase{{{"LC_ALL", "fa_IR"}, {"LANG", "en_GB"}}, PromptLanguage::kPersian},
        LanguageCase{{{"LC_MESSAGES", "fa_IR"}, {"LANG", "en_GB"}}, PromptLanguage::kPersian},
        // An empty variable counts as unset, as in gettext.
        LanguageCase{{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "fa_IR"}},
                     PromptLanguage::kPersian},
        LanguageCase{{{"LANG", "fr_FR"}}, PromptLanguage::kEnglish}));

TEST(PromptText, NamesTheOriginAndTheKindInBothLanguagesTheDesktopsFirst) {
  PromptText english =
      prompt_text(PromptLanguage::kEnglish, "https://app.velmo.test", PermissionKind::kCamera);
  EXPECT_EQ(english.title, "Permission request — https://app.velmo.test");
  EXPECT_EQ(english.first, "https://app.velmo.test wants to use your camera.");
  EXPECT_EQ(english.second,
            "\u200f\u2068https://app.velmo.test\u2069 درخواست استفاده از دوربین دارد.");
  EXPECT_FALSE(english.first_right_to_left);
  EXPECT_EQ(english.allow, "_Allow");
  EXPECT_EQ(english.deny, "_Deny");

  PromptText persian = prompt_text(PromptLanguage::kPersian, "https://app.velmo.test",
                                   PermissionKind::kNotifications);
  EXPECT_EQ(persian.first, "\u200f\u2068https://app.velmo.test\u2069 درخواست نمایش اعلان دارد.");
  EXPECT_EQ(persian.second, "https://app.velmo.test wants to show notifications.");
  EXPECT_TRUE(persian.first_right_to_left);
  EXPECT_NE(persian.title.find("https://app.velmo.test"), std::string::npos);
}

}  // namespace
}  // namespace velmo::host
