#include "js_json.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/param_names.hpp"

namespace {

using velmo::url::testing::parse_json_as_javascript;

struct Decoded {
  std::string json;
  std::string value;  // UTF-8
};
void PrintTo(const Decoded& c, std::ostream* os) {
  *os << c.json;
}

class JsJson : public testing::TestWithParam<Decoded> {};

TEST_P(JsJson, ReadsStringsAsAJavaScriptTestHandsThemOn) {
  auto parsed = parse_json_as_javascript(GetParam().json);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_TRUE(parsed->is_string());
  EXPECT_EQ(parsed->get<std::string>(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsJson,
    testing::Values(
        // Lone halves, either case, anywhere in the string.
        Decoded{R"("\ud900")", "\xEF\xBF\xBD"},
        Decoded{R"("a\uDC00b")",
                "a\xEF\xBF\xBD"
                "b"},
        Decoded{R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Decoded{R"("x\ud83d")", "x\xEF\xBF\xBD"},
        // A pair stays one code point, also after a lone high half.
        Decoded{R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        Decoded{R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        // Other escapes are left alone: an escaped backslash before "ud900", an escaped quote.
        Decoded{R"("\\ud900")", "\\ud900"}, Decoded{R"("\"\ud900")", "\"\xEF\xBF\xBD"},
        Decoded{R"("\u00e9\u0000")", std::string("\xC3\xA9\0", 3)},
        Decoded{"\"\xD9\x86\xE2\x80\x8C\"", "\xD9\x86\xE2\x80\x8C"}),
    velmo::testing::ReadableParamName());

TEST(JsJson, ReplacesInKeysAndNestedValuesAndKeepsTheRest) {
  auto parsed = parse_json_as_javascript(R"({"\udc00": ["\ud900", 1, null]})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->dump(), "{\"\xEF\xBF\xBD\":[\"\xEF\xBF\xBD\",1,null]}");
}

TEST(JsJson, RefusesTextThatIsNoJson) {
  EXPECT_FALSE(parse_json_as_javascript("[\"\\ud900\""));
  EXPECT_FALSE(parse_json_as_javascript("\"\\u12\""));
}

}  // namespace
