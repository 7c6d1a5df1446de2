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

// Plain http goes to the loopback address only, however an address is written: the rule reads an address
// as the transfer will, so the host it lets through is the host reached.
TEST(WinInetRule, PlainHttpGoesOnlyToTheLoopbackAddressHoweverItIsWritten) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1/", true},
      {"http://127.0.0.1:8080/pic.png", true},
      {"HTTP://127.0.0.1/", true},
      // A user part is not the host.
      {"http://127.0.0.1@elsewhere.example/", false},
      {"http://127.0.0.1:80@elsewhere.example/", false},
      {"http://127.0.0.1%2f@elsewhere.example/", false},
      {"http://127.0.0.1\\@elsewhere.example/", false},
      {"http://user:word@127.0.0.1:9/x", true},
      // Nor are a query or a fragment.
      {"http://127.0.0.1#@elsewhere.example/", true},
      {"http://elsewhere.example#@127.0.0.1/", false},
      {"http://elsewhere.example?@127.0.0.1/", false},
      {"http://elsewhere.example/127.0.0.1", false},
      // Other names of the address: only the address itself, in any of its forms.
      {"http://127.1/", true},
      {"http://2130706433/", true},
      {"http://0x7f.0.0.1/", true},
      {"http://%31%32%37.0.0.1/", true},
      {"http://localhost/", false},
      {"http://127.0.0.1./", false},
      {"http://127.0.0.1.elsewhere.example/", false},
      {"http://127.0.0.2/", false},
      {"http://[::1]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      // Broken addresses go nowhere.
      {"http://127.0.0.1:99999/", false},
      {"http://127.0.0.1 /", false},
      {"http:127.0.0.1/", false},
      // https goes anywhere: the transport checks the certificate and the name.
      {"https://elsewhere.example/", true},
      {"HTTPS://127.0.0.1@elsewhere.example/", true},
      {"https:///", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(IsTrustedTransport(c.address), c.allowed);
  }
}

// A redirect is judged as the first address is, and more: https never goes down to plain http, and a
// request that keeps its body stays on its host.
TEST(WinInetRule, ARedirectIsFollowedOnlyWhereTheRuleAllows) {
  struct Case {
    const char* from;
    const char* to;
    bool keepsBody, allowed;
  } cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", false, true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:9090/b", true, true},
      {"http://127.0.0.1/a", "https://elsewhere.example/b", false, true},
      {"http://127.0.0.1/a", "http://127.0.0.2/b", false, false},
      {"http://127.0.0.1/a", "http://192.0.2.1/b", false, false},
      {"http://127.0.0.1/a", "http://localhost/b", false, false},
      {"http://127.0.0.1/a", "http://127.0.0.1@elsewhere.example/b", false, false},
      {"http://127.0.0.1/a", "ftp://127.0.0.1/b", false, false},
      {"http://127.0.0.1/a", "not an address", false, false},
      {"https://info.example/a", "https://other.example/b", false, true},
      {"https://info.example/a", "http://127.0.0.1/b", false, false},
      {"HTTPS://info.example/a", "http://127.0.0.1/b", false, false},
      // A body goes again only to the host it was given for.
      {"http://127.0.0.1/a", "https://elsewhere.example/b", true, false},
      {"https://info.example/a", "https://INFO.example/b", true, true},
      {"https://info.example/a", "https://other.example/b", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to + (c.keepsBody ? " with its body" : ""));
    EXPECT_EQ(MayFollowRedirect(c.from, c.to, c.keepsBody), c.allowed);
  }
}

// ---- redirects between two loopback servers ----

// The second server stands at 127.0.0.2, an address of this machine that the rule refuses: a redirect to
// it must end the request before a connection is made.
struct TwoServers {
  HttpTestServer first;
  HttpTestServer second{HttpTestServer::Mode::Reply, 8, std::chrono::seconds(20), "127.0.0.2"};
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  TwoServers() { second.SetReply("200 OK", "landed"); }
  ~TwoServers() { InternetCloseHandle(session); }
  void RedirectFirst(const std::string& status, const std::string& target) {
    testkit::HttpTestReply reply;
    reply.status = status;
    reply.body = "moved";
    reply.headers = {"Location: " + target};
    first.SetReplyFor("/start", reply);
    testkit::HttpTestReply home;
    home.body = "landed at home";
    first.SetReplyFor("/landed", home);
  }
};

// Posts the body to the first server's "/start" on a connection; null with *error on failure.
HINTERNET PostTo(TwoServers& s, const std::string& body, uint32_t* error) {
  HINTERNET connection = InternetConnect(s.session, "127.0.0.1", s.first.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) return nullptr;
  HINTERNET request = HttpOpenRequest(connection, "POST", "/start", nullptr, nullptr, nullptr, 0, 0);
  InternetCloseHandle(connection);  // the request keeps what it needs
  if (!request) return nullptr;
  if (HttpSendRequest(request, "Content-Type: application/x-www-form-urlencoded\r\n", uint32_t(-1), body.data(),
                      static_cast<uint32_t>(body.size())))
    return request;
  *error = GetLastError();
  InternetCloseHandle(request);
  return nullptr;
}

TEST(WinInetRedirect, NoRedirectLeadsOffTheRuleForAGetOrAPost) {
  for (const char* status : {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                             "308 Permanent Redirect"}) {
    for (bool post : {false, true}) {
      SCOPED_TRACE(std::string(post ? "POST " : "GET ") + status);
      TwoServers s;
      s.RedirectFirst(status, s.second.Url("/landed"));
      uint32_t error = 0;
      HINTERNET request = post ? PostTo(s, "account=secret", &error)
                               : InternetOpenUrl(s.session, s.first.Url("/start").c_str(), nullptr, 0, 0, 0);
      if (!post) error = GetLastError();
      EXPECT_EQ(request, nullptr);
      EXPECT_EQ(error, ERROR_HTTP_REDIRECT_FAILED);
      if (request) InternetCloseHandle(request);
      EXPECT_EQ(s.first.Requests().size(), 1u);
      EXPECT_EQ(s.second.Connections(), 0);
    }
  }
}

TEST(WinInetRedirect, ARedirectWithinTheLoopbackServerIsFollowed) {
  struct Case {
    const char* status;
    bool post;
    const char* method;  // the method the target is asked with
    bool bodyAgain;
  } cases[] = {
      {"302 Found", false, "GET", false},
      {"301 Moved Permanently", true, "GET", false},
      {"303 See Other", true, "GET", false},
      {"307 Temporary Redirect", true, "POST", true},
      {"308 Permanent Redirect", true, "POST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.post ? "POST " : "GET ") + c.status);
    TwoServers s;
    s.RedirectFirst(c.status, "/landed");  // a relative target, as servers often send
    uint32_t error = 0;
    HINTERNET request = c.post ? PostTo(s, "a=1", &error)
                               : InternetOpenUrl(s.session, s.first.Url("/start").c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(request, nullptr) << (c.post ? error : GetLastError());
    EXPECT_EQ(HttpStatusCode(request), 200u);
    EXPECT_EQ(ReadAll(request), "landed at home");
    InternetCloseHandle(request);
    auto requests = s.first.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine, std::string(c.method) + " /landed HTTP/1.1");
    EXPECT_EQ(requests[1].body, c.bodyAgain ? "a=1" : "");
    EXPECT_EQ(s.second.Connections(), 0);
  }
}

TEST(WinInetRedirect, TheFirstAddressIsJudgedBeforeAnyConnection) {
  TwoServers s;
  EXPECT_EQ(InternetOpenUrl(s.session, s.second.Url("/landed").c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HINTERNET connection =
      InternetConnect(s.session, "127.0.0.2", s.second.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = HttpOpenRequest(connection, "POST", "/landed", nullptr, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(HttpSendRequest(request, nullptr, 0, "a=1", 3));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  EXPECT_EQ(s.second.Connections(), 0);
}

TEST(WinInetRedirect, ALoopOfRedirectsEnds) {
  HttpTestServer server(HttpTestServer::Mode::Reply, kMostRedirects + 4);
  testkit::HttpTestReply reply;
  reply.status = "302 Found";
  reply.headers = {"Location: /start"};
  server.SetReply(reply);
  HINTERNET session = InternetOpen(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  EXPECT_EQ(InternetOpenUrl(session, server.Url("/start").c_str(), nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
  EXPECT_EQ(server.Requests().size(), size_t(kMostRedirects + 1));
  InternetCloseHandle(session);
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
    std::atomic<size_t> got{0};
    std::chrono::steady_clock::time_point endedAt;
    std::thread worker([&] {
      if (HINTERNET request = InternetOpenUrl(session, server.Url("/").c_str(), nullptr, 0, 0, 0)) {
        char buffer[64];
        uint32_t n = 0;
        while (InternetReadFile(request, buffer, sizeof buffer, &n) && n > 0) got += n;
        InternetCloseHandle(request);
      }
      endedAt = std::chrono::steady_clock::now();
      ended = true;
    });
    // The flag is set once the request is seen waiting where the case says: its request at the server
    // (the answer awaited), or bytes of the endless body read.
    const auto waiting = [&] { return c.silent ? !server.Requests().empty() : got.load() >= 2; };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!waiting() && !ended && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting()) << "the request never reached its wait";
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
