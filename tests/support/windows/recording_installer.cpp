// A stand-in installer for the hand-off tests: it records how it was started and exits.
//
// The record goes to the file named by VELMO_RECORD_FILE: the command line exactly as the
// program received it (GetCommandLineW), then each argument as CommandLineToArgvW splits it,
// every item in UTF-8 and ended by a NUL byte. The record is written beside its place and
// renamed into it, so a reader never sees half of it. The exit status is the number of
// arguments after the program's name; an argument "--linger" makes it wait a minute first.
// With VELMO_PROBE_HANDLE set to a handle value (in decimal), the record ends with one more
// item: "open" when that handle value is open in this process, else "closed".

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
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

bool write_record(const std::wstring& path, const std::string& record) {
  std::wstring partial = path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  bool ok = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
            written == record.size();
  ok = CloseHandle(file) && ok;
  return ok && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  const wchar_t* line = GetCommandLineW();
  int count = 0;
  wchar_t** args = CommandLineToArgvW(line, &count);
  if (args == nullptr)
    return 100;
  std::string record = utf8(line);
  record += '\0';
  bool linger = false;
  for (int i = 0; i < count; ++i) {
    record += utf8(args[i]);
    record += '\0';
    linger = linger || std::wstring_view(args[i]) == L"--linger";
  }
  LocalFree(args);

  wchar_t probe[32];
  DWORD probe_length = GetEnvironmentVariableW(L"VELMO_PROBE_HANDLE", probe, 32);
  if (probe_length > 0 && probe_length < 32) {
    DWORD flags = 0;
    auto value = static_cast<ULONG_PTR>(wcstoull(probe, nullptr, 10));
    record += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "open" : "closed";
    record += '\0';
  }

  wchar_t target[32768];
  DWORD length = GetEnvironmentVariableW(L"VELMO_RECORD_FILE", target, 32768);
  if (length == 0 || length >= 32768)
    return 101;
  if (linger)
    Sleep(60000);
  if (!write_record(target, record))
    return 102;
  return count - 1;
}
