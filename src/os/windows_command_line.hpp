#pragma once

// Command lines for Windows programs. A Windows program receives one string and splits it
// itself, almost always by the rules of CommandLineToArgvW and the Microsoft C runtime, which
// these functions follow: an argument is quoted when it is empty or holds a space, a tab, a
// line feed, a vertical tab or a quote; inside quotes a quote is preceded by a backslash, and
// the backslashes that come before a quote (or before the closing quote) are doubled. Other
// backslashes stand as they are. The texts are UTF-8; only ASCII characters take part in the
// rules, so every other letter passes through unchanged.

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmo::os {

// One argument, quoted when it needs to be, so that the program reads it back unchanged.
std::string quote_windows_argument(std::string_view argument);

// The program (argv[0]) followed by the quoted arguments, separated by single spaces. The
// program's name is read by a rule of its own (up to the next quote, without backslash
// escapes), so it is always put in quotes, and a program name with a quote cannot be written:
// that, and a NUL byte anywhere, fails with "invalid command line".
Result<std::string> windows_command_line(std::string_view program,
                                         std::span<const std::string> args);

}  // namespace velmo::os
