// Requests to the information server, against a loopback server that
// answers in the server's own form or misbehaves on purpose: the gates, the
// request line, reading an answer that comes in pieces, the time-outs, the
// transport the account may travel over, and a log that never holds it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "foundation/HttpClient.h"
#include "foundation/VersionInfo.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/InfoServer.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ZfBlockWriter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The account's two texts are unusual enough that finding either in the log means the account got
// there.
constexpr char kUserName[] = "aoi_tester";
constexpr char kPassword[] = "s3cret-pass";

// Short time-outs, so that a silent or trickling server ends a test quickly.
constexpr online::RequestTimeouts kQuick{2000, 1000, 2500, 2500};

// Packs the account text into a block as g_userAccount holds it. The closing NUL is pushed on by
// hand because a std::string's own terminator is not counted in its size and would not be packed.
std::vector<uint8_t> StoredAccount() {
  std::string text = std::string("username=") + kUserName + "&password=" + kPassword;
  text.push_back('\0');
  std::string block = testkit::MakeZfBlock(text);
  return std::vector<uint8_t>(block.begin(), block.end());
}

// The account as the query carries it: the payload after the block's header.
std::string AccountField() {
  // Built anew from the constants, not taken from g_userAccount, so it stays the same when a test
  // changes the global. The comparisons with sent requests rely on equal text giving an equal
  // block each time.
  const std::vector<uint8_t> account = StoredAccount();
  return Base64Encode(account.data() + online::kAccountHeaderSize,
                      account.size() - online::kAccountHeaderSize, true);
}

// A reply with only its body set; status, length and pacing keep the test server's defaults.
testkit::HttpTestReply Reply(const std::string& body) {
  testkit::HttpTestReply reply;
  reply.body = body;
  return reply;
}

// A reply whose sending misbehaves as the change says.
template <class Change>
testkit::HttpTestReply Reply(const std::string& body, Change change) {
  // The change works on this copy by reference, so the lambdas passed in must take auto&; one
  // taking its argument by value would alter nothing.
  testkit::HttpTestReply reply = Reply(body);
  change(reply);
  return reply;
}

// The tests compare whole request lines with this, so the order of the fields counts as much as
// their values. An extra query comes behind it, and a path's own query before it.
std::string ProgramQuery() {
  return "product=Velmo&type=release&major=" + std::to_string(velmo::kVersionMajor) +
         "&minor=" + std::to_string(velmo::kVersionMinor) +
         "&revision=" + std::to_string(velmo::kVersionRevision) + "&account=" + AccountField();
}

// Puts a known account and an open network switch into the program's globals for each test and
// gives them back afterwards. The tests share one answer buffer, filled with a pattern that shows
// whether a refused or failed request wrote to it, and every test, whatever it is about, ends with
// a search of the log for the account.
class InfoServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSwitch_ = g_connectNetwork;
    savedAccount_ = g_userAccount;
    g_connectNetwork = 1;
    g_userAccount = StoredAccount();
    // The log is emptied here so that the search in TearDown, and the tests that look for a
    // message, see only this test's lines.
    testkit::ResetLog();
    // Filled to the brim with a mark and closed by a NUL, so that it can be compared as a string.
    // A single byte written, or an early NUL, shows.
    std::memset(answer_, '#', sizeof answer_);
    answer_[sizeof answer_ - 1] = '\0';
  }
  void TearDown() override {
    // The log goes into support mails: neither the account nor its encoding is ever in it.
    const std::string log = testkit::LogText();
    // Four forms are looked for: the name, the password, the start of the encoded block and the
    // query's field name. The first 16 characters of the encoding are enough to catch one that was
    // logged cut short.
    EXPECT_EQ(log.find(kUserName), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_EQ(log.find(AccountField().substr(0, 16)), std::string::npos) << log;
    EXPECT_EQ(log.find("account="), std::string::npos) << log;
    // Put back only after the log was searched. The checks above are EXPECTs, which do not return,
    // so the globals are restored even when one fails.
    g_connectNetwork = savedSwitch_;
    g_userAccount = savedAccount_;
  }
  // Takes only the address from the server, with the short time-outs. The server object has to
  // live as long as requests are made.
  static online::InfoServer Loopback(const testkit::HttpTestServer& server) {
    return online::InfoServer(server.Url("/"), kQuick);
  }
  // Compares up to the first NUL with one # for each byte but the last. An answer made empty
  // therefore counts as changed: a failed request must leave the buffer alone, not clear it.
  bool AnswerUnchanged() const { return std::string(answer_) == std::string(sizeof answer_ - 1, '#'); }

  char answer_[online::kInfoAnswerSize];
  int savedSwitch_ = 0;
  std::vector<uint8_t> savedAccount_;
};

// The third case holds exactly the header's size, which leaves zero bytes of payload: an account
// that is not empty and still has nothing to send.
TEST_F(InfoServerTest, WithTheSwitchOffOrNoAccountNothingIsSent) {
  struct Case {
    const char* name;
    int networkSwitch;
    std::vector<uint8_t> account;
  } cases[] = {
      {"switch off", 0, StoredAccount()},
      {"no account", 1, {}},
      {"an account without payload", 1, std::vector<uint8_t>(online::kAccountHeaderSize, 'Z')},
  };
  // The server would answer each request well, so a false can come only from the gate, not from a
  // bad answer.
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 OK\r\n");
  // Made once, while the switch is on and the account is set. The cases change the globals
  // afterwards, so they also show that both are read at each request and not kept from the
  // construction.
  online::InfoServer info = Loopback(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_connectNetwork = c.networkSwitch;
    g_userAccount = c.account;
    EXPECT_FALSE(info.RequestInfo("x", "", answer_));
    HttpForm form;
    // The form has a field, so its refusal cannot be laid to an empty form.
    form.AddField("comment", "hello");
    EXPECT_FALSE(info.PostScreenshotForm(form, answer_));
    EXPECT_TRUE(AnswerUnchanged());
  }
  // Asked once at the end: the server is shared, so this covers both kinds of request in all
  // cases.
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(InfoServerTest, TheRequestLineIsTheProgramsQueryBelowTheProductFolder) {
  // How the target comes about: "x" goes below /Velmo/, "../login.html" climbs out of it to the
  // root, and a null path gives the bare root, not the folder. The program's query is joined with
  // ?, or with & where the path already brought a ?, as in "page.php?id=3". Bytes are escaped one
  // at a time: a tab becomes %09, the two bytes 82 A0 become %82%A0 and a quote %22.
  struct Case {
    const char* name;
    const char* path;
    const char* extra;
    std::string target;
  } cases[] = {
      {"a page", "x", "", "/Velmo/x?" + ProgramQuery()},
      {"no extra", "x", nullptr, "/Velmo/x?" + ProgramQuery()},
      {"an extra query", "x", "a=1&b=2", "/Velmo/x?" + ProgramQuery() + "&a=1&b=2"},
      {"a path with its own query", "page.php?id=3", "", "/Velmo/page.php?id=3&" + ProgramQuery()},
      {"a page of the site itself", "../login.html", "", "/login.html?" + ProgramQuery()},
      {"no path", nullptr, "", "/?" + ProgramQuery()},
      {"other bytes escaped", "a\tb\x82\xa0", "n=\"1\"",
       "/Velmo/a%09b%82%A0?" + ProgramQuery() + "&n=%221%22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that the one recorded request is this case's own.
    testkit::HttpTestServer server;
    server.SetReply("200 OK", "100 OK\r\nnickname=abc\r\n");
    ASSERT_TRUE(Loopback(server).RequestInfo(c.path, c.extra, answer_));
    EXPECT_STREQ(answer_, "100 OK\r\nnickname=abc\r\n");
    std::vector<testkit::HttpRequestRecord> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "GET " + c.target + " HTTP/1.1");
  }
}

TEST_F(InfoServerTest, RefusedPathsAndQueriesSendNothing) {
  // These are refused outright, where the tab and the quotes of the test before are escaped. A CR
  // LF let through would end the request line and turn "X-Evil: 1" into a header of its own; a
  // blank would split the line, and a # would begin a fragment and cut off what follows, the
  // account with it when it stands in the path.
  struct Case {
    const char* name;
    const char* path;
    const char* extra;
  } cases[] = {
      {"CR in the path", "a\rb", ""},
      {"LF in the path", "a\nb", ""},
      {"a blank in the path", "a b", ""},
      {"# in the path", "a#b", ""},
      {"CR LF in the query", "x", "a=1\r\nX-Evil: 1"},
      {"a blank in the query", "x", "a=1 b"},
      {"# in the query", "x", "a=1#frag"},
  };
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 OK\r\n");
  online::InfoServer info = Loopback(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(info.RequestInfo(c.path, c.extra, answer_));
    // A refusal must not touch the caller's buffer either.
    EXPECT_TRUE(AnswerUnchanged());
  }
  EXPECT_TRUE(server.Requests().empty());
  // Looked for after the loop, so it shows that a refusal is logged, not that each one is.
  EXPECT_NE(testkit::LogText().find("it is not sent"), std::string::npos);
}

TEST_F(InfoServerTest, AnswersAreReadWholeUpToTheBuffer) {
  const std::string body = "100 OK\r\nnickname=abc\r\nrank=7\r\n";
  // 8 bytes of status line, 5 of "blob=" and 4987 of filler make 5000, more than the buffer takes.
  const std::string longBody = "100 OK\r\nblob=" + std::string(5000 - 13, 'x');
  // Each of these is a success. A declared length of 6 keeps just "100 OK", a body too long for
  // the buffer is cut to leave room for the NUL, and an empty body gives true with an empty
  // string, which is not the same as a failure.
  struct Case {
    const char* name;
    testkit::HttpTestReply reply;
    std::string kept;
  } cases[] = {
      {"in one piece", Reply(body), body},
      {"split over writes with pauses",
       Reply(body,
             [](auto& r) {
               r.splits = {1, 4, 9, 20};
               // The pauses have to stay within kQuick's limits, or this case would fail by
               // time-out and say nothing about joining the pieces.
               r.pause = 150ms;
             }),
       body},
      {"ended by the close", Reply(body, [](auto& r) { r.splits = {5}, r.pause = 100ms, r.noLength = true; }),
       body},
      {"a length shorter than the body", Reply(body, [](auto& r) { r.contentLength = 6; }),
       body.substr(0, 6)},
      {"longer than the buffer", Reply(longBody), longBody.substr(0, online::kInfoAnswerSize - 1)},
      {"an empty answer", Reply(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::HttpTestServer server;
    server.SetReply(c.reply);
    ASSERT_TRUE(Loopback(server).RequestInfo("x", "", answer_));
    // Compared as a string, so it also proves the NUL right behind the last byte kept.
    EXPECT_EQ(std::string(answer_), c.kept);
  }
}

// The counterpart of the test above: an answer known to be incomplete gives false, and the bytes
// that did arrive are not handed to the caller. One case declares 500 bytes and sends 8. The
// trickling server keeps bytes coming, so a limit on silence alone would not end it; the limit on
// the whole request must.
TEST_F(InfoServerTest, AServerThatFailsMidAnswerOrStallsGivesFalseWithinTheTimeOut) {
  struct Case {
    const char* name;
    testkit::HttpTestServer::Mode mode;
    testkit::HttpTestReply reply;
  } cases[] = {
      {"closes after some bytes", testkit::HttpTestServer::Mode::Reply,
       Reply("100 OK\r\nnickname=abc\r\n", [](auto& r) { r.closeAfter = 9; })},
      {"declares more than it sends", testkit::HttpTestServer::Mode::Reply,
       Reply("100 OK\r\n", [](auto& r) { r.contentLength = 500; })},
      {"never answers", testkit::HttpTestServer::Mode::NeverAnswer, Reply("")},
      {"trickles without end", testkit::HttpTestServer::Mode::Reply,
       Reply("100 OK\r\n", [](auto& r) { r.pause = 100ms, r.trickle = true; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::HttpTestServer server(c.mode);
    server.SetReply(c.reply);
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(Loopback(server).RequestInfo("x", "", answer_));
    // The 1500 ms on top are leeway for a slow machine; the bound still fails a request that waits
    // without end.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kQuick.total + 1500));
    EXPECT_TRUE(AnswerUnchanged());
    // Exactly one: the request did reach the server, and a failure is not tried again.
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(InfoServerTest, RepliesFollowTheirPaths) {
  testkit::HttpTestServer server;
  // The reply for paths without one of their own. The last request below gets it and still returns
  // true with the body "no": the HTTP status is not judged here, and the caller sees what the page
  // said.
  server.SetReply("404 Not Found", "no");
  server.SetReplyFor("/login.html", Reply("100 OK\r\nnickname=abc"));
  server.SetReplyFor("/Velmo/news", Reply("100 News\r\n"));
  online::InfoServer info = Loopback(server);
  ASSERT_TRUE(info.RequestInfo("../login.html", "", answer_));
  EXPECT_STREQ(answer_, "100 OK\r\nnickname=abc");
  ASSERT_TRUE(info.RequestInfo("news", "", answer_));
  EXPECT_STREQ(answer_, "100 News\r\n");
  ASSERT_TRUE(info.RequestInfo("other", "", answer_));
  EXPECT_STREQ(answer_, "no");
}

// Three ways to the same port: a name over http, then the loopback address over https, both
// refused. Only the address over plain http, as Loopback uses it, is let through in the other
// tests.
TEST_F(InfoServerTest, TheAccountTravelsOnlyOverHttpsOrToTheLoopbackAddress) {
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 OK\r\n");
  const std::string port = std::to_string(server.port());
  // A plain http server under another name is not trusted with the account.
  online::InfoServer named("http://localhost:" + port + "/", kQuick);
  // "localhost" leads to this machine as well, but the rule goes by the address as written; a name
  // could resolve to another place.
  EXPECT_FALSE(named.RequestInfo("x", "", answer_));
  HttpForm form;
  form.AddField("comment", "hello");
  EXPECT_FALSE(named.PostScreenshotForm(form, answer_));
  EXPECT_TRUE(AnswerUnchanged());
  EXPECT_TRUE(server.Requests().empty());
  // The transfer refuses the address before a connection; the failure is logged without the address.
  EXPECT_NE(testkit::LogText().find("failed (error 5)"), std::string::npos);
  // Over https the server must prove itself: a plain server cannot, and nothing falls back to http.
  online::InfoServer secure("https://127.0.0.1:" + port + "/", kQuick);
  // The server speaks no TLS, so the handshake fails before any request could carry the account.
  EXPECT_FALSE(secure.RequestInfo("x", "", answer_));
  EXPECT_TRUE(AnswerUnchanged());
  // The same server stood behind both attempts, so this would also show a request repeated over
  // http.
  EXPECT_TRUE(server.Requests().empty());
}

// The loopback server redirects elsewhere on this machine: neither the request nor the posted form follows.
TEST_F(InfoServerTest, TheAccountDoesNotFollowARedirectOffTheLoopbackAddress) {
  testkit::HttpTestServer server, elsewhere(testkit::HttpTestServer::Mode::Reply, 8, std::chrono::seconds(20),
                                            "127.0.0.2");
  testkit::HttpTestReply moved;
  // A 307 tells the client to repeat the same method with the same body, so a followed redirect
  // would carry the posted form along and not just a GET.
  moved.status = "307 Temporary Redirect";
  moved.headers = {"Location: " + elsewhere.Url("/x")};
  server.SetReply(moved);
  elsewhere.SetReply("200 OK", "100 OK\r\n");
  EXPECT_FALSE(Loopback(server).RequestInfo("x", "", answer_));
  HttpForm form;
  form.AddField("comment", "hello");
  EXPECT_FALSE(Loopback(server).PostScreenshotForm(form, answer_));
  EXPECT_TRUE(AnswerUnchanged());
  // One for the page and one for the form: each got as far as the redirect.
  EXPECT_EQ(server.Requests().size(), 2u);
  // Counts connections rather than requests, so even one opened and dropped without a word would
  // show.
  EXPECT_EQ(elsewhere.Connections(), 0);
  EXPECT_NE(testkit::LogText().find("failed (error 12156)"), std::string::npos);
}

TEST_F(InfoServerTest, AScreenshotFormIsPostedToTheUploadPage) {
  testkit::HttpTestServer server;
  server.SetReply("200 OK", "100 Stored\r\n");
  HttpForm form;
  form.AddField("comment", "hello");
  form.AddBytes("file", "PNGDATA");
  ASSERT_TRUE(Loopback(server).PostScreenshotForm(form, answer_));
  EXPECT_STREQ(answer_, "100 Stored\r\n");
  std::vector<testkit::HttpRequestRecord> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The upload page lies at the site's root, not below /Velmo/, and the account goes in the query
  // here too, not among the form's fields.
  EXPECT_EQ(requests[0].requestLine, "POST /ss_upload.php?" + ProgramQuery() + " HTTP/1.1");
  // The body is only searched for the two values, which leaves the form's framing around them
  // open.
  EXPECT_NE(requests[0].body.find("PNGDATA"), std::string::npos);
  EXPECT_NE(requests[0].body.find("hello"), std::string::npos);
}

// Looks only at the settings of a server made without arguments; nothing is sent to the real site.
TEST(InfoServerDefaults, TheSiteIsReachedOverHttpsWithBoundedTimeOuts) {
  online::InfoServer info;
  EXPECT_EQ(info.base(), online::kInfoServerBase);
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // base begins with https.
  EXPECT_EQ(info.base().rfind("https://", 0), 0u);
  EXPECT_EQ(info.base().back(), '/');
  // The limits are in milliseconds. They bound the wait a player sees when the site is down: 5 s
  // to connect, 10 s of stall and 15 s in all.
  EXPECT_EQ(info.timeouts().connect, 5000u);
  EXPECT_EQ(info.timeouts().stall, 10000u);
  EXPECT_EQ(info.timeouts().total, 15000u);
}

TEST(InfoServerDefaults, TheDefaultServicesMakeNoRequest) {
  // Passing null puts the default services back, so the result does not depend on what an earlier
  // test installed. They return false and leave the answer as it was.
  online::SetOnlineServices(nullptr);
  char answer[online::kInfoAnswerSize] = "kept";
  EXPECT_FALSE(online::GetOnlineServices().RequestInfo("x", "", answer));
  EXPECT_STREQ(answer, "kept");
}

}  // namespace
