/*
 * Checks single ownership of a file descriptor by asking the kernel, through fcntl, whether the
 * number is still open after a scope ends, a move or a reset.
 */
#include "os/unique_fd.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <utility>

namespace velmo::os {
namespace {

int open_null() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesItsDescriptorWhenItGoes) {
  int fd = open_null();
  ASSERT_GE(fd, 0);
  { UniqueFd owner(fd); }
  EXPECT_FALSE(is_open(fd));
  // The errno read here was set by the fcntl call inside is_open, so nothing may come between the
  // two lines.
  EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, AMoveHandsTheDescriptorOverAndClosesItOnce) {
  UniqueFd first(open_null());
  int fd = first.get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first);
  // Resetting the emptied owner answers 0 and must leave the descriptor open for its new owner.
  EXPECT_EQ(first.reset(), 0);
  EXPECT_TRUE(is_open(fd));
  EXPECT_EQ(second.get(), fd);

  // Assigning over an owner closes what it held.
  UniqueFd third(open_null());
  int replaced = third.get();
  third = std::move(second);
  EXPECT_FALSE(is_open(replaced));
  EXPECT_TRUE(is_open(fd));
  EXPECT_EQ(third.get(), fd);

  EXPECT_EQ(third.reset(), 0);
  EXPECT_FALSE(is_open(fd));
  EXPECT_FALSE(third);
}

}  // namespace
}  // namespace velmo::os
