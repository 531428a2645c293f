/*
 * Checks two functions that serve the program's message box: language_of_ui, which picks a prompt
 * language from a Windows display language, and message_box_style, which turns that choice into
 * message box flags. The first runs over a table of language identifiers, the second over Persian
 * and English.
 */
#include "adaptor/webview2/user_message.hpp"

#include <gtest/gtest.h>

namespace velmo::webview2 {
namespace {

TEST(UserMessageLanguage, IsPersianForEveryPersianDisplayLanguageOnly) {
  struct Case {
    LANGID ui_language;
    host::PromptLanguage expected;
  };
  // A LANGID keeps the primary language in its low 10 bits and the sublanguage above them. The
  // Persian rows share 0x29 there, giving 0x0429 for Iran and the default but 0x0029 for neutral,
  // so comparing with 0x0429 alone would fail the second row.
  const Case cases[] = {
      {MAKELANGID(LANG_PERSIAN, SUBLANG_PERSIAN_IRAN), host::PromptLanguage::kPersian},  // 0x0429
      {MAKELANGID(LANG_PERSIAN, SUBLANG_NEUTRAL), host::PromptLanguage::kPersian},
      {MAKELANGID(LANG_PERSIAN, SUBLANG_DEFAULT), host::PromptLanguage::kPersian},
      {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), host::PromptLanguage::kEnglish},
      // Other right-to-left languages.
      {MAKELANGID(LANG_ARABIC, SUBLANG_ARABIC_SAUDI_ARABIA), host::PromptLanguage::kEnglish},
      {MAKELANGID(LANG_PASHTO, SUBLANG_PASHTO_AFGHANISTAN), host::PromptLanguage::kEnglish},
      {MAKELANGID(LANG_URDU, SUBLANG_URDU_PAKISTAN), host::PromptLanguage::kEnglish},
      {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), host::PromptLanguage::kEnglish},
      {LANG_NEUTRAL, host::PromptLanguage::kEnglish},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(language_of_ui(one.ui_language), one.expected) << std::hex << one.ui_language;
  }
}

TEST(UserMessageLanguage, LaysPersianOutRightToLeftAndEnglishLeftToRight) {
  const UINT persian = message_box_style(host::PromptLanguage::kPersian);
  const UINT english = message_box_style(host::PromptLanguage::kEnglish);
  EXPECT_EQ(persian & (MB_RTLREADING | MB_RIGHT), UINT{MB_RTLREADING | MB_RIGHT});
  EXPECT_EQ(english & (MB_RTLREADING | MB_RIGHT), UINT{0});
  // Either way: one OK button, an error, in front of the user until it is closed.
  for (UINT style : {persian, english}) {
    // MB_OK is zero and can't be tested as a bit, so the whole button field is masked out and
    // compared.
    EXPECT_EQ(style & MB_TYPEMASK, UINT{MB_OK});
    EXPECT_EQ(style & MB_ICONMASK, UINT{MB_ICONERROR});
    EXPECT_EQ(style & (MB_SETFOREGROUND | MB_TASKMODAL), UINT{MB_SETFOREGROUND | MB_TASKMODAL});
  }
}

}  // namespace
}  // namespace velmo::webview2
