#include "host/channel_body.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "host/system_pages.hpp"

namespace velmo::host {
namespace {

// The media type of a Content-Type value: the part before any parameter, without surrounding
// whitespace, in lower case.
std::string media_type(std::string_view value) {
  value = value.substr(0, value.find(';'));
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!value.empty() && space(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && space(value.back())) {
    value.remove_suffix(1);
  }
  std::string type(value);
  std::ranges::transform(type, type.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

// Pieces from this size on are mapped from the system.
constexpr std::size_t kMappedPiece = std::size_t{64} * 1024;

}  // namespace

BodyCollector::Piece::Piece(std::size_t capacity) : capacity_(capacity) {
  if (capacity >= kMappedPiece) {
    void* mapped = map_system_pages(capacity);
    if (mapped) {
      data_ = static_cast<std::uint8_t*>(mapped);
      mapped_ = true;
      return;
    }
  }
  data_ = static_cast<std::uint8_t*>(std::malloc(capacity));
  if (!data_) {
    throw std::bad_alloc();
  }
}

BodyCollector::Piece::~Piece() {
  release();
}

void BodyCollector::Piece::release() {
  if (mapped_) {
    unmap_system_pages(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  filled = 0;
  mapped_ = false;
}

BodyCollector::Piece::Piece(Piece&& other) noexcept
    : filled(other.filled), data_(other.data_), capacity_(other.capacity_), mapped_(other.mapped_) {
  other.data_ = nullptr;
  other.capacity_ = 0;
  other.mapped_ = false;
}

BodyKind body_kind(const std::optional<std::string>& content_type) {
  if (!content_type) {
    return BodyKind::kUnreadable;
  }
  const std::string type = media_type(*content_type);
  if (type == "text/plain" || type == "application/json") {
    return BodyKind::kJson;
  }
  if (type == "application/octet-stream") {
    return BodyKind::kBytes;
  }
  return BodyKind::kUnreadable;
}

std::span<std::uint8_t> BodyCollector::room_in_last() {
  if (pieces_.empty()) {
    return std::span<std::uint8_t>(first_).subspan(first_filled_);
  }
  Piece& last = pieces_.back();
  return {last.data() + last.filled, last.capacity() - last.filled};
}

std::span<std::uint8_t> BodyCollector::space() {
  if (over_limit_) {
    return {};
  }
  // One byte beyond the limit is enough to see that a body is too large.
  const std::size_t most = limit_ - size_ + 1;
  if (first_.empty()) {
    first_.resize(std::min(kFirstPiece, most));
  }
  std::span<std::uint8_t> room = room_in_last();
  if (room.empty()) {
    std::size_t last = pieces_.empty() ? first_.size() : pieces_.back().capacity();
    pieces_.emplace_back(std::min({last * 2, kLargestPiece, most}));
    room = room_in_last();
  }
  return room;
}

void BodyCollector::drop() {
  size_ = 0;
  first_filled_ = 0;
  std::vector<std::uint8_t>().swap(first_);
  std::vector<Piece>().swap(pieces_);
}

bool BodyCollector::commit(std::size_t count) {
  if (over_limit_) {
    return false;
  }
  if (count > limit_ - size_) {
    over_limit_ = true;
    drop();
    return false;
  }
  if (pieces_.empty()) {
    first_filled_ += count;
  } else {
    pieces_.back().filled += count;
  }
  size_ += count;
  return true;
}

bool BodyCollector::add(std::span<const std::uint8_t> piece) {
  while (!piece.empty()) {
    std::span<std::uint8_t> room = space();
    if (room.empty()) {
      return false;
    }
    std::size_t count = std::min(room.size(), piece.size());
    std::copy_n(piece.begin(), count, room.begin());
    if (!commit(count)) {
      return false;
    }
    piece = piece.subspan(count);
  }
  return !over_limit_;
}

std::vector<std::uint8_t> BodyCollector::take() {
  std::vector<std::uint8_t> body;
  if (pieces_.empty()) {
    first_.resize(first_filled_);
    body = std::move(first_);
  } else {
    body.reserve(size_);
    body.insert(body.end(), first_.begin(),
                first_.begin() + static_cast<std::ptrdiff_t>(first_filled_));
    std::vector<std::uint8_t>().swap(first_);
    // Each piece is given back as soon as it is copied.
    for (Piece& piece : pieces_) {
      body.insert(body.end(), piece.data(), piece.data() + piece.filled);
      piece.release();
    }
  }
  drop();
  return body;
}

}  // namespace velmo::host
