/*
 * Turns the host part of a URL into its serialized form. parse_host picks the route: bracketed
 * input goes through parse_ipv6 and serialize_ipv6, an opaque host is only checked and
 * percent-encoded, and any other input is percent-decoded, passed to domain_to_ascii and then
 * checked for forbidden characters. A domain whose last label looks like a number must then parse
 * as an IPv4 address. The helpers share no state, and the first failure ends the parse.
 */
#include "url/host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "url/encoding.hpp"
#include "url/idna.hpp"

namespace velmo::url::detail {
namespace {

constexpr const char* kIpv4Error = "invalid IPv4 address";
constexpr const char* kIpv6Error = "invalid IPv6 address";
constexpr const char* kHostError = "invalid host";

// '%' is not in this set, so an opaque host may contain percent sequences; is_forbidden_domain
// adds it for domains, which are already decoded.
bool is_forbidden_host(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' ||
         std::string_view(" #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// Empty parts are kept, so "a..b" gives three and "" gives one; callers rely on back() being
// valid. The views point into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = s.find('.', start)) != std::string_view::npos; start = dot + 1) {
    parts.push_back(s.substr(start, dot - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

// An IPv4 number in decimal, octal ("0" prefix) or hex ("0x"); values above 2^32 saturate.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // A bare "0x" leaves no digits and counts as 0.
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    bool ok = radix == 16 ? is_hex(c) : radix == 10 ? is_digit(c) : (c >= '0' && c <= '7');
    if (!ok) {
      return std::nullopt;
    }
    value = value * radix + hex_value(c);
    // Clamping at 2^33 keeps the next multiplication inside 64 bits however long the input is, and
    // the value still exceeds every limit parse_ipv4 checks.
    if (value > (std::uint64_t{1} << 33)) {
      value = std::uint64_t{1} << 33;
    }
  }
  return value;
}

bool ends_in_number(std::string_view s) {
  std::vector<std::string_view> parts = split_dots(s);
  // One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // All-digit labels count even when they are not valid numbers: "a.09" returns true here, and
  // parse_ipv4 then rejects it instead of letting it pass as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  std::vector<std::string_view> parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return fail(kIpv4Error);
  }
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) {
      return fail(kIpv4Error);
    }
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return fail(kIpv4Error);
    }
  }
  std::uint64_t address = numbers.back();
  // The last number fills all the bytes the earlier ones leave. With three numbers the limit is
  // 2^16, so "1.2.3" is accepted and becomes 1.2.0.3.
  if (address >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return fail(kIpv4Error);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift > 0) {
      out += '.';
    }
  }
  return out;
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0, p = 0;
  // Index of the first piece after "::". The "::" itself takes one zero piece up front, so "::1"
  // sets this to 1 and stores the 1 in address[1].
  std::optional<std::size_t> compress;
  // Reads past the end give -1, so looking ahead needs no bounds check.
  auto c = [&](std::size_t at) { return at < in.size() ? static_cast<unsigned char>(in[at]) : -1; };
  if (c(p) == ':') {
    if (c(p + 1) != ':') {
      return fail(kIpv6Error);
    }
    p += 2;
    compress = ++piece;
  }
  while (c(p) != -1) {
    if (piece == 8) {
      return fail(kIpv6Error);
    }
    // The colon after a piece is consumed further down, so one seen here is the second of a "::",
    // which may occur once.
    if (c(p) == ':') {
      if (compress) {
        return fail(kIpv6Error);
      }
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && is_hex(c(p))) {
      value = value * 0x10 + hex_value(c(p));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0 || piece > 6) {
        return fail(kIpv6Error);
      }
      // The digits were read as hex; step back and read them again as decimal.
      p -= length;
      int numbers_seen = 0;
      while (c(p) != -1) {
        if (numbers_seen > 0) {
          if (c(p) != '.' || numbers_seen >= 4) {
            return fail(kIpv6Error);
          }
          ++p;
        }
        if (!is_digit(c(p))) {
          return fail(kIpv6Error);
        }
        std::optional<unsigned> ipv4_piece;
        while (is_digit(c(p))) {
          unsigned digit = c(p) - '0';
          if (ipv4_piece == 0u) {
            return fail(kIpv6Error);  // no leading zeros
          }
          ipv4_piece = ipv4_piece.value_or(0) * 10 + digit;
          if (*ipv4_piece > 255) {
            return fail(kIpv6Error);
          }
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return fail(kIpv6Error);
      }
      break;
    }
    if (c(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", has no piece after it.
      if (c(p) == -1) {
        return fail(kIpv6Error);
      }
    } else if (c(p) != -1) {
      return fail(kIpv6Error);
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first. For "1::2:3", piece is 4 and
    // compress is 2, so address[3] swaps with address[7] and address[2] with address[6], leaving
    // zeros between.
    std::size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address[piece], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    return fail(kIpv6Error);
  }
  return address;
}

// Serializes with the first longest run of two or more zero pieces written as "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Starting at length 1 skips a lone zero piece, and the strict comparison below keeps the first
  // of two equal runs. A start of 8 means no run was found.
  std::size_t best_start = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) {
      ++j;
    }
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHexLower[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // Past the first piece, the previous one has already written a ':', so one more completes
      // the "::".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (v >> shift) & 0xf;
      // Leading zeros are dropped, but the last digit is written regardless, so a zero piece
      // prints as "0".
      if (digit != 0 || started || shift == 0) {
        out += kHexLower[digit];
        started = true;
      }
    }
    if (i != 7) {
      out += ':';
    }
  }
  return out + "]";
}

Result<std::string> parse_opaque_host(std::string_view input) {
  for (unsigned char c : input) {
    if (is_forbidden_host(c)) {
      return fail(kHostError);
    }
  }
  std::string out;
  append_encoded(input, EncodeSet::kC0Control, out);
  return out;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) {
      return fail(kIpv6Error);
    }
    // A lone "[" has already failed the ends_with test, so the size here is at least 2 and the
    // subtraction cannot wrap.
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return fail(address.error());
    }
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    return parse_opaque_host(input);
  }
  std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) {
    return fail("invalid domain (IDNA)");  // would decode to U+FFFD, which UTS #46 disallows
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) {
    return ascii;
  }
  // This check has to follow decoding: "a%2Fb" only shows its '/' once percent_decode has run.
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain(c)) {
      return fail(kHostError);
    }
  }
  if (ends_in_number(*ascii)) {
    return parse_ipv4(*ascii);
  }
  return ascii;
}

}  // namespace velmo::url::detail
