/*
 * Checks an open installer file against a minisign signature and a public key, both given as text.
 * verify_installer() parses the key and then the signature, compares their key ids, and verifies
 * the file signature over either the file's hash or its mapped bytes. Only then does it verify the
 * global signature, and it hands out the trusted comment only when both hold. The parsers return
 * bare reasons, to which refuse() adds the common prefix.
 */
#include "update/signature.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "os/process.hpp"
#include "update/file_reading.hpp"

namespace velmo::update {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kFailure = "installer failed verification: ";

std::unexpected<std::string> refuse(std::string_view reason) {
  return fail(std::string(kFailure) + std::string(reason));
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Lines without their "\r\n" or "\n"; trailing empty lines dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  // Only empty lines at the end go. One in the middle stays and counts, so the parsers' checks on
  // the number of lines refuse it.
  while (!lines.empty() && trim(lines.back()).empty())
    lines.pop_back();
  return lines;
}

// Strict standard base64 of exactly `size` bytes.
bool decode_exact(std::string_view text, std::uint8_t* out, std::size_t size) {
  // Four characters decode to three bytes, and three more leave room for an incomplete last group:
  // 56 characters give a buffer of 45 for a key's 42 bytes.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, the decoder refuses stray characters and
  // unread text. The length check then turns away well-formed base64 of another size.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != size) {
    return false;
  }
  std::memcpy(out, bytes.data(), size);
  return true;
}

bool verify(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message,
            std::size_t length, const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

// BLAKE2b-512 of the whole file, read in pieces.
Result<std::array<std::uint8_t, 64>> blake2b_of(const os::UniqueFd& file) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t offset = 0;
  for (;;) {
    auto got = read_at(file, buffer, offset);
    if (!got)
      return refuse(got.error());
    // The hash runs until a read gives nothing, so it covers what the file really holds and not a
    // size told beforehand.
    if (*got == 0)
      break;
    crypto_generichash_update(&state, buffer.data(), *got);
    offset += *got;
  }
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// The plain form signs the bytes themselves, so they are mapped rather than read into memory.
Result<bool> verify_plain(const MinisignSignature& signature, const MinisignPublicKey& key,
                          const os::UniqueFd& file, std::uint64_t size) {
  // An empty file has no bytes to map, so the signature is checked over an empty message.
  if (size == 0)
    return verify(signature.signature, nullptr, 0, key);
  auto mapped = MappedFile::map(file, size);
  if (!mapped)
    return refuse(mapped.error());
  return verify(signature.signature, mapped->bytes().data(), mapped->bytes().size(), key);
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  std::string_view line;
  if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
    line = lines[1];
  } else if (lines.size() == 1) {
    line = lines[0];
  } else {
    return fail("malformed public key");
  }
  // Two algorithm bytes, 8 of key id and 32 of key make 42, hence the copies from offsets 2 and
  // 10.
  std::array<std::uint8_t, 42> raw{};
  if (!decode_exact(trim(line), raw.data(), raw.size()) || raw[0] != 'E' || raw[1] != 'd') {
    return fail("malformed public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail("malformed signature");
  }
  // Two algorithm bytes, 8 of key id and 64 of signature make 74.
  std::array<std::uint8_t, 74> raw{};
  MinisignSignature signature;
  if (!decode_exact(trim(lines[1]), raw.data(), raw.size()) ||
      !decode_exact(trim(lines[3]), signature.global_signature.data(), 64)) {
    return fail("malformed signature");
  }
  if (raw[0] == 'E' && raw[1] == 'd') {
    signature.prehashed = false;
  } else if (raw[0] == 'E' && raw[1] == 'D') {
    signature.prehashed = true;
  } else {
    return fail("unsupported signature algorithm");
  }
  std::memcpy(signature.key_id.data(), raw.data() + 2, 8);
  std::memcpy(signature.signature.data(), raw.data() + 10, 64);
  // The comment is not trimmed: the global signature covers it byte for byte, so only the prefix
  // and the line end are left out.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return signature;
}

Result<std::string> verify_installer(std::string_view public_key_text,
                                     const std::optional<std::string>& signature_text,
                                     const os::UniqueFd& file, std::uint64_t size) {
  if (trim(public_key_text).empty())
    return refuse("no public key configured");
  auto key = parse_public_key(public_key_text);
  if (!key)
    return refuse(key.error());
  if (!signature_text || trim(*signature_text).empty())
    return refuse("no signature");
  auto signature = parse_signature(*signature_text);
  if (!signature)
    return refuse(signature.error());
  // The key id proves nothing by itself. It gives a wrong key its own message, and the signature
  // checks below decide.
  if (signature->key_id != key->key_id)
    return refuse("signed by another key");
  // A library that is already set up answers 1, so only a negative value is a failure.
  if (sodium_init() < 0)
    return refuse("signature library unavailable");

  // An error in `good` means that the file could not be read or mapped; false means that it was
  // read and the signature does not match. Those errors come from refuse() already, so they are
  // passed on without a second prefix.
  Result<bool> good = false;
  if (signature->prehashed) {
    auto hash = blake2b_of(file);
    if (!hash)
      return std::unexpected(hash.error());
    good = verify(signature->signature, hash->data(), hash->size(), *key);
  } else {
    good = verify_plain(*signature, *key, file, size);
  }
  if (!good)
    return std::unexpected(good.error());
  if (!*good)
    return refuse("bad signature");

  // The global signature is made over the 64 signature bytes followed by the comment. This ties
  // the comment to this very file signature, so one moved over from another signature fails here.
  std::vector<std::uint8_t> signed_comment(signature->signature.begin(),
                                           signature->signature.end());
  signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(),
                        signature->trusted_comment.end());
  if (!verify(signature->global_signature, signed_comment.data(), signed_comment.size(), *key)) {
    return refuse("bad trusted comment");
  }
  return std::move(signature->trusted_comment);
}

}  // namespace velmo::update
