/*
 * Checks how a request body is classified by its content type and how its bytes are gathered under
 * a size limit. BodyCollector is driven in two ways: add() hands it finished pieces, while space()
 * and commit() let a reader write into room it lends and then report how much was written. Both
 * report false once the total passes the limit, after which take() yields an empty body. Bodies
 * come from pattern(), whose bytes depend on their position, so lost or reordered pieces fail the
 * comparison.
 */
#include "host/channel_body.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace velmo::host {
namespace {

TEST(ChannelBodyKind, OnlyTheTypesThePageApiSendsAreRead) {
  struct Case {
    std::optional<std::string> content_type;
    BodyKind kind;
  } cases[] = {
      {"text/plain;charset=UTF-8", BodyKind::kJson},
      {"text/plain", BodyKind::kJson},
      {"Text/Plain ; charset=utf-8", BodyKind::kJson},
      {" application/json", BodyKind::kJson},
      {"application/json;charset=UTF-8", BodyKind::kJson},
      {"application/octet-stream", BodyKind::kBytes},
      {"APPLICATION/OCTET-STREAM\t", BodyKind::kBytes},
      // A Blob, File or empty body carries no type of its own; FormData is multipart.
      {std::nullopt, BodyKind::kUnreadable},
      {"", BodyKind::kUnreadable},
      {"multipart/form-data; boundary=----WebKitFormBoundaryx", BodyKind::kUnreadable},
      {"application/x-www-form-urlencoded;charset=UTF-8", BodyKind::kUnreadable},
      {"image/png", BodyKind::kUnreadable},
      {"text/html", BodyKind::kUnreadable},
      {"text/plainx", BodyKind::kUnreadable},
      {"text/plain/json", BodyKind::kUnreadable},
      {"application/json5", BodyKind::kUnreadable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_kind(c.content_type), c.kind) << c.content_type.value_or("(none)");
  }
}

// Bytes 0, 1, 2, ... of a body, so that a piece out of place shows.
std::vector<std::uint8_t> pattern(std::size_t size, std::size_t from = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The factor 7 alone would repeat after 256 bytes, because 256 * 7 is a multiple of 256; the
    // quotient breaks that. Position 0 gives 0, and position 256 gives 1792 + 1, which is 1 as a
    // byte.
    bytes[i] = static_cast<std::uint8_t>((from + i) * 7 + (from + i) / 251);
  }
  return bytes;
}

TEST(BodyCollector, JoinsPiecesInOrderUpToTheLimit) {
  constexpr std::size_t KiB = 1024;
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::size_t> pieces;
    bool within;
  } cases[] = {
      {"empty", 16, {}, true},
      {"one small piece", 16, {5}, true},
      {"byte by byte", 3000, std::vector<std::size_t>(3000, 1), true},
      {"pieces across the collector's own", 8 * KiB, {700, 700, 1500, 3000, 2292}, true},
      {"exactly at the limit", 4 * KiB, {KiB, 3 * KiB}, true},
      {"empty pieces between", 10, {0, 4, 0, 6, 0}, true},
      {"one byte over the limit", 4 * KiB, {KiB, 3 * KiB, 1}, false},
      {"one piece over the limit", 100, {101}, false},
      {"over the limit, then more", 100, {60, 60, 10, 10}, false},
      {"a zero limit", 0, {1}, false},
      {"larger than the largest piece",
       3 * BodyCollector::kLargestPiece + 5,
       {3 * BodyCollector::kLargestPiece + 5},
       true},
  };
  for (const Case& c : cases) {
    BodyCollector collector(c.limit);
    std::size_t offset = 0;
    bool accepted = true;
    for (std::size_t size : c.pieces) {
      // add() stands left of && so that it still runs after a refusal. With a limit of 100 and
      // pieces 60, 60, 10, 10, the second piece is refused at 120, and the last two check that
      // over_limit() stays set.
      accepted = collector.add(pattern(size, offset)) && accepted;
      offset += size;
    }
    EXPECT_EQ(accepted, c.within) << c.name;
    EXPECT_EQ(collector.over_limit(), !c.within) << c.name;
    std::vector<std::uint8_t> body = collector.take();
    EXPECT_EQ(body, c.within ? pattern(offset) : std::vector<std::uint8_t>{}) << c.name;
    EXPECT_EQ(collector.size(), 0u) << c.name;
  }
}

// Reads as the back end does: into space(), a few bytes short of it at times, then commit().
TEST(BodyCollector, SpaceNeverReachesMoreThanOneByteBeyondTheLimit) {
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024},
                            std::size_t{5000}, std::size_t{3} * 1024 * 1024}) {
    BodyCollector collector(limit);
    const std::vector<std::uint8_t> source = pattern(limit + 10);
    std::size_t read = 0;
    std::size_t largest_room = 0;
    while (true) {
      std::span<std::uint8_t> room = collector.space();
      ASSERT_FALSE(room.empty()) << limit;
      largest_room = std::max(largest_room, room.size());
      // The one byte of extra room is what reveals a body that is too long: filling it brings the
      // total to limit + 1, and commit() then returns false.
      ASSERT_LE(read + room.size(), limit + 1) << limit;
      // Stops three bytes short to exercise partly filled room, but fills a room of three or fewer
      // entirely, since otherwise the count would reach zero before the limit was passed. A limit
      // of 0 gives a room of one byte, which is filled at once.
      std::size_t count =
          std::min(room.size() > 3 ? room.size() - 3 : room.size(), source.size() - read);
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(read), count, room.begin());
      read += count;
      if (!collector.commit(count)) {
        break;
      }
    }
    EXPECT_EQ(read, limit + 1) << limit;
    EXPECT_TRUE(collector.over_limit()) << limit;
    EXPECT_TRUE(collector.space().empty()) << limit;
    EXPECT_TRUE(collector.take().empty()) << limit;
    EXPECT_LE(largest_room, BodyCollector::kLargestPiece) << limit;
  }
}

TEST(BodyCollector, ABodyReadUpToItsEndIsKeptWhole) {
  const std::size_t size = 2 * 1024 * 1024 + 17;
  const std::vector<std::uint8_t> source = pattern(size);
  BodyCollector collector(size);
  std::size_t read = 0;
  while (read < size) {
    std::span<std::uint8_t> room = collector.space();
    // The room may extend one byte past the limit, which equals the body's size here, so the count
    // is capped by what is left. Reaching the limit exactly must still be accepted.
    std::size_t count = std::min(room.size(), size - read);
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(read), count, room.begin());
    ASSERT_TRUE(collector.commit(count));
    read += count;
  }
  EXPECT_EQ(collector.size(), size);
  EXPECT_EQ(collector.take(), source);
  // Taken: the collector starts afresh.
  EXPECT_TRUE(collector.add(pattern(3)));
  EXPECT_EQ(collector.take(), pattern(3));
}

}  // namespace
}  // namespace velmo::host
