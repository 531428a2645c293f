#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "os/unique_fd.hpp"

namespace velmo::update {

// A minisign public key: "Ed", an 8-byte key id and an Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: the file signature (plain "Ed" or BLAKE2b-512 prehashed "ED"),
// the trusted comment and the global signature over both.
struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The public key file text ("untrusted comment: ..." line, then the base64 line) or the base64
// line alone.
Result<MinisignPublicKey> parse_public_key(std::string_view text);

// The four lines of a ".minisig" file. Fails with "malformed signature" or
// "unsupported signature algorithm".
Result<MinisignSignature> parse_signature(std::string_view text);

// Checks that the open installer file carries a valid signature by the configured key and
// returns the signature's trusted comment, which the global signature covers. Every failure, an
// empty key included, gives a text that begins "installer failed verification".
Result<std::string> verify_installer(std::string_view public_key_text,
                                     const std::optional<std::string>& signature_text,
                                     const os::UniqueFd& file, std::uint64_t size);

}  // namespace velmo::update
