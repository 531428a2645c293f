#include "adaptor/webview2/hand_over.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "os/process.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {
namespace {

// The session's latest input (a key or a button pressed, the mouse moved), as a number that
// changes with each; 0 when Windows cannot tell, which then counts as one input throughout.
std::uint64_t latest_input() {
  LASTINPUTINFO info{};
  info.cbSize = sizeof info;
  return GetLastInputInfo(&info) ? info.dwTime : 0;
}

}  // namespace

Status open_with_default_program(const std::string& address) {
  if (address.empty() || address.find('\0') != std::string::npos) {
    return fail("no address to open");
  }
  const std::wstring file = os::to_wide(address);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The verb "open" of the scheme's association (HKEY_CLASSES_ROOT\<scheme>\shell\open), the
  // address alone as the file: no parameters and no working folder of the page's. The caller is
  // the program's UI thread, a single-threaded apartment that keeps pumping messages, so the
  // start may finish asynchronously: SEE_MASK_NOASYNC is for callers on background threads and
  // those that exit right after the call (SHELLEXECUTEINFOW, shellapi.h). FLAG_NO_UI: an
  // address without a program fails with an error, as on Linux, rather than with a dialog of the
  // system's. No process handle is asked for, so none is left to close.
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    const DWORD error = GetLastError();
    return fail(os::os_error_text(static_cast<int>(error != 0 ? error : ERROR_NO_ASSOCIATION)));
  }
  return {};
}

void HandOvers::hand_over(const std::string& address) {
  if (!gate_.take(latest_input())) {
    return;
  }
  if (Status opened = open_with_default_program(address); !opened) {
    std::fprintf(stderr, "no program opened the address: %s\n", opened.error().c_str());
  }
}

}  // namespace velmo::webview2
