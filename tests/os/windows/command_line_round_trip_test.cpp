// The quoted command lines, split again by Windows' own CommandLineToArgvW.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/wide_text.hpp"
#include "os/windows_command_line.hpp"

namespace velmo::os {
namespace {

// When the split fails, parts is null and the result is empty, which no expected list equals. The
// array and its strings are one block, so a single LocalFree releases them, and it accepts null.
std::vector<std::string> split_by_windows(const std::string& line) {
  int count = 0;
  wchar_t** parts = CommandLineToArgvW(to_wide(line).c_str(), &count);
  std::vector<std::string> split;
  for (int i = 0; parts && i < count; ++i)
    split.push_back(to_utf8(parts[i]));
  LocalFree(parts);
  return split;
}

TEST(CommandLineRoundTrip, WindowsSplitsBackEveryArgument) {
  const std::string program = R"(C:\Users\کاربر من\Temp\velmo-update\My Setup.exe)";
  const std::vector<std::vector<std::string>> cases{
      {"/S", "/UPDATE", "/R"},
      {""},
      {"a b", "\t", "x\ny"},
      {R"(say "hi")", R"(")", R"("")", R"(\")"},
      {R"(C:\dir\)", R"(C:\my dir\)", R"(C:\my dir\\)", R"(\\server\share\)"},
      {R"(a\\"b c)", R"(a\\b c)", R"(\\\)", R"(\ \)"},
      {"نصب کننده", "به‌روزرسانی", "😀 x"},
  };
  for (const auto& args : cases) {
    auto line = windows_command_line(program, args);
    ASSERT_TRUE(line.has_value()) << line.error();
    // The program is expected first because CommandLineToArgvW returns it as element 0, parsed by
    // simpler rules than the arguments after it.
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(split_by_windows(*line), expected) << *line;
  }
}

TEST(WideText, RoundTripsAndReplacesWhatIsNotText) {
  EXPECT_EQ(to_utf8(to_wide("نصب کننده 😀")), "نصب کننده 😀");
  // 0xD800 is half of a surrogate pair and no character alone, so it becomes U+FFFD, bytes EF BF
  // BD. The literal is split because "\xBDb" would read the b as another hex digit.
  EXPECT_EQ(to_utf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(to_wide("a\xFF"
                    "b"),
            (std::wstring{L'a', static_cast<wchar_t>(0xFFFD), L'b'}));
  EXPECT_EQ(to_wide(""), L"");
}

}  // namespace
}  // namespace velmo::os
