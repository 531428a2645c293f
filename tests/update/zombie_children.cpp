// The zombie count of the launch tests, read from /proc.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "test_support.hpp"

namespace velmo::update::testing {

std::vector<int> zombie_children() {
  std::vector<int> zombies;
  DIR* proc = ::opendir("/proc");
  if (!proc)
    return zombies;
  while (dirent* entry = ::readdir(proc)) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::string stat = read_file(std::filesystem::path("/proc") / entry->d_name / "stat");
    // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ")".
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (state == 'Z' && ppid == ::getpid())
      zombies.push_back(pid);
  }
  ::closedir(proc);
  return zombies;
}

}  // namespace velmo::update::testing
