#pragma once

// The args of PermissionRequested (ICoreWebView2PermissionRequestedEventArgs ... 3, SDK
// 1.0.3719.77): the requesting content's URI, the kind and whether the user started it, as a
// test gives them; the state, Handled and SavesInProfile as the program leaves them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "com_object.hpp"
#include "deferral.hpp"
#include "generated_stubs.hpp"

namespace velmo::test_runtime {

class PermissionRequestedArgs final
    : public ComObject<ICoreWebView2PermissionRequestedEventArgs3_stubs,
                       IID_ICoreWebView2PermissionRequestedEventArgs,
                       IID_ICoreWebView2PermissionRequestedEventArgs2,
                       IID_ICoreWebView2PermissionRequestedEventArgs3> {
 public:
  PermissionRequestedArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, bool user_initiated)
      : uri_(std::move(uri)), kind_(kind), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* saves) override;
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override;

  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  bool handled() const { return handled_; }
  bool saves_in_profile() const { return saves_in_profile_; }
  const std::shared_ptr<Completion>& completion() const { return completion_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  bool user_initiated_;
  // The documented defaults: DEFAULT (the engine's own behaviour, its prompt for most kinds),
  // not handled, and a state the program sets kept in the profile.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool handled_ = false;
  bool saves_in_profile_ = true;
  std::shared_ptr<Completion> completion_ = std::make_shared<Completion>();
};

// The kinds by the names tests give them ("camera", "notifications", ...) and back.
std::optional<COREWEBVIEW2_PERMISSION_KIND> permission_kind_named(std::string_view name);
const char* permission_state_name(COREWEBVIEW2_PERMISSION_STATE state);

}  // namespace velmo::test_runtime
