#pragma once

// What /proc says of a process: whether it still exists, its state and its parent.

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <string>

namespace velmo::testing {

// "State:" and "PPid:" of a process, or nullopt when it no longer exists.
struct ProcState {
  char state;
  long ppid;
};

inline std::optional<ProcState> proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in)
    return std::nullopt;
  ProcState result{'?', -1};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("State:", 0) == 0) {
      auto pos = line.find_first_not_of(" \t", 6);
      if (pos != std::string::npos)
        result.state = line[pos];
    } else if (line.rfind("PPid:", 0) == 0) {
      result.ppid = std::stol(line.substr(5));
    }
  }
  return result;
}

}  // namespace velmo::testing
