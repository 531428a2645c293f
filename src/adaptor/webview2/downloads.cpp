#include "adaptor/webview2/downloads.hpp"

#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>

#include "adaptor/webview2/com.hpp"
#include "host/download_file.hpp"
#include "host/download_policy.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {
namespace {

std::optional<std::filesystem::path> download_folder() {
  PWSTR raw = nullptr;
  HRESULT found = SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &raw);
  CoTaskString owned;
  *owned.put() = raw;
  if (FAILED(found) || owned.view().empty()) {
    return std::nullopt;
  }
  return std::filesystem::path(std::wstring(owned.view()));
}

// The engine's suggested name: the last part of the path it proposes.
std::string suggested_name(ICoreWebView2DownloadStartingEventArgs* args) {
  CoTaskString path;
  if (FAILED(args->get_ResultFilePath(path.put()))) {
    return {};
  }
  return os::to_utf8(path.view());
}

// Gives an unused reservation back when the download ends without writing to it.
void watch_for_interruption(ICoreWebView2DownloadOperation* download, host::ReservedFile file) {
  EventRegistrationToken token{};
  auto handler = make_callback<ICoreWebView2StateChangedEventHandler>(
      IID_ICoreWebView2StateChangedEventHandler,
      [file](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
        COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        if (sender && SUCCEEDED(sender->get_State(&state)) &&
            state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
          host::discard_unused_reservation(file);
        }
        return S_OK;
      });
  download->add_StateChanged(handler.get(), &token);
}

}  // namespace

void decide_download(const config::PermissionData& permissions, std::string_view top_document,
                     const host::NavigationChains& chains,
                     ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> download;
  CoTaskString uri;
  if (FAILED(args->get_DownloadOperation(download.put())) || !download ||
      FAILED(download->get_Uri(uri.put()))) {
    args->put_Cancel(TRUE);
    return;
  }
  const std::string address = os::to_utf8(uri.view());
  if (!host::may_save_reported_download(permissions, address, chains.through(address),
                                        top_document)) {
    args->put_Cancel(TRUE);
    return;
  }
  auto folder = download_folder();
  if (!folder || !host::ensure_download_folder(*folder)) {
    args->put_Cancel(TRUE);
    return;
  }
  auto file = host::reserve_download_file(*folder, host::plain_download_name(suggested_name(args)));
  if (!file) {
    args->put_Cancel(TRUE);
    return;
  }
  // The engine writes into the empty file reserved for it; nothing else is ever replaced.
  // Handled stays FALSE: the engine's own download list shows the download, names the file and
  // offers to open it and to show it in its folder ("By default the value is FALSE and the
  // default download dialog is shown", ICoreWebView2DownloadStartingEventArgs::get_Handled,
  // WebView2.idl of SDK 1.0.3719.77), which is the user's notice of every saved download.
  if (FAILED(args->put_ResultFilePath(file->path.c_str()))) {
    host::discard_unused_reservation(*file);
    args->put_Cancel(TRUE);
    return;
  }
  watch_for_interruption(download.get(), *file);
}

}  // namespace velmo::webview2
