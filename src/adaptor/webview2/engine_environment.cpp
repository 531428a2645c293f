/*
 * Prepares the engine's start in a fixed order: the data folder's path is built from the
 * application identifier, the folder is created, and the loader is then called with the scheme
 * options. A failure in either folder step returns its error before the loader runs.
 */
#include "adaptor/webview2/engine_environment.hpp"

#include <shlobj.h>

#include <string>
#include <system_error>

#include "os/wide_text.hpp"

namespace velmo::webview2 {

std::vector<SchemeRegistration> shell_schemes(const config::PermissionData&) {
  return {SchemeRegistration{L"velmo", true, true, {}}};
}

Result<std::filesystem::path> user_data_folder(const config::ShellConfig& config) {
  // The identifier becomes one path component: a separator would add levels, and a drive such as
  // D: would replace everything left of the / operator.
  if (config.identifier.empty() || config.identifier.find_first_of("/\\:") != std::string::npos) {
    return fail("the application identifier cannot name a folder");
  }
  PWSTR raw = nullptr;
  HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &raw);
  // Owned before the result is checked, because SHGetKnownFolderPath leaves the string to the
  // caller even when it fails.
  CoTaskString local_app_data;
  *local_app_data.put() = raw;
  if (FAILED(found) || local_app_data.view().empty()) {
    return fail("cannot find the local application data folder: " + hresult_text(found));
  }
  return std::filesystem::path(std::wstring(local_app_data.view())) /
         os::to_wide(config.identifier) / L"WebView2";
}

Result<ComPtr<ICoreWebView2Environment>> create_shell_environment(
    const Loader& loader, const config::ShellConfig& config) {
  auto folder = user_data_folder(config);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  // The engine makes the folder too; made here first, a failure names the folder.
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  // The error code is tested, not the return value, which is also false when the folder already
  // exists.
  if (error) {
    return fail("cannot create " + os::to_utf8(folder->wstring()) + ": " + error.message());
  }
  return loader.create_environment(*folder,
                                   make_environment_options(shell_schemes(config.permissions)));
}

}  // namespace velmo::webview2
