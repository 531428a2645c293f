#pragma once

// Reading an open Installer file without moving its position: in pieces at an offset, or
// mapped whole into memory.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "os/unique_fd.hpp"

namespace velmo::update {

// Reads up to `buffer.size()` bytes at `offset`; 0 at the end of the file. Fails with the
// platform's error text.
Result<std::size_t> read_at(const os::UniqueFd& file, std::span<std::uint8_t> buffer,
                            std::uint64_t offset);

// The first `size` bytes of an open file, mapped read-only for as long as it lives.
class MappedFile {
 public:
  // `size` must be above 0 and at most the file's size.
  static Result<MappedFile> map(const os::UniqueFd& file, std::uint64_t size);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmo::update
