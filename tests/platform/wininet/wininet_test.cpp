#include "platform/wininet/WinInet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/testkit/HttpTestServer.h"

using namespace wininet;
using testkit::HttpTestServer;

namespace {

std::string ReadAll(HINTERNET request) {
  std::string out;
  char buf[7];  // small pieces on purpose
  for (;;) {
    uint32_t n = 0;
    EXPECT_TRUE(InternetReadFile(request, buf, sizeof buf, &n));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

TEST(WinInet, CrackUrlSplitsEveryPart) {
  struct Case {
    const char* url;
    int scheme;
    INTERNET_PORT port;
    const char* host;
    const char* user;
    const char* password;
    const char* path;
    const char* extra;
  };
  const Case cases[] = {
      {"http://example.com/info/index.html?a=1&b=2#top", INTERNET_SCHEME_HTTP, 80, "example.com", "", "",
       "/info/index.html", "?a=1&b=2#top"},
      {"https://u:p@example.com:8443/x", INTERNET_SCHEME_HTTPS, 8443, "example.com", "u", "p", "/x", ""},
      {"http://127.0.0.1", INTERNET_SCHEME_HTTP, 80, "127.0.0.1", "", "", "/", ""},
      {"http://[::1]:81/p?q", INTERNET_SCHEME_HTTP, 81, "::1", "", "", "/p", "?q"},
      {"ftp://example.com/f", INTERNET_SCHEME_UNKNOWN, 21, "example.com", "", "", "/f", ""},
  };
  for (const auto& c : cases) {
    URL_COMPONENTS parts;
    ASSERT_TRUE(InternetCrackUrl(c.url, 0, 0, &parts)) << c.url;
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.hostName, c.host) << c.url;
    EXPECT_EQ(parts.userName, c.user) << c.url;
    EXPECT_EQ(parts.password, c.password) << c.url;
    EXPECT_EQ(parts.urlPath, c.path) << c.url;
    EXPECT_EQ(parts.extraInfo, c.extra) << c.url;
  }
  URL_COMPONENTS parts;
  EXPECT_FALSE(InternetCrackUrl("not a url", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
}

TEST(WinInet, OpenUrlGetsTheAnswerInPieces) {
  HttpTestServer server;
  std::string body(10000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  server.SetReply("200 OK", body);
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  HINTERNET request = InternetOpenUrl(session, server.Url("/info/index.html?product=Velmo").c_str(), nullptr, 0,
                                      0xA4000000, 0);
  ASSERT_NE(request, nullptr) << GetLastError();
  EXPECT_EQ(HttpStatusCode(request), 200u);
  uint32_t available = 0;
  EXPECT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
  EXPECT_GT(available, 0u);
  EXPECT_EQ(ReadAll(request), body);
  uint32_t n = 99;
  char c;
  EXPECT_TRUE(InternetReadFile(request, &c, 1, &n));  // the end stays the end
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_TRUE(InternetCloseHandle(session));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /info/index.html?product=Velmo HTTP/1.1");
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_FALSE(requests[0].HasHeader("User-Agent"));
}

TEST(WinInet, OnlyHttpAndHttpsAreSpoken) {
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    EXPECT_EQ(InternetOpenUrl(session, url, nullptr, 0, 0, 0), nullptr) << url;
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME) << url;
  }
  InternetCloseHandle(session);
}

TEST(WinInet, PostSendsHeadersAndBodyAsGiven) {
  HttpTestServer server;
  server.SetReply("404 Not Found", "missing");
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnect(session, "127.0.0.1", server.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  HINTERNET request = HttpOpenRequest(connection, "POST", "/login.php?x=1", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(HttpAddRequestHeaders(request, "X-One: 1\r\n", uint32_t(-1), HTTP_ADDREQ_FLAG_ADD));
  EXPECT_TRUE(HttpAddRequestHeaders(request, "x-one: 2\r\n", uint32_t(-1),
                                    HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
  // A header line cannot carry another line into the request.
  EXPECT_FALSE(HttpAddRequestHeaders(request, "X-Two: a\rEvil: b", uint32_t(-1), HTTP_ADDREQ_FLAG_ADD));
  const std::string body = "a=1&b=x%20y";
  // The answer's status does not make the send fail.
  ASSERT_TRUE(HttpSendRequest(request, "Content-Type: text/plain\r\n", uint32_t(-1), body.data(),
                              static_cast<uint32_t>(body.size())));
  EXPECT_EQ(HttpStatusCode(request), 404u);
  EXPECT_EQ(ReadAll(request), "missing");
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.requestLine, "POST /login.php?x=1 HTTP/1.1");
  EXPECT_EQ(r.Header("X-One"), "2");
  EXPECT_FALSE(r.HasHeader("Evil"));
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(r.HasHeader("Expect"));
  EXPECT_EQ(r.body, body);
}

TEST(WinInet, MultipartPartsArriveInOrderWithTheirNames) {
  HttpTestServer server;
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connection = InternetConnect(session, "127.0.0.1", server.port(), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequest(connection, "POST", "/up", nullptr, nullptr, nullptr, 0, 0);
  std::string bytes("\x00\x01\r\n--\xff", 7);
  std::vector<MultipartItem> parts = {
      {"file", "shot.png", "application/octet-stream", bytes, true},
      {"comment", "", "", "hello", false},
  };
  ASSERT_TRUE(HttpSendMultipartRequest(request, parts));
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  std::string type = r.Header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type.compare(0, prefix.size(), prefix), 0) << type;
  std::string boundary = type.substr(prefix.size());
  EXPECT_GE(boundary.size(), 30u);
  std::string expected = "--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"shot.png\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n" +
                         bytes + "\r\n--" + boundary +
                         "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nhello\r\n--" + boundary +
                         "--\r\n";
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
}

TEST(WinInet, ASilentServerTimesOut) {
  HttpTestServer server(HttpTestServer::Mode::NeverAnswer, 1, std::chrono::seconds(10));
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ASSERT_TRUE(InternetSetOption(session, INTERNET_OPTION_CONNECT_TIMEOUT, 1000));
  ASSERT_TRUE(InternetSetOption(session, INTERNET_OPTION_RECEIVE_TIMEOUT, 5000));
  ASSERT_TRUE(InternetSetOption(session, INTERNET_OPTION_TRANSFER_TIMEOUT, 800));
  EXPECT_FALSE(InternetSetOption(session, 12345, 1));
  auto start = std::chrono::steady_clock::now();
  HINTERNET request = InternetOpenUrl(session, server.Url("/").c_str(), nullptr, 0, 0, 0);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(request, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  EXPECT_LT(took, std::chrono::seconds(5));
  InternetCloseHandle(session);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A request waits for a silent server or a body that never ends; another thread sets the session's cancel
// flag and the waiting call returns at once, long before any time-out.
TEST(WinInet, ACancelFlagEndsARequestWhereverItWaits) {
  struct Case {
    const char* name;
    bool silent;  // the server never answers: the wait is for the headers
  } cases[] = {{"waiting for the answer", true}, {"reading a body that never ends", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server(c.silent ? HttpTestServer::Mode::NeverAnswer : HttpTestServer::Mode::Reply, 1,
                          std::chrono::seconds(30));
    testkit::HttpTestReply endless;
    endless.body = "x";
    endless.trickle = true;
    endless.pause = std::chrono::milliseconds(50);
    server.SetReply(endless);
    HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_TRUE(InternetSetOption(session, INTERNET_OPTION_RECEIVE_TIMEOUT, 20000));
    ASSERT_TRUE(InternetSetOption(session, INTERNET_OPTION_TRANSFER_TIMEOUT, 20000));
    std::atomic<bool> cancelled{false};
    ASSERT_TRUE(InternetSetCancelFlag(session, &cancelled));
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::time_point endedAt;
    std::thread worker([&] {
      if (HINTERNET request = InternetOpenUrl(session, server.Url("/").c_str(), nullptr, 0, 0, 0)) {
        char buffer[64];
        uint32_t n = 0;
        while (InternetReadFile(request, buffer, sizeof buffer, &n) && n > 0) {
        }
        InternetCloseHandle(request);
      }
      endedAt = std::chrono::steady_clock::now();
      ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ended) << "the request ended before it was cancelled";
    const auto cancelledAt = std::chrono::steady_clock::now();
    cancelled = true;
    worker.join();
    EXPECT_LT(endedAt - cancelledAt, std::chrono::seconds(2));
    InternetCloseHandle(session);
  }
}

TEST(WinInet, StatusCallbackHearsOfReceivedBytes) {
  HttpTestServer server;
  server.SetReply("200 OK", "abc");
  static HINTERNET s_session;
  static uint32_t s_bytes;
  s_bytes = 0;
  s_session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  InternetSetStatusCallback(s_session, [](HINTERNET h, uintptr_t, uint32_t status, const void* info, uint32_t len) {
    EXPECT_EQ(h, s_session);
    if (status == INTERNET_STATUS_RESPONSE_RECEIVED && len == 4) s_bytes += *static_cast<const uint32_t*>(info);
  });
  HINTERNET request = InternetOpenUrl(s_session, server.Url("/a").c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(ReadAll(request), "abc");
  EXPECT_EQ(s_bytes, 3u);
  InternetCloseHandle(request);
  InternetCloseHandle(s_session);
}

TEST(WinInet, ClosedOrWrongHandlesFail) {
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  uint32_t n = 0;
  char buf[4];
  EXPECT_FALSE(InternetReadFile(session, buf, 4, &n));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  InternetCloseHandle(session);
  EXPECT_EQ(InternetConnect(session, "127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
