/*
 * Builds a test name in one pass over the description: index first, then words joined by single
 * underscores, with a fallback suffix when no word was found. For example, index 7 and `a: "b"`
 * give `7_a_b`.
 */
#include "support/param_names.hpp"

namespace velmo::testing {

namespace {

constexpr std::size_t kMaxNameLength = 64;

bool is_word_character(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string param_name(std::size_t index, std::string_view description) {
  std::string name = std::to_string(index);
  // Starts true so that the first word is separated from the index.
  bool gap = true;
  for (unsigned char c : description) {
    if (!is_word_character(c)) {
      gap = true;
      continue;
    }
    if (gap) {
      // Needs room for the underscore and one character, so a name never ends in a bare
      // underscore: at 62 characters a word may start, at 63 not.
      if (name.size() + 2 > kMaxNameLength)
        break;
      name += '_';
      gap = false;
    }
    if (name.size() >= kMaxNameLength)
      break;
    name += static_cast<char>(c);
  }
  // A name of digits alone would be replaced by the printed parameter in ctest's listing.
  if (name.find('_') == std::string::npos) {
    bool non_ascii = false;
    for (unsigned char c : description)
      non_ascii = non_ascii || c >= 0x80;
    name += non_ascii ? "_non_ASCII" : "_no_letters";
  }
  return name;
}

}  // namespace velmo::testing
