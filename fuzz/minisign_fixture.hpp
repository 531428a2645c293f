/*
 * Supplies the signature fuzz targets with a fixed public key, the installer bytes it signed and
 * an open file holding those bytes, so that verification can succeed and not only fail. The key,
 * the bytes and both signatures belong together: changing one of them alone breaks verification.
 * The file is created on first use and shared by every later call in the process, and a
 * field-by-field comparison tells whether two parsed signatures are the same.
 */
#pragma once

// A test key (its secret half was thrown away after signing), a small installer and its two
// real signatures, the prehashed and the legacy form.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/signature.hpp"

namespace velmo::fuzz {

inline constexpr std::string_view kTestPublicKey =
    "untrusted comment: minisign public key C28CA8512563F82B\n"
    "RWQr+GMlUaiMwjgxspjrsgwvRU17jdzZgKPojAfOYgpeVry4ASQCjmNl\n";

// These 21 bytes, final newline included, are what both signatures cover. The view's size leaves
// out the terminating NUL, so it serves both as the count to write and as the size given to
// verification.
inline constexpr std::string_view kInstallerBytes = "velmo fuzz installer\n";

inline constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQr+GMlUaiMwvJ1dUsc55uK3rzAlI4/3iSSnF0pKnCSzzIc5ZSDc9Lb+/FRuLctTjV6mnSkrgNuRix4usXOpLqJfhP/"
    "Iz/WeQ8=\n"
    "trusted comment: timestamp:1700000000\tfile:installer.bin\thashed\n"
    "NZi7iigDrQNuRj5UX+nljP4GB9SCJcinZC+f0RPqAW1bMk/83Hal4k6N7TGWA++albLmu4zFbk7dmAM8YS6RBQ==\n";

inline constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWQr+GMlUaiMwu8Df5SKr/"
    "YBgXCkKSDA1CzmJA8VHhouYuEuB7TSWx+myh7WBJaFN0OjBbGAjtfrksxFfuRQ2UL3zU0dXr4p"
    "ews=\n"
    "trusted comment: timestamp:1700000000\tfile:installer.bin\n"
    "a/gHaDnWEdThgStXhW3JjLmeJi7QdvEyA3ATWWpFJzBMqreU9MXOBYtyrFQCSQh0C4FpBQ4njKHLNpZ25gu+Ag==\n";

// The installer, written once to an unlinked temporary file that stays open for the run.
inline const os::UniqueFd& fixed_installer() {
  // The lambda runs only on the first call, so fuzz iterations reuse one descriptor instead of
  // creating a file each time.
  static const os::UniqueFd file = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmo-fuzz-XXXXXX";
    // mkstemp replaces the X's in place, so it needs a writable buffer, and path then holds the
    // real name that unlink needs.
    int fd = ::mkstemp(path.data());
    // A short write counts as failure too, since a truncated installer would match neither
    // signature.
    if (fd < 0 || ::write(fd, kInstallerBytes.data(), kInstallerBytes.size()) !=
                      static_cast<ssize_t>(kInstallerBytes.size())) {
      std::perror("velmo fuzz: temporary installer");
      std::abort();
    }
    ::unlink(path.c_str());
    return os::UniqueFd(fd);
  }();
  return file;
}

// Every field takes part, so a value lost or altered when a signature is written out and parsed
// again shows up as a difference.
inline bool same_signature(const update::MinisignSignature& a, const update::MinisignSignature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.trusted_comment == b.trusted_comment && a.global_signature == b.global_signature;
}

}  // namespace velmo::fuzz
