/*
 * Compares the installed runtime's version with the minimum and, when it is older, tells the user
 * and ends the process. An unreadable version or a failed comparison lets the start go on.
 */
#include "adaptor/webview2/runtime_version.hpp"

#include "adaptor/webview2/user_message.hpp"
#include "os/wide_text.hpp"
#include "shell/process_end.hpp"

namespace velmo::webview2 {

void require_minimum_runtime(const Loader& loader, std::string_view title) {
  auto installed = loader.available_version();
  if (!installed) {
    return;
  }
  // The loader's comparison reads the channel names it may append ("123.0 beta") as it should.
  auto order = loader.compare_versions(*installed, kMinimumRuntimeVersion);
  // A negative order means older: 121.x ends here, while 122.0.2365.46 itself gives zero and
  // passes.
  if (order && *order < 0) {
    stop_for_old_runtime(title, *installed);
  }
}

void stop_for_old_runtime(std::string_view title, const std::wstring& installed) {
  tell_user(title, old_runtime_text(installed.empty() ? "unknown" : os::to_utf8(installed),
                                    os::to_utf8(kMinimumRuntimeVersion)));
  shell::exit_process(kEngineMissingStatus);
}

}  // namespace velmo::webview2
