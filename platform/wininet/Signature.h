#pragma once
// What a download is checked with before anything of it runs: SHA-256
// hashes taken while the bytes arrive, and the Ed25519 signature of the
// list of hashes, on libsodium.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace wininet {

/// Sizes of a SHA-256 digest, an Ed25519 public key and signature.
inline constexpr size_t kSha256Bytes = 32;
inline constexpr size_t kSignPublicKeyBytes = 32;
inline constexpr size_t kSignatureBytes = 64;

using Sha256Digest = std::array<uint8_t, kSha256Bytes>;
using SignPublicKey = std::array<uint8_t, kSignPublicKeyBytes>;

/// A SHA-256 hash fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* bytes, size_t count);
  /// The digest of everything fed; the hash starts again afterwards.
  Sha256Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The SHA-256 digest of bytes in one call.
Sha256Digest Sha256Of(const void* bytes, size_t count);
/// Whether the detached Ed25519 signature of the message is good for the key.
bool VerifySignature(std::string_view message, const std::vector<uint8_t>& signature, const SignPublicKey& key);
/// Decodes standard Base64 with "=" padding; false for anything else.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* bytes);
/// Decodes hexadecimal digits (either case); false for anything else.
bool DecodeHex(std::string_view text, std::vector<uint8_t>* bytes);
/// Compares two digests without an early end.
bool SameDigest(const Sha256Digest& a, const Sha256Digest& b);

}  // namespace wininet
