#include "update/file_reading.hpp"

#include <io.h>
#include <windows.h>

#include <climits>
#include <utility>

#include "os/process.hpp"
#include "os/unique_handle.hpp"

namespace velmo::update {
namespace {

HANDLE handle_of(const os::UniqueFd& file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(file.get()));
}

velmo::Status last_error() {
  return fail(os::os_error_text(static_cast<int>(GetLastError())));
}

}  // namespace

Result<std::size_t> read_at(const os::UniqueFd& file, std::span<std::uint8_t> buffer,
                            std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD wanted = buffer.size() > UINT_MAX ? UINT_MAX : static_cast<DWORD>(buffer.size());
  DWORD got = 0;
  if (!ReadFile(handle_of(file), buffer.data(), wanted, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF)
      return 0;
    return std::unexpected(last_error().error());
  }
  return static_cast<std::size_t>(got);
}

Result<MappedFile> MappedFile::map(const os::UniqueFd& file, std::uint64_t size) {
  os::UniqueHandle mapping(
      CreateFileMappingW(handle_of(file), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping)
    return std::unexpected(last_error().error());
  // The view keeps the mapping alive after its handle is closed.
  void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (view == nullptr)
    return std::unexpected(last_error().error());
  return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
  if (data_)
    UnmapViewOfFile(data_);
}

}  // namespace velmo::update
