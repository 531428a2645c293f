#include "url/punycode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/param_names.hpp"

namespace {

using velmo::url::detail::punycode_decode;

struct Decoded {
  std::string input;
  std::optional<std::u32string> output;  // nothing: not valid Punycode
};
void PrintTo(const Decoded& c, std::ostream* os) {
  *os << c.input;
}

class Punycode : public testing::TestWithParam<Decoded> {};

TEST_P(Punycode, DecodesAsRfc3492Says) {
  auto decoded = punycode_decode(GetParam().input);
  ASSERT_EQ(decoded.has_value(), GetParam().output.has_value());
  if (decoded) {
    EXPECT_TRUE(*decoded == *GetParam().output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Punycode,
    testing::Values(
        // Samples from the RFC: no basic part, a mixed one, and basic code points only.
        Decoded{"egbpdaj6bu4bxfgehfvwxn", U"ليهمابتكلموشعربي؟"},
        Decoded{"3B-ww4c5e180e575a65lsy2b", U"3年B組金八先生"},
        Decoded{"-> $1.00 <--", U"-> $1.00 <-"},
        // Digits are case-insensitive; basic code points keep their case.
        Decoded{"3B-WW4C5E180E575A65LSY2B", U"3年B組金八先生"},
        // Only the last '-' delimits, and any ASCII may precede it.
        Decoded{"--1xp", U"-☃"}, Decoded{"a+-gsx", U"a+☃"}, Decoded{"mnch}en-n2a", U"münch}en"},
        Decoded{"", U""}, Decoded{"a-", U"a"},
        // Not Punycode.
        Decoded{"b", std::nullopt},      // the number never ends
        Decoded{"-abc", std::nullopt},   // a leading '-' alone is no delimiter but a bad digit
        Decoded{"ab!c", std::nullopt},   // no digit value
        Decoded{"a-b-!", std::nullopt},  // the same after the last delimiter
        Decoded{"\xC3\xA9-ba", std::nullopt},  // non-ASCII before the delimiter
        Decoded{"99999999", std::nullopt},     // overflows 32 bits
        Decoded{std::string(60, '9'), std::nullopt},
        Decoded{"ib9b", std::nullopt},  // U+D800, a surrogate
        Decoded{"en32g", std::nullopt}  // U+110000
        ),
    velmo::testing::ReadableParamName());

}  // namespace
