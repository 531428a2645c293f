// Public-key text: parsing never crashes and reads back what it parsed; a real signature
// verifies under the text only when it is the test key.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "minisign_fixture.hpp"
#include "update/signature.hpp"

namespace {

using velmo::fuzz::check;
using velmo::update::MinisignPublicKey;

// Rebuilds the key's base64 line from its parsed fields: 2 bytes of algorithm tag, the key id from
// offset 2 and the key from offset 10, 42 bytes in all. They encode to 56 characters without
// padding.
std::string key_line(const MinisignPublicKey& key) {
  std::uint8_t raw[42] = {'E', 'd'};
  std::copy(key.key_id.begin(), key.key_id.end(), raw + 2);
  std::copy(key.key.begin(), key.key.end(), raw + 10);
  std::string out(sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), raw, sizeof raw, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

bool same_key(const MinisignPublicKey& a, const MinisignPublicKey& b) {
  return a.key_id == b.key_id && a.key == b.key;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  check(sodium_init() >= 0, "libsodium starts");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Parsed once and kept for all inputs. Dereferencing without a test relies on the fixture key
  // being well formed.
  static const MinisignPublicKey test_key =
      *velmo::update::parse_public_key(velmo::fuzz::kTestPublicKey);

  auto key = velmo::update::parse_public_key(text);
  if (key) {
    const std::string line = key_line(*key);
    // The line is rebuilt from the parsed fields, not cut from the input, so this compares key
    // values and ignores how the input was laid out.
    auto bare = velmo::update::parse_public_key(line);
    check(bare && same_key(*bare, *key), "the base64 line alone reads back", text);
    // The same line under a comment line that ends in "\r\n" must give the same key, so the parser
    // has to cope with both the carriage return and the extra line.
    auto commented = velmo::update::parse_public_key("untrusted comment: again\r\n" + line);
    check(commented && same_key(*commented, *key), "the key file reads back", text);
  } else {
    check(key.error() == "malformed public key", "one parse error", key.error());
  }

  for (std::string_view real : {velmo::fuzz::kPrehashedSignature, velmo::fuzz::kLegacySignature}) {
    // Here the input plays the key while the signature and the installer stay genuine, the reverse
    // of fuzzing the signature text. Text that is no key at all goes through as well and has to
    // come back as an ordinary refusal.
    auto verified =
        velmo::update::verify_installer(text, std::string(real), velmo::fuzz::fixed_installer(),
                                        velmo::fuzz::kInstallerBytes.size());
    if (verified) {
      // Success also requires that the text parsed on its own above. Both the id and the key bytes
      // must match, so a different key carrying the test key's id would break this property.
      check(key && same_key(*key, test_key), "only the test key verifies", text);
    } else {
      check(verified.error().starts_with("installer failed verification: "),
            "a refusal says \"installer failed verification\"", verified.error());
    }
  }
  return 0;
}
