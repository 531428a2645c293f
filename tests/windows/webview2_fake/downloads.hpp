/*
 * Splits a download into the args, which carry the program's choices for the length of the event,
 * and the operation, which can outlive them. Whoever raises the event should read the choices only
 * once completion() is settled, because a program holding a deferral may change them until then.
 * The chosen path does not reach the operation by itself: it has to be passed to finish.
 */
#pragma once

// A download the runtime starts, and the DownloadStarting event's args.

#include <memory>
#include <string>

#include "com_object.hpp"
#include "deferral.hpp"
#include "generated_stubs.hpp"
#include "stub_support.hpp"

namespace velmo::test_runtime {

// What is known about the download at its start. The operation takes it over when constructed and
// does not change it afterwards.
struct DownloadFacts {
  std::wstring uri;
  std::wstring mime_type;
  std::wstring content_disposition;
  // The size as announced, reported as it stands; it is not checked against the content that is
  // written.
  INT64 total_bytes = 0;
};

class DownloadOperation final
    : public ComObject<ICoreWebView2DownloadOperation_stubs, IID_ICoreWebView2DownloadOperation> {
 public:
  explicit DownloadOperation(DownloadFacts facts) : facts_(std::move(facts)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override;
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override;
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override;
  HRESULT STDMETHODCALLTYPE Cancel() override;

  // Sets the final path and writes the content there, as the engine does once the download
  // runs; then tells the StateChanged handlers. True when written.
  bool finish(const std::wstring& path, const std::string& content);
  // Ends the download without writing (a cancelled start).
  void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason, bool tell);

 protected:
  EventTable& events() override { return events_; }

 private:
  // Call it only after state_ and its companions are set, since handlers read them from inside the
  // call.
  void tell_state_changed();
  DownloadFacts facts_;
  // Empty until finish is called, and separate from the path held by the args.
  std::wstring result_path_;
  INT64 bytes_received_ = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  // Stays NONE unless interrupt sets it, so a download that simply completes reports no reason.
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  EventTable events_;
};

class DownloadStartingArgs final : public ComObject<ICoreWebView2DownloadStartingEventArgs_stubs,
                                                    IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  // result_path is the proposal the program sees first; it stays in force unless the program puts
  // another.
  DownloadStartingArgs(ComPtr<DownloadOperation> download, std::wstring result_path)
      : download_(std::move(download)), result_path_(std::move(result_path)) {}
  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** download) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override;
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;

  bool cancelled() const { return cancel_; }
  bool handled() const { return handled_; }
  const std::wstring& result_path() const { return result_path_; }
  // A borrowed reference: it is good only while the args or another owner keep the operation
  // alive.
  DownloadOperation& download() const { return *download_.get(); }
  const std::shared_ptr<Completion>& completion() const { return completion_; }

 private:
  ComPtr<DownloadOperation> download_;
  std::wstring result_path_;
  bool cancel_ = false;
  bool handled_ = false;
  // Shared with each deferral handed out, so one the program still holds can be completed after
  // the args have been released.
  std::shared_ptr<Completion> completion_ = std::make_shared<Completion>();
};

}  // namespace velmo::test_runtime
