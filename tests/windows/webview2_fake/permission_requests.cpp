/*
 * Implements the args object a permission handler is given. The plain getters share give_value,
 * which copies a field into the caller's pointer, and the setters store what the handler decides
 * for the header's accessors to read back. Getters and setters call record first, so a call that
 * is then refused is still on record. Two lookups at the top translate a test's kind name into the
 * enum and a state into its name.
 */
#include "permission_requests.hpp"

#include <array>
#include <utility>

#include "stub_support.hpp"

namespace velmo::test_runtime {
namespace {

// Methods that came with the second and third versions of the interface, such as get_Handled and
// get_SavesInProfile, are recorded under this base name too.
constexpr const char* kArgs = "ICoreWebView2PermissionRequestedEventArgs";

// The size must match the entries: a larger number would leave pairs with a null name, which the
// comparison in permission_kind_named would then read.
constexpr std::array<std::pair<const char*, COREWEBVIEW2_PERMISSION_KIND>, 13> kKinds{{
    {"unknown", COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION},
    {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
    {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
    {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
    {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
    {"other_sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
    {"clipboard_read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
    {"multiple_automatic_downloads", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS},
    {"file_read_write", COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE},
    {"autoplay", COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY},
    {"local_fonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS},
    {"midi_system_exclusive_messages", COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES},
    {"window_management", COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT},
}};

// T is deduced from both the value and the pointer. The getters of bool fields name BOOL
// themselves, since bool and int would conflict.
template <typename T>
HRESULT give_value(const char* method, T value, T* out) {
  record(kArgs, method);
  if (!out) {
    return E_POINTER;
  }
  *out = value;
  return S_OK;
}

}  // namespace

// The match is exact and case-sensitive: "camera" gives CAMERA, "Camera" gives nullopt.
std::optional<COREWEBVIEW2_PERMISSION_KIND> permission_kind_named(std::string_view name) {
  for (const auto& [kind_name, kind] : kKinds) {
    if (name == kind_name) {
      return kind;
    }
  }
  return std::nullopt;
}

const char* permission_state_name(COREWEBVIEW2_PERMISSION_STATE state) {
  switch (state) {
    case COREWEBVIEW2_PERMISSION_STATE_DEFAULT:
      return "default";
    case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
      return "allow";
    case COREWEBVIEW2_PERMISSION_STATE_DENY:
      return "deny";
  }
  // Reached for a number outside the enum's three; put_State records it under this name and then
  // refuses it.
  return "invalid";
}

HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::get_Uri(LPWSTR* uri) {
  record(kArgs, "get_Uri");
  return co_task_copy(uri_, uri);
}
HRESULT STDMETHODCALLTYPE
PermissionRequestedArgs::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) {
  return give_value("get_PermissionKind", kind_, kind);
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::get_IsUserInitiated(BOOL* value) {
  return give_value<BOOL>("get_IsUserInitiated", user_initiated_, value);
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
  return give_value("get_State", state_, state);
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::put_State(COREWEBVIEW2_PERMISSION_STATE state) {
  // Recorded before the check, so a refused value leaves a trace while state_ keeps its previous
  // value.
  record(kArgs, "put_State", Json{{"state", permission_state_name(state)}});
  // The documentation lists three states; the strict reading refuses any other value.
  if (state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT &&
      state != COREWEBVIEW2_PERMISSION_STATE_ALLOW && state != COREWEBVIEW2_PERMISSION_STATE_DENY) {
    return E_INVALIDARG;
  }
  state_ = state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::GetDeferral(ICoreWebView2Deferral** deferral) {
  return give_deferral(kArgs, completion_, deferral);
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::get_Handled(BOOL* handled) {
  return give_value<BOOL>("get_Handled", handled_, handled);
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::put_Handled(BOOL handled) {
  record(kArgs, "put_Handled", Json{{"handled", handled != FALSE}});
  // BOOL is an int, so whatever is not zero counts as true: put_Handled(2) makes get_Handled give
  // 1.
  handled_ = handled != FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::get_SavesInProfile(BOOL* saves) {
  return give_value<BOOL>("get_SavesInProfile", saves_in_profile_, saves);
}
HRESULT STDMETHODCALLTYPE PermissionRequestedArgs::put_SavesInProfile(BOOL saves) {
  record(kArgs, "put_SavesInProfile", Json{{"saves", saves != FALSE}});
  saves_in_profile_ = saves != FALSE;
  return S_OK;
}

}  // namespace velmo::test_runtime
