/*
 * Decides whether a page, known by its window label and origin, may run a command.
 * is_command_allowed() applies denials first, then the command's own grants, and falls back to the
 * capabilities only for a command without grants. Labels are matched as globs, while remote
 * origins are parsed and compared part by part. One Origin object is shared through a whole check,
 * so the text is parsed when first needed and the result reused.
 */
#include "host/permission_check.hpp"

#include <algorithm>
#include <optional>

#include "url/url.hpp"

namespace velmo::host {
namespace {

// Glob match with "*" for any run of characters, as label and host patterns use it.
bool glob_match(std::string_view pattern, std::string_view text) {
  // On a mismatch the scan returns to the last "*" and lets it swallow one more character; `star`
  // is its position and `mark` the text position where its run ends. With "a*c" and "abcc", the
  // star first takes nothing, then "b", then "bc", after which the final "c" matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  // The text is used up, so only stars, which match an empty run, may remain: "main*" matches
  // "main".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// The request's origin, parsed at most once however many grants look at it.
class Origin {
 public:
  // Only a view is kept, so the text must outlive this object.
  explicit Origin(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }
  const url::Url* parsed() {
    // The outer optional records that parsing was tried, the inner one whether it worked, so a
    // failed parse is not repeated either. The pointer returned stays valid as long as this
    // object.
    if (!parsed_) {
      auto result = url::parse(text_);
      parsed_.emplace(result ? std::optional<url::Url>(std::move(*result)) : std::nullopt);
    }
    return *parsed_ ? &**parsed_ : nullptr;
  }

 private:
  std::string_view text_;
  std::optional<std::optional<url::Url>> parsed_;
};

bool matches_parsed(const config::RemotePattern& pattern, const url::Url* parsed) {
  if (!parsed || parsed->scheme != pattern.scheme || !parsed->host) {
    return false;
  }
  if (!parsed->username.empty() || !parsed->password.empty() || parsed->port) {
    return false;
  }
  const std::string& host = *parsed->host;
  std::string_view wanted = pattern.host;
  if (wanted.starts_with("*.")) {
    std::string_view rest = wanted.substr(1);  // ".domain"
    // The dot stays in the suffix: "*.example.com" accepts "a.example.com" and "a.b.example.com",
    // but neither "example.com" nor "badexample.com". The strict size test demands at least one
    // character before the dot.
    return host.size() > rest.size() && std::string_view(host).ends_with(rest);
  }
  return host == wanted;
}

// A local grant compares the raw text with kLocalOrigin; its pattern is not looked at.
bool origin_matches_context(const config::CommandGrant& grant, Origin& origin) {
  if (grant.context == config::CommandGrant::Context::kLocal) {
    return origin.text() == kLocalOrigin;
  }
  return matches_parsed(grant.pattern, origin.parsed());
}

// Label and origin must both fit within the same capability; a label from one and an origin from
// another do not add up.
bool capability_admits(const config::Capability& capability, std::string_view window_label,
                       Origin& origin) {
  bool window_ok = std::any_of(capability.windows.begin(), capability.windows.end(),
                               [&](const std::string& p) { return glob_match(p, window_label); });
  if (!window_ok) {
    return false;
  }
  if (capability.local && origin.text() == kLocalOrigin) {
    return true;
  }
  return std::any_of(
      capability.remote.begin(), capability.remote.end(),
      [&](const config::RemotePattern& p) { return matches_parsed(p, origin.parsed()); });
}

}  // namespace

bool matches_remote_pattern(const config::RemotePattern& pattern, std::string_view origin) {
  Origin parsed(origin);
  return matches_parsed(pattern, parsed.parsed());
}

bool matches_window(const config::CommandGrant& grant, std::string_view window_label) {
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [&](const std::string& p) { return glob_match(p, window_label); });
}

bool is_command_allowed(const config::PermissionData& data, std::string_view command,
                        std::string_view window_label, std::string_view origin_text) {
  Origin origin(origin_text);
  // Denials are checked over all permissions before any grant, so a grant cannot outweigh one. A
  // denial counts once some capability lists its permission's identifier, whichever windows or
  // origins that capability is for.
  for (const config::CommandPermission& permission : data.permissions) {
    bool denied =
        std::find(permission.deny.begin(), permission.deny.end(), command) != permission.deny.end();
    bool used = std::any_of(
        data.capabilities.begin(), data.capabilities.end(), [&](const config::Capability& c) {
          return std::find(c.permissions.begin(), c.permissions.end(), permission.identifier) !=
                 c.permissions.end();
        });
    if (denied && used) {
      return false;
    }
  }
  bool declared = false;
  for (const config::CommandGrant& grant : data.grants) {
    if (grant.command != command) {
      continue;
    }
    // Set before the window and origin are tested, so a command whose grants all fail to fit is
    // refused below and does not reach the capability fallback.
    declared = true;
    if (matches_window(grant, window_label) && origin_matches_context(grant, origin)) {
      return true;
    }
  }
  if (declared) {
    return false;
  }
  return std::any_of(
      data.capabilities.begin(), data.capabilities.end(),
      [&](const config::Capability& c) { return capability_admits(c, window_label, origin); });
}

}  // namespace velmo::host
