/*
 * Picks the language of the shell's messages, gets their text from the shell in that language, and
 * shows them on standard error and in a message box. The language travels inside the message, so
 * the title and the box's layout follow the text. The stop for a missing engine goes through the
 * same display before it ends the process.
 */
#include "adaptor/webview2/user_message.hpp"

#include <cstdio>

#include "os/wide_text.hpp"
#include "shell/process_end.hpp"

namespace velmo::webview2 {

host::PromptLanguage language_of_ui(LANGID ui_language) {
  // Only the primary language is compared, so the regional part of the identifier has no
  // influence.
  return PRIMARYLANGID(ui_language) == LANG_PERSIAN ? host::PromptLanguage::kPersian
                                                    : host::PromptLanguage::kEnglish;
}

host::PromptLanguage user_ui_language() {
  // The user's UI language, else the system's preferred one, else the install language
  // (learn.microsoft.com/windows/win32/api/winnls/nf-winnls-getuserdefaultuilanguage).
  return language_of_ui(GetUserDefaultUILanguage());
}

UINT message_box_style(host::PromptLanguage language) {
  // The box has no owner window; MB_TASKMODAL then disables the calling thread's top-level windows
  // while it is open.
  UINT style = MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL;
  if (language == host::PromptLanguage::kPersian) {
    // Right-to-left reading order and right-aligned text
    // (learn.microsoft.com/windows/win32/api/winuser/nf-winuser-messageboxw).
    style |= MB_RTLREADING | MB_RIGHT;
  }
  return style;
}

shell::UserMessageText runtime_needed_text(std::string_view details) {
  return shell::runtime_needed_message(user_ui_language(), details);
}

shell::UserMessageText old_runtime_text(std::string_view installed, std::string_view needed) {
  return shell::old_runtime_message(user_ui_language(), installed, needed);
}

shell::UserMessageText engine_stopped_text(std::string_view details) {
  return shell::engine_stopped_message(user_ui_language(), details);
}

void tell_user(std::string_view product_name, const shell::UserMessageText& message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.text.size()), message.text.data());
  // Flushed before the box opens, because MessageBoxW blocks until the user closes it.
  std::fflush(stderr);
  const std::wstring wide_title = os::to_wide(shell::message_title(message.language, product_name));
  const std::wstring wide_text = os::to_wide(message.text);
  MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), message_box_style(message.language));
}

void stop_for_missing_engine(std::string_view product_name, std::string_view details) {
  tell_user(product_name, runtime_needed_text(details));
  shell::exit_process(kEngineMissingStatus);
}

}  // namespace velmo::webview2
