#include "update/update_commands.hpp"

#include <algorithm>
#include <cctype>

#include "update/base64.hpp"
#include "update/hand_off.hpp"
#include "update/installer_download.hpp"
#include "update/installer_name.hpp"
#include "update/path_text.hpp"
#include "update/progress.hpp"
#include "update/signature.hpp"
#include "update/signed_metadata.hpp"
#include "update/update_folder.hpp"

namespace velmo::update {
namespace {

// Whether two Installer file paths name one file: the same folder and the same name, letters
// compared without their case, as Windows compares them (sanitized names are ASCII). On POSIX
// two names that differ in case only are two files, and are taken for one here; that only lets
// the earlier file go a little early.
bool same_installer_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.parent_path() != b.parent_path())
    return false;
  std::string first = a.filename().string();
  std::string second = b.filename().string();
  return std::ranges::equal(first, second, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

bool handed_off(InstallerDownload& state) {
  InstallerDownload::Access access(state);
  return access.handed_off();
}

}  // namespace

Result<std::string> begin(InstallerDownload& state, std::string_view filename, std::uint64_t total,
                          std::optional<std::string> signature) {
  if (handed_off(state))
    return fail(std::string(kAlreadyStarted));
  auto name = sanitize_installer_name(filename);
  if (!name)
    return std::unexpected(name.error());
  auto folder = create_update_folder();
  if (!folder)
    return fail(std::move(folder.error().text));
  std::filesystem::path path = folder->path() / *name;
  {
    // A download in progress under this very name lets go of its file, which is about to be
    // replaced (on Windows the hold keeps the name from being taken, by this run too). Any
    // other download keeps its file held until this one's file exists, so that a begin that
    // fails leaves it exactly as it was.
    InstallerDownload::Access access(state);
    DownloadRecord& earlier = access.record();
    if (earlier.path && same_installer_file(*earlier.path, path))
      earlier.file.held.reset();
  }
  auto created = folder->create_file(*name);
  if (!created)
    return std::unexpected(created.error());

  {
    InstallerDownload::Access access(state);
    if (access.poisoned())
      return fail("state poisoned");
    access.record() = DownloadRecord{.path = path,
                                     .file = *created,
                                     .total = total,
                                     .received = 0,
                                     .signature = std::move(signature)};
  }
  return path_text(path);
}

Result<std::uint64_t> chunk(InstallerDownload& state, std::string_view data,
                            const ProgressEmitter& emit) {
  if (handed_off(state))
    return fail(std::string(kAlreadyStarted));
  auto bytes = decode_base64(data);
  if (!bytes)
    return std::unexpected(bytes.error());

  std::uint64_t received = 0;
  std::uint64_t total = 0;
  {
    InstallerDownload::Access access(state);
    if (access.poisoned())
      return fail("state poisoned");
    if (access.handed_off())
      return fail(std::string(kAlreadyStarted));
    DownloadRecord& record = access.record();
    if (!record.path)
      return fail("no download in progress");
    auto folder = UpdateFolder::open(record.path->parent_path());
    if (!folder)
      return fail(std::move(folder.error().text));
    if (auto appended = folder->append(record.path->filename(), record.file, *bytes); !appended) {
      return std::unexpected(appended.error());
    }
    record.received += bytes->size();
    received = record.received;
    total = record.total;
  }
  if (emit)
    emit(progress_payload(received, total));
  return received;
}

Result<std::string> install(InstallerDownload& state, os::Processes& processes,
                            std::string_view public_key,
                            const config::SemanticVersion& shell_version, host::ExitRequest exit) {
  DownloadRecord download;
  {
    InstallerDownload::Access access(state);
    if (access.poisoned())
      return fail("state poisoned");
    if (access.handed_off())
      return fail(std::string(kAlreadyStarted));
    if (!access.record().path)
      return fail("no download in progress");
    download = access.record();
  }
  const std::filesystem::path& path = *download.path;

  auto folder = UpdateFolder::open(path.parent_path());
  if (!folder) {
    // A folder that is gone leaves the size unreadable; one that was swapped is named.
    if (folder.error().kind == FolderError::Kind::kRefused)
      return fail(std::move(folder.error().text));
    return fail("incomplete download");
  }
  auto file = folder->open_for_reading(path.filename());
  if (!file)
    return fail("incomplete download");
  auto size = file_size(*file);
  if (!size || *size == 0 || *size != download.received)
    return fail("incomplete download");
  if (download.total != 0 && download.total != download.received)
    return fail("size mismatch");
  // Its mode would be changed below, and the other name may be written through later.
  if (auto single = check_single_link(*file); !single)
    return std::unexpected(single.error());
  if (auto ours = check_identity(*file, download.file); !ours)
    return std::unexpected(ours.error());

  auto comment = verify_installer(public_key, download.signature, *file, *size);
  if (!comment)
    return std::unexpected(comment.error());
  if (auto bound = check_signed_metadata(*comment, path_text(path.filename()), shell_version);
      !bound) {
    return std::unexpected(bound.error());
  }

  // From here on nothing may write the verified file, and what is started must be that file.
  bool app_image = installer_kind(path_text(path.filename())) == InstallerKind::kAppImage;
  if (auto sealed = make_read_only(*file, app_image); !sealed)
    return std::unexpected(sealed.error());
  {
    InstallerDownload::Access access(state);
    if (access.handed_off())
      return fail(std::string(kAlreadyStarted));
    access.set_handed_off(true);
  }
  Status started = [&]() -> Status {
    if (auto same = check_names_file(path, *file); !same)
      return fail("installer failed verification: " + same.error());
    return start_detached(processes, launch_for(path));
  }();
  if (!started) {
    InstallerDownload::Access access(state);
    access.set_handed_off(false);
    return std::unexpected(started.error());
  }
  file->reset();

  schedule_exit(std::move(exit));
  return path_text(path);
}

}  // namespace velmo::update
