// The two functions WebView2Loader.dll calls in the engine's DLL.

#include <shlobj.h>

#include <cwchar>
#include <string>

#include "control_server.hpp"
#include "environment.hpp"
#include "registry.hpp"
#include "ui_thread.hpp"

namespace velmo::test_runtime {

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

namespace {

std::wstring variable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

HRESULT create_environment(bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
                           IUnknown* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) {
    return E_POINTER;
  }
  // Its window procedure and threads live in this DLL, so it stays loaded whatever the loader
  // does with its own reference.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&create_environment), &self);
  if (!UiThread::instance().start()) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  if (std::wstring control = variable(L"VELMO_TEST_RUNTIME_CONTROL"); !control.empty()) {
    ControlServer::start(control);
  }
  const std::wstring folder = user_data_folder ? user_data_folder : L"";
  static unsigned attempts = 0;
  ++attempts;
  Registry::instance().environment = Json{{"attempt", attempts},
                                          {"user_data_folder", utf8(folder)},
                                          {"runtime_type", runtime_type},
                                          {"check_running_instance", check_running_instance},
                                          {"options", options_json(options)}};
  const bool fail = variable(L"VELMO_TEST_RUNTIME_FAIL") == L"environment";
  // A browser process of this user data folder that runs with other options (the test says for
  // how many attempts: VELMO_TEST_RUNTIME_OTHER_OPTIONS_RUNNING), as one still exiting after an
  // update's restart. Documented in WebView2.idl (SDK 1.0.3719.77) beside the creation of the
  // environment and of its first controller: the creation "fails with
  // HRESULT_FROM_WIN32(ERROR_INVALID_STATE) if a running instance using the same user data
  // folder exists, and the Environment objects have different EnvironmentOptions"; the engine
  // compares the browser process's command lines (MicrosoftEdge/WebView2Feedback#1213). Returned
  // from the call: the pinned WebView2Loader.dll passes a returned failure on to the program,
  // while one given to the completion handler sends it on to look for another runtime, and the
  // program hears ERROR_FILE_NOT_FOUND instead (tried under Wine).
  const bool busy =
      attempts <=
      std::wcstoul(variable(L"VELMO_TEST_RUNTIME_OTHER_OPTIONS_RUNNING").c_str(), nullptr, 10);
  if (!fail && !folder.empty()) {
    // The engine makes its user data folder, and fails where it cannot.
    int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) {
      return HRESULT_FROM_WIN32(made);
    }
  }
  if (busy) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  auto owned = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
  bool posted = UiThread::instance().post([owned, fail] {
    if (fail) {
      owned->Invoke(E_FAIL, nullptr);
      return;
    }
    auto environment = make_object<Environment>();
    owned->Invoke(S_OK, environment.get());
  });
  return posted ? S_OK : E_UNEXPECTED;
}

}  // namespace
}  // namespace velmo::test_runtime

extern "C" HRESULT CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return velmo::test_runtime::create_environment(check_running_instance, runtime_type,
                                                 user_data_folder, options, handler);
}

// The runtime keeps threads and a window of its own: it stays loaded.
extern "C" HRESULT DllCanUnloadNow() {
  return S_FALSE;
}
