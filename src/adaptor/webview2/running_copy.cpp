#include "adaptor/webview2/running_copy.hpp"

#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "adaptor/webview2/main_window.hpp"
#include "os/process.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {
namespace {

// A copy that is still starting shows its window within this time, or is left to itself.
constexpr ULONGLONG kWindowWaitMs = 5000;
constexpr DWORD kWindowPollMs = 100;
// A window that has not answered the request within this time is taken for a copy that hangs.
constexpr UINT kAnswerWaitMs = 3000;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

Result<std::wstring> user_sid_text() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return fail("cannot open the process's token: " + os::os_error_text(GetLastError()));
  }
  os::UniqueHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return fail("cannot read the token's user: " + os::os_error_text(GetLastError()));
  }
  // TOKEN_USER points into the same buffer; pointer-sized elements keep it aligned.
  std::vector<void*> buffer((size + sizeof(void*) - 1) / sizeof(void*));
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail("cannot read the token's user: " + os::os_error_text(GetLastError()));
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR raw_text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &raw_text)) {
    return fail("cannot write the user's SID: " + os::os_error_text(GetLastError()));
  }
  std::unique_ptr<wchar_t, LocalFreer> text(raw_text);
  return std::wstring(text.get());
}

// The full path of a process's program; empty when it cannot be read.
std::wstring program_of(DWORD process_id) {
  os::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!process || !QueryFullProcessImageNameW(process.get(), 0, path, &size)) {
    return {};
  }
  return std::wstring(path, size);
}

// The visible main window highest in the Z order that a process of this same program shows
// (a program of another name may have another identifier, and so another running copy).
HWND find_main_window() {
  struct Search {
    std::wstring program = program_of(GetCurrentProcessId());
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        wchar_t class_name[64] = {};
        if (!IsWindowVisible(window) || !GetClassNameW(window, class_name, 64) ||
            std::wstring_view(class_name) != kWindowClassName) {
          return TRUE;
        }
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() ||
            CompareStringOrdinal(program_of(process).c_str(), -1, search.program.c_str(), -1,
                                 TRUE) != CSTR_EQUAL) {
          return TRUE;
        }
        search.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

Result<std::wstring> running_copy_name(std::string_view identifier) {
  auto sid = user_sid_text();
  if (!sid) {
    return std::unexpected(sid.error());
  }
  // A backslash would name a folder of the namespace.
  std::wstring id = os::to_wide(identifier);
  std::replace(id.begin(), id.end(), L'\\', L'_');
  return L"Local\\" + id + L".running." + *sid;
}

UINT bring_forward_message() {
  static const UINT message = RegisterWindowMessageW(L"VelmoWallet.BringForward");
  return message;
}

RunningCopy RunningCopy::claim(std::string_view identifier) {
  RunningCopy copy;
  auto name = running_copy_name(identifier);
  if (!name) {
    return copy;
  }
  copy.mutex_ = os::UniqueHandle(CreateMutexW(nullptr, FALSE, name->c_str()));
  // Read at once: nothing in between may set another error.
  const DWORD error = GetLastError();
  if (!copy.mutex_) {
    // A mutex of that name that this user cannot open is not a running copy of this user's.
    return copy;
  }
  copy.another_runs_ = error == ERROR_ALREADY_EXISTS;
  return copy;
}

bool RunningCopy::hand_over() const {
  const ULONGLONG start = GetTickCount64();
  HWND window = find_main_window();
  while (!window && GetTickCount64() - start < kWindowWaitMs) {
    Sleep(kWindowPollMs);
    window = find_main_window();
  }
  if (!window) {
    return false;
  }
  // The running copy raises itself; this copy, started by the user, lends it the right to.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process) {
    AllowSetForegroundWindow(process);
  }
  // Sent, not posted: a copy whose window does not answer (it hangs) is not one to hand over to.
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(window, bring_forward_message(), 0, 0, SMTO_ABORTIFHUNG, kAnswerWaitMs,
                             &answer) != 0;
}

}  // namespace velmo::webview2
