/*
 * The constructor swaps each standard descriptor for a pipe end and parks the real one in saved_;
 * restore() reverses that, called from finish() or else by the destructor. Output waits in the
 * pipes until finish() reads it, so what children write must fit in the pipe buffers.
 */
#pragma once

// Points fds 0, 1 and 2 of the test process at pipes while children run, then collects what
// they wrote to fds 1 and 2.

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "os/unique_fd.hpp"

namespace velmo::testing {

class CapturedStreams {
 public:
  explicit CapturedStreams(const std::string& input) {
    std::array<os::UniqueFd, 2> in = make_pipe();
    if (write(in[1].get(), input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      std::abort();
    }
    // With the last write end closed, a reader gets end of file after the input.
    in[1].reset();
    redirect(STDIN_FILENO, std::move(in[0]));
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      std::array<os::UniqueFd, 2> out = make_pipe();
      readers_[fd] = std::move(out[0]);
      redirect(fd, std::move(out[1]));
    }
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;
  ~CapturedStreams() { restore(); }

  // Puts the real streams back and returns what was written to fds 1 and 2.
  std::array<std::string, 3> finish() {
    // Restoring first closes this process's write ends; otherwise the reads below would never
    // reach end of file.
    restore();
    std::array<std::string, 3> texts;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(readers_[fd].get(), buffer, sizeof buffer)) > 0)
        texts[fd].append(buffer, n);
      readers_[fd].reset();
    }
    return texts;
  }

 private:
  static std::array<os::UniqueFd, 2> make_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
      std::abort();
    return {os::UniqueFd(ends[0]), os::UniqueFd(ends[1])};
  }
  void redirect(int fd, os::UniqueFd replacement) {
    // The copy goes to 10 or above, clear of fds 0 to 2.
    saved_[fd] = os::UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 10));
    dup2(replacement.get(), fd);
  }
  void restore() {
    for (int fd = 0; fd < 3; ++fd) {
      if (saved_[fd]) {
        dup2(saved_[fd].get(), fd);
        saved_[fd].reset();
      }
    }
  }

  std::array<os::UniqueFd, 3> saved_;
  std::array<os::UniqueFd, 3> readers_;
};

}  // namespace velmo::testing
