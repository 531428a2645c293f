#include "update/file_reading.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "os/process.hpp"

namespace velmo::update {

Result<std::size_t> read_at(const os::UniqueFd& file, std::span<std::uint8_t> buffer,
                            std::uint64_t offset) {
  for (;;) {
    ssize_t got = ::pread(file.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0)
      return static_cast<std::size_t>(got);
    if (errno != EINTR)
      return fail(os::os_error_text(errno));
  }
}

Result<MappedFile> MappedFile::map(const os::UniqueFd& file, std::uint64_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapped == MAP_FAILED)
    return fail(os::os_error_text(errno));
  return MappedFile(static_cast<const std::uint8_t*>(mapped), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_)
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace velmo::update
