/*
 * Converts text with two calls each way: the first has no buffer and returns the needed length,
 * the second fills a string of that length.
 */
#include "os/wide_text.hpp"

#include <windows.h>

#include <climits>

namespace velmo::os {

// Without MB_ERR_INVALID_CHARS and WC_ERR_INVALID_CHARS both conversions replace what they
// cannot convert with U+FFFD instead of failing.

std::wstring to_wide(std::string_view utf8) {
  // The API takes an int length and fails on 0. A text over INT_MAX gives an empty string, not a
  // shortened one.
  if (utf8.empty() || utf8.size() > INT_MAX)
    return {};
  int length = static_cast<int>(utf8.size());
  // With an explicit length the count includes no terminating NUL: the two bytes of U+00E9 need 1
  // unit.
  int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
  if (needed > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX)
    return {};
  int length = static_cast<int>(wide.size());
  int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

}  // namespace velmo::os
