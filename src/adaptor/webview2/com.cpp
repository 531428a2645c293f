/*
 * Describes an HRESULT in English from the system's message table, with its hexadecimal code.
 */
#include "adaptor/webview2/com.hpp"

#include <cstdio>

#include "os/wide_text.hpp"

namespace velmo::webview2 {

std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring description = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which must go back through
  // LocalFree.
  if (buffer) {
    LocalFree(buffer);
  }
  // Trims the ending so the code can follow: "Access is denied." and its line break become "Access
  // is denied (0x80070005)".
  while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n' ||
                                  description.back() == L' ' || description.back() == L'.')) {
    description.pop_back();
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  if (description.empty()) {
    return std::string("error ") + code;
  }
  return os::to_utf8(description) + " (" + code + ")";
}

}  // namespace velmo::webview2
