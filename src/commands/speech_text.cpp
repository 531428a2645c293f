#include "commands/speech_text.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "text/utf8.hpp"

namespace velmo::commands {
namespace {

// Decodes the scalar value at `pos` and advances past it; a byte that does not begin a
// well-formed sequence is taken alone and yields U+FFFD.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
  text::Utf8Step step = text::utf8_step(text, pos);
  pos += step.valid ? step.length : 1;
  return step.scalar;
}

bool is_white_space(char32_t c) {
  // The White_Space property of the Unicode Character Database (PropList.txt).
  return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    next_scalar(text, pos);
  }
  return text.substr(0, pos);
}

bool is_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_scalar(text, pos)))
      return false;
  }
  return true;
}

std::string rate_percentage(float rate) {
  // Single precision throughout: 0.995 gives "0" and 1.095 gives "10" (double gives -1 and 9).
  float clamped = rate < 0.1f ? 0.1f : rate;
  clamped = clamped > 2.0f ? 2.0f : clamped;
  float percent = std::round((clamped - 1.0f) * 100.0f);
  std::int32_t whole;
  if (std::isnan(percent)) {
    whole = 0;
  } else if (percent >= 2147483648.0f) {
    whole = std::numeric_limits<std::int32_t>::max();
  } else if (percent < -2147483648.0f) {
    whole = std::numeric_limits<std::int32_t>::min();
  } else {
    whole = static_cast<std::int32_t>(percent);
  }
  whole = whole < -100 ? -100 : whole > 100 ? 100 : whole;
  return std::to_string(whole);
}

std::string_view primary_subtag(std::string_view lang) {
  return lang.substr(0, lang.find_first_of("-_"));
}

std::vector<std::string> speak_arguments(std::string_view text,
                                         const std::optional<std::string>& lang, float rate) {
  std::vector<std::string> args{"-r", rate_percentage(rate)};
  if (lang) {
    args.emplace_back("-l");
    args.emplace_back(primary_subtag(*lang));
  }
  // The marker keeps a text that begins with "-" from being read as an option.
  args.emplace_back("--");
  args.emplace_back(text);
  return args;
}

}  // namespace velmo::commands
