/*
 * Wraps libsodium's SHA-256, its Ed25519 check and its text decoders. A Sha256 object is fed
 * through Update and read with Final, while Sha256Of handles a block that is already complete. The
 * paths that hash or verify go through SodiumReady first, so a caller has no set-up to do.
 */
#include "platform/wininet/Signature.h"

#include <sodium.h>

#include <mutex>

namespace wininet {

namespace {

// The once flag lets one thread initialise while others wait. sodium_init gives 1 when it was
// already set up, which counts as ready.
bool SodiumReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

}  // namespace

struct Sha256::State {
  crypto_hash_sha256_state sodium;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  SodiumReady();
  crypto_hash_sha256_init(&state_->sodium);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, size_t count) {
  if (count) crypto_hash_sha256_update(&state_->sodium, static_cast<const unsigned char*>(bytes), count);
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  crypto_hash_sha256_final(&state_->sodium, digest.data());
  crypto_hash_sha256_init(&state_->sodium);
  return digest;
}

Sha256Digest Sha256Of(const void* bytes, size_t count) {
  SodiumReady();
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), static_cast<const unsigned char*>(bytes), count);
  return digest;
}

bool VerifySignature(std::string_view message, const std::vector<uint8_t>& signature, const SignPublicKey& key) {
  // The length is checked first because libsodium reads 64 bytes from the pointer, whatever the
  // vector holds.
  if (!SodiumReady() || signature.size() != kSignatureBytes) return false;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

bool DecodeBase64(std::string_view text, std::vector<uint8_t>* bytes) {
  // Room for each group of four plus a partial one: 8 characters give 9 bytes, of which at most 6
  // are used.
  bytes->assign(text.size() / 4 * 3 + 3, 0);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at a foreign character without failing, so the end is
  // compared too.
  if (sodium_base642bin(bytes->data(), bytes->size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    bytes->clear();
    return false;
  }
  bytes->resize(length);
  return true;
}

bool DecodeHex(std::string_view text, std::vector<uint8_t>* bytes) {
  bytes->assign(text.size() / 2 + 1, 0);
  size_t length = 0;
  const char* end = nullptr;
  if (text.size() % 2 != 0 ||
      sodium_hex2bin(bytes->data(), bytes->size(), text.data(), text.size(), nullptr, &length, &end) != 0 ||
      end != text.data() + text.size()) {
    bytes->clear();
    return false;
  }
  bytes->resize(length);
  return true;
}

bool SameDigest(const Sha256Digest& a, const Sha256Digest& b) {
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace wininet
