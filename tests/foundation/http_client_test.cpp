/*
 * Checks the HTTP client against a small local server that records what it receives, and checks
 * the text encodings used for requests. A client has a session as soon as it is constructed;
 * OpenUrl or Post sends a request on it, Read then drains the answer, and Close ends the session.
 * A form decides the body format by its contents: fields alone are URL-encoded, while files or
 * memory blocks make it multipart. Status reports come in with a session handle and are passed to
 * the client that owns it through a shared client list.
 */
#include "foundation/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/StringCast.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/Sandbox.h"

using testkit::HttpRequestRecord;
using testkit::HttpTestServer;

namespace {

// The small buffer forces several reads for answers of more than five bytes. The end is a
// successful Read of 0 bytes. Because n is reset in each round, a failing Read that leaves n alone
// also ends the loop.
std::string ReadAll(HttpClient& client) {
  std::string out;
  char buf[5];
  for (;;) {
    uint32_t n = 0;
    EXPECT_EQ(client.Read(buf, sizeof buf, &n), 1);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

// The four headers every post carries, as the server received them.
void ExpectPostHeaders(const HttpRequestRecord& r) {
  EXPECT_EQ(r.Header("Accept"), "*/*");
  EXPECT_EQ(r.Header("Accept-Language"), "ja-JP");
  EXPECT_EQ(r.Header("Connection"), "Keep-Alive");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_FALSE(r.HasHeader("User-Agent"));
  int accepts = 0;
  // Header() gives a single value, so a duplicate would go unnoticed without this count.
  for (const auto& h : r.headers) accepts += h.first == "Accept";
  EXPECT_EQ(accepts, 1);  // ours replaces the library's own
}

TEST(HttpClient, OpenUrlReadsTheAnswer) {
  HttpTestServer server;
  server.SetReply("200 OK", "101\r\nname=Velmo\r\nmajor=1\r\n");
  HttpClient client;
  ASSERT_NE(client.session(), nullptr);
  ASSERT_EQ(client.OpenUrl(server.Url("/update.php?product=Velmo&type=release&major=1&minor=0&revision=0").c_str()),
            1);
  // With no buffer, Read only reports how many bytes are waiting. It takes none of them, as the
  // complete answer read afterwards shows.
  uint32_t waiting = 0;
  EXPECT_EQ(client.Read(nullptr, 0, &waiting), 1);
  EXPECT_GT(waiting, 0u);
  EXPECT_EQ(ReadAll(client), "101\r\nname=Velmo\r\nmajor=1\r\n");
  client.Close();
  EXPECT_EQ(client.session(), nullptr);
  uint32_t n = 0;
  char c;
  // After Close, Read must fail with 0. Success with no bytes would look like the normal end of an
  // answer.
  EXPECT_EQ(client.Read(&c, 1, &n), 0);  // no request any more

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine,
            "GET /update.php?product=Velmo&type=release&major=1&minor=0&revision=0 HTTP/1.1");
}

TEST(HttpClient, FormPostIsUrlEncodedWithTheFixedHeaders) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;
  };
  // A space becomes "%20" and not "+", and a real "+" becomes "%2B". Names are escaped like
  // values, so the only bare "&" and "=" are the separators. The long case has a body of 5005
  // bytes, "data=" and 5000 letters.
  const Case cases[] = {
      {"no fields", {}, ""},
      {"two fields", {{"a", "1"}, {"b", "x y"}}, "a=1&b=x%20y"},
      {"reserved characters", {{"p+q", "+"}, {"k", "a&b=c"}}, "p%2Bq=%2B&k=a%26b%3Dc"},
      {"a long body goes whole", {{"data", std::string(5000, 'z')}}, "data=" + std::string(5000, 'z')},
  };
  HttpTestServer server(HttpTestServer::Mode::Reply, 8);
  server.SetReply("200 OK", "100");
  for (const auto& c : cases) {
    // A new client for each case, so that no connection or target is carried over from the one
    // before.
    HttpClient client;
    HttpForm form;
    for (const auto& [name, value] : c.fields) form.AddField(name, value);
    ASSERT_EQ(client.Post(server.Url("/login.php?from=launcher").c_str(), form), 1) << c.what;
    EXPECT_EQ(ReadAll(client), "100") << c.what;
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The server is shared by the cases and keeps its records, so the newest one belongs to this
    // post.
    const auto& r = requests.back();
    EXPECT_EQ(r.requestLine, "POST /login.php?from=launcher HTTP/1.1") << c.what;
    ExpectPostHeaders(r);
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded") << c.what;
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size())) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
}

TEST(HttpClient, ALongTargetGoesWhole) {
  HttpTestServer server;
  HttpClient client;
  // Makes the request target longer than a small fixed buffer would hold, so that cutting it would
  // show in the recorded request line.
  std::string query(3000, 'q');
  HttpForm form;
  form.AddField("a", "1");
  ASSERT_EQ(client.Post(server.Url("/p?" + query).c_str(), form), 1);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "POST /p?" + query + " HTTP/1.1");
}

TEST(HttpClient, LaterPostsUseTheTargetAsObjectOnTheSameServer) {
  HttpTestServer server;
  HttpClient client;
  HttpForm form;
  form.AddField("n", "1");
  // The full URL sets the host and port, which the client keeps. The next post gives only a path
  // and query and goes to that same server.
  ASSERT_EQ(client.Post(server.Url("/first.php").c_str(), form), 1);
  EXPECT_EQ(client.hostName(), "127.0.0.1");
  EXPECT_EQ(client.port(), server.port());
  ASSERT_EQ(client.Post("/second.php?x=2", form), 1);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, "POST /first.php HTTP/1.1");
  EXPECT_EQ(requests[1].requestLine, "POST /second.php?x=2 HTTP/1.1");
}

TEST(HttpClient, MultipartSendsFilesFirstUnderTheirBaseNames) {
  HttpTestServer server;
  auto folder = testkit::MakeTempFolder("upload");
  const std::string fileBytes("0123456789", 10);
  testkit::WriteBytes(folder / "shot 01.png", fileBytes);
  // The explicit length matters: the first byte is zero, and without the length the string would
  // be empty. The zero and the line break also show that the part is sent by size and not as text.
  const std::string memoryBytes("\x00\xff\r\n", 4);

  HttpClient client;
  HttpForm form;
  // Added first but expected last in the body, since files and memory blocks go ahead of the plain
  // fields.
  form.AddField("comment", sjis("こんにちは & more"));  // fields sent unescaped, after the files
  form.AddFile("file", (folder / "shot 01.png").string());
  form.AddBytes("thumb", memoryBytes);
  ASSERT_EQ(client.Post(server.Url("/ss_upload.php").c_str(), form), 1);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.requestLine, "POST /ss_upload.php HTTP/1.1");
  ExpectPostHeaders(r);
  const std::string prefix = "multipart/form-data; boundary=";
  std::string type = r.Header("Content-Type");
  ASSERT_EQ(type.compare(0, prefix.size(), prefix), 0) << type;
  // The boundary is chosen by the client, so it is taken from the header and used to build the
  // expected body.
  const std::string boundary = type.substr(prefix.size());

  // The memory part's file name is a hexadecimal token.
  const std::string thumbHead = "Content-Disposition: form-data; name=\"thumb\"; filename=\"";
  size_t at = r.body.find(thumbHead);
  ASSERT_NE(at, std::string::npos) << r.body;
  size_t nameEnd = r.body.find('"', at + thumbHead.size());
  std::string token = r.body.substr(at + thumbHead.size(), nameEnd - at - thumbHead.size());
  // Checked separately, because the search for other characters below would also succeed on an
  // empty token.
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  const std::string expected =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"shot 01.png\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      fileBytes + "\r\n--" + boundary + "\r\n" + thumbHead + token +
      "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + memoryBytes + "\r\n--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\n" + sjis("こんにちは & more") + "\r\n--" +
      boundary + "--\r\n";
  // The body is compared byte for byte. This also fixes that the file part carries only "shot
  // 01.png" without its folder, and that the field has no Content-Type line.
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
  // The boundary appears only where it separates parts.
  size_t count = 0;
  // Moves on by one byte after each hit, so that overlapping matches would be counted too.
  for (size_t p = r.body.find(boundary); p != std::string::npos; p = r.body.find(boundary, p + 1)) ++count;
  // One before each of the three parts and one in the closing line.
  EXPECT_EQ(count, 4u);
}

TEST(HttpClient, AMissingFileFailsThePostWithoutSending) {
  HttpTestServer server(HttpTestServer::Mode::Reply, 1, std::chrono::seconds(2));
  HttpClient client;
  HttpForm form;
  form.AddFile("file", (testkit::MakeTempFolder("none") / "missing.png").string());
  // The post must fail as a whole. Sending the remaining parts would look like a complete upload
  // to the server.
  EXPECT_EQ(client.Post(server.Url("/ss_upload.php").c_str(), form), 0);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(client.Post(nullptr, form), 0);
}

TEST(HttpClient, APostToAnotherSchemeIsNotSentAsPlainHttp) {
  HttpTestServer server(HttpTestServer::Mode::Reply, 4, std::chrono::seconds(2));
  // Points at a server that really listens, so a client that ignored the scheme would deliver the
  // form and be caught by the check on the recorded requests.
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  HttpForm form;
  form.AddField("password", "secret");
  for (const std::string scheme : {"ftp", "gopher", "ws", "xyz"}) {
    HttpClient client;
    EXPECT_EQ(client.Post((scheme + "://" + hostPort + "/login.php").c_str(), form), 0) << scheme;
    // No connection may exist either: the refusal comes before the client turns to the host.
    EXPECT_EQ(client.connection(), nullptr) << scheme;
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClient, ASilentServerTimesOut) {
  HttpTestServer server(HttpTestServer::Mode::NeverAnswer, 2, std::chrono::seconds(10));
  // A null handle changes the default for sessions opened later. The client must be created
  // between the two calls, so that it takes the short timeout while clients made afterwards get
  // the usual one.
  wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_TRANSFER_TIMEOUT, 700);
  HttpClient client;
  wininet::InternetSetOption(nullptr, wininet::INTERNET_OPTION_TRANSFER_TIMEOUT, wininet::kDefaultTransferTimeout);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.OpenUrl(server.Url("/index.html").c_str()), 0);
  HttpForm form;
  form.AddField("a", "1");
  EXPECT_EQ(client.Post(server.Url("/login.php").c_str(), form), 0);
  // Covers both requests together, so neither may wait for the usual timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(wininet::GetLastError(), wininet::ERROR_INTERNET_TIMEOUT);
}

TEST(HttpClient, StatusReportsReachTheirClient) {
  HttpTestServer server;
  server.SetReply("200 OK", "hello");
  // The callback captures nothing, so what it needs has to be static.
  static std::atomic<int> s_calls{0};
  static HttpClient* s_expected = nullptr;
  // A static is initialized only once per process, so it is reset here in case the test is
  // repeated.
  s_calls = 0;
  // A second open client without a callback, so a report has to be matched to its owner and cannot
  // just go to the only client there is.
  HttpClient other;
  HttpClient client;
  s_expected = &client;
  client.statusCallback = [](HttpClient* c, wininet::HINTERNET h, uintptr_t, uint32_t, const void*, uint32_t) {
    EXPECT_EQ(c, s_expected);
    // The handle in the report is the session, which is also the key by which the client is found.
    EXPECT_EQ(h, c->session());
    ++s_calls;
  };
  ASSERT_EQ(client.OpenUrl(server.Url("/").c_str()), 1);
  EXPECT_EQ(ReadAll(client), "hello");
  EXPECT_GT(s_calls.load(), 0);
}

// Closing takes a client off the client list: opened again, it hears no report
// for its new session.
TEST(HttpClient, AClosedClientHearsNoMoreReports) {
  static std::atomic<int> s_calls{0};
  s_calls = 0;
  HttpClient client;
  ASSERT_NE(client.session(), nullptr);
  client.statusCallback = [](HttpClient*, wininet::HINTERNET, uintptr_t, uint32_t, const void*, uint32_t) {
    ++s_calls;
  };
  // Calls the callback directly in place of the library, so the number of reports is known
  // exactly: one before closing, and one after reopening that must not be counted.
  HttpStatusCallback(client.session(), 0, 41, nullptr, 0);
  EXPECT_EQ(s_calls.load(), 1);
  client.Close();
  ASSERT_EQ(client.Open(), 1);
  HttpStatusCallback(client.session(), 0, 41, nullptr, 0);
  EXPECT_EQ(s_calls.load(), 1);
}

TEST(HttpClient, ClientsComeAndGoWhileReportsArrive) {
  // Stays open throughout, so each report sent to its session must arrive, however the list around
  // it changes.
  HttpClient target;
  static std::atomic<int> s_calls{0};
  s_calls = 0;
  target.statusCallback = [](HttpClient*, wininet::HINTERNET, uintptr_t, uint32_t, const void*, uint32_t) {
    ++s_calls;
  };
  std::atomic<bool> stop{false};
  // Keeps adding and removing clients on another thread while the main thread looks up the target
  // in the same list. One client leaves by its destructor and the other by Close, after which its
  // destructor runs on a client already closed.
  std::thread churn([&] {
    while (!stop) {
      HttpClient a, b;
      b.Close();
    }
  });
  for (int i = 0; i < 20000; ++i) HttpStatusCallback(target.session(), 0, 41, nullptr, 0);
  // Must come before join, or the loop would never end.
  stop = true;
  churn.join();
  // An exact count: a lookup that missed the target while the list was changing would make it
  // smaller.
  EXPECT_EQ(s_calls.load(), 20000);
}

TEST(HttpText, Base64) {
  struct Case {
    std::string bytes;
    bool url;
    std::string text;
  };
  std::string b57, b58;
  // Each group of three bytes is four times the six-bit value 62, which is "+". The 19 groups make
  // 57 bytes and so 76 characters, one full line.
  for (int i = 0; i < 19; ++i) b57 += "\xfb\xef\xbe";  // 76 "+" exactly
  // One byte more than a full line. The break comes only when more text follows, so the 57 bytes
  // alone end without one.
  b58 = b57 + "\xfb";
  const std::string plus76(76, '+');
  std::string escaped76;
  for (int i = 0; i < 76; ++i) escaped76 += "%2b";
  const Case cases[] = {
      {"", false, ""},
      {"M", false, "TQ=="},
      {"Ma", false, "TWE="},
      {"Man", false, "TWFu"},
      {"\xfb\xff", false, "+/8="},
      {"\xfb\xff", true, "%2b%2f8="},
      {b57, false, plus76},
      {b58, false, plus76 + "\r\n+w=="},
      {b58, true, escaped76 + "%2bw=="},  // no line breaks in a URL
  };
  // In URL form "+" and "/" become "%2b" and "%2f" with small letters, while the "=" padding stays
  // as it is.
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size(), c.url), c.text) << c.text;
}

TEST(HttpText, UrlEscape) {
  struct Case {
    std::string text;
    size_t limit;
    std::string escaped;
  };
  // A limit of 0 means none. Otherwise the result stays at least one character shorter than the
  // limit: "a%2B" has four, so it fits 5 but not 4. A double-byte character is kept whole as well:
  // with 6 there is room for "a%82", yet the result is "a".
  const Case cases[] = {
      {"abcXYZ019-_.~!*'()", 0, "abcXYZ019-_.~!*'()"},
      {"x y", 0, "x%20y"},
      {";/?:@&=+,$#%<>\"", 0, "%3B%2F%3F%3A%40%26%3D%2B%2C%24%23%25%3C%3E%22"},
      {sjis("あ"), 0, "%82%A0"},
      {"\xb1\x7f\t", 0, "%B1\x7f%09"},   // single-byte katakana, DEL, a control
      {"a+b", 4, "a"},                   // never a cut group
      {"a+b", 5, "a%2B"},
      {sjis("aあ"), 6, "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlEscape(c.text, c.limit), c.escaped) << c.escaped;
}

TEST(HttpText, UrlUnescape) {
  struct Case {
    std::string text;
    std::string plain;
  };
  // Both characters after "%" are consumed, but the value stops at the first that is no hex digit,
  // so "%4z" gives 4 and "%zz" gives 0. With fewer than two characters left, the "%" is kept as
  // ordinary text.
  const Case cases[] = {
      {"no escapes here", "no escapes here"},
      {"%41%2b%2F", "A+/"},
      {"%82%A0", "\x82\xa0"},
      {"%4z", "\x04"},
      {"%zz!", std::string("\0!", 2)},
      {"end%4", "end%4"},
      {"end%", "end%"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlUnescape(c.text), c.plain) << c.text;
  // Unescaping undoes escaping.
  std::string all;
  // Runs through the byte values 1 to 255 and leaves out zero, so the round trip covers escaped
  // and unescaped bytes alike.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(UrlUnescape(UrlEscape(all)), all);
}

}  // namespace
