#include "shell/process_end.hpp"

#include <cstdio>
#include <cstdlib>

namespace velmo::shell {

void exit_process(int status) {
  std::exit(status);
}

void exit_process_now(int status) {
  std::_Exit(status);
}

void abort_process(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
#ifdef _WIN32
  // The C runtime's abort() in a program of the GUI subsystem stops in a message box of its own
  // ("abnormal program termination") until someone closes it; end with abort's status instead.
  std::fflush(stderr);
  std::_Exit(3);
#else
  std::abort();
#endif
}

}  // namespace velmo::shell
