#pragma once
// The maker's servers as the program meets them, on 127.0.0.1 only: the
// information site (login, any page, the posting rules and the upload), the
// update check with an offer signed by the tests' own key, and the files the
// offer names. Every answer can be made to go wrong on purpose.

#include <chrono>
#include <string>
#include <vector>

#include "platform/wininet/Signature.h"
#include "tests/testkit/HttpTestServer.h"

namespace testkit {

/// The public key of the tests' own key pair (its seed is the tests'). The program never trusts it; only
/// the tests' build of the program (tests/tools, "velmo_update_test") names it at its start-up.
inline constexpr wininet::SignPublicKey kUpdateTestPublicKey = {
    0x4e, 0x6f, 0xbb, 0xd6, 0x47, 0x9e, 0xbe, 0xda, 0x06, 0x74, 0x5c, 0xf2, 0x66, 0xd8, 0x04, 0xbe,
    0x0e, 0xcf, 0x05, 0xf8, 0x8a, 0x33, 0x7a, 0xaf, 0xc2, 0x42, 0x5d, 0x54, 0x94, 0x21, 0x80, 0xb3};

/// The ways an answer goes wrong.
enum class Hostile {
  kNone,
  kWrongStatus,        ///< "500 Internal Server Error" with "500 server error" in place of the body
  kTruncatedBody,      ///< half the body, then the connection closes short of the declared length
  kOversizedBody,      ///< the body followed by a megabyte more
  kWrongHash,          ///< the offer signs a hash its file does not have (offers only)
  kBadSignature,       ///< the offer's signature does not match its text (offers only)
  kSlowAnswer,         ///< the body trickles a byte at a time and never ends
  kDroppedConnection,  ///< the connection closes before any answer
};
/// Its name, for the traces of a table of cases.
const char* HostileName(Hostile hostile);

/// The body with the last line of a signed answer: "sig=" and the Base64 signature of every byte
/// before it, made with the tests' key (whose public half is kUpdateTestPublicKey).
std::string SignWithTestKey(const std::string& body);
/// The SHA-256 of the bytes in lowercase hexadecimal.
std::string Sha256Hex(const std::string& bytes);

/// One file of an update offer.
struct OfferedFile {
  std::string name;
  std::string bytes;
};

class GameTestServer {
 public:
  explicit GameTestServer(int maxRequests = 32, std::chrono::milliseconds deadline = std::chrono::seconds(60));

  /// The base address the setting "ServerBase" takes ("http://127.0.0.1:<port>/").
  std::string Base() const { return http_.Url("/"); }
  /// The login page's answer ("100 welcome\r\nnickname=x\r\n" and the like).
  void AnswerLogin(const std::string& answer, Hostile hostile = Hostile::kNone);
  /// The answer of a page below the product's folder ("news.php" is "/Velmo/news.php").
  void AnswerPage(const std::string& page, const std::string& answer, Hostile hostile = Hostile::kNone);
  /// The posting rules ("*…" lets the player post) and the upload's answer.
  void AnswerPosting(const std::string& rules, const std::string& upload, Hostile hostile = Hostile::kNone);
  /// The update check offers version major.0 with the files, of which `exec` is started; signed
  /// with the tests' key, each file at "/files/<name>". The hostile answer spoils the offer (status,
  /// hash, signature) or the download of the first file (body, pace, connection).
  void OfferUpdate(int major, const std::vector<OfferedFile>& files, const std::string& exec,
                   Hostile hostile = Hostile::kNone);

  /// Every request received so far.
  std::vector<HttpRequestRecord> Requests() const { return http_.Requests(); }
  /// The requests of a path (without the query).
  std::vector<HttpRequestRecord> RequestsOf(const std::string& path) const;
  HttpTestServer& http() { return http_; }

 private:
  void Answer(const std::vector<std::string>& paths, const std::string& body, Hostile hostile);

  HttpTestServer http_;
};

/// A reply of the body spoiled in the way given (kWrongHash and kBadSignature leave it as it is).
HttpTestReply HostileReply(const std::string& body, Hostile hostile);

}  // namespace testkit
