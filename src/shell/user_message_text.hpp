#pragma once

// The words of the shell's own messages where the browser engine cannot run (the Windows
// program's message boxes), in English and Persian. Which language the system asks for is the
// adaptor's to find out; everything said in it is here, so that both languages are checked on
// every build.

#include <string>
#include <string_view>

#include "host/permission_requests.hpp"

namespace velmo::shell {

using host::PromptLanguage;

// Where the WebView2 Runtime comes from.
inline constexpr std::string_view kRuntimeDownloadAddress =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// One message: its text, written in `language` and to be shown right to left when Persian.
struct UserMessageText {
  PromptLanguage language = PromptLanguage::kEnglish;
  std::string text;
};

inline bool right_to_left(const UserMessageText& message) {
  return message.language == PromptLanguage::kPersian;
}

// The title of a message: the product's name in the message's language, `english_name` (the
// configuration's product name) in English, «کیف‌پول» in Persian.
std::string message_title(PromptLanguage language, std::string_view english_name);

// A runtime that is missing or cannot start, ending with `details` (an error in English).
UserMessageText runtime_needed_message(PromptLanguage language, std::string_view details);

// A runtime older than the program needs, naming both versions.
UserMessageText old_runtime_message(PromptLanguage language, std::string_view installed,
                                    std::string_view needed);

// A browser engine that stopped while the shell ran, ending with `details`.
UserMessageText engine_stopped_message(PromptLanguage language, std::string_view details);

}  // namespace velmo::shell
