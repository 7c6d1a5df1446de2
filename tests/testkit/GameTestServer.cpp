/*
 * Plays the program's web servers for tests by setting replies per path in an HttpTestServer. The
 * page methods turn a page name into the paths a client may ask for, and HostileReply bends the
 * reply in the chosen way. OfferUpdate composes an offer, signs it with a fixed test key and
 * serves it along with the files it names. Depending on the Hostile value, the damage goes into
 * the offer or into the first file's download. RequestsOf reads back what reached a path.
 */
#include "tests/testkit/GameTestServer.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace testkit {

namespace {

// The seed of the tests' update key pair; its public half is kUpdateTestPublicKey.
constexpr char kTestKeySeed[] = "velmo update test key, not real!";
// The seed must have exactly the length libsodium's key generator reads; sizeof also counts the
// closing NUL, hence the minus one.
static_assert(sizeof kTestKeySeed - 1 == crypto_sign_SEEDBYTES);
// What a failing server sends in place of its answer: a refusal, for the site's readers.
constexpr char kServerErrorBody[] = "500 server error\r\n";

std::string Base64(const unsigned char* bytes, size_t count) {
  // The encoded length includes room for a closing NUL, so the string is trimmed to its text
  // afterwards.
  std::string text(sodium_base64_encoded_len(count, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, count, sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The pages of the site as the client asks for them: the product's folder, and with "../" taken out.
std::vector<std::string> SitePaths(const std::string& page) {
  std::vector<std::string> paths = {"/Velmo/" + page};
  // "../login.html" yields "/Velmo/../login.html" and "/login.html", so the reply is found whether
  // or not the client resolves the dots.
  if (page.rfind("../", 0) == 0) paths.push_back("/" + page.substr(3));
  return paths;
}

}  // namespace

const char* HostileName(Hostile hostile) {
  switch (hostile) {
    case Hostile::kNone: return "a good answer";
    case Hostile::kWrongStatus: return "a wrong status";
    case Hostile::kTruncatedBody: return "a truncated body";
    case Hostile::kOversizedBody: return "an oversized body";
    case Hostile::kWrongHash: return "a wrong hash";
    case Hostile::kBadSignature: return "a bad signature";
    case Hostile::kSlowAnswer: return "a slow answer";
    case Hostile::kDroppedConnection: return "a dropped connection";
  }
  return "?";
}

std::string SignWithTestKey(const std::string& body) {
  // sodium_init returns 1 when the library is already set up, so calling it each time is fine; on
  // failure the body comes back unsigned.
  if (sodium_init() < 0) return body;
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(publicKey, secretKey, reinterpret_cast<const unsigned char*>(kTestKeySeed));
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       secretKey);
  sodium_memzero(secretKey, sizeof secretKey);
  return body + "sig=" + Base64(signature, sizeof signature) + "\n";
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

HttpTestReply HostileReply(const std::string& body, Hostile hostile) {
  HttpTestReply reply;
  reply.body = body;
  switch (hostile) {
    case Hostile::kWrongStatus:
      reply.status = "500 Internal Server Error";
      reply.body = kServerErrorBody;
      break;
    case Hostile::kTruncatedBody:
      // The full length is declared although sending stops at half: a 1000-byte body announces
      // 1000 and closes after 500.
      reply.contentLength = body.size();
      reply.closeAfter = body.size() / 2;
      break;
    case Hostile::kOversizedBody:
      reply.body += std::string(1 << 20, 'x');
      break;
    case Hostile::kSlowAnswer:
      reply.trickle = true;
      reply.pause = std::chrono::milliseconds(200);
      break;
    case Hostile::kDroppedConnection:
      reply.drop = true;
      break;
    default:
      break;
  }
  return reply;
}

GameTestServer::GameTestServer(int maxRequests, std::chrono::milliseconds deadline)
    : http_(HttpTestServer::Mode::Reply, maxRequests, deadline) {
  // A path nobody set is not found.
  HttpTestReply notFound;
  notFound.status = "404 Not Found";
  notFound.body = "404 not found\r\n";
  http_.SetReply(notFound);
}

void GameTestServer::Answer(const std::vector<std::string>& paths, const std::string& body, Hostile hostile) {
  for (const std::string& path : paths) http_.SetReplyFor(path, HostileReply(body, hostile));
}

void GameTestServer::AnswerLogin(const std::string& answer, Hostile hostile) {
  Answer(SitePaths("../login.html"), answer, hostile);
}

void GameTestServer::AnswerPage(const std::string& page, const std::string& answer, Hostile hostile) {
  Answer(SitePaths(page), answer, hostile);
}

void GameTestServer::AnswerPosting(const std::string& rules, const std::string& upload, Hostile hostile) {
  // The rules stay good so that a spoiled reply affects the upload step alone.
  Answer(SitePaths("../ss_regulation.php"), rules, Hostile::kNone);
  Answer(SitePaths("../ss_upload.php"), upload, hostile);
}

void GameTestServer::OfferUpdate(int major, const std::vector<OfferedFile>& files, const std::string& exec,
                                 Hostile hostile) {
  std::string offer = "101 update\nname=Velmo update\nmajor=" + std::to_string(major) + "\nminor=0\nrevision=0\n";
  for (const OfferedFile& file : files) {
    // The added byte gives a well-formed hash of other content. It is signed like any other, so
    // the offer verifies while the file does not match.
    std::string hash = Sha256Hex(hostile == Hostile::kWrongHash ? file.bytes + "!" : file.bytes);
    offer += "file=" + http_.Url("/files/" + file.name) + "\nsha256=" + hash + "\n";
  }
  offer += "exec=" + exec + "\n";
  std::string signedOffer = SignWithTestKey(offer);
  // Changed after signing, so the signature no longer fits the text. Signing only appends, so a
  // position found in offer also holds in signedOffer.
  if (hostile == Hostile::kBadSignature) signedOffer.replace(offer.find("major="), 7, "major=9");
  // This replaces the "101" that opens the offer's text; the HTTP status below stays 200 OK.
  if (hostile == Hostile::kWrongStatus) signedOffer.replace(0, 3, "200");
  HttpTestReply offerReply;
  offerReply.status = "200 OK";
  offerReply.body = signedOffer;
  http_.SetReplyFor("/update/", offerReply);
  bool first = true;
  for (const OfferedFile& file : files) {
    // The three offer kinds have done their damage above, so their downloads stay good. kNone
    // passes this test too, but changes nothing in HostileReply.
    bool spoiled = first && hostile != Hostile::kWrongHash && hostile != Hostile::kBadSignature &&
                   hostile != Hostile::kWrongStatus;
    http_.SetReplyFor("/files/" + file.name, HostileReply(file.bytes, spoiled ? hostile : Hostile::kNone));
    first = false;
  }
}

std::vector<HttpRequestRecord> GameTestServer::RequestsOf(const std::string& path) const {
  std::vector<HttpRequestRecord> found;
  for (const HttpRequestRecord& request : http_.Requests()) {
    size_t start = request.requestLine.find(' ');
    // For "GET /news.php?id=3 HTTP/1.1" start is 3 and stop is 13, so the 9 characters between
    // them are compared: "/news.php".
    size_t stop = request.requestLine.find_first_of(" ?", start + 1);
    if (start != std::string::npos && request.requestLine.substr(start + 1, stop - start - 1) == path)
      found.push_back(request);
  }
  return found;
}

}  // namespace testkit
