// The update server's answers: read as an offer and checked. With the first
// byte odd the answer is signed here by the key the check trusts, so the
// checks behind the signature (version, names, addresses, hashes, the
// program among the files) are reached too. Every file a checked offer
// yields must have a plain name, and its program must be one of them.
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/online/Update.h"

namespace {

struct FuzzKeys {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  FuzzKeys() {
    if (sodium_init() < 0) std::abort();
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
  }
};

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > online::kMostUpdateNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzKeys keys;
  if (size == 0) return 0;
  std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (answer.size() > online::kUpdateAnswerBytes) answer.resize(online::kUpdateAnswerBytes);
  if (data[0] & 1) {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(answer.data()), answer.size(),
                         keys.secretKey);
    char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, signature, sizeof signature, sodium_base64_VARIANT_ORIGINAL);
    if (!answer.empty() && answer.back() != '\n') answer += '\n';
    answer += "sig=";
    answer += text;
    answer += '\n';
  }
  online::UpdateOffer offer;
  if (!online::ParseUpdateOffer(answer, &offer)) return 0;
  if (offer.signedBytes > answer.size()) std::abort();
  online::UpdateVersionText(offer);
  wininet::SignPublicKey key{};
  std::copy(std::begin(keys.publicKey), std::end(keys.publicKey), key.begin());
  std::vector<online::UpdateFile> files;
  std::string exec;
  if (!online::CheckUpdateOffer(answer, offer, key, &files, &exec)) {
    if (!files.empty() && !exec.empty()) std::abort();
    return 0;
  }
  bool listed = false;
  for (const online::UpdateFile& file : files) {
    if (!IsPlainName(file.name) || !online::IsUpdateAddressAllowed(file.address)) std::abort();
    listed = listed || file.name == exec;
  }
  if (!listed) std::abort();
  return 0;
}
