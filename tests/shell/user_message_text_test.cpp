/*
 * Checks the messages a user sees when the WebView2 runtime is absent, too old or has stopped, in
 * English and in Persian. A table pairs each message's builder with fragments its text must
 * contain, and one test builds every entry in both languages, looking for the fragments and at the
 * text's direction. Persian text must also open its non-empty lines with a right-to-left mark and
 * isolate addresses, versions and details. A second test covers the title.
 */
#include "shell/user_message_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmo::shell {
namespace {

// A display that takes a line's direction from its first strong character would lay out a line
// opening with Latin text, such as the address, from the left; this invisible mark in front
// prevents that.
constexpr std::string_view kRightToLeftMark = "\u200f";

// U+2066 and U+2069 open and close a left-to-right isolate, which keeps dots and parentheses in
// the run from being reordered by the Persian around it.
std::string isolated(std::string_view run) {
  return "\u2066" + std::string(run) + "\u2069";
}

struct MessageCase {
  const char* name;
  std::function<UserMessageText(PromptLanguage)> make;
  // What a user needs to act on, in each language.
  std::vector<std::string> english;
  std::vector<std::string> persian;
};

std::vector<MessageCase> message_cases() {
  const std::string address(kRuntimeDownloadAddress);
  return {
      {"runtime needed",
       [](PromptLanguage language) {
         return runtime_needed_message(language, "HRESULT 0x80070002 (no runtime)");
       },
       {"needs the Microsoft Edge WebView2 Runtime",
        "Evergreen WebView2 Runtime from\n" + address + "\n",
        "Details: HRESULT 0x80070002 (no runtime)"},
       {"به Microsoft Edge WebView2 Runtime نیاز دارد", "\n\u200f" + isolated(address) + "\n",
        "جزئیات: " + isolated("HRESULT 0x80070002 (no runtime)")}},
      {"old runtime",
       [](PromptLanguage language) {
         // The version found comes before the version needed. The fragments tie 121.0.2277.128 to
         // this computer and 122.0.2365.46 to the requirement, so swapped versions fail the case.
         return old_runtime_message(language, "121.0.2277.128", "122.0.2365.46");
       },
       {"Runtime 122.0.2365.46 or newer", "this computer is 121.0.2277.128.",
        "Evergreen WebView2 Runtime from\n" + address + "\n"},
       {"نسخهٔ " + isolated("122.0.2365.46") + " یا تازه‌تر",
        "نسخهٔ این رایانه " + isolated("121.0.2277.128") + " است.",
        "\n\u200f" + isolated(address) + "\n"}},
      {"engine stopped",
       [](PromptLanguage language) {
         return engine_stopped_message(language, "the WebView2 browser process exited");
       },
       {"stopped unexpectedly", "reinstall the WebView2 Runtime from\n" + address,
        "Details: the WebView2 browser process exited"},
       {"ناگهان از کار افتاد", "\n\u200f" + isolated(address) + "\n",
        "جزئیات: " + isolated("the WebView2 browser process exited")}},
  };
}

// Every line of a Persian message that has words starts right to left.
void expect_lines_right_to_left(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // Empty lines need no mark. A final newline also yields one: start then equals the size, and
    // substr gives an empty view.
    if (!line.empty()) {
      EXPECT_TRUE(line.starts_with(kRightToLeftMark)) << line;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
}

TEST(UserMessageText, SaysWhatToDoInEachLanguage) {
  for (const MessageCase& message : message_cases()) {
    SCOPED_TRACE(message.name);
    UserMessageText english = message.make(PromptLanguage::kEnglish);
    EXPECT_EQ(english.language, PromptLanguage::kEnglish);
    EXPECT_FALSE(right_to_left(english));
    for (const std::string& part : message.english) {
      EXPECT_NE(english.text.find(part), std::string::npos) << part << "\nin:\n" << english.text;
    }
    EXPECT_EQ(english.text.find(kRightToLeftMark), std::string::npos);

    UserMessageText persian = message.make(PromptLanguage::kPersian);
    EXPECT_EQ(persian.language, PromptLanguage::kPersian);
    EXPECT_TRUE(right_to_left(persian));
    for (const std::string& part : message.persian) {
      EXPECT_NE(persian.text.find(part), std::string::npos) << part << "\nin:\n" << persian.text;
    }
    expect_lines_right_to_left(persian.text);
    // Not the English sentences with a Persian title: none of the English wording is left.
    EXPECT_EQ(persian.text.find("This program"), std::string::npos);
    // The sample details stay English inside the Persian messages, so only fixed wording can be
    // searched for.
    EXPECT_EQ(persian.text.find("Details"), std::string::npos);
  }
}

TEST(UserMessageText, TitlesTheMessageWithTheProductsNameInItsLanguage) {
  EXPECT_EQ(message_title(PromptLanguage::kEnglish, "Velmo-wallet"), "Velmo-wallet");
  // «کیف‌پول», its zero-width non-joiner kept: the window's own title.
  EXPECT_EQ(message_title(PromptLanguage::kPersian, "Velmo-wallet"),
            "\u06A9\u06CC\u0641\u200C\u067E\u0648\u0644");
}

}  // namespace
}  // namespace velmo::shell
