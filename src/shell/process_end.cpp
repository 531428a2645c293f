#include "shell/process_end.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velmo::shell {

void exit_process(int status) {
  std::exit(status);
}

void exit_process_now(int status) {
  _exit(status);
}

void abort_process(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  std::abort();
}

}  // namespace velmo::shell
