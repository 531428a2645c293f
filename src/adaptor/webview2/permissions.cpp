#include "adaptor/webview2/permissions.hpp"

#include <string>
#include <utility>

#include "adaptor/webview2/com.hpp"
#include "host/permission_requests.hpp"
#include "os/wide_text.hpp"

namespace velmo::webview2 {

void turn_off_form_saving(ICoreWebView2* web_view) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(web_view->get_Settings(settings.put())) || !settings) {
    return;
  }
  // ICoreWebView2Settings4 (SDK 1.0.3719.77): IsGeneralAutofillEnabled (default TRUE) saves
  // and suggests what is typed into forms; IsPasswordAutosaveEnabled (default FALSE) offers to
  // save passwords. A wallet keeps neither in the engine's profile.
  if (auto settings_4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    settings_4->put_IsGeneralAutofillEnabled(FALSE);
    settings_4->put_IsPasswordAutosaveEnabled(FALSE);
  }
}

Status guard_permissions(ICoreWebView2* web_view, host::ChannelGrants grants) {
  // ICoreWebView2::add_PermissionRequested is raised for the view's documents and, after the
  // frames' own handlers (ICoreWebView2Frame3, of which the shell adds none), for every iframe
  // too; its Uri is "the origin of the web content that requests the permission", the frame's
  // for a frame. The state left at COREWEBVIEW2_PERMISSION_STATE_DEFAULT shows the engine's
  // own prompt, which names that origin and keeps the user's answer in the profile.
  EventRegistrationToken token{};
  HRESULT added = web_view->add_PermissionRequested(
      make_callback<ICoreWebView2PermissionRequestedEventHandler>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [grants = std::move(grants)](ICoreWebView2*,
                                       ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            CoTaskString uri;
            if (!args) {
              return S_OK;
            }
            std::string origin = SUCCEEDED(args->get_Uri(uri.put()))
                                     ? host::origin_of_address(os::to_utf8(uri.view()))
                                     : std::string("null");
            if (!host::is_service_origin(grants, origin)) {
              args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) {
    return fail("cannot decide the pages' permission requests: " + hresult_text(added));
  }
  return {};
}

}  // namespace velmo::webview2
