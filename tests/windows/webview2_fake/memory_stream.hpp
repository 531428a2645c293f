#pragma once

// The content stream of a request: bytes in memory, counting what the program reads, and able to
// fail after its first read.

#include <objidl.h>

#include <atomic>
#include <memory>
#include <string>

#include "com_object.hpp"

namespace velmo::test_runtime {

class MemoryStream final : public ComObject<IStream, IID_ISequentialStream, IID_IStream> {
 public:
  MemoryStream(std::string bytes, bool fail_after_first_read,
               std::shared_ptr<std::atomic<std::size_t>> bytes_read);

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  bool fail_after_first_read_;
  unsigned reads_ = 0;
  std::shared_ptr<std::atomic<std::size_t>> bytes_read_;
};

// Reads the whole of a stream the program gave, from its start, up to `limit` bytes.
std::string read_all(IStream* stream, std::size_t limit);

}  // namespace velmo::test_runtime
