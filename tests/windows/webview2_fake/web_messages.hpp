#pragma once

// The documents the view shows and the frames that hold them, as far as web messages need them:
// which document a message comes from (its address is the message's Source) and which document
// receives what the program posts. Each rule follows WebView2.idl of the pinned SDK; see
// README.md in this folder.

#include <string>
#include <vector>

#include "com_object.hpp"
#include "generated_stubs.hpp"

namespace velmo::test_runtime {

class WebView;

// One document: where it was loaded from and what the engine lets it do.
struct Document {
  std::wstring uri = L"about:blank";
  bool sandboxed = false;
  // IsWebMessageEnabled "is used when loading a new HTML document": the value when it loaded.
  bool web_messages = true;
  std::wstring csp;  // its Content-Security-Policy header, if any
  unsigned generation = 0;
  std::vector<std::string> received;  // the JSON of each message the program posted to it
  unsigned discarded = 0;             // posted to it, then dropped: a navigation came first
};

class Frame final
    : public ComObject<ICoreWebView2Frame7_stubs, IID_ICoreWebView2Frame, IID_ICoreWebView2Frame2,
                       IID_ICoreWebView2Frame3, IID_ICoreWebView2Frame4, IID_ICoreWebView2Frame5,
                       IID_ICoreWebView2Frame6, IID_ICoreWebView2Frame7> {
 public:
  Frame(UINT32 id, UINT32 parent) : id_(id), parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override;
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) override;
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;

  UINT32 id() const { return id_; }
  UINT32 parent() const { return parent_; }
  Document& document() { return document_; }
  bool destroyed() const { return destroyed_; }
  // The frame is removed, or the document holding it is gone: Destroyed is raised.
  void destroy();
  template <typename Handler, typename Args>
  void fire(const char* event, Args* args) {
    for (auto& handler : events_.handlers<Handler>(event)) {
      handler->Invoke(this, args);
    }
  }
  EventTable& event_table() { return events_; }

 protected:
  EventTable& events() override { return events_; }

 private:
  UINT32 id_;
  UINT32 parent_;  // 0: the top-level document
  Document document_;
  bool destroyed_ = false;
  EventTable events_;
};

class FrameCreatedArgs final : public ComObject<ICoreWebView2FrameCreatedEventArgs_stubs,
                                                IID_ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FrameCreatedArgs(ComPtr<Frame> frame) : frame_(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override;

 private:
  ComPtr<Frame> frame_;
};

class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs2_stubs,
                                              IID_ICoreWebView2WebMessageReceivedEventArgs,
                                              IID_ICoreWebView2WebMessageReceivedEventArgs2> {
 public:
  // `json`: the message as JSON.stringify gives it; `is_string`: the page posted a string.
  WebMessageArgs(std::wstring source, std::wstring json, std::wstring text, bool is_string)
      : source_(std::move(source)),
        json_(std::move(json)),
        text_(std::move(text)),
        is_string_(is_string) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override;

 private:
  std::wstring source_;
  std::wstring json_;
  std::wstring text_;
  bool is_string_;
};

// Posts `json` to `document` as the engine does: checked now, delivered later on the UI thread,
// and dropped when the document was replaced meanwhile. `keep_alive` holds the document's owner.
HRESULT post_web_message(Document& document, LPCWSTR json, ComPtr<IUnknown> keep_alive);

// Whether the document's Content-Security-Policy lets it fetch `uri` (connect-src, else
// default-src); a document without one may fetch anything.
bool csp_allows_fetch(const Document& document, std::wstring_view uri);

}  // namespace velmo::test_runtime
