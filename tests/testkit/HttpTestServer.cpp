/*
 * One background thread accepts connections and serves them one after another, so a slow reply
 * holds up the clients queued behind it. For each connection it reads and records the request,
 * picks a reply and sends it. The test's thread meanwhile changes replies and reads the records,
 * and lock_ guards what both sides touch. Every wait also watches a wake pipe and is cut to the
 * time left before the deadline, so the destructor can end the thread in the middle of a read or a
 * pause.
 */
#include "tests/testkit/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace testkit {

namespace {

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 can be, hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Clamped at 0 because a negative timeout makes poll wait without limit. Callers take 0 as a
// deadline that has passed.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

// The first match wins when a header is repeated. An empty value and a missing header both give
// "", and HasHeader tells them apart.
std::string HttpRequestRecord::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) return v;
  return {};
}

bool HttpRequestRecord::HasHeader(const std::string& name) const {
  for (const auto& h : headers)
    if (SameName(h.first, name)) return true;
  return false;
}

// The deadline counts from construction, not from the first request. The thread starts last
// because Run needs the listening socket and the pipe. Clients may connect as soon as the
// constructor returns, since the kernel queues them until accept.
HttpTestServer::HttpTestServer(Mode mode, int maxRequests, std::chrono::milliseconds deadline,
                               std::string address)
    : mode_(mode),
      maxRequests_(maxRequests),
      address_(std::move(address)),
      deadline_(std::chrono::steady_clock::now() + deadline) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port, so tests can run side by side. getsockname then
  // reads the choice back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Only the loopback range: a test server never listens where another machine could reach it.
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 ||
      (ntohl(addr.sin_addr.s_addr) >> 24) != 127 || listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe(wakeFd_) != 0) {
    std::abort();  // a test machine without loopback sockets cannot run these tests
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Run(); });
}

// The stop byte is not read by the thread, so the pipe stays readable and ends every later wait
// too. The descriptors are closed after the join, while no thread can still be polling them.
HttpTestServer::~HttpTestServer() {
  char stop = 1;
  (void)!::write(wakeFd_[1], &stop, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void HttpTestServer::SetReply(std::string status, std::string body) {
  HttpTestReply reply;
  reply.status = std::move(status);
  reply.body = std::move(body);
  SetReply(std::move(reply));
}

void HttpTestServer::SetReply(HttpTestReply reply) {
  std::lock_guard<std::mutex> lock(lock_);
  // A new object replaces the pointer, so an answer already being sent keeps the reply it started
  // with.
  reply_ = std::make_shared<const HttpTestReply>(std::move(reply));
}

void HttpTestServer::SetReplyFor(const std::string& path, HttpTestReply reply) {
  std::lock_guard<std::mutex> lock(lock_);
  repliesByPath_[path] = std::make_shared<const HttpTestReply>(std::move(reply));
}

std::vector<HttpRequestRecord> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(lock_);
  return requests_;
}

int HttpTestServer::Connections() const {
  std::lock_guard<std::mutex> lock(lock_);
  return connections_;
}

void HttpTestServer::Run() {
  std::vector<int> silent;  // connections held open without an answer
  int served = 0;
  while (served < maxRequests_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    int left = MillisecondsLeft(deadline_);
    if (left == 0 || ::poll(fds, 2, left) <= 0 || (fds[1].revents & POLLIN)) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept does not count towards maxRequests_.
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(lock_);
      ++connections_;
    }
    Serve(fd);
    // Counts the connection even when the client closed it before sending a full request.
    ++served;
    if (mode_ == Mode::NeverAnswer) silent.push_back(fd);
    else ::close(fd);
  }
  // Silent connections stay open until the test ends or the deadline passes.
  if (!silent.empty()) {
    pollfd wake{wakeFd_[0], POLLIN, 0};
    ::poll(&wake, 1, MillisecondsLeft(deadline_));
  }
  for (int fd : silent) ::close(fd);
}

void HttpTestServer::Serve(int fd) {
  std::string data;
  size_t headEnd = std::string::npos;
  size_t bodyLength = 0;
  bool haveHead = false;
  char buf[4096];
  for (;;) {
    if (!haveHead) {
      // Searches all the data again after each read, because the blank line may arrive split over
      // two reads.
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        haveHead = true;
        HttpRequestRecord rec;
        size_t lineEnd = data.find("\r\n");
        rec.requestLine = data.substr(0, lineEnd);
        size_t pos = lineEnd + 2;
        // The last header's line end is the one at headEnd, so pos then lands on headEnd + 2 and
        // the loop ends. A request without headers starts at that position and skips the loop.
        while (pos < headEnd) {
          size_t e = data.find("\r\n", pos);
          std::string line = data.substr(pos, e - pos);
          size_t colon = line.find(':');
          std::string name = line.substr(0, colon);
          std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          rec.headers.emplace_back(name, value);
          pos = e + 2;
        }
        std::string length = rec.Header("Content-Length");
        // Without a Content-Length the body counts as empty, and the request is complete at its
        // blank line.
        bodyLength = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
        std::lock_guard<std::mutex> lock(lock_);
        // Recorded before the body is in, so Requests() can show this request with an empty body
        // for a while.
        requests_.push_back(std::move(rec));
      }
    }
    // The 4 is the blank line's "\r\n\r\n". With headEnd at 60 and a body of 5 bytes, reading goes
    // on until 69 bytes are there.
    if (haveHead && data.size() >= headEnd + 4 + bodyLength) break;
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    int left = MillisecondsLeft(deadline_);
    // Returns without an answer; in Reply mode Run then closes the connection.
    if (left == 0 || ::poll(p, 2, left) <= 0 || (p[1].revents & POLLIN)) return;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    // back() is still this request, as only this thread adds records. Bytes beyond the declared
    // length are left out.
    requests_.back().body = data.substr(headEnd + 4, bodyLength);
  }
  if (mode_ == Mode::NeverAnswer) return;
  std::shared_ptr<const HttpTestReply> reply;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const std::string& line = requests_.back().requestLine;
    size_t start = line.find(' ');
    // "POST /path?x HTTP/1.1" has its first space at 4 and the question mark at 10, which gives
    // the 5 characters "/path".
    size_t stop = start == std::string::npos ? start : line.find_first_of(" ?", start + 1);
    std::string path = start == std::string::npos ? "" : line.substr(start + 1, stop - start - 1);
    auto own = repliesByPath_.find(path);
    // Copying the shared pointer lets Answer run without the lock, so the test can set replies
    // during a long answer.
    reply = own != repliesByPath_.end() ? own->second : reply_;
  }
  Answer(fd, *reply);
}

// poll gives 0 only when the time ran out with no stop byte. A pause of zero just checks for the
// stop.
bool HttpTestServer::Pause(std::chrono::milliseconds time) {
  pollfd wake{wakeFd_[0], POLLIN, 0};
  int wait = std::min(static_cast<int>(time.count()), MillisecondsLeft(deadline_));
  if (wait <= 0 && time.count() > 0) return false;
  return ::poll(&wake, 1, wait) == 0;
}

void HttpTestServer::Answer(int fd, const HttpTestReply& reply) {
  auto sendAll = [fd](const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that hung
      // up an error here, where SIGPIPE would end the test process.
      ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  };
  if (reply.drop) return;
  std::string head = "HTTP/1.1 " + reply.status + "\r\n";
  if (reply.trickle) {
    // A length far beyond what is sent keeps the client waiting for more. It takes precedence over
    // noLength and contentLength.
    head += "Content-Length: 1000000000\r\n";
  } else if (!reply.noLength) {
    // closeAfter does not lower this length, so a client can see the body break off early.
    size_t length = reply.contentLength != std::string::npos ? reply.contentLength : reply.body.size();
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  for (const auto& line : reply.headers) head += line + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!sendAll(head.data(), head.size())) return;

  if (reply.trickle) {
    // The index wraps, so "abc" goes out as a, b, c, a and so on. An empty body sends nothing
    // after the head.
    for (size_t i = 0; !reply.body.empty(); i = (i + 1) % reply.body.size()) {
      if (!Pause(reply.pause) || !sendAll(&reply.body[i], 1)) return;
    }
    return;
  }
  size_t end = std::min(reply.body.size(), reply.closeAfter);
  size_t at = 0;
  for (size_t split : reply.splits) {
    // Skips splits that would give an empty piece or lie outside the part sent. A body of 10 with
    // splits 4, 4, 12 goes out as bytes 0 to 3, a pause, then 4 to 9.
    if (split <= at || split >= end) continue;
    if (!sendAll(reply.body.data() + at, split - at) || !Pause(reply.pause)) return;
    at = split;
  }
  sendAll(reply.body.data() + at, end - at);
}

}  // namespace testkit
