#pragma once

// WebView2Loader.dll, loaded by full path from the program's own folder (the program has no
// import of it), and the environment it creates.

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "adaptor/webview2/com.hpp"
#include "core/result.hpp"

namespace velmo::webview2 {

inline constexpr const wchar_t* kLoaderFileName = L"WebView2Loader.dll";

class Loader {
 public:
  // Loads the loader beside the running program; fails when it is missing or has no
  // CreateCoreWebView2EnvironmentWithOptions.
  static Result<Loader> load();

  // Creates the engine's environment with `user_data_folder` and `options`, waiting (pumping
  // the thread's messages) for the engine's answer; asked again every 250 ms for about 5 s while
  // the engine answers ERROR_INVALID_STATE (a browser process of the folder with other options
  // is still there). The runtime is the one the engine finds itself (an installed Evergreen
  // runtime; the engine's own variables may name another).
  Result<ComPtr<ICoreWebView2Environment>> create_environment(
      const std::filesystem::path& user_data_folder,
      const ComPtr<ICoreWebView2EnvironmentOptions>& options) const;

  // The version of the runtime the loader would pick (GetAvailableCoreWebView2BrowserVersionString
  // with no folder: the installed runtime, or the one the engine's own variables name); fails
  // when none is found.
  Result<std::wstring> available_version() const;

  // CompareBrowserVersions: below zero when `left` is older than `right`, zero when the same,
  // above zero when newer; fails when either cannot be read as a version.
  Result<int> compare_versions(const std::wstring& left, const std::wstring& right) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };

  std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module_;
  struct Attempt {
    HRESULT result;
    ComPtr<ICoreWebView2Environment> environment;  // set when `result` succeeded
  };
  // One creation, waited for.
  Attempt attempt_environment(const std::filesystem::path& user_data_folder,
                              const ComPtr<ICoreWebView2EnvironmentOptions>& options) const;

  using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  using CompareVersions = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, int*);
  CreateEnvironment create_ = nullptr;
  AvailableVersion available_version_ = nullptr;
  CompareVersions compare_versions_ = nullptr;
};

// The program's own folder.
Result<std::filesystem::path> program_folder();

}  // namespace velmo::webview2
