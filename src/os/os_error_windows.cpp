#include <windows.h>

#include <string>

#include "os/process.hpp"
#include "os/wide_text.hpp"

namespace velmo::os {
namespace {

// The system's description in `language`, or nothing when it has none in that language.
std::wstring system_description(DWORD error_number, DWORD language) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_number, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring description = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer)
    LocalFree(buffer);
  return description;
}

}  // namespace

std::string os_error_text(int error_number) {
  auto code = static_cast<DWORD>(error_number);
  // English first, as the Linux texts are untranslated: the page compares error texts. A
  // system without English messages gives its own language.
  std::wstring description = system_description(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (description.empty())
    description = system_description(code, 0);
  // The system's texts end in a period and a line break; the shell's error texts have neither.
  while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n' ||
                                  description.back() == L' ' || description.back() == L'.')) {
    description.pop_back();
  }
  std::string text =
      description.empty() ? "Unknown error " + std::to_string(code) : to_utf8(description);
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace velmo::os
