// The posting dialog against a loopback information server: the rules or
// the refusal at opening, the title's limits, the empty-title notice and
// the confirmation, the multipart form the server receives, the message of
// each answer, a screenshot gone before the post, and one dialog at a time.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "foundation/StringCast.h"
#include "platform/win32/Shell.h"
#include "settings/ScreenshotPost.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

using namespace screenshot_post;

// Runs the whole posting flow against a loopback server and a host that records message boxes.
// Constructing a screenshot_post_t already requests the rules, so the server has to be set up
// first. The send button checks the title, asks for confirmation and starts the upload; Finish
// brings the upload to its end, after which ended() and message() hold the outcome. The dialog
// host, the online services, the account and the network switch are global, so the fixture
// installs them before each test and takes them down afterwards.
constexpr char kPostPassword[] = "post-pass-31";
constexpr char kRules[] = "*Rules of posting\r\nNo spoilers in titles.\r\n";

// Stands in for real message boxes: it keeps the text, caption and type of each and returns the
// preset answer at once. Yes is the default, so an upload goes through its confirmation unless a
// test sets IDNO.
class PostDialogHost : public DialogHost {
 public:
  struct Shown {
    std::string text, caption;
    unsigned type;
  };
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned type) override {
    shown.push_back({text, caption, type});
    return answer;
  }
  int answer = win32::IDYES;
  std::vector<Shown> shown;
};

// The one text expected for an unreachable server, an empty rules answer and an upload answer
// without a usable result.
std::string ConnectionFailure() {
  return sjis("サーバーとの接続に失敗しました。\nネットワーク接続に異常がなければ\nしばらく間を空けてから試してみてください。");
}

class ScreenshotPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSwitch_ = g_connectNetwork;
    g_connectNetwork = 1;
    online::SetSecretStore(nullptr);
    online::SetAccount("poster", kPostPassword);
    host_ = std::make_shared<PostDialogHost>();
    SetDialogHost(host_);
    shot_ = testkit::MakeTempFolder("post") / "ss" / "20261213_120000.bmp";
    // The content is no real bitmap, just a string that can be found again in the uploaded body.
    testkit::WriteBytes(shot_, "BM-screenshot-bytes");
    // Emptied last, so that the password search in TearDown covers what the test itself logged.
    testkit::ResetLog();
  }
  void TearDown() override {
    // Checked after every test of the fixture: whatever path the dialog took, the account's
    // password must not appear in the log.
    EXPECT_EQ(testkit::LogText().find(kPostPassword), std::string::npos);
    online::SetOnlineServices(nullptr);
    online::ClearAccount();
    SetDialogHost(nullptr);
    SetScreenshotPostHost(nullptr);
    g_connectNetwork = savedSwitch_;
  }
  // The server: the rules page and the upload page answer as given.
  void Serve(const std::string& rules, const std::string& upload = "100 Thank you") {
    // Each call starts a new server with an empty request record, so Uploads() counts only what
    // came after the latest Serve.
    server_ = std::make_unique<testkit::HttpTestServer>();
    testkit::HttpTestReply rulesReply;
    rulesReply.body = rules;
    server_->SetReplyFor("/ss_regulation.php", rulesReply);
    testkit::HttpTestReply uploadReply;
    uploadReply.body = upload;
    server_->SetReplyFor("/ss_upload.php", uploadReply);
    online::SetOnlineServices(
        std::make_shared<online::InfoServer>(server_->Url("/"), online::RequestTimeouts{1000, 1000, 1500, 1500}));
  }
  // The rules request lands in the same record, so only request lines starting with the POST to
  // the upload page are kept. It needs a live server_: after server_.reset() there is nothing to
  // ask.
  std::vector<testkit::HttpRequestRecord> Uploads() const {
    std::vector<testkit::HttpRequestRecord> uploads;
    for (const testkit::HttpRequestRecord& r : server_->Requests())
      if (r.requestLine.rfind("POST /ss_upload.php?", 0) == 0) uploads.push_back(r);
    return uploads;
  }
  // Sends the title to the end of the upload.
  static void SendToTheEnd(screenshot_post_t& dialog, const std::string& title, bool spoiler) {
    dialog.title = title;
    dialog.spoiler = spoiler;
    dialog.OnCommand(kSendButton);
    dialog.Finish();
  }

  std::shared_ptr<PostDialogHost> host_;
  std::unique_ptr<testkit::HttpTestServer> server_;
  std::filesystem::path shot_;
  int savedSwitch_ = 0;
};

TEST_F(ScreenshotPostTest, TheRulesAreShownAndAnotherAnswerClosesWithItsText) {
  Serve(kRules);
  {
    screenshot_post_t dialog(shot_.string());
    EXPECT_FALSE(dialog.ended());
    EXPECT_EQ(dialog.text(), kRules);
    EXPECT_TRUE(dialog.title_enabled());
    // One request, made by the constructor alone.
    ASSERT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(server_->Requests()[0].requestLine.rfind("GET /ss_regulation.php?product=Velmo&", 0), 0u);
  }
  struct Case {
    const char* name;
    std::string answer;
    // Only an answer that begins with the asterisk counts as rules. In the last case the asterisk
    // is there but on the second line, so the whole answer is shown as a refusal.
    std::string text, caption;
  } cases[] = {
      {"a refusal", "Posting is closed today.", "Posting is closed today.", sjis("エラー")},
      {"an empty answer", "", ConnectionFailure(), sjis("エラー")},
      {"rules without their mark", "Rules\r\n*", "Rules\r\n*", sjis("エラー")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.answer);
    screenshot_post_t dialog(shot_.string());
    EXPECT_TRUE(dialog.ended());
    ASSERT_TRUE(dialog.message());
    EXPECT_EQ(dialog.message()->text, c.text);
    EXPECT_EQ(dialog.message()->caption, c.caption);
    EXPECT_TRUE(Uploads().empty());
  }
}

TEST_F(ScreenshotPostTest, NoServerEndsWithTheConnectionFailure) {
  // This server accepts the request but stays silent, so the failure comes from the timeouts; they
  // are shorter than in Serve to keep the wait small.
  testkit::HttpTestServer gone(testkit::HttpTestServer::Mode::NeverAnswer);
  online::SetOnlineServices(
      std::make_shared<online::InfoServer>(gone.Url("/"), online::RequestTimeouts{500, 300, 600, 600}));
  screenshot_post_t dialog(shot_.string());
  EXPECT_TRUE(dialog.ended());
  ASSERT_TRUE(dialog.message());
  EXPECT_EQ(dialog.message()->text, ConnectionFailure());
  EXPECT_EQ(dialog.message()->caption, sjis("エラー"));
}

TEST_F(ScreenshotPostTest, AnEmptyTitleNeverReachesTheServer) {
  Serve(kRules);
  screenshot_post_t dialog(shot_.string());
  // The second title turns into two blanks, one for each character of the line break, and so
  // passes the check for an empty title.
  for (const char* title : {"", "\r\n"}) {
    host_->shown.clear();
    dialog.title = title;
    dialog.OnCommand(kSendButton);
    // Line breaks become blanks: a title of blanks only is still sent, an empty one is not.
    if (*title) {
      dialog.Finish();
      break;
    }
    // A single box: the notice comes instead of the confirmation, not before it.
    ASSERT_EQ(host_->shown.size(), 1u);
    EXPECT_EQ(host_->shown[0].text, sjis("タイトルを入力してください。"));
    EXPECT_EQ(host_->shown[0].caption, sjis("お知らせ"));
    EXPECT_FALSE(dialog.ended());
    EXPECT_FALSE(dialog.sending());
    EXPECT_TRUE(Uploads().empty());
  }
}

TEST_F(ScreenshotPostTest, TheConfirmationAndNoKeepTheDialogOpen) {
  Serve(kRules);
  screenshot_post_t dialog(shot_.string());
  host_->answer = win32::IDNO;
  dialog.title = "Sunset";
  dialog.spoiler = true;
  dialog.OnCommand(kSendButton);
  ASSERT_EQ(host_->shown.size(), 1u);
  EXPECT_EQ(host_->shown[0].text,
            "Sunset\r\n" + sjis("ネタバレ属性：あり") + "\r\n" + sjis("この内容でアップロードしてもよろしいですか？"));
  EXPECT_EQ(host_->shown[0].caption, sjis("確認"));
  // MB_DEFBUTTON2 makes No the preselected button, so a stray Enter does not upload.
  EXPECT_EQ(host_->shown[0].type, win32::MB_YESNO | win32::MB_ICONQUESTION | win32::MB_DEFBUTTON2);
  EXPECT_FALSE(dialog.ended());
  EXPECT_TRUE(dialog.title_enabled());
  EXPECT_TRUE(Uploads().empty());
  // Cancelling ends the dialog without an outcome to tell, hence no message.
  dialog.OnCommand(kCancelButton);
  EXPECT_TRUE(dialog.ended());
  EXPECT_FALSE(dialog.message());
}

TEST_F(ScreenshotPostTest, TheFormCarriesTheTitleTheSpoilerSwitchAndTheBaseName) {
  for (bool spoiler : {false, true}) {
    SCOPED_TRACE(spoiler ? "spoiler" : "no spoiler");
    Serve(kRules);
    screenshot_post_t dialog(shot_.string());
    SendToTheEnd(dialog, "A quiet harbour", spoiler);
    std::vector<testkit::HttpRequestRecord> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const std::string& body = uploads[0].body;
    EXPECT_NE(uploads[0].Header("Content-Type").find("multipart/form-data"), std::string::npos);
    // The blank line ends the part's headers and the last line break precedes the next boundary,
    // so the match covers the exact value and not just its beginning.
    EXPECT_NE(body.find("name=\"comment\"\r\n\r\nA quiet harbour\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find(std::string("name=\"secret\"\r\n\r\n") + (spoiler ? "1" : "0") + "\r\n"), std::string::npos)
        << body;
    EXPECT_NE(body.find("name=\"ss\"; filename=\"20261213_120000.bmp\""), std::string::npos) << body;
    EXPECT_NE(body.find("BM-screenshot-bytes"), std::string::npos);
    // The folder names the player: it never leaves the machine.
    EXPECT_EQ(body.find(shot_.parent_path().string()), std::string::npos);
    EXPECT_TRUE(dialog.ended());
  }
}

TEST_F(ScreenshotPostTest, EachAnswerGivesItsMessage) {
  struct Case {
    const char* name;
    std::string answer;
    std::string text, caption;
    unsigned icon;
  } cases[] = {
      {"100: stored", "100 Your picture is up.", "Your picture is up.", sjis("お知らせ"), win32::MB_ICONINFORMATION},
      {"150: refused", "150 Too many posts.", "Too many posts.", sjis("エラー"), win32::MB_ICONERROR},
      {"-3: refused", "-3 Broken file.", "Broken file.", sjis("エラー"), win32::MB_ICONERROR},
      {"50: below done", "50 Half.", ConnectionFailure(), sjis("エラー"), win32::MB_ICONERROR},
      {"no word at all", "  \r\n", ConnectionFailure(), sjis("エラー"), win32::MB_ICONERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(kRules, c.answer);
    screenshot_post_t dialog(shot_.string());
    SendToTheEnd(dialog, "t", false);
    EXPECT_TRUE(dialog.ended());
    ASSERT_TRUE(dialog.message());
    EXPECT_EQ(dialog.message()->text, c.text);
    EXPECT_EQ(dialog.message()->caption, c.caption);
    EXPECT_EQ(dialog.message()->type, win32::MB_OK | c.icon);
  }
}

TEST_F(ScreenshotPostTest, AServerThatGoesAwayDuringTheUploadIsAFailure) {
  Serve(kRules);
  screenshot_post_t dialog(shot_.string());
  // Dropped only after the constructor has fetched the rules; otherwise the dialog would end at
  // opening and never reach the upload.
  server_.reset();  // the connection is refused from here on
  dialog.title = "late";
  dialog.OnCommand(kSendButton);
  EXPECT_TRUE(dialog.sending());
  EXPECT_FALSE(dialog.title_enabled());
  EXPECT_NE(dialog.text().find(sjis("データをアップロード中です...")), std::string::npos);
  // Nothing ends the dialog while it sends.
  dialog.OnCommand(kCancelButton);
  EXPECT_FALSE(dialog.ended());
  dialog.Finish();
  EXPECT_TRUE(dialog.ended());
  ASSERT_TRUE(dialog.message());
  EXPECT_EQ(dialog.message()->text, ConnectionFailure());
}

TEST_F(ScreenshotPostTest, AScreenshotDeletedBeforeThePostSendsNothing) {
  Serve(kRules);
  screenshot_post_t dialog(shot_.string());
  // Removed after opening, so it is the send that has to notice the missing file. The dialog then
  // ends with an error and no request goes out.
  std::filesystem::remove(shot_);
  SendToTheEnd(dialog, "gone", false);
  EXPECT_TRUE(dialog.ended());
  EXPECT_TRUE(Uploads().empty());
  ASSERT_TRUE(dialog.message());
  EXPECT_EQ(dialog.message()->caption, sjis("エラー"));
  EXPECT_NE(testkit::LogText().find("20261213_120000.bmp is gone"), std::string::npos);
}

TEST(PostTitle, IsOneLineOfAtMost140Characters) {
  // The limit counts characters, not bytes: 140 double-byte characters take 280 bytes and are kept
  // whole. In the mix, 139 single-byte characters and one double-byte character make 140, so the
  // second double-byte one is dropped entirely. The line break cases show that CR and LF each
  // become a blank, which is why CR LF leaves two.
  const std::string a140(140, 'a');
  const std::string wide = sjis("あ");
  std::string wide140;
  for (int i = 0; i < 140; ++i) wide140 += wide;
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"140 characters", a140, a140},
      {"141 characters", a140 + "b", a140},
      {"141 double-byte characters", wide140 + wide, wide140},
      {"a mix cut between whole characters", std::string(139, 'a') + wide + wide, std::string(139, 'a') + wide},
      {"line breaks", "one\r\ntwo\nthree", "one  two three"},
      {"a lead byte without its trail", "ab\x82", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePostTitle(c.in), c.out) << c.name;
}

TEST_F(ScreenshotPostTest, ASecondPostingWhileOneIsOpenShowsNothing) {
  Serve(kRules);
  class NestingHost : public screenshot_post_host_t {
   public:
    // Runs while the outer dialog is open. If the inner call opened a dialog as well, it would
    // request the rules a second time and enter Run again.
    void Run(screenshot_post_t& dialog) override {
      EXPECT_TRUE(ScreenshotPostOpen());
      OpenScreenshotPostDialog(path);
      // Ends the outer dialog without a message, so the host must have shown nothing at all.
      dialog.OnCommand(kCancelButton);
    }
    std::string path;
  };
  auto nesting = std::make_shared<NestingHost>();
  nesting->path = shot_.string();
  SetScreenshotPostHost(nesting);
  OpenScreenshotPostDialog(shot_.string());
  // One rules request: the second request opened nothing.
  EXPECT_EQ(server_->Requests().size(), 1u);
  EXPECT_FALSE(ScreenshotPostOpen());
  EXPECT_TRUE(host_->shown.empty());
}

TEST_F(ScreenshotPostTest, TheMessageIsShownOnceTheDialogHasEnded) {
  Serve(kRules, "100 Stored.");
  class SendingHost : public screenshot_post_host_t {
   public:
    // Returns right after the send without calling Finish, so OpenScreenshotPostDialog itself has
    // to wait for the upload and show its message.
    void Run(screenshot_post_t& dialog) override {
      dialog.title = "harbour";
      dialog.OnCommand(kSendButton);
      // The window went away while sending: the answer is still told.
    }
  };
  SetScreenshotPostHost(std::make_shared<SendingHost>());
  OpenScreenshotPostDialog(shot_.string());
  ASSERT_EQ(host_->shown.size(), 2u);  // the confirmation, then the answer
  EXPECT_EQ(host_->shown[1].text, "Stored.");
  EXPECT_EQ(host_->shown[1].caption, sjis("お知らせ"));
  EXPECT_EQ(Uploads().size(), 1u);
}

}  // namespace
