/*
 * Checks UTF-8 repair and the single-step reader against two parameterised tables. The first sends
 * a byte string through to_valid_utf8 and is_valid_utf8 and holds the two to one shared expected
 * value. The second calls utf8_step at offset 0 and compares length, verdict and scalar. The name
 * field of a case becomes part of the test name, so it must be unique within its table and hold
 * only letters, digits or underscores.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velmo::text {
namespace {

// A std::string rather than a literal, so that + can join it to the literals in the table.
const std::string kFffd = "\xEF\xBF\xBD";

struct RepairCase {
  std::string name;
  std::string bytes;
  std::string repaired;
};

// googletest finds this by argument-dependent lookup; PrintToString quotes the bytes and escapes
// those that cannot be printed.
void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.bytes);
}

class Utf8Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, ReplacesEachMaximalIllFormedSubpart) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
  // Text is valid exactly when repair leaves it alone, so the expected output also decides this
  // check.
  EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired);
  EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.bytes)));
}

// NulStays passes an explicit length because a plain literal would end at its NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Repair,
    ::testing::Values(
        RepairCase{"Empty", "", ""},
        RepairCase{"AsciiPath", "/tmp/velmo-update/a.exe", "/tmp/velmo-update/a.exe"},
        RepairCase{"TwoByte", "/tmp/\xd9\x86/a.exe", "/tmp/\xd9\x86/a.exe"},
        RepairCase{"FourByte", "/tmp/\xf0\x9f\x98\x80", "/tmp/\xf0\x9f\x98\x80"},
        RepairCase{"LargestScalar", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        RepairCase{"NulStays", std::string("a\0b", 3), std::string("a\0b", 3)},
        RepairCase{"NeverALead", "/t\xffmp", "/t" + kFffd + "mp"},
        RepairCase{"CutShortAtTheEnd", "\xe2\x82", kFffd},
        RepairCase{"CutShortBeforeAscii", "\xe2\x82x", kFffd + "x"},
        RepairCase{"CutShortBeforeALead", "\xe2\x82\xe2\x82\xac", kFffd + "\xe2\x82\xac"},
        // A surrogate: the lead alone is a subpart, as is each continuation byte after it.
        RepairCase{"Surrogate", "\xed\xa0\x80", kFffd + kFffd + kFffd},
        RepairCase{"Overlong", "\xc0\xaf", kFffd + kFffd},
        RepairCase{"OverlongThreeByte", "\xe0\x80\xaf", kFffd + kFffd + kFffd},
        RepairCase{"AboveU10FFFF", "\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        RepairCase{"LoneContinuations", "\x80\x80", kFffd + kFffd}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

// An ill-formed step still has a length: f0 9f 98 is one subpart of 3 bytes, while e0 80 80 stops
// after 1, since 80 cannot follow e0.
struct StepCase {
  std::string name;
  std::string bytes;
  std::size_t length;
  bool valid;
  char32_t scalar;
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.bytes);
}

class Utf8StepTable : public ::testing::TestWithParam<StepCase> {};

TEST_P(Utf8StepTable, ReadsOneScalarOrOneSubpart) {
  const StepCase& c = GetParam();
  Utf8Step step = utf8_step(c.bytes, 0);
  EXPECT_EQ(step.length, c.length);
  EXPECT_EQ(step.valid, c.valid);
  EXPECT_EQ(static_cast<std::uint32_t>(step.scalar), static_cast<std::uint32_t>(c.scalar));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8StepTable,
    ::testing::Values(StepCase{"Ascii", "A!", 1, true, U'A'},
                      StepCase{"TwoByte", "\xd9\x86z", 2, true, U'\u0646'},
                      StepCase{"ThreeByte", "\xe2\x82\xac", 3, true, U'\u20AC'},
                      StepCase{"FourByte", "\xf0\x9f\x98\x80", 4, true, U'\U0001F600'},
                      StepCase{"CutShort", "\xf0\x9f\x98", 3, false, kReplacementCharacter},
                      StepCase{"BadSecondByte", "\xe0\x80\x80", 1, false, kReplacementCharacter},
                      StepCase{"Continuation", "\x80", 1, false, kReplacementCharacter}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmo::text
