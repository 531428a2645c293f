/*
 * Checks how a request body is read from a COM stream into a channel request: whole, empty,
 * failing, endless or with a false byte count. A hand-written stream plays the sources that a
 * memory stream cannot, and counts the bytes it really gave. Every test goes through one helper
 * that reads the stream into a call and finishes it, then looks at the body and the failure text
 * of the resulting request.
 */
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "adaptor/webview2/com.hpp"
#include "adaptor/webview2/request_body.hpp"
#include "host/channel_body.hpp"

namespace velmo::webview2 {
namespace {

// A body stream that a page or the engine could give: it fills each read, up to `total` bytes,
// then fails or ends, and may claim more bytes than it was asked for.
class TestStream final : public IStream {
 public:
  // A total of SIZE_MAX makes the stream endless in practice, and the overclaim is added to the
  // count that every successful read reports.
  TestStream(std::size_t total, bool fail_after_first, ULONG overclaim)
      : total_(total), fail_after_first_(fail_after_first), overclaim_(overclaim) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
        IsEqualIID(iid, IID_IStream)) {
      *out = static_cast<IStream*>(this);
      // A successful query hands out a new reference, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    ++reads;
    // The first read succeeds, so a failing stream has already given bytes when the error comes.
    if (fail_after_first_ && reads > 1) {
      *read = 0;
      return E_FAIL;
    }
    // The bytes offered never exceed the total, so the subtraction cannot wrap, and the minimum
    // with the requested size fits a ULONG.
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(size, total_ - offered));
    std::memset(buffer, 'x', n);
    // Counts what was really written, without the overclaim, so a test can see how much the reader
    // asked for.
    offered += n;
    *read = n + overclaim_;
    // A short read returns S_FALSE, which is still a success code and marks the end of the stream.
    return n < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  // Read by the tests through a raw pointer, valid only as long as their ComPtr holds the stream.
  std::size_t offered = 0;
  int reads = 0;

 private:
  // Private, so that the object can end only through Release and cannot be put on the stack.
  ~TestStream() = default;
  std::size_t total_;
  bool fail_after_first_;
  ULONG overclaim_;
  // Starts at one for the creator, the reference that the tests pass to adopt.
  std::atomic<ULONG> references_{1};
};

host::ChannelRequest read(IStream* stream) {
  shell::ChannelCall call(host::ChannelRequest{}, 1);
  read_request_body(stream, call);
  return call.finish();
}

TEST(RequestBody, ReadsAMemoryStreamWhole) {
  std::vector<std::uint8_t> bytes(300'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The value wraps at 256, so index 37 gives 259 and is stored as 3. Neighbouring bytes differ,
    // which lets the comparison notice a shifted or repeated byte.
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  }
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(bytes.data(), bytes.size()));
  host::ChannelRequest request = read(stream.get());
  EXPECT_FALSE(request.body_failure);
  EXPECT_EQ(request.body, bytes);
}

TEST(RequestBody, StopsAtTheLimitOfAnEndlessStream) {
  auto* endless = new TestStream(SIZE_MAX, false, 0);
  auto stream = ComPtr<IStream>::adopt(endless);
  host::ChannelRequest request = read(stream.get());
  EXPECT_EQ(request.body_failure, std::string(host::kBodyTooLarge));
  EXPECT_TRUE(request.body.empty());
  // One byte past the limit is enough to know that the body is too large; the reader may not take
  // more.
  EXPECT_LE(endless->offered, host::kMaxBodyBytes + 1);
}

TEST(RequestBody, KeepsNothingOfABodyWhoseReadFails) {
  auto stream = ComPtr<IStream>::adopt(new TestStream(1 << 20, true, 0));
  host::ChannelRequest request = read(stream.get());
  // Fatal, since the text is dereferenced next; only its fixed beginning is compared.
  ASSERT_TRUE(request.body_failure);
  EXPECT_TRUE(request.body_failure->starts_with("cannot read the request body: "))
      << *request.body_failure;
}

TEST(RequestBody, CountsNoMoreThanItAskedForWhateverTheStreamClaims) {
  // Each read claims 2^30 bytes more than it wrote. The bound on the real count below shows that
  // the reader still asks for no more than the limit plus one.
  auto* lying = new TestStream(SIZE_MAX, false, 1u << 30);
  auto stream = ComPtr<IStream>::adopt(lying);
  host::ChannelRequest request = read(stream.get());
  EXPECT_EQ(request.body_failure, std::string(host::kBodyTooLarge));
  EXPECT_LE(lying->offered, host::kMaxBodyBytes + 1);
}

TEST(RequestBody, AnEmptyStreamGivesAnEmptyBody) {
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(nullptr, 0));
  host::ChannelRequest request = read(stream.get());
  // An end before the first byte is a valid empty body, not a failure.
  EXPECT_FALSE(request.body_failure);
  EXPECT_TRUE(request.body.empty());
}

}  // namespace
}  // namespace velmo::webview2
