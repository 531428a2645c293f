// A stand-in for the desktop's default program of a URL scheme (a browser, a mail program),
// registered as the "open" command of https:, http: and mailto: in the test prefix: it appends
// the address it was given, one line in UTF-8, to the file named by VELMO_OPENED_FILE, and
// exits. Without that variable it records nothing, so that no other test's hand-over reaches a
// real browser of the machine.

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>

namespace {

std::string utf8(std::wstring_view wide) {
  if (wide.empty())
    return {};
  int length = static_cast<int>(wide.size());
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
  return text;
}

}  // namespace

int main() {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"VELMO_OPENED_FILE", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return 0;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr)
    return 100;
  // Everything after the program's name, as one line: the command passes "%1" alone.
  std::string line;
  for (int i = 1; i < count; ++i) {
    line += (i > 1 ? " " : "") + utf8(args[i]);
  }
  LocalFree(args);
  line += '\n';
  // Appends are atomic for one WriteFile on a file opened for appending only.
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 101;
  DWORD written = 0;
  bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
            written == line.size();
  CloseHandle(file);
  return ok ? 0 : 102;
}
