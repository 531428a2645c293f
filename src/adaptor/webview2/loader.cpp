/*
 * Loads the WebView2 loader DLL from the program's folder, binds three of its exports, and uses
 * them to query runtime versions and create the engine's environment. A Loader is handed out only
 * when all three pointers are set, and it owns the module, so the pointers stay valid as long as
 * it lives. Creation has two layers: attempt_environment turns one asynchronous request into a
 * blocking call by pumping messages, and create_environment repeats it while the data folder is
 * busy. Failures travel up as Result errors with readable text.
 */
#include "adaptor/webview2/loader.hpp"

#include <optional>
#include <vector>

#include "adaptor/webview2/message_pump.hpp"
#include "os/process.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {

Result<std::filesystem::path> program_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return fail("cannot find the program's own file: " + os::os_error_text(GetLastError()));
    }
    // A truncated path makes the call return the full buffer size, so only a smaller length proves
    // that the whole path fitted. With 260 slots, a 259-character path is accepted; a longer one
    // returns 260 and is tried again with 520.
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<Loader> Loader::load() {
  auto folder = program_folder();
  if (!folder) {
    return std::unexpected(folder.error());
  }
  const std::filesystem::path path = *folder / kLoaderFileName;
  // The full path, and no search of other folders for what the loader itself needs.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return fail("cannot load " + os::to_utf8(path.wstring()) + ": " +
                os::os_error_text(GetLastError()));
  }
  // The module gets its owner before the exports are looked up, so each early return below also
  // unloads the DLL.
  Loader loader;
  loader.module_.reset(module);
  loader.create_ = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!loader.create_) {
    return fail(os::to_utf8(path.wstring()) + " has no CreateCoreWebView2EnvironmentWithOptions: " +
                os::os_error_text(GetLastError()));
  }
  loader.available_version_ = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
      GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  loader.compare_versions_ = reinterpret_cast<CompareVersions>(
      reinterpret_cast<void*>(GetProcAddress(module, "CompareBrowserVersions")));
  if (!loader.available_version_ || !loader.compare_versions_) {
    return fail(os::to_utf8(path.wstring()) +
                " cannot tell the runtime's version: " + os::os_error_text(GetLastError()));
  }
  return loader;
}

Result<std::wstring> Loader::available_version() const {
  CoTaskString version;
  HRESULT found = available_version_(nullptr, version.put());
  if (FAILED(found)) {
    return fail("no WebView2 Runtime found: " + hresult_text(found));
  }
  // A success code with an empty string counts as no runtime too, so callers never receive an
  // empty version.
  if (version.view().empty()) {
    return fail("no WebView2 Runtime found");
  }
  return std::wstring(version.view());
}

Result<int> Loader::compare_versions(const std::wstring& left, const std::wstring& right) const {
  int order = 0;
  if (HRESULT compared = compare_versions_(left.c_str(), right.c_str(), &order); FAILED(compared)) {
    return fail("cannot compare the versions " + os::to_utf8(left) + " and " + os::to_utf8(right) +
                ": " + hresult_text(compared));
  }
  return order;
}

namespace {

// A browser process of the same user data folder that runs with other options (one still
// exiting after an update's restart, or started by another build) makes the engine refuse the
// environment with ERROR_INVALID_STATE; it is asked again for a while, as that process ends.
constexpr HRESULT kBusyFolder = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
constexpr unsigned kBusyRetryMs = 250;
constexpr unsigned kBusyRetries = 20;  // about 5 s in all

}  // namespace

Result<ComPtr<ICoreWebView2Environment>> Loader::create_environment(
    const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2EnvironmentOptions>& options) const {
  // The busy answer is retried until `retry` reaches 20: at most 21 attempts with 20 waits of 250
  // ms between them. Any other result, good or bad, ends the loop at once.
  for (unsigned retry = 0;; ++retry) {
    auto attempt = attempt_environment(user_data_folder, options);
    if (attempt.result != kBusyFolder || retry == kBusyRetries) {
      if (FAILED(attempt.result)) {
        return fail("cannot create the WebView2 environment: " + hresult_text(attempt.result) +
                    (attempt.result == kBusyFolder
                         ? " (another browser process of the same data folder runs with other "
                           "options)"
                         : ""));
      }
      return std::move(attempt.environment);
    }
    // Waiting by pumping keeps the thread's windows responsive; a quit request during the wait
    // gives up the creation.
    if (!pump_for(kBusyRetryMs)) {
      return fail("the event loop ended while the WebView2 environment was being created");
    }
  }
}

Loader::Attempt Loader::attempt_environment(
    const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2EnvironmentOptions>& options) const {
  struct Outcome {
    // Empty until the engine answers, which keeps "no answer yet" apart from every HRESULT,
    // failures included.
    std::optional<HRESULT> result;
    ComPtr<ICoreWebView2Environment> environment;
  };
  // Shared with the handler, which the engine may still hold after a failed wait.
  auto outcome = std::make_shared<Outcome>();
  auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [outcome](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        outcome->result = result;
        // COM lends the pointer only for the duration of the call, so a reference of our own is
        // kept for use after the handler returns.
        outcome->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
        return S_OK;
      });
  HRESULT started = create_(nullptr, user_data_folder.c_str(), options.get(), handler.get());
  // A request refused at the start is returned without entering the wait below.
  if (FAILED(started)) {
    return {started, {}};
  }
  if (!pump_until([&outcome] { return outcome->result.has_value(); })) {
    // E_ABORT differs from kBusyFolder, so create_environment reports it instead of retrying after
    // a quit request.
    return {E_ABORT, {}};
  }
  // Success without an environment becomes a failure here, which lets create_environment hand on
  // the pointer without checking it again.
  if (SUCCEEDED(*outcome->result) && !outcome->environment) {
    return {E_POINTER, {}};
  }
  return {*outcome->result, std::move(outcome->environment)};
}

}  // namespace velmo::webview2
