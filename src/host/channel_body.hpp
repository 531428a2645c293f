#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::host {

// The largest request body the channel reads: about twelve of the 1 MiB installer pieces that
// the panel sends, each about 1.4 MiB as base64 text. A larger body is answered with kBodyTooLarge and
// none of it is kept.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} * 1024 * 1024;
inline constexpr std::string_view kBodyTooLarge = "request body larger than 16 MiB";

// How a body is taken, decided from its Content-Type alone, before any of it is read.
enum class BodyKind {
  kJson,        // text/plain or application/json: the arguments as JSON text
  kBytes,       // application/octet-stream: raw bytes
  kUnreadable,  // anything else, or no Content-Type: not read at all
};

// The engine cannot read every body a page can build: a Blob, a File or a FormData that
// holds one reaches the shell as a reference that only the engine's network process can
// resolve. Such bodies have no Content-Type of their own choosing or a multipart one, so
// only the three types the page API sends are read; a page that labels a Blob with one of
// them is the panel's own code.
BodyKind body_kind(const std::optional<std::string>& content_type);

inline constexpr std::string_view kUnreadableBody =
    "request body not read: send text/plain, application/json or application/octet-stream";

// Collects a body that arrives in pieces, up to `limit` bytes. The reader reads straight into
// space() and then commits what it read. Pieces are never moved as the body grows; they start
// at 1 KiB (most calls carry a few bytes, and a thousand may be pending at once) and double up
// to 1 MiB. take() hands on a body that fits into the first piece as it is, and joins a larger
// one into one buffer, releasing each piece once it is copied, so the body is held about once,
// plus one piece.
class BodyCollector {
 public:
  static constexpr std::size_t kFirstPiece = 1024;
  static constexpr std::size_t kLargestPiece = std::size_t{1024} * 1024;

  explicit BodyCollector(std::size_t limit = kMaxBodyBytes) : limit_(limit) {}

  // Room for the next read: never empty while the body is within the limit, and never more
  // than one byte beyond it, so that a body over the limit shows without being kept.
  std::span<std::uint8_t> space();

  // `count` bytes were read into space(). Returns false once the body is over the limit; from
  // then on nothing is kept and nothing more is taken.
  bool commit(std::size_t count);

  // space() and commit() in one, for a piece that is already in memory.
  bool add(std::span<const std::uint8_t> piece);

  bool over_limit() const { return over_limit_; }
  std::size_t size() const { return size_; }

  // The body so far as one buffer; empty when over the limit. Leaves the collector empty.
  std::vector<std::uint8_t> take();

 private:
  // One piece of the body. Large pieces are mapped from the system directly, so that a piece
  // given back after take() copied it leaves the process at once instead of staying in the
  // allocator's heap; every piece is left uninitialized, so only what a read fills is touched.
  class Piece {
   public:
    explicit Piece(std::size_t capacity);
    ~Piece();
    Piece(Piece&& other) noexcept;
    Piece& operator=(Piece&&) = delete;
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    // Gives the memory back now.
    void release();

    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t filled = 0;

   private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
  };

  std::span<std::uint8_t> room_in_last();
  void drop();

  std::size_t limit_;
  std::size_t size_ = 0;
  bool over_limit_ = false;
  // The first piece is the buffer that take() hands on when the body fits into it, as most do.
  std::vector<std::uint8_t> first_;
  std::size_t first_filled_ = 0;
  std::vector<Piece> pieces_;  // the pieces after the first
};

}  // namespace velmo::host
