#include "url/uts46.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "url/punycode.hpp"

namespace velmo::url::detail {
namespace {

constexpr const char* kIdnaError = "invalid domain (IDNA)";

// Errors that the URL parser's settings turn off: CheckHyphens and VerifyDnsLength are false.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter for the life of the process: ICU's UTS #46 objects are immutable once open, so
// every thread may share it. Null if ICU cannot load its data.
const UIDNA* converter() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

// ICU 72 has Unicode 15.0's mapping of U+1E9E (capital sharp s) to "ss"; since Unicode 15.1 it
// maps to U+00DF, which non-transitional processing keeps. Mapping it first gives the newer
// answer, as both characters have no other role in processing.
std::string map_capital_sharp_s(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (domain.substr(i).starts_with("\xE1\xBA\x9E")) {
      out += "\xC3\x9F";
      i += 2;
    } else {
      out += domain[i];
    }
  }
  return out;
}

template <class String>
bool starts_with_xn(const String& label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// A label must not begin with "xn--" once decoded (an A-label inside an A-label). ICU 72 reports
// that only as a hyphen error, which these settings ignore, so the A-labels of ICU's ASCII
// answer are decoded here once more.
bool has_nested_alabel(std::string_view ascii) {
  std::size_t start = 0;
  while (start <= ascii.size()) {
    std::size_t dot = ascii.find('.', start);
    std::string_view label = ascii.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (starts_with_xn(label)) {
      auto decoded = punycode_decode(label.substr(4));
      if (!decoded || starts_with_xn(*decoded)) {
        return true;
      }
    }
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  return false;
}

using Convert = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                            UErrorCode*);

// Runs one of ICU's UTF-8 name conversions; fails on any error that the settings do not ignore.
Result<std::string> convert(Convert function, std::string_view domain) {
  const UIDNA* idna = converter();
  if (idna == nullptr || domain.size() > std::numeric_limits<int32_t>::max() / 4) {
    return fail(kIdnaError);
  }
  std::string input = map_capital_sharp_s(domain);
  std::string output(input.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = function(idna, input.data(), static_cast<int32_t>(input.size()), output.data(),
                              static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      return fail(kIdnaError);
    }
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return fail(kIdnaError);
}

}  // namespace

Result<std::string> uts46_to_ascii(std::string_view domain) {
  auto ascii = convert(uidna_nameToASCII_UTF8, domain);
  if (ascii && has_nested_alabel(*ascii)) {
    return fail(kIdnaError);
  }
  return ascii;
}

Result<std::string> uts46_to_unicode(std::string_view domain) {
  // The A-labels to check are those of the ASCII form, which ToUnicode has to accept as well.
  auto ascii = uts46_to_ascii(domain);
  if (!ascii) {
    return ascii;
  }
  return convert(uidna_nameToUnicodeUTF8, domain);
}

}  // namespace velmo::url::detail
