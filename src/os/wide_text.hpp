#pragma once

// UTF-8 and the UTF-16 of the Windows API.

#include <string>
#include <string_view>

namespace velmo::os {

// Bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

}  // namespace velmo::os
