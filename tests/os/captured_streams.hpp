#pragma once

// Points fds 0, 1 and 2 of the test process at pipes while children run, then collects what
// they wrote to fds 1 and 2.

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <string>

namespace velmo::testing {

class CapturedStreams {
 public:
  explicit CapturedStreams(const std::string& input) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0)
      std::abort();
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      std::abort();
    }
    close(in[1]);
    redirect(STDIN_FILENO, in[0]);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      int out[2];
      if (pipe2(out, O_CLOEXEC) != 0)
        std::abort();
      readers_[fd] = out[0];
      redirect(fd, out[1]);
    }
  }
  ~CapturedStreams() { restore(); }

  // Puts the real streams back and returns what was written to fds 1 and 2.
  std::array<std::string, 3> finish() {
    restore();
    std::array<std::string, 3> texts;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(readers_[fd], buffer, sizeof buffer)) > 0)
        texts[fd].append(buffer, n);
      close(readers_[fd]);
      readers_[fd] = -1;
    }
    return texts;
  }

 private:
  void redirect(int fd, int replacement) {
    saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    dup2(replacement, fd);
    close(replacement);
  }
  void restore() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd] >= 0) {
        dup2(saved_[fd], fd);
        close(saved_[fd]);
        saved_[fd] = -1;
      }
    }
  }

  std::array<int, 3> saved_{-1, -1, -1};
  std::array<int, 3> readers_{-1, -1, -1};
};

}  // namespace velmo::testing
