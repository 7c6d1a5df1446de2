// The online services against the loopback game server answering well and
// in every bad way it knows: the login, a page the scripts ask for and the
// update check with its download. A bad answer is a failed login, the empty
// answer or a refused update with the player told and nothing started; no
// case hangs longer than the request timeouts. The information page against
// pages whose styles are hostile: each draws about as fast as a plain page.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/DialogBox.h"
#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "foundation/VersionInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Shell.h"
#include "settings/InformationPage.h"
#include "settings/online/Account.h"
#include "settings/online/InfoAnswer.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Login.h"
#include "settings/online/Update.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/GameTestServer.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/SnapshotWriter.h"
#include "tests/testkit/Ss5Writer.h"

namespace {

using namespace std::chrono_literals;
using testkit::Hostile;

constexpr Hostile kEveryHostile[] = {Hostile::kNone,          Hostile::kWrongStatus,   Hostile::kTruncatedBody,
                                     Hostile::kOversizedBody, Hostile::kWrongHash,     Hostile::kBadSignature,
                                     Hostile::kSlowAnswer,    Hostile::kDroppedConnection};

// Short request timeouts keep a slow answer's case short.
constexpr online::RequestTimeouts kShortTimeouts{1000, 700, 2000, 2000};

class RecordingDialogs : public DialogHost {
 public:
  int MessageBox(win32::HWND, const std::string& text, const std::string& caption, unsigned) override {
    texts.push_back(win32::AnsiToUtf8(text));
    captions.push_back(win32::AnsiToUtf8(caption));
    return win32::IDYES;
  }
  std::vector<std::string> texts, captions;
};

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDialogHost(dialogs_);
    savedSwitch_ = g_connectNetwork;
    g_connectNetwork = 1;
    online::SetSecretStore(nullptr);
    online::SetAccount("tester", "pass-word");
    g_accountLoggedIn = false;
    testkit::ResetLog();
  }
  void TearDown() override {
    online::JoinLogin();
    online::TakeLoginResult();
    online::ClearAccount();
    online::SetOnlineServices(nullptr);
    online::ResetUpdateConfig();
    SetDialogHost(nullptr);
    g_connectNetwork = savedSwitch_;
    g_accountLoggedIn = false;
    g_accountValues.clear();
  }
  void UseServer(const testkit::GameTestServer& server) {
    online::SetOnlineServices(std::make_shared<online::InfoServer>(server.Base(), kShortTimeouts));
  }

  std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
  int savedSwitch_ = 0;
};

TEST_F(HostileServerTest, TheLoginSucceedsOnlyOnAWholeAcceptingAnswer) {
  for (Hostile hostile : kEveryHostile) {
    if (hostile == Hostile::kWrongHash || hostile == Hostile::kBadSignature) continue;
    SCOPED_TRACE(testkit::HostileName(hostile));
    testkit::GameTestServer server;
    server.AnswerLogin("100 welcome\r\nnickname=tester\r\n", hostile);
    UseServer(server);
    g_accountLoggedIn = false;
    dialogs_->texts.clear();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(online::StartLogin(false));
    ASSERT_TRUE(online::WaitForLogin(10s));
    online::TakeLoginState();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // An oversized answer is cut at its limit; its first line still accepts.
    const bool accepted = hostile == Hostile::kNone || hostile == Hostile::kOversizedBody;
    EXPECT_EQ(g_accountLoggedIn, accepted);
    EXPECT_TRUE(dialogs_->texts.empty());
    EXPECT_EQ(server.RequestsOf("/login.html").size() + server.RequestsOf("/Velmo/../login.html").size(), 1u);
  }
}

TEST_F(HostileServerTest, APageTheScriptsAskForIsTheAnswerOrNothing) {
  const std::string page = "100 OK\r\nnews=" + std::string(100, 'n') + "\r\n";
  for (Hostile hostile : kEveryHostile) {
    if (hostile == Hostile::kWrongHash || hostile == Hostile::kBadSignature) continue;
    SCOPED_TRACE(testkit::HostileName(hostile));
    testkit::GameTestServer server;
    server.AnswerPage("news.php", page, hostile);
    UseServer(server);
    char answer[online::kInfoAnswerSize] = "";
    const bool answered = online::GetOnlineServices().RequestInfo("news.php", "", answer);
    switch (hostile) {
      case Hostile::kNone:
        EXPECT_TRUE(answered);
        EXPECT_EQ(std::string(answer), page);
        break;
      case Hostile::kWrongStatus:
        // The site's error page is what the script reads: a status of its own, not 100.
        EXPECT_TRUE(answered);
        EXPECT_STREQ(answer, "500 server error\r\n");
        break;
      case Hostile::kOversizedBody:
        EXPECT_TRUE(answered);
        EXPECT_EQ(std::strlen(answer), online::kInfoAnswerSize - 1);
        EXPECT_EQ(std::string(answer).rfind(page, 0), 0u);
        break;
      default:
        EXPECT_FALSE(answered);
        EXPECT_STREQ(answer, "");
    }
  }
}

// The update check with the tests' key trusted, as the tests' build of the program has it.
class HostileUpdateTest : public HostileServerTest {
 protected:
  void Check(testkit::GameTestServer& server) {
    online::UpdateConfig& config = online::GetUpdateConfig();
    config.base = server.Base() + "update/";
    config.publicKey = testkit::kUpdateTestPublicKey;
    config.timeouts = kShortTimeouts;
    config.finishPause = 0ms;
    config.spawn = [this](const std::string& path, const std::string&) {
      spawned_.push_back(path);
      return true;
    };
    config.runDialog = [](online::UpdateDownload& download, const std::string&) {
      while (!download.result()) std::this_thread::sleep_for(2ms);
      download.Join();
      return *download.result();
    };
    started_ = online::CheckForUpdate(nullptr);
  }
  bool Asked() const {
    for (const std::string& text : dialogs_->texts)
      if (text.find("が見つかりました") != std::string::npos) return true;
    return false;
  }
  bool ToldOfAnError() const {
    for (const std::string& caption : dialogs_->captions)
      if (caption == "エラー") return true;
    return false;
  }
  bool ToldUnsigned() const {
    for (const std::string& text : dialogs_->texts)
      if (text.find("署名と一致しない") != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> spawned_;
  bool started_ = false;
};

TEST_F(HostileUpdateTest, OnlyAWholeSignedMatchingUpdateIsStarted) {
  const std::vector<testkit::OfferedFile> files = {{"game.sh", "#!/bin/sh\necho updated\n"},
                                                   {"data.bin", std::string(5000, 'd')}};
  for (Hostile hostile : kEveryHostile) {
    SCOPED_TRACE(testkit::HostileName(hostile));
    testkit::GameTestServer server;
    server.OfferUpdate(velmo::kVersionMajor + 1, files, "game.sh", hostile);
    dialogs_->texts.clear();
    dialogs_->captions.clear();
    spawned_.clear();
    testkit::ResetLog();
    const auto start = std::chrono::steady_clock::now();
    Check(server);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // A refused offer asks nothing and fetches nothing; a forged one is told, no answer at all is not.
    const bool offered = hostile != Hostile::kWrongStatus && hostile != Hostile::kBadSignature;
    EXPECT_EQ(Asked(), offered);
    if (!offered) {
      EXPECT_TRUE(server.RequestsOf("/files/game.sh").empty());
    }
    if (hostile == Hostile::kBadSignature) {
      EXPECT_NE(testkit::LogText().find("not signed by the maker's key"), std::string::npos);
      EXPECT_TRUE(ToldOfAnError());
      EXPECT_TRUE(ToldUnsigned());
    }
    if (hostile == Hostile::kWrongStatus) {
      EXPECT_TRUE(dialogs_->captions.empty());
    }
    const bool good = hostile == Hostile::kNone;
    EXPECT_EQ(started_, good);
    EXPECT_EQ(spawned_.size(), good ? 1u : 0u);
    // A download that went wrong is told; the folder keeps nothing of it.
    if (offered && !good) {
      EXPECT_TRUE(ToldOfAnError());
      EXPECT_TRUE(std::filesystem::is_empty(win32::AnsiToUtf8(online::UpdateFolder())));
    }
  }
}

TEST(UpdateTestKey, TheProgramTrustsOnlyTheMakersKey) {
  EXPECT_NE(online::kUpdatePublicKey, testkit::kUpdateTestPublicKey);
  // The program's start-up names the maker's key (only the tests' build of the program names the tests');
  // a configuration that names none trusts nothing.
  const struct {
    const char* name;
    std::optional<wininet::SignPublicKey> key;
  } cases[] = {{"no key named", std::nullopt}, {"the maker's key", online::kUpdatePublicKey}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    online::ResetUpdateConfig();
    if (c.key) online::GetUpdateConfig().publicKey = *c.key;
    // An offer the tests' key signed is no offer: the player is told, nothing is fetched.
    testkit::GameTestServer server;
    server.OfferUpdate(velmo::kVersionMajor + 1, {{"game.sh", "#!/bin/sh\n"}}, "game.sh");
    online::GetUpdateConfig().base = server.Base() + "update/";
    auto dialogs = std::make_shared<RecordingDialogs>();
    SetDialogHost(dialogs);
    testkit::ResetLog();
    EXPECT_FALSE(online::CheckForUpdate(nullptr));
    ASSERT_EQ(dialogs->captions.size(), 1u);
    EXPECT_EQ(dialogs->captions[0], "エラー");
    EXPECT_EQ(dialogs->texts[0].find("が見つかりました"), std::string::npos);
    EXPECT_TRUE(server.RequestsOf("/files/game.sh").empty());
    EXPECT_NE(testkit::LogText().find("not signed by the maker's key"), std::string::npos);
    SetDialogHost(nullptr);
  }
  online::ResetUpdateConfig();
}

// ---- the information page against hostile styles ----

// A page of many boxes, each with a tiled background, a border, text and a list; `hostile` is added to the
// boxes' style.
std::string StyledPage(const std::string& hostile) {
  std::string page = "<html><head><style>.b { background: url(tile.bmp) repeat; margin: 4px; padding: 4px; "
                     "border: 1px solid #886; } .b { " +
                     hostile + " }</style></head><body>";
  for (int i = 0; i < 60; ++i)
    page += "<div class=\"b\">お知らせ " + std::to_string(i) + " です。<ul><li>一行目</li><li>二行目</li></ul></div>";
  return page + "</body></html>";
}

struct drawn_frame_t {
  double seconds = 1e9;  // the fastest of several frames
  int vertices = 0;
};

// Draws the page's top as the tab does, into a draw list of its own.
void DrawFrame(information_page_t& page, ImDrawList& list, drawn_frame_t& frame) {
  list._ResetForNewFrame();
  list.PushClipRect(ImVec2(0, 0), ImVec2(680, 560));
  const auto start = std::chrono::steady_clock::now();
  page.Draw(&list, ImVec2(0, 0), 0, 560);
  frame.seconds = std::min(frame.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  frame.vertices = list.VtxBuffer.Size;
}

// Frames of the two pages taken in turn, so that a busy spell of the machine costs both alike.
std::pair<drawn_frame_t, drawn_frame_t> DrawFramesInTurn(information_page_t& first, information_page_t& second) {
  ImDrawListSharedData shared;
  shared.ClipRectFullscreen = ImVec4(-8192, -8192, 8192, 8192);
  shared.SetCircleTessellationMaxError(0.3f);
  ImDrawList list(&shared);
  std::pair<drawn_frame_t, drawn_frame_t> frames;
  for (int i = 0; i < 60; ++i) {
    DrawFrame(first, list, frames.first);
    DrawFrame(second, list, frames.second);
  }
  return frames;
}

struct served_file_t {
  std::string path;
  std::string bytes;
};

// The information page as the launcher's tab has it once `page` and `files` came from a loopback server.
std::unique_ptr<information_page_t> LoadPage(const std::string& page, const std::vector<served_file_t>& files) {
  testkit::HttpTestServer server(testkit::HttpTestServer::Mode::Reply, 4 * int(1 + files.size()), 60s);
  testkit::HttpTestReply reply;
  reply.body = page;
  server.SetReplyFor("/", reply);
  for (const served_file_t& file : files) {
    reply.body = file.bytes;
    server.SetReplyFor(file.path, reply);
  }
  online::SetOnlineServices(std::make_shared<online::InfoServer>(server.Url("/")));
  auto shown = std::make_unique<information_page_t>();
  shown->Layout(660, 560);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    shown->Poll();
    if (!shown->loading() && !shown->pictures_pending()) break;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  shown->Poll();
  EXPECT_EQ(shown->source(), information_page_t::source_t::kServer);
  shown->UploadTextures();
  online::SetOnlineServices(nullptr);
  return shown;
}

class HostilePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartDrawingApplication(screen_, 680, 660));
    savedNetwork_ = g_connectNetwork;
    g_connectNetwork = 1;
    online::SetSecretStore(nullptr);
    online::ClearAccount();
  }
  void TearDown() override {
    g_connectNetwork = savedNetwork_;
    DestroyD3DApplication();
  }

  // A hostile page's frame costs at most twice a plain page's, a tenth of a millisecond's noise aside, and
  // nothing is drawn once for each of its pixels (that would be millions of corners).
  static void ExpectDrawnAsFast(const drawn_frame_t& plain, const drawn_frame_t& hostile) {
    ASSERT_GT(plain.vertices, 0);
    EXPECT_LE(hostile.vertices, 8 * plain.vertices);
    EXPECT_LE(hostile.seconds, 2 * plain.seconds + 0.0001) << hostile.seconds << " s against " << plain.seconds;
  }

  testkit::ScreenWindow screen_;
  int savedNetwork_ = 0;
};

const served_file_t& Tile() {
  static const served_file_t tile{"/tile.bmp",
                                  testkit::PlainBitmap24(2, 2, {0xFF2050A0u, 0xFFE0C040u, 0xFF30A050u, 0xFFFFFFFFu})};
  return tile;
}

// Every style value the page's drawing turns into a loop or an allocation is bounded: a hostile page
// comes in, is laid out in good time, and each frame of it costs little more than a plain page's.
TEST_F(HostilePage, StylesDrawAsFastAsAPlainPage) {
  const std::unique_ptr<information_page_t> plainPage = LoadPage(StyledPage(""), {Tile()});
  struct Case {
    const char* name;
    const char* style;
  } cases[] = {
      {"a one-pixel tile placed two billion pixels away",
       "background-size: 1px 1px; background-position: 2000000000px 2000000000px;"},
      {"a one-pixel tile placed two billion pixels before",
       "background-size: 1px 1px; background-position: -2000000000px -2000000000px;"},
      {"a tile of a thousandth of a pixel", "background-size: 0.001px 0.001px;"},
      {"a tile past what a pixel count holds", "background-size: 99999999999px; background-position: 99999999999px;"},
      {"a font a billion pixels high", "font-size: 1000000000px;"},
      {"lines a billion pixels apart", "line-height: 1000000000px;"},
      {"borders a billion pixels wide", "border-width: 1000000000px;"},
      {"a box a billion pixels wide, padded and indented",
       "width: 1000000000px; padding: 1000000000px; text-indent: 1000000000px;"},
      {"margins a billion pixels before", "margin: -1000000000px;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<information_page_t> hostilePage = LoadPage(StyledPage(c.style), {Tile()});
    const auto [plain, hostile] = DrawFramesInTurn(*plainPage, *hostilePage);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ExpectDrawnAsFast(plain, hostile);
  }
}

// As many pictures as a page may hold, three in four larger than one picture may be and the rest more than
// the page may decode in all: the frames cost no more than those of a page of as many small pictures.
TEST_F(HostilePage, LargePicturesDrawAsFastAsSmallOnes) {
  const auto picture = [](int side) {
    return testkit::ss5::PngFile(side, side, [](int x, int y) { return ((x / 64 + y / 64) % 2) ? 0xFF3060A0u : 0xFFE0C040u; });
  };
  const auto page = [](const std::string& large, const std::string& rest) {
    std::string body = "<html><body style=\"margin:0\">";
    std::vector<served_file_t> files;
    for (size_t i = 0; i < info_page::kPageMostPictures; ++i) {
      const std::string name = "p" + std::to_string(i) + ".png";
      body += "<img src=\"" + name + "\">";
      files.push_back({"/" + name, i < info_page::kPageMostPictures * 3 / 4 ? large : rest});
    }
    return std::make_pair(body + "</body></html>", files);
  };
  const std::string small = picture(48);
  const auto [plainBody, plainFiles] = page(small, small);
  const std::unique_ptr<information_page_t> plainPage = LoadPage(plainBody, plainFiles);
  const auto [largeBody, largeFiles] = page(picture(2048), picture(1024));
  const std::unique_ptr<information_page_t> largePage = LoadPage(largeBody, largeFiles);
  EXPECT_GE(largePage->height(), 1024);
  const auto [plain, hostile] = DrawFramesInTurn(*plainPage, *largePage);
  ExpectDrawnAsFast(plain, hostile);
}

}  // namespace
