/*
 * Decides how a page's permission request is answered and builds the bilingual text for asking the
 * user. An address is reduced to an origin, the origin is checked against the channel's grants,
 * and a kept answer then settles the step or leaves it to a prompt. State queries go through the
 * same decision as requests, so the two agree. The functions store nothing: kept answers come in
 * as arguments, and permission_key() and permission_kind_from_key() translate kinds to text and
 * back.
 */
#include "host/permission_requests.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "host/permission_check.hpp"
#include "url/url.hpp"

namespace velmo::host {
namespace {

// One row ties a kind to its key and to its wording in both languages, so lookups by kind and by
// key read the same table.
struct KindText {
  PermissionKind kind;
  std::string_view key;
  std::string_view english;  // what the origin wants to do, after "wants to"
  std::string_view persian;  // the same as a noun phrase, after "درخواست"
};

// Keys must stay distinct, since a lookup by key takes the first match. The size is written out:
// an extra row does not compile until it is raised, and a size above the number of rows would add
// blank rows with an empty key.
constexpr std::array<KindText, 12> kKinds{{
    {PermissionKind::kNotifications, "notifications", "show notifications", "نمایش اعلان"},
    {PermissionKind::kCamera, "camera", "use your camera", "استفاده از دوربین"},
    {PermissionKind::kMicrophone, "microphone", "use your microphone", "استفاده از میکروفون"},
    {PermissionKind::kCameraAndMicrophone, "camera-microphone", "use your camera and microphone",
     "استفاده از دوربین و میکروفون"},
    {PermissionKind::kScreenCapture, "screen", "share your screen",
     "اشتراک‌گذاری صفحه‌نمایش"},
    {PermissionKind::kLocation, "location", "know your location", "دانستن موقعیت مکانی شما"},
    {PermissionKind::kClipboardRead, "clipboard-read", "read your clipboard",
     "خواندن کلیپ‌بورد شما"},
    {PermissionKind::kMediaKeySystem, "media-key-system", "play protected media",
     "پخش رسانهٔ محافظت‌شده"},
    {PermissionKind::kDeviceInfo, "device-info", "see your cameras and microphones",
     "دیدن دوربین‌ها و میکروفون‌های شما"},
    {PermissionKind::kWebsiteDataAccess, "website-data", "use its data while on another site",
     "دسترسی به داده‌هایش در سایتی دیگر"},
    {PermissionKind::kPointerLock, "pointer-lock", "hide and lock your mouse pointer",
     "پنهان و قفل کردن نشانگر ماوس"},
    {PermissionKind::kOther, "other", "use a feature of this computer",
     "استفاده از یکی از امکانات این رایانه"},
}};

// The search result is dereferenced without an end check, so every kind passed in must have a row
// in kKinds.
const KindText& text_of(PermissionKind kind) {
  return *std::ranges::find(kKinds, kind, &KindText::kind);
}

// Keeps a left-to-right origin whole inside right-to-left text (first strong isolate ...
// pop directional isolate).
std::string isolated(std::string_view text) {
  return "\u2068" + std::string(text) + "\u2069";
}

}  // namespace

// The view points at a string literal and stays valid for the whole run.
std::string_view permission_key(PermissionKind kind) {
  return text_of(kind).key;
}

// The key is compared exactly, letter case included; an unknown one gives nullopt, leaving the
// caller to treat it as no known kind.
std::optional<PermissionKind> permission_kind_from_key(std::string_view key) {
  auto it = std::ranges::find(kKinds, key, &KindText::key);
  return it == kKinds.end() ? std::nullopt : std::optional(it->kind);
}

bool is_service_origin(const ChannelGrants& grants, std::string_view origin) {
  // For the local origin the `local` flag alone decides; remote patterns are not consulted even
  // when it is false.
  if (origin == kLocalOrigin) {
    return grants.local;
  }
  return std::ranges::any_of(grants.remote, [origin](const config::RemotePattern& pattern) {
    return matches_remote_pattern(pattern, origin);
  });
}

std::string origin_of_address(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) {
    // The same text that an opaque origin serialises to. It differs from kLocalOrigin and has no
    // scheme or host for a remote pattern to match.
    return "null";
  }
  if (parsed->scheme == "velmo" && parsed->host == "localhost" && !parsed->port &&
      parsed->username.empty() && parsed->password.empty()) {
    return std::string(kLocalOrigin);
  }
  return parsed->origin();
}

PermissionStep permission_step(const ChannelGrants& grants, std::string_view origin,
                               std::optional<PermissionAnswer> kept) {
  // The origin is tested before the kept answer is used, so an earlier "allow" has no effect once
  // the grants no longer cover that origin. An absent answer equals neither value and ends in
  // kAsk.
  if (!is_service_origin(grants, origin) || kept == PermissionAnswer::kDeny) {
    return PermissionStep::kDeny;
  }
  return kept == PermissionAnswer::kAllow ? PermissionStep::kAllow : PermissionStep::kAsk;
}

QueriedState queried_state(const ChannelGrants& grants, std::string_view origin,
                           std::optional<PermissionAnswer> kept) {
  switch (permission_step(grants, origin, kept)) {
    case PermissionStep::kAllow:
      return QueriedState::kGranted;
    case PermissionStep::kDeny:
      return QueriedState::kDenied;
    case PermissionStep::kAsk:
      break;
  }
  return QueriedState::kPrompt;
}

// These names are a separate set from the keys in kKinds: location is "geolocation" here but
// "location" there. A kind without an entry, such as screen capture, cannot be queried by name and
// gives nullopt.
std::optional<PermissionKind> permission_kind_from_query_name(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, PermissionKind>, 5> kNames{{
      {"camera", PermissionKind::kCamera},
      {"microphone", PermissionKind::kMicrophone},
      {"geolocation", PermissionKind::kLocation},
      {"notifications", PermissionKind::kNotifications},
      {"clipboard-read", PermissionKind::kClipboardRead},
  }};
  auto it = std::ranges::find(kNames, name, &std::pair<std::string_view, PermissionKind>::first);
  return it == kNames.end() ? std::nullopt : std::optional(it->second);
}

PromptLanguage prompt_language(const std::function<const char*(const char*)>& variable) {
  // The first variable with a non-empty value decides and the rest are not read. With LANGUAGE
  // empty, the LC_ variables unset and LANG "fa_IR.UTF-8" the prompt is Persian; with LANGUAGE
  // "en:fa" it is English, as only the start of the value counts.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = variable(name);
    if (value && *value) {
      return std::string_view(value).starts_with("fa") ? PromptLanguage::kPersian
                                                       : PromptLanguage::kEnglish;
    }
  }
  return PromptLanguage::kEnglish;
}

PromptText prompt_text(PromptLanguage language, std::string_view origin, PermissionKind kind) {
  const KindText& what = text_of(kind);
  std::string english = std::string(origin) + " wants to " + std::string(what.english) + ".";
  // The right-to-left mark opens the sentence so that its direction is right to left even
  // though the first letters shown are the origin's.
  std::string persian =
      "\u200f" + isolated(origin) + " درخواست " + std::string(what.persian) + " دارد.";
  if (language == PromptLanguage::kPersian) {
    // The title mixes directions just as the sentence does, so the origin is isolated here too;
    // the English title below needs no such marks.
    return PromptText{.title = "درخواست اجازه — " + isolated(origin),
                      .first = std::move(persian),
                      .second = std::move(english),
                      .first_right_to_left = true,
                      .allow = "اجازه بده",
                      .deny = "اجازه نده"};
  }
  return PromptText{.title = "Permission request — " + std::string(origin),
                    .first = std::move(english),
                    .second = std::move(persian),
                    .first_right_to_left = false,
                    .allow = "_Allow",
                    .deny = "_Deny"};
}

}  // namespace velmo::host
