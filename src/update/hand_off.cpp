#include "update/hand_off.hpp"

#include <system_error>
#include <thread>

#include "update/installer_name.hpp"
#include "update/path_text.hpp"

namespace velmo::update {

Launch launch_for(const std::filesystem::path& installer, FileOpener opener) {
  std::string name = path_text(installer.filename());
  std::string full_path = path_for_start(installer);
  switch (installer_kind(name).value_or(InstallerKind::kDeb)) {
    case InstallerKind::kExe:
      return {full_path, {"/S", "/UPDATE", "/R"}};
    case InstallerKind::kAppImage:
      return {full_path, {}};
    case InstallerKind::kMsi:
    case InstallerKind::kDeb:
      break;
  }
  if (opener == FileOpener::kWindowsShell)
    return {full_path, {}, true};
  return {"xdg-open", {full_path}};
}

Status start_detached(os::Processes& processes, const Launch& launch) {
  if (launch.open_as_document)
    return processes.open_document(launch.program);
  os::StreamSettings streams{
      .input = os::Stream::kInherit, .output = os::Stream::kNull, .error = os::Stream::kNull};
  return processes.start_released(launch.program, launch.args, streams);
}

void schedule_exit(host::ExitRequest exit) {
  try {
    std::thread([exit] {
      std::this_thread::sleep_for(kExitDelay);
      exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // The installer runs already and expects the shell to go: exit without the grace period.
    exit(0);
  }
}

}  // namespace velmo::update
