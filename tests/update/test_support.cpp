/*
 * Gives the update tests a private temporary directory, a way to feed an installer through begin
 * and chunk, freshly made signing keys, and bounded waits for an exit request or a file. A test
 * typically signs its bytes with a TestKey, passes the text to send_installer and then looks at
 * what the download state did. ExitRecorder may be called from another thread, so its list of
 * calls is guarded by a mutex.
 */
#include "test_support.hpp"

#include "update/installer_name.hpp"
#include "update/update_commands.hpp"

#include <sodium.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace velmo::update::testing {

// The directory must exist first, because the variable is set from its path.
void FreshTempDir::SetUp() {
  temp_.emplace();
  tmpdir_.emplace("TMPDIR", temp_->path().string());
}

// Reverse order of SetUp: TMPDIR gets its old value back before the directory it named is given
// up.
void FreshTempDir::TearDown() {
  tmpdir_.reset();
  temp_.reset();
}

std::string encode_base64(std::string_view bytes) {
  // The length libsodium reports includes a terminating NUL: 3 bytes need 4 characters plus 1, so
  // 5.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

// `total` is passed on as given and not compared with `bytes`, so a test can announce another size
// than it sends. `piece` must be above zero or the loop would not advance; 2500 bytes in pieces of
// 1000 go out as 1000, 1000 and 500, and empty `bytes` send no piece.
std::string send_installer(InstallerDownload& state, const std::string& name,
                           std::string_view bytes, std::uint64_t total,
                           std::optional<std::string> signature, std::size_t piece) {
  auto path = begin(state, name, total, std::move(signature));
  EXPECT_TRUE(path) << path.error();
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    auto received = chunk(state, encode_base64(bytes.substr(at, piece)), nullptr);
    EXPECT_TRUE(received) << received.error();
  }
  return path.value_or("");
}

std::string release_comment(const std::string& name) {
  return "timestamp:1700000000 file:" + sanitize_installer_name(name).value() + " version:1.2.0";
}

namespace {

// The explicit size keeps zero bytes inside binary data; the view does not own the data it points
// to.
std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

TestKey::TestKey() {
  // sodium_init returns 1 when the library is already set up, so a second key is fine and a
  // negative result alone is a failure.
  if (sodium_init() < 0)
    std::abort();
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

// 2 + 8 + 32 = 42 raw bytes, which make 56 base64 characters without padding.
std::string TestKey::public_key_line() const {
  std::string raw = "Ed";
  raw += as_text(key_id_.data(), key_id_.size());
  raw += as_text(public_key_.data(), public_key_.size());
  return encode_base64(raw);
}

std::string TestKey::public_key_file() const {
  return "untrusted comment: minisign public key for tests\n" + public_key_line() + "\n";
}

std::string TestKey::sign(std::string_view bytes, bool prehashed,
                          std::string_view trusted_comment) const {
  std::array<std::uint8_t, 64> hash{};
  std::string_view message = bytes;
  if (prehashed) {
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                       0);
    // `message` now points into `hash`, which is declared outside this block so that it outlives
    // the view until signing.
    message = as_text(hash.data(), hash.size());
  }
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key_.data());
  // The two letters tell a verifier which message was signed: "ED" for the 64-byte BLAKE2b hash,
  // "Ed" for the bytes themselves.
  std::string line = prehashed ? "ED" : "Ed";
  line += as_text(key_id_.data(), key_id_.size());
  line += as_text(signature.data(), signature.size());

  // The second signature covers the first one followed by the trusted comment, so changing the
  // comment breaks this signature and leaves the first intact.
  std::string global_message(as_text(signature.data(), signature.size()));
  global_message += trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key_.data());

  return "untrusted comment: signature from test key\n" + encode_base64(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         encode_base64(as_text(global.data(), global.size())) + "\n";
}

std::function<void(int)> ExitRecorder::request(const std::shared_ptr<ExitRecorder>& recorder) {
  return [recorder](int status) {
    std::lock_guard lock(recorder->mutex_);
    recorder->calls_.push_back({status, std::chrono::steady_clock::now()});
    recorder->changed_.notify_all();
  };
}

std::optional<ExitRecorder::Call> ExitRecorder::wait_first(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so a call recorded before this wait began is returned
  // at once.
  if (!changed_.wait_for(lock, bound, [this] { return !calls_.empty(); }))
    return std::nullopt;
  return calls_.front();
}

std::size_t ExitRecorder::calls() {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

// Polls for existence alone; a writer may still be filling the file when this returns true.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velmo::update::testing
