#pragma once

// What the user is told when the browser engine cannot run: a line on standard error, and the
// same text in a message box, since a program of the GUI subsystem has no console to show it.
// The words are shell/user_message_text.hpp's; here the language is chosen, as the user's
// Windows display language asks, and the box is laid out for it.

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/user_message_text.hpp"

namespace velmo::webview2 {

using shell::kRuntimeDownloadAddress;

// The language of a user interface language identifier: Persian for every sublanguage of
// LANG_PERSIAN, English for any other.
host::PromptLanguage language_of_ui(LANGID ui_language);

// The language of the shell's messages: the user's display language, as GetUserDefaultUILanguage
// gives it (the language of Windows' own menus and dialogs; the user's locale, which
// GetUserDefaultLangID gives, is only the format of numbers and dates).
host::PromptLanguage user_ui_language();

// The message box's style for a message in `language`: an error that stays in front until it
// is closed, read and aligned right to left when Persian.
UINT message_box_style(host::PromptLanguage language);

// The explanation for a runtime that is missing or cannot start, ending with `details`.
shell::UserMessageText runtime_needed_text(std::string_view details);

// The explanation for a runtime older than the program needs, naming both versions.
shell::UserMessageText old_runtime_text(std::string_view installed, std::string_view needed);

// The explanation for a browser engine that stopped while the shell ran.
shell::UserMessageText engine_stopped_text(std::string_view details);

// Writes the message to standard error, then shows it until the user closes it, titled with the
// product's name in the message's language (`product_name` being the English one).
void tell_user(std::string_view product_name, const shell::UserMessageText& message);

// The exit status when the browser engine cannot start.
inline constexpr int kEngineMissingStatus = 1;

// Tells the user that the runtime is needed (runtime_needed_text with `details`) and ends the
// process with kEngineMissingStatus: for an engine that cannot start (no loader, no runtime, an
// environment or a first web view that cannot be created).
[[noreturn]] void stop_for_missing_engine(std::string_view product_name, std::string_view details);

}  // namespace velmo::webview2
