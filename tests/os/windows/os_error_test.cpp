#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "os/process.hpp"

namespace velmo::os {
namespace {

// The wording is the system's (Wine's differs from Windows'); the form is the shell's.
TEST(OsErrorText, IsTheSystemsDescriptionWithItsNumber) {
  for (DWORD code :
       {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_SHARING_VIOLATION}) {
    std::string text = os_error_text(static_cast<int>(code));
    std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    std::string description = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(description.empty()) << text;
    EXPECT_FALSE(description.starts_with("Unknown error")) << text;
    // No line break anywhere and no closing period or space, as in the Linux texts.
    EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(description.back(), '.') << text;
    EXPECT_NE(description.back(), ' ') << text;
  }
}

TEST(OsErrorText, NamesACodeWithoutDescription) {
  EXPECT_EQ(os_error_text(0x2FFF0001), "Unknown error 805240833 (os error 805240833)");
}

}  // namespace
}  // namespace velmo::os
