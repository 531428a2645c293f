#include "shell/user_message_text.hpp"

#include <initializer_list>

#include "shell/setup_hook.hpp"

namespace velmo::shell {
namespace {

// A Persian paragraph starts with a right-to-left mark, so that it reads right to left even
// where its first letters are Latin; addresses, versions and English details are kept whole as
// left-to-right runs (left-to-right isolate ... pop directional isolate).
constexpr std::string_view kRightToLeftMark = "\u200f";

std::string left_to_right(std::string_view run) {
  return "\u2066" + std::string(run) + "\u2069";
}

std::string persian_paragraphs(std::initializer_list<std::string> paragraphs) {
  std::string text;
  for (const std::string& paragraph : paragraphs) {
    if (!text.empty()) {
      text += "\n";
    }
    if (!paragraph.empty()) {
      text += std::string(kRightToLeftMark) + paragraph;
    }
  }
  return text;
}

}  // namespace

std::string message_title(PromptLanguage language, std::string_view english_name) {
  return language == PromptLanguage::kPersian ? std::string(kWindowTitle)
                                              : std::string(english_name);
}

UserMessageText runtime_needed_message(PromptLanguage language, std::string_view details) {
  if (language == PromptLanguage::kPersian) {
    return {language,
            persian_paragraphs({
                "این برنامه به Microsoft Edge WebView2 Runtime نیاز دارد، که روی این رایانه "
                "نیست یا اجرا نشد.",
                "",
                "Evergreen WebView2 Runtime را از این نشانی نصب کنید:",
                left_to_right(kRuntimeDownloadAddress),
                "و برنامه را دوباره باز کنید. (در ویندوز ۱۱ این Runtime بخشی از سیستم است و "
                "نصب‌کننده آن را ترمیم می‌کند.)",
                "",
                "جزئیات: " + left_to_right(details),
            })};
  }
  return {language,
          "This program needs the Microsoft Edge WebView2 Runtime, which is missing or could "
          "not be started.\n\nInstall the Evergreen WebView2 Runtime from\n" +
              std::string(kRuntimeDownloadAddress) +
              "\nthen start the program again. (On Windows 11 the runtime is part of the "
              "system; the installer there repairs it.)\n\nDetails: " +
              std::string(details)};
}

UserMessageText old_runtime_message(PromptLanguage language, std::string_view installed,
                                    std::string_view needed) {
  if (language == PromptLanguage::kPersian) {
    return {language,
            persian_paragraphs({
                "این برنامه به Microsoft Edge WebView2 Runtime نسخهٔ " + left_to_right(needed) +
                    " یا تازه‌تر نیاز دارد؛ نسخهٔ این رایانه " +
                    left_to_right(installed) + " است.",
                "",
                "آن را با Evergreen WebView2 Runtime از این نشانی به‌روز "
                "کنید:",
                left_to_right(kRuntimeDownloadAddress),
                "و برنامه را دوباره باز کنید.",
            })};
  }
  return {language, "This program needs the Microsoft Edge WebView2 Runtime " +
                        std::string(needed) + " or newer; the runtime on this computer is " +
                        std::string(installed) +
                        ".\n\nUpdate it with the Evergreen WebView2 Runtime from\n" +
                        std::string(kRuntimeDownloadAddress) + "\nthen start the program again."};
}

UserMessageText engine_stopped_message(PromptLanguage language, std::string_view details) {
  if (language == PromptLanguage::kPersian) {
    return {language,
            persian_paragraphs({
                "موتور مرورگر (Microsoft Edge WebView2 Runtime) ناگهان از کار افتاد و برنامه "
                "باید بسته شود. برنامه را دوباره باز کنید؛ اگر باز هم چنین شد، WebView2 "
                "Runtime را از این نشانی دوباره نصب کنید:",
                left_to_right(kRuntimeDownloadAddress),
                "",
                "جزئیات: " + left_to_right(details),
            })};
  }
  return {language,
          "The browser engine (Microsoft Edge WebView2 Runtime) stopped unexpectedly, so the "
          "program has to close. Start it again; if this keeps happening, reinstall the "
          "WebView2 Runtime from\n" +
              std::string(kRuntimeDownloadAddress) + "\n\nDetails: " + std::string(details)};
}

}  // namespace velmo::shell
