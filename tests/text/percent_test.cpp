/*
 * Checks `percent_decode` against a table of inputs and expected outputs, one test per row.
 * Malformed escapes are expected to pass through unchanged.
 */
#include "text/percent.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmo::text {
namespace {

struct DecodeCase {
  std::string name;
  std::string input;
  std::string decoded;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of `DecodeCase`.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name << ": \"" << c.input << '"';
}

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesEscapesOfTwoHexDigitsOnly) {
  EXPECT_EQ(percent_decode(GetParam().input), GetParam().decoded);
}

// The explicit length 2 keeps the leading NUL, where a plain literal would end. In `%%41` the
// first percent sign is followed by `%4`, not two hex digits, so it stays and `%41` becomes `A`.
// Row names become test names, so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentDecode,
    ::testing::Values(
        DecodeCase{"Plain", "tts_speak", "tts_speak"}, DecodeCase{"Empty", "", ""},
        DecodeCase{"EitherCase", "%41%6a%6A", "Ajj"}, DecodeCase{"AtTheEnd", "a%20", "a "},
        DecodeCase{"NulAndHighBytes", "%00%ff", std::string("\0\xff", 2)},
        DecodeCase{"OneDigitShort", "a%2", "a%2"}, DecodeCase{"LoneAtTheEnd", "a%", "a%"},
        DecodeCase{"NotHex", "%zz%4g", "%zz%4g"}, DecodeCase{"DecodedOnce", "%2541", "%41"},
        DecodeCase{"PercentBeforeAnEscape", "%%41", "%A"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmo::text
