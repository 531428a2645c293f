/*
 * Plays the part of a download without any network. The args object collects the program's choices
 * during the starting event, and the operation moves from in progress to completed or interrupted.
 * Those two ends are reached through finish and interrupt, which set the fields before they tell
 * the StateChanged handlers. The getters share two helpers that record the call and then fill the
 * out-parameter.
 */
#include "downloads.hpp"

namespace velmo::test_runtime {
namespace {

constexpr const char* kOperation = "ICoreWebView2DownloadOperation";
constexpr const char* kStarting = "ICoreWebView2DownloadStartingEventArgs";

// T is deduced from both the value and the pointer. Callers that pass a bool for a BOOL name the
// type, since the two deductions would otherwise conflict.
template <typename T>
HRESULT give_value(const char* object, const char* method, T value, T* out) {
  // Recorded before the null check, so a refused call shows up as well.
  record(object, method);
  if (!out) {
    return E_POINTER;
  }
  *out = value;
  return S_OK;
}

HRESULT give_text(const char* object, const char* method, const std::wstring& text, LPWSTR* out) {
  record(object, method);
  return co_task_copy(text, out);
}

// Replaces the file's content with `content`, creating it when missing.
bool write_file(const std::wstring& path, const std::string& content) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Closes the file on each way out, including a failed write.
  std::unique_ptr<void, decltype(&CloseHandle)> owner(file, &CloseHandle);
  // Empty content skips the loop and leaves an empty file, which counts as written.
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD written = 0;
    // Pieces of at most 1 MiB keep the length within a DWORD; 2.5 MiB goes out in three writes if
    // each is taken whole.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
    // A write that succeeds with zero bytes counts as a failure, or the loop would not end.
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

HRESULT STDMETHODCALLTYPE DownloadOperation::get_Uri(LPWSTR* uri) {
  return give_text(kOperation, "get_Uri", facts_.uri, uri);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::get_ContentDisposition(LPWSTR* value) {
  return give_text(kOperation, "get_ContentDisposition", facts_.content_disposition, value);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::get_MimeType(LPWSTR* value) {
  return give_text(kOperation, "get_MimeType", facts_.mime_type, value);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::get_TotalBytesToReceive(INT64* value) {
  return give_value(kOperation, "get_TotalBytesToReceive", facts_.total_bytes, value);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::get_BytesReceived(INT64* value) {
  return give_value(kOperation, "get_BytesReceived", bytes_received_, value);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::get_ResultFilePath(LPWSTR* path) {
  return give_text(kOperation, "get_ResultFilePath", result_path_, path);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) {
  return give_value(kOperation, "get_State", state_, state);
}
HRESULT STDMETHODCALLTYPE
DownloadOperation::get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) {
  return give_value(kOperation, "get_InterruptReason", reason_, reason);
}
HRESULT STDMETHODCALLTYPE DownloadOperation::Cancel() {
  record(kOperation, "Cancel");
  // Only a running download can be cancelled. After it has ended, the call still returns S_OK but
  // changes nothing and tells no handler.
  if (state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
    interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED, true);
  }
  return S_OK;
}

// Handlers get no args and have to ask the sender for its state, so the fields must be up to date
// before this runs.
void DownloadOperation::tell_state_changed() {
  for (auto& handler : events_.handlers<ICoreWebView2StateChangedEventHandler>("StateChanged")) {
    handler->Invoke(this, nullptr);
  }
}

bool DownloadOperation::finish(const std::wstring& path, const std::string& content) {
  // Kept even if the write fails, so get_ResultFilePath then names the path that was tried.
  result_path_ = path;
  // An empty path is treated like a file that cannot be written: the download ends as interrupted
  // with FILE_FAILED.
  if (path.empty() || !write_file(path, content)) {
    interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED, true);
    return false;
  }
  // Taken from the content itself; the announced total in facts_ is left alone, so the two can
  // differ.
  bytes_received_ = static_cast<INT64>(content.size());
  state_ = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
  tell_state_changed();
  return true;
}

// The reason is stored before the handlers run, so they can read it. With tell false the state
// changes silently.
void DownloadOperation::interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason, bool tell) {
  state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
  reason_ = reason;
  if (tell) {
    tell_state_changed();
  }
}

HRESULT STDMETHODCALLTYPE
DownloadStartingArgs::get_DownloadOperation(ICoreWebView2DownloadOperation** download) {
  record(kStarting, "get_DownloadOperation");
  if (!download) {
    return E_POINTER;
  }
  *download = download_.get();
  // The caller gets a reference of its own, which lets it keep the operation after the args are
  // gone.
  download_->AddRef();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::get_Cancel(BOOL* cancel) {
  return give_value<BOOL>(kStarting, "get_Cancel", cancel_, cancel);
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::put_Cancel(BOOL cancel) {
  record(kStarting, "put_Cancel", Json{{"cancel", cancel != FALSE}});
  cancel_ = cancel != FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::get_ResultFilePath(LPWSTR* path) {
  return give_text(kStarting, "get_ResultFilePath", result_path_, path);
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::put_ResultFilePath(LPCWSTR path) {
  record(kStarting, "put_ResultFilePath", Json{{"path", utf8_or_empty(path)}});
  // Null leaves the earlier path in place. An empty string is accepted here, though finish would
  // fail if given it.
  if (!path) {
    return E_INVALIDARG;
  }
  result_path_ = path;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::get_Handled(BOOL* handled) {
  return give_value<BOOL>(kStarting, "get_Handled", handled_, handled);
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::put_Handled(BOOL handled) {
  record(kStarting, "put_Handled", Json{{"handled", handled != FALSE}});
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DownloadStartingArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return give_deferral(kStarting, completion_, deferral);
}

}  // namespace velmo::test_runtime
