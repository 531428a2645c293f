/*
 * Serves a string as a COM stream and, in the other direction, drains a stream into a string. Read
 * and Seek share position_, which they keep between 0 and the size of the bytes.
 */
#include "memory_stream.hpp"

#include <algorithm>
#include <cstring>

#include "stub_support.hpp"

namespace velmo::test_runtime {

// The counter must not be null, as Read adds to it unchecked. Being shared and atomic, it can be
// watched from outside, even after the stream is gone.
MemoryStream::MemoryStream(std::string bytes, bool fail_after_first_read,
                           std::shared_ptr<std::atomic<std::size_t>> bytes_read)
    : bytes_(std::move(bytes)),
      fail_after_first_read_(fail_after_first_read),
      bytes_read_(std::move(bytes_read)) {}

HRESULT STDMETHODCALLTYPE MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  record("IStream", "Read", Json{{"size", size}});
  if (read) {
    *read = 0;
  }
  if (!buffer && size > 0) {
    return STG_E_INVALIDPOINTER;
  }
  // The second Read fails, and so does each later one; Seek does not reset the count.
  if (fail_after_first_read_ && reads_ > 0) {
    return E_FAIL;
  }
  ++reads_;
  // With 10 bytes and position 8, a request for 4 gives 2. The position never passes the end, so
  // the subtraction cannot wrap.
  const std::size_t count = std::min<std::size_t>(size, bytes_.size() - position_);
  if (count > 0) {
    std::memcpy(buffer, bytes_.data() + position_, count);
  }
  position_ += count;
  *bytes_read_ += count;
  if (read) {
    *read = static_cast<ULONG>(count);
  }
  // Like a stream over memory: a short read, then reads of nothing, all S_OK.
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryStream::Seek(LARGE_INTEGER move, DWORD origin,
                                             ULARGE_INTEGER* position) {
  record("IStream", "Seek", Json{{"move", move.QuadPart}, {"origin", origin}});
  long long base = 0;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<long long>(position_);
      break;
    case STREAM_SEEK_END:
      base = static_cast<long long>(bytes_.size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  const long long target = base + move.QuadPart;
  if (target < 0) {
    return STG_E_INVALIDFUNCTION;
  }
  // Seeking to 15 in 10 bytes lands on 10, where the next Read gives nothing.
  position_ = std::min<std::size_t>(static_cast<std::size_t>(target), bytes_.size());
  if (position) {
    position->QuadPart = position_;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryStream::Stat(STATSTG* stat, DWORD) {
  record("IStream", "Stat");
  if (!stat) {
    return STG_E_INVALIDPOINTER;
  }
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = bytes_.size();
  return S_OK;
}

std::string read_all(IStream* stream, std::size_t limit) {
  std::string bytes;
  if (!stream) {
    return bytes;
  }
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  char chunk[65536];
  while (bytes.size() < limit) {
    ULONG read = 0;
    HRESULT result = stream->Read(chunk, sizeof chunk, &read);
    if (FAILED(result) || read == 0) {
      break;
    }
    // Never takes more than the buffer holds, even if the stream reports a larger count.
    bytes.append(chunk, std::min<std::size_t>(read, sizeof chunk));
    if (result == S_FALSE) {
      break;
    }
  }
  // Whole chunks can overshoot: with a limit of 100000, two full reads make 131072 bytes, cut back
  // here.
  if (bytes.size() > limit) {
    bytes.resize(limit);
  }
  return bytes;
}

}  // namespace velmo::test_runtime
