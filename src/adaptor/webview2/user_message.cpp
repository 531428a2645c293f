#include "adaptor/webview2/user_message.hpp"

#include <windows.h>

#include <cstdio>

#include "os/wide_text.hpp"
#include "shell/process_end.hpp"

namespace velmo::webview2 {

std::string runtime_needed_text(std::string_view details) {
  return "This program needs the Microsoft Edge WebView2 Runtime, which is missing or could "
         "not be started.\n\nInstall the Evergreen WebView2 Runtime from\n" +
         std::string(kRuntimeDownloadAddress) +
         "\nthen start the program again. (On Windows 11 the runtime is part of the system; "
         "the installer there repairs it.)\n\nDetails: " +
         std::string(details);
}

std::string old_runtime_text(std::string_view installed, std::string_view needed) {
  return "This program needs the Microsoft Edge WebView2 Runtime " + std::string(needed) +
         " or newer; the runtime on this computer is " + std::string(installed) +
         ".\n\nUpdate it with the Evergreen WebView2 Runtime from\n" +
         std::string(kRuntimeDownloadAddress) + "\nthen start the program again.";
}

std::string engine_stopped_text(std::string_view details) {
  return "The browser engine (Microsoft Edge WebView2 Runtime) stopped unexpectedly, so the "
         "program has to close. Start it again; if this keeps happening, reinstall the "
         "WebView2 Runtime from\n" +
         std::string(kRuntimeDownloadAddress) + "\n\nDetails: " + std::string(details);
}

void tell_user(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  const std::wstring wide_title = os::to_wide(title);
  const std::wstring wide_text = os::to_wide(text);
  MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
}

void stop_for_missing_engine(std::string_view title, std::string_view details) {
  tell_user(title, runtime_needed_text(details));
  shell::exit_process(kEngineMissingStatus);
}

}  // namespace velmo::webview2
