/*
 * Declares the object a program receives once environment creation succeeds, and the function that
 * describes creation options as JSON. The function needs no Environment: exports.cpp calls it
 * before one is made.
 */
#pragma once

// The environment: makes controllers and responses, and reads the options it was made with.

#include "com_object.hpp"
#include "generated_stubs.hpp"

namespace velmo::test_runtime {

// The interface versions derive from one another, so a single object can answer for the whole list
// of IIDs. Methods not overridden here come from the stub base.
class Environment final
    : public ComObject<ICoreWebView2Environment15_stubs, IID_ICoreWebView2Environment,
                       IID_ICoreWebView2Environment2, IID_ICoreWebView2Environment3,
                       IID_ICoreWebView2Environment4, IID_ICoreWebView2Environment5,
                       IID_ICoreWebView2Environment6, IID_ICoreWebView2Environment7,
                       IID_ICoreWebView2Environment8, IID_ICoreWebView2Environment9,
                       IID_ICoreWebView2Environment10, IID_ICoreWebView2Environment11,
                       IID_ICoreWebView2Environment12, IID_ICoreWebView2Environment13,
                       IID_ICoreWebView2Environment14, IID_ICoreWebView2Environment15> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;

 protected:
  // Lends the base class this object's own table; as a plain member, it is destroyed with the
  // environment.
  EventTable& events() override { return events_; }

 private:
  EventTable events_;
};

// {"additional_browser_arguments", ..., "schemes": [...]} of the options the program gave.
Json options_json(IUnknown* options);

}  // namespace velmo::test_runtime
