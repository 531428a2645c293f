#pragma once

// Owns one Windows HANDLE (a file, a process, a thread, a mapping); closes it when it goes.

#include <windows.h>

#include <utility>

namespace velmo::os {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Takes `handle`; both of Windows' "no handle" values (null and INVALID_HANDLE_VALUE) own
  // nothing.
  explicit UniqueHandle(HANDLE handle)
      : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Gives the handle up without closing it.
  HANDLE release() { return std::exchange(handle_, nullptr); }

  // Closes now; false when CloseHandle failed (true when nothing was open).
  bool reset() {
    if (handle_ == nullptr)
      return true;
    return CloseHandle(std::exchange(handle_, nullptr)) != 0;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace velmo::os
