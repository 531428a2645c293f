/*
 * Pins down the exact text of quoted Windows arguments and of whole command lines, by comparing
 * strings without starting a program. A table covers single arguments, and the later tests cover
 * how the program and its arguments are joined and which input is refused.
 */
#include "os/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::os {
namespace {

struct QuotingCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::string argument;
  std::string quoted;
};

class QuoteWindowsArgument : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(QuoteWindowsArgument, QuotesByTheRuntimeRules) {
  EXPECT_EQ(quote_windows_argument(GetParam().argument), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteWindowsArgument,
    ::testing::Values(
        QuotingCase{"plain", "/UPDATE", "/UPDATE"}, QuotingCase{"empty", "", R"("")"},
        QuotingCase{"space", "a b", R"("a b")"},
        QuotingCase{"tab_and_line_feed", "a\tb\nc", "\"a\tb\nc\""},
        QuotingCase{"vertical_tab", "a\vb", "\"a\vb\""},
        QuotingCase{"quote", R"(say "hi")", R"("say \"hi\"")"},
        QuotingCase{"lone_quote", R"(")", R"("\"")"},
        QuotingCase{"backslashes_without_quotes_stay", R"(C:\dir\x)", R"(C:\dir\x)"},
        QuotingCase{"trailing_backslash_unquoted_stays", R"(C:\dir\)", R"(C:\dir\)"},
        QuotingCase{"trailing_backslash_doubled_in_quotes", R"(C:\my dir\)", R"("C:\my dir\\")"},
        QuotingCase{"backslashes_before_quote", R"(a\\"b c)", R"("a\\\\\"b c")"},
        QuotingCase{"backslashes_inside_stay", R"(a\\b c)", R"("a\\b c")"},
        QuotingCase{"persian_letters_pass", "نصب کننده", "\"نصب کننده\""},
        QuotingCase{"persian_without_space", "به‌روزرسانی", "به‌روزرسانی"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsCommandLine, QuotesTheProgramAlwaysAndTheArgumentsWhenNeeded) {
  std::vector<std::string> args{"/S", "/UPDATE", "/R", "two words"};
  auto line =
      windows_command_line(R"(C:\Users\me\AppData\Local\Temp\velmo-update\Setup.exe)", args);
  ASSERT_TRUE(line.has_value()) << line.error();
  EXPECT_EQ(*line,
            R"("C:\Users\me\AppData\Local\Temp\velmo-update\Setup.exe" /S /UPDATE /R "two words")");
}

TEST(WindowsCommandLine, WithoutArgumentsIsTheQuotedProgram) {
  auto line = windows_command_line("which", {});
  ASSERT_TRUE(line.has_value()) << line.error();
  EXPECT_EQ(*line, R"("which")");
}

// A quote cannot be escaped inside the program name, as Windows ends the name at the next quote,
// and a NUL would cut the whole line short. Both are refused rather than altered, as is an empty
// program.
TEST(WindowsCommandLine, RefusesWhatCannotBeWritten) {
  const std::vector<std::string> none;
  const std::vector<std::string> with_nul{std::string("a\0b", 3)};
  EXPECT_EQ(windows_command_line(R"(C:\a"b.exe)", none).error(), "invalid command line");
  EXPECT_EQ(windows_command_line("", none).error(), "invalid command line");
  EXPECT_EQ(windows_command_line(std::string("a\0.exe", 6), none).error(), "invalid command line");
  EXPECT_EQ(windows_command_line("x.exe", with_nul).error(), "invalid command line");
}

}  // namespace
}  // namespace velmo::os
