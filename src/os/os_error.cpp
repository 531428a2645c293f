#include <cstring>
#include <string>

#include "os/process.hpp"

namespace velmo::os {

std::string os_error_text(int error_number) {
  // The untranslated description: the page compares error texts, so they must not follow the
  // user's locale.
  const char* description = strerrordesc_np(error_number);
  std::string text = description ? description : "Unknown error " + std::to_string(error_number);
  return text + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace velmo::os
