// Stands in for a program that keeps a file busy: opens <file> for reading, sharing only reads
// (so that no one can open it for writing), writes <ready file> once it holds it, and keeps it
// open for <seconds>.
//
// usage: hold_file <file> <ready file> <seconds>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <type_traits>

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

UniqueHandle open_file(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE handle =
      CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: hold_file <file> <ready file> <seconds>\n", stderr);
    return 2;
  }
  UniqueHandle held = open_file(argv[1], GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!held) {
    std::fprintf(stderr, "hold_file: cannot open the file (error %lu)\n", GetLastError());
    return 1;
  }
  if (!open_file(argv[2], GENERIC_WRITE, 0, CREATE_ALWAYS)) {
    std::fprintf(stderr, "hold_file: cannot write the ready file (error %lu)\n", GetLastError());
    return 1;
  }
  Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) * 1000);
  return 0;
}
