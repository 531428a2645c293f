#pragma once

// The controller: a real child window of the program's window standing for the view's area.

#include "com_object.hpp"
#include "generated_stubs.hpp"
#include "web_view.hpp"

namespace velmo::test_runtime {

class Controller final
    : public ComObject<ICoreWebView2Controller4_stubs, IID_ICoreWebView2Controller,
                       IID_ICoreWebView2Controller2, IID_ICoreWebView2Controller3,
                       IID_ICoreWebView2Controller4> {
 public:
  // The child window of `parent`; empty when it cannot be made.
  static ComPtr<Controller> create(HWND parent);
  ~Controller() override;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override;

  // The engine's own zoom (the user's Ctrl with the wheel): the factor changes, then
  // ZoomFactorChanged.
  void zoom_by_user(double zoom);
  // AcceleratorKeyPressed for a key press; true when the program handled it.
  bool fire_key(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key);

  WebView& web_view() { return *web_view_.get(); }
  bool closed() const { return closed_; }
  // The engine closes the view itself (its browser process is gone), without a call of the
  // program's to record.
  void close_by_engine();
  Json state() const;

 protected:
  PropertyTable& properties() override { return properties_; }
  EventTable& events() override { return events_; }

 private:
  Controller(HWND parent, HWND child);
  HWND parent_;
  HWND child_;
  RECT bounds_{};
  bool visible_ = true;
  bool closed_ = false;
  unsigned position_notices_ = 0;
  ComPtr<WebView> web_view_ = make_object<WebView>();
  PropertyTable properties_;
  EventTable events_;
};

}  // namespace velmo::test_runtime
