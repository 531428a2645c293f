/*
 * Does the folder and reservation work through Win32 calls. Paths go to the system in their
 * literal form, while a reservation carries the ordinary path. The volume serial number and file
 * index taken at creation are what the discard step compares before it deletes anything.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "host/download_file.hpp"
#include "host/download_policy.hpp"
#include "os/process.hpp"
#include "os/unique_handle.hpp"
#include "os/wide_text.hpp"

namespace velmo::host {
namespace {

// Call it straight after the failed call, since a later system call may overwrite the thread's
// last error.
std::string last_error_text() {
  return os::os_error_text(static_cast<int>(GetLastError()));
}

// The path in the form that Windows takes literally, for names made to be kept as they are.
std::wstring literal_path(const std::filesystem::path& path) {
  // The literal prefix turns off the system's own path clean-up, so the path must already be
  // absolute and use backslashes.
  std::wstring full = std::filesystem::absolute(path).make_preferred().wstring();
  if (full.starts_with(L"\\\\?\\")) {
    return full;
  }
  // A network path needs its own prefix: "\\server\share" becomes "\\?\UNC\server\share", while
  // "C:\a" becomes "\\?\C:\a".
  if (full.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

bool is_folder(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(literal_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Only "file not found" proves the name free. An access error on a free name is thus a real
// refusal by the folder, and trying further numbers would not help.
bool name_taken(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ||
         GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

Status ensure_download_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = std::filesystem::absolute(folder);
  // Climbs to the nearest existing folder. With only D:\a present, D:\a\b\c collects D:\a\b\c and
  // then D:\a\b, and the loop below creates them in reverse, parents first. A root is its own
  // parent, which ends the climb when the drive itself is absent.
  while (!is_folder(at)) {
    missing.push_back(at);
    if (at == at.parent_path()) {
      break;
    }
    at = at.parent_path();
  }
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    // A folder that someone else created since the climb is as good as ours; a file of that name
    // is still an error.
    if (!CreateDirectoryW(literal_path(*part).c_str(), nullptr) &&
        !(GetLastError() == ERROR_ALREADY_EXISTS && is_folder(*part))) {
      return fail(last_error_text());
    }
  }
  return {};
}

Result<ReservedFile> reserve_download_file(const std::filesystem::path& folder,
                                           std::string_view plain_name) {
  if (!is_folder(folder)) {
    // Something that is not a folder holds the path, so the query succeeded and left no error to
    // report; one is named explicitly.
    if (GetFileAttributesW(literal_path(folder).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return fail(os::os_error_text(ERROR_DIRECTORY));
    }
    return fail(last_error_text());
  }
  // The name is adapted before numbering, so every try builds on the adapted one: "CON.txt"
  // becomes "_CON.txt", then "_CON (1).txt".
  std::string base = windows_download_name(plain_name);
  for (unsigned n = 0; n < kMaxDownloadNameTries; ++n) {
    std::string name = numbered_download_name(base, n);
    std::filesystem::path path = folder / os::to_wide(name);
    std::wstring literal = literal_path(path);
    // CREATE_NEW fails on any name already taken; a reparse point is never followed.
    os::UniqueHandle file(
        CreateFileW(literal.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
      DWORD error = GetLastError();
      // A folder of that name may be refused as "access denied" rather than "exists".
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
          (error == ERROR_ACCESS_DENIED && name_taken(literal))) {
        continue;
      }
      return fail(os::os_error_text(static_cast<int>(error)));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(file.get(), &info);
    // The index halves are joined as in discard_unused_reservation(), and the two must stay alike
    // or no reservation would be recognised: high 1 and low 2 give 0x100000002.
    return ReservedFile{
        path, info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  return fail("no free name for the download");
}

void discard_unused_reservation(const ReservedFile& file) {
  std::wstring literal = literal_path(file.path);
  // Opened for deletion, without following a reparse point, so that what is checked is what
  // goes: removed when closed, and only when it is the very file created, still empty.
  os::UniqueHandle opened(CreateFileW(literal.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (!opened) {
    return;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Without this information the file cannot be told from another, so it stays.
  if (!GetFileInformationByHandle(opened.get(), &info)) {
    return;
  }
  std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  bool same = info.dwVolumeSerialNumber == file.device && index == file.inode;
  bool empty = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
  // The handle is on a link itself rather than its target, so these attributes reveal one.
  bool plain = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (same && empty && plain) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(opened.get(), FileDispositionInfo, &disposition,
                               sizeof(disposition));
  }
}

}  // namespace velmo::host
