#include "os/document_opener.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "os/process.hpp"
#include "os/wide_text.hpp"

namespace velmo::os {
namespace {

// COM for the calling thread, as the shell's file opener may need it for shell extensions;
// undone only when this call was the one that set it up.
class ComForThisCall {
 public:
  ComForThisCall()
      : initialized_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ComForThisCall(const ComForThisCall&) = delete;
  ComForThisCall& operator=(const ComForThisCall&) = delete;
  ~ComForThisCall() {
    if (initialized_)
      CoUninitialize();
  }

 private:
  bool initialized_;
};

}  // namespace

Status open_document(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos)
    return fail(os_error_text(ERROR_INVALID_PARAMETER));
  std::wstring file = to_wide(path);
  ComForThisCall com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is finished when the call returns, as the shell may exit soon after.
  // FLAG_NO_UI: a failure comes back as an error code, never as a dialog. No process handle
  // is asked for, so none is kept.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) {
    DWORD error = GetLastError();
    return fail(os_error_text(static_cast<int>(error != 0 ? error : ERROR_NO_ASSOCIATION)));
  }
  return {};
}

}  // namespace velmo::os
