/*
 * Drives the lock guard over a download's state and checks when it marks that state as poisoned.
 * Each test makes an InstallerDownload and reads its flag and record only through an Access. One
 * guard always ends before the next opens on the same state, so a later guard sees what an earlier
 * one left.
 */
#include "update/installer_download.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::update {
namespace {

TEST(InstallerDownload, StartsEmptyAndUnpoisoned) {
  InstallerDownload state;
  InstallerDownload::Access access(state);
  EXPECT_FALSE(access.poisoned());
  EXPECT_FALSE(access.record().path);
  EXPECT_EQ(access.record().total, 0u);
  EXPECT_EQ(access.record().received, 0u);
  EXPECT_FALSE(access.record().signature);
}

TEST(InstallerDownload, AnExceptionEscapingWhileLockedPoisonsForGood) {
  InstallerDownload state;
  EXPECT_THROW(
      {
        InstallerDownload::Access access(state);
        access.record().received = 7;
        throw std::runtime_error("failed half-way");
      },
      std::runtime_error);
  // The first pass ends normally, so the second shows that a clean exit doesn't clear the flag.
  // The 7 shows that the half-written record is kept, not reset.
  for (int i = 0; i < 2; ++i) {
    InstallerDownload::Access access(state);
    EXPECT_TRUE(access.poisoned());
    EXPECT_EQ(access.record().received, 7u);
  }
}

TEST(InstallerDownload, AnExceptionCaughtInsideOrAlreadyInFlightDoesNotPoison) {
  InstallerDownload state;
  {
    InstallerDownload::Access access(state);
    try {
      throw std::runtime_error("handled while locked");
    } catch (const std::runtime_error&) {
    }
  }
  // Taking the lock during another exception's unwinding (from a destructor) and leaving
  // normally is not a failure of this operation.
  struct TakesLockWhileUnwinding {
    InstallerDownload& state;
    ~TakesLockWhileUnwinding() { InstallerDownload::Access access(state); }
  };
  try {
    // The destructor's guard opens and closes with the same exception in flight, so a guard that
    // only asked whether one is active would poison here.
    TakesLockWhileUnwinding taker{state};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  InstallerDownload::Access access(state);
  EXPECT_FALSE(access.poisoned());
}

TEST(InstallerDownload, TestHookPoisonsThroughTheGuard) {
  InstallerDownload state;
  poison_for_testing(state);
  InstallerDownload::Access access(state);
  EXPECT_TRUE(access.poisoned());
}

}  // namespace
}  // namespace velmo::update
