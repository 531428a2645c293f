#pragma once

// What the shell does with a page's request for a permission (notifications, camera,
// microphone, location, ...): only the service's own origins are asked about, and the user's
// answer is kept per origin and kind, so that each is asked once.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/channel_filter.hpp"

namespace velmo::host {

// What a page asks for, as the engines tell it.
enum class PermissionKind {
  kNotifications,
  kCamera,
  kMicrophone,
  kCameraAndMicrophone,
  kScreenCapture,
  kLocation,
  kClipboardRead,
  kMediaKeySystem,
  kDeviceInfo,
  kWebsiteDataAccess,
  kPointerLock,
  kOther,  // a kind the engine asks about that the shell does not know by name
};

// The kind's key in the kept answers; stable across versions.
std::string_view permission_key(PermissionKind kind);
std::optional<PermissionKind> permission_kind_from_key(std::string_view key);

enum class PermissionAnswer { kAllow, kDeny };

// What the shell does with a request at once.
enum class PermissionStep {
  kDeny,   // not the service's: refused without a question
  kAsk,    // the service's, never answered: the user is asked
  kAllow,  // the service's, allowed before
};

// Whether `origin` (scheme://host[:port] as the engine gives it) is one of the origins the
// channel grants: the shell's own origin when granted, and the remote patterns.
bool is_service_origin(const ChannelGrants& grants, std::string_view origin);

// The origin of a document address as the permission rule names it: the shell's own origin for
// velmo://localhost addresses, else the address's origin ("null" for one that is opaque or
// cannot be parsed).
std::string origin_of_address(std::string_view address);

// The step for a request from `origin`, with `kept` the answer kept for it, if any.
PermissionStep permission_step(const ChannelGrants& grants, std::string_view origin,
                               std::optional<PermissionAnswer> kept);

// What a page's navigator.permissions.query() answers, as the shell would decide a request:
// granted where the user allowed it, denied where the shell would deny it, else prompt.
enum class QueriedState { kGranted, kDenied, kPrompt };
QueriedState queried_state(const ChannelGrants& grants, std::string_view origin,
                           std::optional<PermissionAnswer> kept);

// The kind of a Permissions API name ("camera", "microphone", "geolocation", "notifications",
// "clipboard-read"); nullopt for another.
std::optional<PermissionKind> permission_kind_from_query_name(std::string_view name);

// The language of the question: Persian where the desktop's language is Persian.
enum class PromptLanguage { kPersian, kEnglish };

// From the locale variables as gettext reads them: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty decides; "fa" at its start means Persian.
// `variable` reads one variable (nullptr when unset).
PromptLanguage prompt_language(const std::function<const char*(const char*)>& variable);

// The question's text in both languages: `first` in the desktop's language, `second` in the
// other; the buttons' labels in the desktop's language ("_" before a mnemonic letter).
struct PromptText {
  std::string title;
  std::string first;
  std::string second;
  bool first_right_to_left = false;
  std::string allow;
  std::string deny;
};

PromptText prompt_text(PromptLanguage language, std::string_view origin, PermissionKind kind);

}  // namespace velmo::host
