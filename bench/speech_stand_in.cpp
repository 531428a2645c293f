// Stand-in spd-say for the speech latency measurement: appends "<realtime ns> <last argument>"
// to $VELMO_BENCH_SPEECH_LOG as its first act, then exits. Compiled, so that its own start-up
// adds almost nothing to the latency it marks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* log = std::getenv("VELMO_BENCH_SPEECH_LOG");
  if (!log) {
    return 0;
  }
  char line[512];
  int length = std::snprintf(line, sizeof line, "%lld %s\n",
                             static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                             argc > 1 ? argv[argc - 1] : "");
  if (length < 0) {
    return 1;
  }
  if (length >= static_cast<int>(sizeof line)) {
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }
  // One write on an O_APPEND descriptor: lines of concurrent stand-ins never interleave.
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return 1;
  }
  bool written = write(fd, line, static_cast<std::size_t>(length)) == length;
  close(fd);
  return written ? 0 : 1;
}
