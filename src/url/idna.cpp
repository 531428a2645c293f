#include "url/idna.hpp"

#include <idn2.h>

#include <algorithm>
#include <memory>

#include "url/encoding.hpp"
#include "url/punycode.hpp"

namespace velmo::url::detail {
namespace {

constexpr const char* kIdnaError = "invalid domain (IDNA)";

// libidn2 writes at most 63 octets per label, so no longer A-label can convert back to itself.
constexpr std::size_t kMaxAlabel = 63;

struct FreeDeleter {
  void operator()(char* p) const { idn2_free(p); }
};

// Runs libidn2's UTS #46 ToASCII on `label`; returns its result code.
int idn2_to_ascii(const std::string& label, int flags, std::string& out) {
  // libidn2 reads a C string, so a NUL (from "%00") would cut the label short unseen.
  if (label.find('\0') != std::string::npos) {
    return IDN2_DISALLOWED;
  }
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(label.c_str(), &raw, flags);
  std::unique_ptr<char, FreeDeleter> owned(raw);
  if (rc == IDN2_OK) {
    out = owned.get();
  }
  return rc;
}

// The characters whose mapping differs between transitional and non-transitional processing.
bool has_deviation(std::string_view label) {
  for (std::string_view d : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"}) {
    if (label.find(d) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Maps and validates one label with libidn2; the result code is libidn2's.
int map_label(const std::string& label, std::string& out) {
  // No libidn2 A-label round trip: it would apply IDNA2008's stricter code point list, and
  // alabel_to_ascii checks A-labels itself.
  int rc =
      idn2_to_ascii(label, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT | IDN2_NO_ALABEL_ROUNDTRIP, out);
  // libidn2 also applies IDNA2008's list of disallowed code points, which rejects symbols
  // UTS #46 allows (U+2603, emoji). Without deviation characters, transitional processing maps
  // identically and checks the UTS #46 table only (no Bidi rule, which such labels lose).
  if (rc == IDN2_DISALLOWED && !has_deviation(label)) {
    rc = idn2_to_ascii(label, IDN2_TRANSITIONAL | IDN2_NFC_INPUT | IDN2_NO_ALABEL_ROUNDTRIP, out);
  }
  return rc;
}

// One label that is not plain ASCII, mapped, validated and converted by libidn2.
Result<std::string> unicode_label_to_ascii(std::string label) {
  // libidn2 always checks hyphens (CheckHyphens=true). '+' has the Bidi class and, without STD3
  // rules, the validity of '-', and punycode copies ASCII as is: validate with '+', swap back.
  std::size_t hyphens = 0;
  if (label.find('+') == std::string::npos) {
    for (char& c : label) {
      if (c == '-') {
        c = '+';
        ++hyphens;
      }
    }
  }
  std::string out;
  if (map_label(label, out) != IDN2_OK) {
    return fail(kIdnaError);
  }
  if (hyphens > 0) {
    // Every '+' must be one of ours: mapping can also produce '+' (U+FF0B), not worth untangling.
    if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '+')) != hyphens) {
      return fail(kIdnaError);
    }
    std::replace(out.begin(), out.end(), '+', '-');
  }
  return out;
}

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A lower-case ASCII label starting with "xn--": valid if it decodes to a label that the
// Unicode path accepts and converts back to exactly this label. That applies the same mapping,
// NFC, Bidi, joiner and hyphen rules as to Unicode input, so every href re-parses to itself.
Result<std::string> alabel_to_ascii(std::string label) {
  if (label.size() > kMaxAlabel) {
    return fail(kIdnaError);
  }
  auto decoded = punycode_decode(std::string_view(label).substr(4));
  if (!decoded) {
    return fail(kIdnaError);
  }
  std::string unicode;
  for (char32_t c : *decoded) {
    append_utf8(c, unicode);
  }
  // "xn--" alone or "xn--a-" would be another spelling of an ASCII label, and an encoded
  // "xn--" label would nest.
  if (is_ascii(unicode) || starts_with_xn(unicode)) {
    return fail(kIdnaError);
  }
  auto again = unicode_label_to_ascii(std::move(unicode));
  if (!again || *again != label) {
    return fail(kIdnaError);
  }
  return label;
}

Result<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label)) {
    // ASCII labels only get lower-cased: with STD3 rules and hyphen checks off, all are valid.
    std::string lower = ascii_lower(label);
    return starts_with_xn(lower) ? alabel_to_ascii(std::move(lower)) : lower;
  }
  auto converted = unicode_label_to_ascii(std::string(label));
  // What maps to an "xn--" label (full-width "xn--", or "xn--" before non-ASCII) must also hold
  // as one; a label that was encoded here always does, at the cost of a second conversion.
  if (converted && starts_with_xn(*converted)) {
    return alabel_to_ascii(std::move(*converted));
  }
  return converted;
}

// U+3002, U+FF0E and U+FF61 separate labels just like U+002E.
std::string map_full_stops(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
      out += '.';
      i += 2;
    } else {
      out += domain[i];
    }
  }
  return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string mapped = map_full_stops(domain);
  std::string result;
  result.reserve(mapped.size());
  std::size_t start = 0;
  while (true) {
    std::size_t dot = mapped.find('.', start);
    std::string_view label =
        std::string_view(mapped).substr(start, dot == std::string::npos ? dot : dot - start);
    auto converted = label_to_ascii(label);
    if (!converted) {
      return converted;
    }
    result += *converted;
    if (dot == std::string::npos) {
      break;
    }
    result += '.';
    start = dot + 1;
  }
  if (result.empty()) {
    return fail(kIdnaError);
  }
  return result;
}

}  // namespace velmo::url::detail
