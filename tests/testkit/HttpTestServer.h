#pragma once
// A small HTTP server on a loopback address (127.0.0.1 unless told) for tests: it listens on an ephemeral
// port, records every request it receives (request line, headers, body) and
// answers each with the reply set for its path (or the fixed reply), or never
// answers at all. A reply can misbehave on purpose: come in pieces with
// pauses, stop after some bytes, declare a wrong length or trickle without
// end. It serves a bounded number of requests, gives up after a deadline,
// and stops when it goes out of scope.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testkit {

/// One request as the server read it.
struct HttpRequestRecord {
  std::string requestLine;  ///< "POST /path?x HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  ///< in order, names as sent
  std::string body;
  /// The value of a header (names compared without regard to case), "" when absent.
  std::string Header(const std::string& name) const;
  /// Whether the request carried a header of that name.
  bool HasHeader(const std::string& name) const;
};

/// An answer and how it is sent.
struct HttpTestReply {
  std::string status = "200 OK";  ///< the status line's text
  std::string body;
  /// Body offsets at which the server flushes and pauses before writing on.
  std::vector<size_t> splits;
  std::chrono::milliseconds pause{0};
  /// The connection closes after this many body bytes (npos: the whole body).
  size_t closeAfter = std::string::npos;
  /// The Content-Length declared (npos: the body's own size).
  size_t contentLength = std::string::npos;
  /// No Content-Length at all: the close ends the body.
  bool noLength = false;
  /// The body's bytes, one per pause, over and over until the client or the test ends.
  bool trickle = false;
  /// The connection closes at once, before a byte of the answer.
  bool drop = false;
  /// More header lines of the answer ("Location: http://..."), without line ends.
  std::vector<std::string> headers;
};

class HttpTestServer {
 public:
  /// What the server does with each request.
  enum class Mode {
    Reply,        ///< answer with the reply
    NeverAnswer,  ///< read the request and keep the connection silent
  };

  /// Starts listening on a loopback address; maxRequests and the deadline bound the server's life.
  explicit HttpTestServer(Mode mode = Mode::Reply, int maxRequests = 8,
                          std::chrono::milliseconds deadline = std::chrono::seconds(20),
                          std::string address = "127.0.0.1");
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  /// The port it listens on.
  uint16_t port() const { return port_; }
  /// "http://<address>:<port>" followed by the path.
  std::string Url(const std::string& path) const;
  /// Sets the answer: status line text ("200 OK") and body.
  void SetReply(std::string status, std::string body);
  /// Sets the answer of every path without one of its own.
  void SetReply(HttpTestReply reply);
  /// Sets the answer of requests for one path ("/a/b", without the query).
  void SetReplyFor(const std::string& path, HttpTestReply reply);
  /// Every request received so far.
  std::vector<HttpRequestRecord> Requests() const;
  /// The connections accepted so far, whether or not a request came on them.
  int Connections() const;

 private:
  void Run();
  void Serve(int fd);
  void Answer(int fd, const HttpTestReply& reply);
  // Waits up to the time given; false when the test stops the server meanwhile.
  bool Pause(std::chrono::milliseconds time);

  Mode mode_;
  int maxRequests_;
  std::string address_;
  int connections_ = 0;
  std::chrono::steady_clock::time_point deadline_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex lock_;
  // Shared, so a large reply is not copied for every request.
  std::shared_ptr<const HttpTestReply> reply_ = std::make_shared<HttpTestReply>();
  std::map<std::string, std::shared_ptr<const HttpTestReply>> repliesByPath_;
  std::vector<HttpRequestRecord> requests_;
  std::thread thread_;
};

}  // namespace testkit
