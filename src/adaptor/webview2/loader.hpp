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
  // the thread's messages) for the engine's answer. The runtime is the one the engine finds
  // itself (an installed Evergreen runtime; the engine's own variables may name another).
  Result<ComPtr<ICoreWebView2Environment>> create_environment(
      const std::filesystem::path& user_data_folder,
      const ComPtr<ICoreWebView2EnvironmentOptions>& options) const;

 private:
  using CreateEnvironment =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };

  std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module_;
  CreateEnvironment create_ = nullptr;
};

// The program's own folder.
Result<std::filesystem::path> program_folder();

}  // namespace velmo::webview2
