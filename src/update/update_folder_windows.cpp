// The Update folder on Windows. The folder is created for the current user alone (its owner
// and the only entry of a protected DACL) and is held open without FILE_SHARE_DELETE while it
// is used, so it cannot be renamed, removed or replaced by a junction in the meantime. Files
// in it are opened by full path with FILE_FLAG_OPEN_REPARSE_POINT, and what was opened is
// checked: a plain file, no reparse point, no other link.

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "os/unique_handle.hpp"
#include "update/update_folder.hpp"

namespace velmo::update {
namespace {

using os::UniqueHandle;

constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

velmo::Status error_code(DWORD code) {
  return fail(os::os_error_text(static_cast<int>(code)));
}

velmo::Status last_error() {
  return error_code(GetLastError());
}

HANDLE handle_of(const os::UniqueFd& file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(file.get()));
}

// Gives the handle to a C runtime descriptor, which closes it with the descriptor.
Result<os::UniqueFd> as_descriptor(UniqueHandle handle, int flags) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags);
  if (fd < 0)
    return std::unexpected(error_code(ERROR_TOO_MANY_OPEN_FILES).error());
  handle.release();
  return os::UniqueFd(fd);
}

// The current user's SID, from the process token.
class CurrentUser {
 public:
  static Result<CurrentUser> get() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
      return std::unexpected(last_error().error());
    UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    CurrentUser user;
    user.buffer_.resize(size);
    if (size == 0 ||
        !GetTokenInformation(token.get(), TokenUser, user.buffer_.data(), size, &size)) {
      return std::unexpected(last_error().error());
    }
    return user;
  }

  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid; }

 private:
  std::vector<char> buffer_;
};

// A security descriptor that gives the current user, as owner, all rights and nobody else
// any; the DACL is protected from the temporary folder's inheritable entries, and inherited
// by what is made inside.
class OwnerOnly {
 public:
  static Result<OwnerOnly> make() {
    auto user = CurrentUser::get();
    if (!user)
      return std::unexpected(user.error());
    wchar_t* sid_text = nullptr;
    if (!ConvertSidToStringSidW(user->sid(), &sid_text))
      return std::unexpected(last_error().error());
    std::wstring sid = sid_text;
    LocalFree(sid_text);
    std::wstring sddl = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      return std::unexpected(last_error().error());
    }
    return OwnerOnly(descriptor, std::move(*user));
  }
  OwnerOnly(OwnerOnly&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)),
        user_(std::move(other.user_)),
        attributes_{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE} {}
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  OwnerOnly& operator=(OwnerOnly&&) = delete;
  ~OwnerOnly() {
    if (descriptor_)
      LocalFree(descriptor_);
  }

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSID user() const { return user_.sid(); }
  PACL dacl() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted);
    return dacl;
  }

 private:
  OwnerOnly(PSECURITY_DESCRIPTOR descriptor, CurrentUser user)
      : descriptor_(descriptor),
        user_(std::move(user)),
        attributes_{sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE} {}

  PSECURITY_DESCRIPTOR descriptor_;
  CurrentUser user_;
  SECURITY_ATTRIBUTES attributes_;
};

Result<BY_HANDLE_FILE_INFORMATION> information(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info))
    return std::unexpected(last_error().error());
  return info;
}

bool is_reparse_point(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_directory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens a file of the folder itself, never what a reparse point leads to, and checks that it
// is a plain file.
Result<UniqueHandle> open_plain_file(const std::filesystem::path& path, DWORD access, DWORD share,
                                     DWORD disposition, SECURITY_ATTRIBUTES* security = nullptr) {
  UniqueHandle file(CreateFileW(path.c_str(), access, share, security, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file)
    return std::unexpected(last_error().error());
  auto info = information(file.get());
  if (!info)
    return std::unexpected(info.error());
  if (is_reparse_point(info->dwFileAttributes) || is_directory(info->dwFileAttributes) ||
      GetFileType(file.get()) != FILE_TYPE_DISK) {
    return fail("installer file is not a regular file");
  }
  return file;
}

Status set_attributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    return last_error();
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))
    return last_error();
  return {};
}

// Removes a plain file of the folder (read-only or not) so that a fresh one can take its
// place; anything else there is left for the creation to refuse.
Status remove_plain_file(const std::filesystem::path& path) {
  auto file = open_plain_file(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              kShareAll, OPEN_EXISTING);
  // A file that another process holds (another run's download) keeps its name.
  if (!file && file.error() == os::os_error_text(ERROR_SHARING_VIOLATION))
    return std::unexpected(file.error());
  if (!file)
    return {};
  if (auto writable = set_attributes(file->get(), FILE_ATTRIBUTE_NORMAL); !writable)
    return writable;
  FILE_DISPOSITION_INFO dispose{TRUE};
  if (!SetFileInformationByHandle(file->get(), FileDispositionInfo, &dispose, sizeof dispose))
    return last_error();
  return {};
}

// CreateDirectory with any missing parents, each for the current user alone.
Status make_folders(const std::filesystem::path& path, SECURITY_ATTRIBUTES* security) {
  if (CreateDirectoryW(path.c_str(), security) || GetLastError() == ERROR_ALREADY_EXISTS)
    return {};
  if (GetLastError() != ERROR_PATH_NOT_FOUND)
    return last_error();
  std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path)
    return error_code(ERROR_PATH_NOT_FOUND);
  if (auto made = make_folders(parent, security); !made)
    return made;
  if (!CreateDirectoryW(path.c_str(), security) && GetLastError() != ERROR_ALREADY_EXISTS)
    return last_error();
  return {};
}

}  // namespace

Result<std::filesystem::path> update_folder_path() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  if (length > temp.size()) {
    temp.resize(length);
    length = GetTempPathW(static_cast<DWORD>(temp.size()), temp.data());
  }
  if (length == 0 || length > temp.size())
    return std::unexpected(last_error().error());
  temp.resize(length);
  DWORD attributes = GetFileAttributesW(temp.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !is_directory(attributes))
    return std::unexpected(error_code(ERROR_DIRECTORY).error());
  return std::filesystem::path(temp) / kUpdateFolderName;
}

FolderResult<UpdateFolder> create_update_folder() {
  auto path = update_folder_path();
  if (!path)
    return std::unexpected(FolderError{FolderError::Kind::kSystem, path.error()});
  return UpdateFolder::create(*path);
}

FolderResult<UpdateFolder> UpdateFolder::create(const std::filesystem::path& path) {
  auto security = OwnerOnly::make();
  if (!security)
    return std::unexpected(FolderError{FolderError::Kind::kSystem, security.error()});
  if (auto made = make_folders(path, security->attributes()); !made)
    return std::unexpected(FolderError{FolderError::Kind::kSystem, made.error()});
  return open(path);
}

FolderResult<UpdateFolder> UpdateFolder::open(const std::filesystem::path& path) {
  auto refused = [](const char* why) {
    return std::unexpected(FolderError{FolderError::Kind::kRefused, why});
  };
  auto system_error = [](std::string text) {
    return std::unexpected(FolderError{FolderError::Kind::kSystem, std::move(text)});
  };
  // The path's own attributes name the refusal (Wine shows a symbolic link only here); the
  // checks that count are made on what was opened.
  DWORD named = GetFileAttributesW(path.c_str());
  if (named == INVALID_FILE_ATTRIBUTES)
    return system_error(last_error().error());
  if (is_reparse_point(named))
    return refused("update folder is a reparse point");
  if (!is_directory(named))
    return refused("update folder is not a directory");

  UniqueHandle folder(CreateFileW(
      path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES, kShareNoDelete, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder)
    return system_error(last_error().error());
  auto info = information(folder.get());
  if (!info)
    return system_error(info.error());
  if (is_reparse_point(info->dwFileAttributes))
    return refused("update folder is a reparse point");
  if (!is_directory(info->dwFileAttributes))
    return refused("update folder is not a directory");

  auto security = OwnerOnly::make();
  if (!security)
    return system_error(security.error());
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR described = nullptr;
  DWORD got = GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &described);
  if (got != ERROR_SUCCESS)
    return system_error(error_code(got).error());
  bool own = owner != nullptr && EqualSid(owner, security->user());
  LocalFree(described);
  if (!own)
    return refused("update folder is not owned by the current user");
  // An older folder may have been given wider rights.
  DWORD tightened = SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, security->dacl(), nullptr);
  if (tightened != ERROR_SUCCESS)
    return system_error(error_code(tightened).error());

  auto fd = as_descriptor(std::move(folder), _O_RDONLY);
  if (!fd)
    return system_error(fd.error());
  return UpdateFolder(path, std::move(*fd));
}

namespace {

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, nullptr};
}

}  // namespace

Result<FileIdentity> UpdateFolder::create_file(const std::filesystem::path& name) const {
  std::filesystem::path path = path_ / name;
  if (auto removed = remove_plain_file(path); !removed)
    return std::unexpected(removed.error());
  auto security = OwnerOnly::make();
  if (!security)
    return std::unexpected(security.error());
  auto file = open_plain_file(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, CREATE_NEW,
                              security->attributes());
  if (!file)
    return std::unexpected(file.error());
  auto created = information(file->get());
  if (!created)
    return std::unexpected(created.error());
  if (!file->reset())
    return std::unexpected(last_error().error());
  // Held for reading (an open for attributes alone would take no part in sharing), shared for
  // everything but removal, so that no other process can remove the file or take its name
  // while it is held; this run's own writes and the hand-off's open are not hindered.
  auto held = open_plain_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              OPEN_EXISTING);
  if (!held)
    return std::unexpected(held.error());
  auto info = information(held->get());
  if (!info)
    return std::unexpected(info.error());
  if (identity_of(*info) != identity_of(*created))
    return fail(std::string(kInstallerFileReplaced));
  auto fd = as_descriptor(std::move(*held), _O_RDONLY);
  if (!fd)
    return std::unexpected(fd.error());
  FileIdentity identity = identity_of(*info);
  identity.held = std::make_shared<const os::UniqueFd>(std::move(*fd));
  return identity;
}

Status UpdateFolder::append(const std::filesystem::path& name, const FileIdentity& expected,
                            std::string_view bytes) const {
  auto file = open_plain_file(path_ / name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ, OPEN_EXISTING);
  if (!file)
    return std::unexpected(file.error());
  auto info = information(file->get());
  if (!info)
    return std::unexpected(info.error());
  if (info->nNumberOfLinks > 1)
    return fail("installer file has more than one link");
  if (identity_of(*info) != expected)
    return fail(std::string(kInstallerFileReplaced));
  while (!bytes.empty()) {
    DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file->get(), bytes.data(), piece, &written, nullptr))
      return last_error();
    bytes.remove_prefix(written);
  }
  if (!file->reset())
    return last_error();
  return {};
}

Result<os::UniqueFd> UpdateFolder::open_for_reading(const std::filesystem::path& name) const {
  // Shared for reading only: nobody can write, rename or remove the file while it is held.
  auto file = open_plain_file(path_ / name, GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                              OPEN_EXISTING);
  if (!file)
    return std::unexpected(file.error());
  return as_descriptor(std::move(*file), _O_RDONLY);
}

Result<std::uint64_t> file_size(const os::UniqueFd& file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle_of(file), &size))
    return std::unexpected(last_error().error());
  return static_cast<std::uint64_t>(size.QuadPart);
}

Status check_single_link(const os::UniqueFd& file) {
  auto info = information(handle_of(file));
  if (!info)
    return std::unexpected(info.error());
  if (info->nNumberOfLinks > 1)
    return fail("installer file has more than one link");
  return {};
}

// Windows has no execute right to give: the file only becomes read-only.
Status make_read_only(const os::UniqueFd& file, bool /*executable*/) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic))
    return last_error();
  return set_attributes(handle_of(file),
                        (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_READONLY);
}

Status check_identity(const os::UniqueFd& file, const FileIdentity& expected) {
  auto info = information(handle_of(file));
  if (!info)
    return std::unexpected(info.error());
  if (identity_of(*info) != expected)
    return fail(std::string(kInstallerFileReplaced));
  return {};
}

Status check_names_file(const std::filesystem::path& path, const os::UniqueFd& file) {
  auto opened = information(handle_of(file));
  if (!opened)
    return std::unexpected(opened.error());
  // Followed as the process start follows it.
  UniqueHandle named_file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  auto named = named_file ? information(named_file.get())
                          : Result<BY_HANDLE_FILE_INFORMATION>(fail("missing"));
  if (!named || named->dwVolumeSerialNumber != opened->dwVolumeSerialNumber ||
      named->nFileIndexHigh != opened->nFileIndexHigh ||
      named->nFileIndexLow != opened->nFileIndexLow) {
    return fail(std::string(kInstallerFileReplaced));
  }
  return {};
}

}  // namespace velmo::update
