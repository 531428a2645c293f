// The basic URL parser: one pass of the URL Standard's state machine over the input bytes.
// Code points above U+007F are only ever copied or percent-encoded, so working on UTF-8 bytes
// gives the same result as working on code points.

#include <cstdint>
#include <string>
#include <utility>

#include "url/encoding.hpp"
#include "url/host.hpp"
#include "url/scheme.hpp"
#include "url/url.hpp"

namespace velmo::url {
namespace {

using detail::append_encoded;
using detail::EncodeSet;

// at() returns bytes as 0 to 255, so -1 cannot clash with input.
constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Accepts "C:" and the older spelling "C|"; kPath rewrites the second to the first when it stores
// the segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && detail::is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:" and "C|/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || std::string_view("/\\?#").find(s[2]) != std::string_view::npos);
}

// The percent-encoded spellings count as dots as well, in either case, because kPath compares the
// segment without decoding it.
bool is_single_dot(std::string_view s) {
  return s == "." || detail::ascii_lower(s) == "%2e";
}

bool is_double_dot(std::string_view s) {
  std::string lower = detail::ascii_lower(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Strips leading and trailing C0 controls and spaces, and removes every tab and newline.
std::string clean_input(std::string_view input) {
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
  // trimmed.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  // Runs last, so the check sees the bytes exactly as the parser will read them.
  return detail::is_valid_utf8(out) ? out : detail::to_valid_utf8(out);
}

// Why input without a usable scheme failed: "ab cd:" has a bad scheme, "host/x" has none.
std::string no_scheme_reason(std::string_view input) {
  std::size_t colon = input.find(':');
  // A colon at the very start, or one after a '/', '?' or '#', ends no scheme: ":x" and "a/b:c"
  // are both reported as missing.
  bool looks_like_scheme = colon != 0 && colon != std::string_view::npos &&
                           input.substr(0, colon).find_first_of("/?#") == std::string_view::npos;
  return looks_like_scheme ? "invalid scheme" : "missing scheme";
}

// Holds the state for a single parse. run() feeds step() one byte at a time, step() moves `state_`
// and fills `url_`, and run() moves the finished `url_` out, so an instance serves for one call.
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  // The input after the current byte, which the states use to look ahead.
  std::string_view remaining() const {
    return p_ + 1 < size() ? std::string_view(in_).substr(p_ + 1) : std::string_view();
  }
  bool special() const { return url_.is_special(); }
  // A path, host or port ends here ('\' counts as '/' for special schemes).
  bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }

  void shorten_path();
  void copy_base_authority();
  Status step(int c);

  std::string in_;
  // May be null. kRelative and kRelativeSlash use it unchecked, since they are reached only after
  // a test that it is set.
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  // Collects the token being read: raw bytes for the authority, host, port and query, encoded
  // bytes for a path segment. It is emptied when the token is finished, except that kFileHost
  // leaves a drive letter in it for kPath.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // Keeps the colons of an IPv6 address from being taken for the start of a port.
  bool inside_brackets_ = false;
  // Set by the first ':' in the credentials; it persists across '@' signs, so everything later
  // goes to the password.
  bool password_token_seen_ = false;
  // Signed because states step back with --p_, which can make it -1 until run() advances it again.
  std::ptrdiff_t p_ = 0;
};

void Parser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_normalized_windows_drive_letter(url_.path[0])) {
    return;
  }
  if (!url_.path.empty()) {
    url_.path.pop_back();
  }
}

void Parser::copy_base_authority() {
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

Result<Url> Parser::run() {
  for (;;) {
    if (auto status = step(at(p_)); !status) {
      return std::unexpected(status.error());
    }
    // Tested after the step, so each parse also handles kEof. A state that does --p_ at the end of
    // input moves the position below size(), and the next state then sees kEof again.
    if (p_ >= size()) {
      return std::move(url_);
    }
    ++p_;
  }
}

// Handles one byte, or kEof, in the current state. run() advances `p_` afterwards, so --p_ hands
// the same byte to the next state and ++p_ skips one more.
Status Parser::step(int c) {
  switch (state_) {
    case State::kSchemeStart:
      if (detail::is_alpha(c)) {
        buffer_ += detail::to_lower(static_cast<char>(c));
        state_ = State::kScheme;
      } else {
        state_ = State::kNoScheme;
        --p_;
      }
      break;

    case State::kScheme:
      if (detail::is_alpha(c) || detail::is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_ += detail::to_lower(static_cast<char>(c));
      } else if (c == ':') {
        // The scheme has to be stored before the tests below, since special() reads it from
        // `url_`.
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::kFile;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
          state_ = State::kSpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::kPathOrAuthority;
          // Skips the first '/' after the colon, so kPathOrAuthority looks at what follows it.
          ++p_;
        } else {
          url_.opaque_path = true;
          // An opaque path is a single string in path[0]. The element must exist before
          // kOpaquePath appends to it.
          url_.path.assign(1, "");
          state_ = State::kOpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::kNoScheme;
        p_ = -1;  // start over from the first byte
      }
      break;

    case State::kNoScheme:
      // A base with an opaque path has no segments to resolve against, so only a fragment can be
      // applied to it.
      if (!base_ || (base_->opaque_path && c != '#')) {
        return fail(no_scheme_reason(in_));
      }
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.opaque_path = true;
        url_.path = base_->path;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = State::kFragment;
      } else {
        state_ = base_->scheme == "file" ? State::kFile : State::kRelative;
        --p_;
      }
      break;

    case State::kSpecialRelativeOrAuthority:
      // Two slashes start a new authority; anything else, such as "http:/x", is resolved against
      // the base.
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::kRelative;
        --p_;
      }
      break;

    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        --p_;
      }
      break;

    case State::kRelative:
      // Set before is_slash(), which needs the scheme to decide whether '\' is a separator.
      url_.scheme = base_->scheme;
      if (is_slash(c)) {
        state_ = State::kRelativeSlash;
      } else {
        copy_base_authority();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          // A new path drops the base's query and last segment: "x" against "/a/b?q" gives "/a/x".
          // Empty input keeps both.
          url_.query.reset();
          shorten_path();
          state_ = State::kPath;
          --p_;
        }
      }
      break;

    case State::kRelativeSlash:
      if (is_slash(c)) {
        state_ = special() ? State::kSpecialAuthorityIgnoreSlashes : State::kAuthority;
      } else {
        // One slash keeps the base's authority but not its path, which stays empty here and is
        // rebuilt from the root.
        copy_base_authority();
        state_ = State::kPath;
        --p_;
      }
      break;

    case State::kSpecialAuthoritySlashes:
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++p_;
      } else {
        --p_;
      }
      break;

    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        --p_;
      }
      break;

    case State::kAuthority:
      if (c == '@') {
        if (at_sign_seen_) {
          // Another '@' shows that the previous one belonged to the credentials, so it is put back
          // in encoded form: "a@b@h" has the username "a%40b" and the host "h".
          buffer_.insert(0, "%40");
        }
        at_sign_seen_ = true;
        for (unsigned char b : buffer_) {
          // Only the first ':' separates the username from the password; later ones are part of
          // the password.
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          append_encoded(b, EncodeSet::kUserinfo,
                         password_token_seen_ ? url_.password : url_.username);
        }
        buffer_.clear();
      } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        if (at_sign_seen_ && buffer_.empty()) {
          return fail("missing host");
        }
        p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::kHost;
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;

    case State::kHost:
      if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) {
          return fail("missing host");
        }
        auto host = detail::parse_host(buffer_, !special());
        if (!host) {
          return std::unexpected(host.error());
        }
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::kPort;
      } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        --p_;
        if (special() && buffer_.empty()) {
          return fail("missing host");
        }
        auto host = detail::parse_host(buffer_, !special());
        if (!host) {
          return std::unexpected(host.error());
        }
        url_.host = std::move(*host);
        buffer_.clear();
        state_ = State::kPathStart;
      } else {
        if (c == '[') {
          inside_brackets_ = true;
        } else if (c == ']') {
          inside_brackets_ = false;
        }
        buffer_ += static_cast<char>(c);
      }
      break;

    case State::kPort:
      if (detail::is_digit(c)) {
        buffer_ += static_cast<char>(c);
      } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            // Checking after each digit also keeps `port` from overflowing on a long run of
            // digits.
            if (port > 65535) {
              return fail("invalid port");
            }
          }
          if (detail::default_port(url_.scheme) == port) {
            url_.port.reset();
          } else {
            url_.port = static_cast<std::uint16_t>(port);
          }
          buffer_.clear();
        }
        state_ = State::kPathStart;
        --p_;
      } else {
        return fail("invalid port");
      }
      break;

    case State::kFile:
      url_.scheme = "file";
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = State::kFileSlash;
      } else if (base_ && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          url_.query.reset();
          // A drive letter in the input replaces the base's whole path; otherwise just the last
          // segment is dropped.
          if (!starts_with_windows_drive_letter(std::string_view(in_).substr(p_))) {
            shorten_path();
          } else {
            url_.path.clear();
          }
          state_ = State::kPath;
          --p_;
        }
      } else {
        state_ = State::kPath;
        --p_;
      }
      break;

    case State::kFileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::kFileHost;
      } else {
        if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(std::string_view(in_).substr(p_)) &&
              !base_->path.empty() && is_normalized_windows_drive_letter(base_->path[0])) {
            url_.path.push_back(base_->path[0]);
          }
        }
        state_ = State::kPath;
        --p_;
      }
      break;

    case State::kFileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        --p_;
        if (is_windows_drive_letter(buffer_)) {
          state_ = State::kPath;  // the buffer becomes the first path segment
        } else if (buffer_.empty()) {
          url_.host = "";
          state_ = State::kPathStart;
        } else {
          auto host = detail::parse_host(buffer_, false);
          if (!host) {
            return std::unexpected(host.error());
          }
          url_.host = *host == "localhost" ? "" : std::move(*host);
          buffer_.clear();
          state_ = State::kPathStart;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;

    case State::kPathStart:
      if (special()) {
        state_ = State::kPath;
        if (c != '/' && c != '\\') {
          --p_;
        }
      } else if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      } else if (c != kEof) {
        state_ = State::kPath;
        if (c != '/') {
          --p_;
        }
      }
      break;

    case State::kPath:
      if (c == kEof || is_slash(c) || c == '?' || c == '#') {
        if (is_double_dot(buffer_)) {
          shorten_path();
          // With no slash after the dots, an empty segment keeps the trailing '/': "/a/b/.."
          // becomes "/a/", not "/a".
          if (!is_slash(c)) {
            url_.path.emplace_back();
          }
        } else if (is_single_dot(buffer_)) {
          if (!is_slash(c)) {
            url_.path.emplace_back();
          }
        } else {
          // Only the first segment of a file path can be a drive letter, so "C|" becomes "C:"
          // there and stays as it is further on.
          if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
          }
          url_.path.push_back(std::move(buffer_));
        }
        // Needed after the move above, and it discards the dot segments, which are not stored.
        buffer_.clear();
        if (c == '?') {
          url_.query = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        }
      } else {
        append_encoded(static_cast<unsigned char>(c), EncodeSet::kPath, buffer_);
      }
      break;

    case State::kOpaquePath:
      if (c == '?') {
        url_.query = "";
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::kFragment;
      } else if (c == ' ') {
        // A space right before the query or fragment is kept visible, so it survives trimming.
        std::string_view rest = remaining();
        url_.path[0] += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
      } else if (c != kEof) {
        append_encoded(static_cast<unsigned char>(c), EncodeSet::kC0Control, url_.path[0]);
      }
      break;

    case State::kQuery:
      if (c == '#' || c == kEof) {
        // The query is encoded in one go at its end. The optional is set by then, because the
        // states that switch to kQuery assign "" first.
        append_encoded(buffer_, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery,
                       *url_.query);
        buffer_.clear();
        if (c == '#') {
          url_.fragment = "";
          state_ = State::kFragment;
        }
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;

    case State::kFragment:
      if (c != kEof) {
        append_encoded(static_cast<unsigned char>(c), EncodeSet::kFragment, *url_.fragment);
      }
      break;
  }
  return {};
}

}  // namespace

// `base` may be null, in which case input without a scheme fails. It is only read during the call.
Result<Url> parse(std::string_view input, const Url* base) {
  return Parser(clean_input(input), base).run();
}

}  // namespace velmo::url
