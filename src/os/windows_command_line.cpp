#include "os/windows_command_line.hpp"

namespace velmo::os {
namespace {

bool needs_quotes(std::string_view argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

std::string quote_windows_argument(std::string_view argument) {
  if (!needs_quotes(argument))
    return std::string(argument);
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double before a quote; one more escapes the quote itself.
    std::size_t written = c == '"' ? backslashes * 2 + 1 : backslashes;
    quoted.append(written, '\\');
    quoted += c;
    backslashes = 0;
  }
  // The closing quote must not be escaped by the argument's own trailing backslashes.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

Result<std::string> windows_command_line(std::string_view program,
                                         std::span<const std::string> args) {
  if (program.empty() || has_nul(program) || program.find('"') != std::string_view::npos)
    return fail("invalid command line");
  std::string line = "\"" + std::string(program) + "\"";
  for (const auto& arg : args) {
    if (has_nul(arg))
      return fail("invalid command line");
    line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

}  // namespace velmo::os
