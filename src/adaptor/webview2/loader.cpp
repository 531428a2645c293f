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
  Loader loader;
  loader.module_.reset(module);
  loader.create_ = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!loader.create_) {
    return fail(os::to_utf8(path.wstring()) + " has no CreateCoreWebView2EnvironmentWithOptions: " +
                os::os_error_text(GetLastError()));
  }
  return loader;
}

Result<ComPtr<ICoreWebView2Environment>> Loader::create_environment(
    const std::filesystem::path& user_data_folder,
    const ComPtr<ICoreWebView2EnvironmentOptions>& options) const {
  struct Outcome {
    std::optional<HRESULT> result;
    ComPtr<ICoreWebView2Environment> environment;
  };
  // Shared with the handler, which the engine may still hold after a failed wait.
  auto outcome = std::make_shared<Outcome>();
  auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [outcome](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        outcome->result = result;
        outcome->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
        return S_OK;
      });
  HRESULT started = create_(nullptr, user_data_folder.c_str(), options.get(), handler.get());
  if (FAILED(started)) {
    return fail("cannot create the WebView2 environment: " + hresult_text(started));
  }
  if (!pump_until([&outcome] { return outcome->result.has_value(); })) {
    return fail("the event loop ended while the WebView2 environment was being created");
  }
  if (FAILED(*outcome->result)) {
    return fail("cannot create the WebView2 environment: " + hresult_text(*outcome->result));
  }
  if (!outcome->environment) {
    return fail("cannot create the WebView2 environment: the engine gave none");
  }
  return std::move(outcome->environment);
}

}  // namespace velmo::webview2
