/*
 * Pins the percentage worked out from received and total byte counts, and the JSON text that
 * carries all three numbers. A zero total gives -1 in both.
 */
#include "update/progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace velmo::update {
namespace {

struct PercentCase {
  std::uint64_t received;
  std::uint64_t total;
  std::int32_t percent;
};

TEST(ProgressPercent, RoundsHalvesAwayFromZeroInDoublePrecisionAndCaps) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // At 199 of 200 the 99.5 rounds up, so 100 can appear before the last byte. Rows with kMax
  // received would overflow if that count were multiplied by 100 as a 64-bit integer.
  const PercentCase cases[] = {
      {57, 200, 28},  // 0.285 * 100 is just below 28.5 in double precision
      {1, 200, 1},       {199, 200, 100}, {0, 200, 0},
      {100, 200, 50},    {1, 8, 13},  // 12.5 goes up
      {5, 1000, 1},                   // 0.5 goes up
      {4, 1000, 0},      {200, 200, 100}, {201, 200, 100},
      {kMax, 1, 100},    {0, 0, -1},      {12345, 0, -1},
      {kMax, kMax, 100}, {1, kMax, 0},    {262144, 1048576, 25},
  };
  for (const PercentCase& c : cases) {
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
  }
}

TEST(ProgressPayload, IsCompactWithKeysInOrder) {
  EXPECT_EQ(progress_payload(262144, 1048576),
            R"({"received":262144,"total":1048576,"percent":25})");
  EXPECT_EQ(progress_payload(3, 0), R"({"received":3,"total":0,"percent":-1})");
  // Both counts must be written as integers: a double would turn this largest 64-bit value into
  // 18446744073709551616.
  EXPECT_EQ(progress_payload(18446744073709551615u, 18446744073709551615u),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

}  // namespace
}  // namespace velmo::update
