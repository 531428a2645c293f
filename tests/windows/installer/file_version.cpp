// Prints what a program's version resource says, through the system's version API, one
// "name=value" line each: the fixed file version, then the ProductVersion and FileVersion texts.
//
// usage: file_version <program>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first call measures and the second converts. With a length of -1 the size includes the
// terminator, so "1.0" measures 4 and gives a string of 3; a size of 1 is an empty text and 0 a
// failure, and both return an empty string.
std::string utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return {};
  }
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// A text of the first translation that the resource lists.
std::string text_value(const std::vector<char>& block, const wchar_t* name) {
  // Matches the resource's layout, where each translation is a language word followed by a code
  // page word.
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translation = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &size) ||
      size < sizeof(Translation)) {
    return {};
  }
  wchar_t query[128];
  // The table's name is both words as four hex digits each, zeros kept: language 0x0409 with code
  // page 0x04b0 gives \StringFileInfo\040904b0\ProductVersion.
  swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
           translation->code_page, name);
  // Will point into the block, so the text is converted before the block goes away.
  wchar_t* value = nullptr;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &size) || !value) {
    return {};
  }
  return utf8(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Exit codes: 2 for wrong usage, 1 when the version resource can't be read, 0 otherwise, even if
  // a text is missing and its line ends after the equals sign.
  if (argc != 2) {
    std::fputs("usage: file_version <program>\n", stderr);
    return 2;
  }
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  std::vector<char> block(size);
  // A size of 0 already means failure, and testing it first skips the read into an empty buffer.
  if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, block.data())) {
    std::fprintf(stderr, "file_version: no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) &&
      fixed_size >= sizeof(VS_FIXEDFILEINFO)) {
    // Each DWORD packs two numbers, high word first: 0x00010002 and 0x00030004 print as 1.2.3.4.
    std::printf("fixed=%u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)});
  }
  std::printf("ProductVersion=%s\n", text_value(block, L"ProductVersion").c_str());
  std::printf("FileVersion=%s\n", text_value(block, L"FileVersion").c_str());
  return 0;
}
