// Signature text: parsing never crashes and reads back what it parsed; verification against
// the test key and installer succeeds only for the two real signatures, whatever the text; the
// signed metadata check accepts only the exact file name and a newer version.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "minisign_fixture.hpp"
#include "update/signature.hpp"
#include "update/signed_metadata.hpp"

namespace {

using velmo::fuzz::check;
using velmo::update::MinisignSignature;

std::string to_base64(const std::uint8_t* bytes, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The ".minisig" text of a parsed signature ("\r\n" line ends keep a final "\r" of the comment).
std::string serialize(const MinisignSignature& signature) {
  std::uint8_t raw[74] = {'E', static_cast<std::uint8_t>(signature.prehashed ? 'D' : 'd')};
  std::copy(signature.key_id.begin(), signature.key_id.end(), raw + 2);
  std::copy(signature.signature.begin(), signature.signature.end(), raw + 10);
  return "untrusted comment: again\r\n" + to_base64(raw, sizeof raw) +
         "\r\ntrusted comment: " + signature.trusted_comment + "\r\n" +
         to_base64(signature.global_signature.data(), signature.global_signature.size()) + "\r\n";
}

velmo::Result<std::string> verify(const std::string& signature_text) {
  const auto& file = velmo::fuzz::fixed_installer();
  return velmo::update::verify_installer(velmo::fuzz::kTestPublicKey, signature_text, file,
                                         velmo::fuzz::kInstallerBytes.size());
}

bool is_real(const MinisignSignature& signature) {
  static const MinisignSignature prehashed =
      *velmo::update::parse_signature(velmo::fuzz::kPrehashedSignature);
  static const MinisignSignature legacy =
      *velmo::update::parse_signature(velmo::fuzz::kLegacySignature);
  return velmo::fuzz::same_signature(signature, prehashed) ||
         velmo::fuzz::same_signature(signature, legacy);
}

template <class T>
void check_refusal(const velmo::Result<T>& status, std::string_view text) {
  check(status.error().starts_with("installer failed verification: "),
        "a refusal says \"installer failed verification\"", status.error());
  (void)text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check(sodium_init() >= 0, "libsodium starts");
  // The fixture itself must pass, or every "never succeeds" below would hold trivially.
  check(verify(std::string(velmo::fuzz::kPrehashedSignature)).has_value(), "real prehashed");
  check(verify(std::string(velmo::fuzz::kLegacySignature)).has_value(), "real legacy");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  auto parsed = velmo::update::parse_signature(text);
  if (parsed) {
    auto again = velmo::update::parse_signature(serialize(*parsed));
    check(again && velmo::fuzz::same_signature(*again, *parsed), "parsed signature reads back",
          text);
  } else {
    check(parsed.error() == "malformed signature" ||
              parsed.error() == "unsupported signature algorithm",
          "a parse failure is one of two texts", parsed.error());
  }

  auto verified = verify(text);
  if (verified) {
    check(parsed && is_real(*parsed), "only a real signature verifies", text);
    check(*verified == parsed->trusted_comment, "the verified comment is the signed one", text);
  } else {
    check_refusal(verified, text);
  }

  // The real signature with the input as its trusted comment: the comment is signed too.
  std::string comment = text.substr(0, text.find_first_of("\r\n"));
  for (std::string_view real : {velmo::fuzz::kPrehashedSignature, velmo::fuzz::kLegacySignature}) {
    auto original = velmo::update::parse_signature(real);
    MinisignSignature forged = *original;
    forged.trusted_comment = comment;
    auto status = verify(serialize(forged));
    check(status.has_value() == (comment == original->trusted_comment),
          "a changed trusted comment fails", comment);
    if (!status) {
      check_refusal(status, comment);
    }
  }

  // The input as the signed metadata of "pkg.deb" for a shell at 1.0.0: a refusal names itself,
  // and an acceptance needs the exact file field and a version field that is newer.
  static const velmo::config::SemanticVersion shell{1, 0, 0, "", ""};
  auto bound = velmo::update::check_signed_metadata(comment, "pkg.deb", shell);
  if (bound) {
    auto metadata = velmo::update::parse_signed_metadata(comment);
    check(metadata && metadata->file == "pkg.deb", "accepted for its own name only", comment);
    auto version = velmo::config::parse_semantic_version(metadata->version);
    check(version && velmo::config::compare_precedence(*version, shell) > 0,
          "accepted for a newer version only", comment);
  } else {
    check_refusal(bound, comment);
  }
  return 0;
}
