// The launcher's information page: the reader that turns a page's bytes into
// the engine's text (encodings, hostile pages), the rules for what may be
// fetched and what a link may open, and the page itself against a loopback
// information server: fetched with the program's query, its pictures fetched
// from the same server, shown at the tab's width; the local "index.html" when
// the network is off or the server fails; a link clicked goes to the
// desktop's browser as it is.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <litehtml/litehtml.h>

#include "app/DialogBox.h"
#include "app/SettingQueries.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "platform/win32/Files.h"
#include "platform/win32/Shell.h"
#include "settings/InformationPage.h"
#include "settings/Launcher.h"
#include "settings/PagePainter.h"
#include "settings/PageReader.h"
#include "settings/online/Account.h"
#include "settings/online/InfoServer.h"
#include "settings/online/Update.h"
#include "tests/testkit/HttpTestServer.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PackWriter.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/Ss5Writer.h"
#include "tests/testkit/SnapshotWriter.h"

namespace {

using namespace info_page;
using namespace std::chrono_literals;

testkit::HttpTestReply Reply(std::string status, std::string body) {
  testkit::HttpTestReply reply;
  reply.status = std::move(status);
  reply.body = std::move(body);
  return reply;
}

// ---- the reader ----

TEST(PageReader, EveryEncodingBecomesValidUtf8) {
  const std::string a = "\xE3\x81\x82";  // "あ" in UTF-8
  struct Case {
    const char* name;
    std::string bytes;
    page_encoding_t encoding;
    std::string text;
  } cases[] = {
      {"UTF-8 unmarked", "<p>" + a + "</p>", page_encoding_t::kUtf8, "<p>" + a + "</p>"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<p>" + a, page_encoding_t::kUtf8, "<p>" + a},
      {"UTF-16 little-endian", std::string("\xFF\xFE<\0p\0>\0B\x30", 10), page_encoding_t::kUtf16LittleEndian,
       "<p>" + a},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0<\0p\0>\x30\x42", 10), page_encoding_t::kUtf16BigEndian, "<p>" + a},
      {"Shift_JIS named", "<meta charset=\"Shift_JIS\"><p>\x82\xA0", page_encoding_t::kCp932,
       "<meta charset=\"Shift_JIS\"><p>" + a},
      {"code page 932 unnamed", "<p>\x82\xA0</p>", page_encoding_t::kCp932, "<p>" + a + "</p>"},
      {"broken UTF-8 named", "<meta charset=utf-8><p>\xE3\x81</p>\xC0\xAF\xED\xA0\x80\xF8",
       page_encoding_t::kUtf8,
       // One mark per broken sequence: a cut one, an over-long one, a surrogate, a byte no sequence starts with.
       "<meta charset=utf-8><p>\xEF\xBF\xBD</p>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a NUL", std::string("<p>a\0b", 6), page_encoding_t::kUtf8, "<p>a\xEF\xBF\xBD" "b"},
      {"an odd UTF-16 byte and a lone surrogate", std::string("\xFF\xFE\x00\xD8x", 5),
       page_encoding_t::kUtf16LittleEndian, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectPageEncoding(c.bytes), c.encoding);
    const std::string text = PageTextAsUtf8(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(SanitizeUtf8(text), text);
  }
}

TEST(PageReader, AHostilePageIsRefusedOrReadWithoutHarm) {
  std::string deep, wide, reopened, tables;
  for (size_t i = 0; i <= kPageMostTableDepth; ++i) tables += "<table><tr><td>";
  for (size_t i = 0; i <= kPageMostDepth; ++i) deep += "<div>";
  for (size_t i = 0; i <= kPageMostElements; ++i) wide += "<i></i>";
  // Formatting tags left open are opened again in each later block: few tags, many elements.
  reopened = "<p>";
  for (int i = 0; i < 200; ++i) reopened += "<b id=" + std::to_string(i) + ">";
  for (int i = 0; i < 200; ++i) reopened += "<p>x";
  struct Case {
    const char* name;
    std::string bytes;
    bool shown;
  } cases[] = {
      {"longer than the bound", std::string(kPageMostBytes + 1, 'a'), false},
      {"as long as the bound", std::string(kPageMostBytes, 'a'), true},
      {"nested too deep", deep, false},
      {"too many elements", wide, false},
      {"open formatting tags opened again", reopened, false},
      {"tables inside tables too deep", tables, false},
      {"cut inside a tag", "<html><body><p>text<a href=\"http://127.0.0.1/x", true},
      {"cut inside a comment and a script", "<p>a<!-- b <script>while(1){}", true},
      {"only bytes", std::string("\x80\x81\xFE\xFF\x00\x01", 6), true},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> text = ReadPage(c.bytes);
    EXPECT_EQ(text.has_value(), c.shown);
    if (!text) continue;
    // What the reader lets through, the engine lays out and draws without harm.
    page_painter_t painter(std::make_shared<page_fonts_t>(*text), "http://127.0.0.1/", nullptr);
    litehtml::context context;
    context.load_master_stylesheet(page_painter_t::DefaultStyleSheet());
    auto document = litehtml::document::createFromUTF8(text->c_str(), &painter, &context);
    ASSERT_NE(document, nullptr);
    document->render(600);
    // Laid out at all: even an empty page has its body's line.
    EXPECT_GT(document->height(), 0);
    document->draw(0, 0, 0, nullptr);
  }
}

TEST(PageReader, APageAtTheBoundsIsLaidOutInGoodTime) {
  std::string deep;
  for (size_t i = 0; i < kPageMostTableDepth; ++i) deep += "<table><tr><td>";
  for (size_t i = 0; i + 4 + 4 * kPageMostTableDepth < kPageMostDepth; ++i)
    deep += "<div style=\"padding-left:1px\">";
  deep += "deep";
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> text = ReadPage(deep);
  ASSERT_TRUE(text);
  page_painter_t painter(std::make_shared<page_fonts_t>(*text), "", nullptr);
  litehtml::context context;
  context.load_master_stylesheet(page_painter_t::DefaultStyleSheet());
  auto document = litehtml::document::createFromUTF8(text->c_str(), &painter, &context);
  document->render(600);
  EXPECT_GT(document->height(), 0);
  // A layout that grows with the depth takes minutes here; a second or so is ordinary, a few seconds
  // under the sanitizers on a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// Japanese lines break as Japanese typesetting breaks them, at every width: a paragraph of kana alone
// breaks between its characters and fits the page; no line starts with a closing mark ("、", "。", "」"),
// a small kana or "ー", and none ends with an opening one ("「").
TEST(PagePainter, JapaneseLinesFitThePageAndBreakWhereJapaneseTypesettingDoes) {
  // The words as drawn, with their places and widths.
  struct drawn_t {
    std::string text;
    int x, y, width;
  };
  class recording_painter_t : public page_painter_t {
   public:
    using page_painter_t::page_painter_t;
    void draw_text(litehtml::uint_ptr, const litehtml::tchar_t* text, litehtml::uint_ptr font, litehtml::web_color,
                   const litehtml::position& pos) override {
      drawn.push_back({text, pos.x, pos.y, text_width(text, font)});
    }
    std::vector<drawn_t> drawn;
  };
  struct Case {
    const char* name;
    std::string paragraph;
  } cases[] = {
      {"kana alone", "きょうは、とてもいいてんきですね。「ちょっと」さんぽにいきましょう、ゆっくりあるいて。"},
      {"kana and ideographs",
       "本日公開、新版配信。詳細「告知欄」参照。「期間限定」予定、変更有。漢字漢字、漢字漢字。"
       "お知らせ：本日（火曜日）更新、「新機能」追加！"},
      {"katakana with long vowels and small kana", "アップデートのおしらせ：サーバーメンテナンスのため、ショップはおやすみです。"},
      {"Japanese beside English words", "ゲームを始めるには、Enter を押すか Space を押してください。"},
  };
  const auto starts = [](const std::string& word, const char* mark) { return word.rfind(mark, 0) == 0; };
  const auto ends = [](const std::string& word, const std::string& mark) {
    return word.size() >= mark.size() && word.compare(word.size() - mark.size(), mark.size(), mark) == 0;
  };
  // The body's margins on either side of the page's text.
  constexpr int kMargins = 2 * 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = "<p>" + c.paragraph + "</p>";
    const auto fonts = std::make_shared<page_fonts_t>(page);
    int lines = 0;
    int widest = 0;
    for (int width = 100; width <= 420; width += 3) {
      SCOPED_TRACE("width " + std::to_string(width));
      recording_painter_t painter(fonts, "", nullptr);
      litehtml::context context;
      context.load_master_stylesheet(page_painter_t::DefaultStyleSheet());
      auto document = litehtml::document::createFromUTF8(page.c_str(), &painter, &context);
      ASSERT_NE(document, nullptr);
      document->render(width);
      litehtml::position clip(0, 0, width, document->height());
      document->draw(0, 0, 0, &clip);
      // Each line's first and last words: the least and greatest x at each y.
      std::map<int, std::pair<const drawn_t*, const drawn_t*>> line;
      int total = 0;
      for (const drawn_t& d : painter.drawn) {
        widest = std::max(widest, d.width);
        total += d.width;
        // Every word of the paragraph stands inside the page.
        EXPECT_LE(d.x + d.width, width - kMargins / 2) << d.text << " runs past the page";
        auto [it, fresh] = line.emplace(d.y, std::make_pair(&d, &d));
        if (fresh) continue;
        if (d.x < it->second.first->x) it->second.first = &d;
        if (d.x > it->second.second->x) it->second.second = &d;
      }
      // As many lines as the text needs at least: it breaks wherever a line is full.
      EXPECT_GE(int(line.size()), total / (width - kMargins)) << "the paragraph did not break";
      lines += int(line.size());
      for (const auto& [y, words] : line) {
        for (const char* mark : {"、", "。", "」", "）", "！", "：", "ょ", "っ", "ー", ".", ","})
          EXPECT_FALSE(starts(words.first->text, mark)) << "a line starts with " << words.first->text;
        for (const char* mark : {"「", "（"})
          EXPECT_FALSE(ends(words.second->text, mark)) << "a line ends with " << words.second->text;
      }
    }
    EXPECT_GT(lines, 200);
    // Words are short: a line may break almost anywhere in Japanese.
    EXPECT_LT(widest, 100 - kMargins);
  }
}

// ---- where from, and where to ----

TEST(InformationPageRules, WhatMayBeFetchedAndWhatALinkMayOpen) {
  const std::string folder = "/games/velmo/doc/";
  struct Case {
    const char* address;
    bool fetch, open;
  } cases[] = {
      {"https://info.example/pic.png", true, true},
      {"HTTPS://info.example/pic.png", true, true},
      {"http://127.0.0.1:8080/pic.png", true, true},
      // Which hosts plain http reaches is the transfer's rule, asked of every address it reaches.
      {"http://info.example/pic.png", true, true},
      {"file:///games/velmo/doc/img/a.png", true, true},
      {"file:///games/velmo/doc/../save/a.png", false, true},
      {"file:///games/velmo/doc/%2e%2e/save/a.png", false, true},
      {"file:///etc/passwd", false, true},
      {"ftp://info.example/a.png", false, false},
      {"javascript:alert(1)", false, false},
      {"mailto:a@b.example", false, false},
      {"https://info.example/a\nb", false, false},
      {"relative/a.png", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(MayFetch(c.address, folder), c.fetch);
    EXPECT_EQ(MayOpenLink(c.address), c.open);
  }
  EXPECT_FALSE(MayFetch("file:///games/velmo/doc/a.png", ""));
}

TEST(InformationPageRules, APageMadeForItsDesignPictureIsZoomedToFit) {
  struct Case {
    const char* name;
    int areaWidth, areaHeight, designWidth, designHeight, zoom;
  } cases[] = {
      {"no design picture", 600, 400, 0, 0, 100},
      {"twice the area", 1200, 800, 600, 400, 200},
      {"half the area", 600, 400, 1200, 800, 50},
      {"the narrower side wins", 600, 400, 300, 400, 100},
      {"rounded to the nearest percent", 640, 480, 1920, 1080, 33},
      {"a tiny picture stops at the most zoom", 600, 400, 1, 1, kPageZoomMost},
      {"a huge picture stops at the least zoom", 600, 400, 100000, 100000, kPageZoomLeast},
      {"no area yet", 0, 0, 600, 400, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitZoom(100, c.areaWidth, c.areaHeight, c.designWidth, c.designHeight), c.zoom);
  }
  EXPECT_EQ(FitZoom(200, 600, 400, 1200, 800), 100);
}

// A repeated background's copies over the part in view are found in closed form, whatever position and
// size a style gives: the first copy is never walked to.
TEST(PagePainter, ABackgroundsCopiesAreFoundInClosedForm) {
  const litehtml::position view(0, 100, 600, 400);
  constexpr double kWidest = 2147483647;
  struct Case {
    const char* name;
    litehtml::background_repeat repeat;
    int x, y, sizeW, sizeH;  // position, and the style's size (0: the picture's)
    litehtml::position box;
    bool shown;
    double left, top, right, bottom, u0, v0, u1, v1;
  } cases[] = {
      {"one copy inside", litehtml::background_repeat_no_repeat, 10, 120, 0, 0, {0, 0, 600, 1000}, true,
       10, 120, 50, 140, 0, 0, 1, 1},
      {"one copy cut by the view", litehtml::background_repeat_no_repeat, -20, 90, 0, 0, {-100, 0, 600, 1000}, true,
       0, 100, 20, 110, 0.5, 0.5, 1, 1},
      {"one copy out of view", litehtml::background_repeat_no_repeat, 10, 600, 0, 0, {0, 0, 600, 1000}, false,
       0, 0, 0, 0, 0, 0, 0, 0},
      {"repeated from the box's corner", litehtml::background_repeat_repeat, 0, 0, 0, 0, {0, 0, 600, 1000}, true,
       0, 100, 600, 500, 0, 0, 15, 20},
      {"repeated, a one-pixel picture placed far away", litehtml::background_repeat_repeat, 2000000000, 2000000000, 1,
       1, {0, 0, 600, 1000}, true, 0, 100, 600, 500, 0, 0, 600, 400},
      {"repeated, placed far before", litehtml::background_repeat_repeat, -2147483647 - 1, -2000000000, 0, 0,
       {0, 0, 600, 1000}, true, 0, 100, 600, 500, 0.2, 0, 15.2, 20},
      {"repeated across only", litehtml::background_repeat_repeat_x, 7, 300, 0, 0, {0, 0, 600, 1000}, true,
       0, 300, 600, 320, 33.0 / 40, 0, 33.0 / 40 + 15, 1},
      {"repeated across, its row out of view", litehtml::background_repeat_repeat_x, 7, 10, 0, 0, {0, 0, 600, 1000},
       false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"repeated down only", litehtml::background_repeat_repeat_y, 590, 0, 0, 0, {0, 0, 600, 1000}, true,
       590, 100, 600, 500, 0, 0, 0.25, 20},
      {"a box of no size", litehtml::background_repeat_repeat, 0, 0, 0, 0, {0, 0, -5, 1000}, false,
       0, 0, 0, 0, 0, 0, 0, 0},
      {"a box beyond what an int reaches", litehtml::background_repeat_repeat, 0, 0, 0, 0,
       {2147483000, 2147483000, 2147483647, 2147483647}, false, 0, 0, 0, 0, 0, 0, 0, 0},
      {"the widest size a style can give", litehtml::background_repeat_repeat, 5, 5, 2147483647, 2147483647,
       {0, 0, 600, 1000}, true, 0, 100, 600, 500, (kWidest - 5) / kWidest, 95 / kWidest, (kWidest + 595) / kWidest,
       495 / kWidest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    litehtml::background_paint bg;
    bg.repeat = c.repeat;
    bg.position_x = c.x;
    bg.position_y = c.y;
    bg.image_size.width = c.sizeW;
    bg.image_size.height = c.sizeH;
    bg.clip_box = c.box;
    // A picture of 40 x 20.
    const background_tiles_t tiles = BackgroundTiles(bg, 40, 20, view);
    ASSERT_EQ(tiles.shown, c.shown);
    if (!c.shown) continue;
    EXPECT_DOUBLE_EQ(tiles.left, c.left);
    EXPECT_DOUBLE_EQ(tiles.top, c.top);
    EXPECT_DOUBLE_EQ(tiles.right, c.right);
    EXPECT_DOUBLE_EQ(tiles.bottom, c.bottom);
    EXPECT_NEAR(tiles.u0, c.u0, 1e-9);
    EXPECT_NEAR(tiles.v0, c.v0, 1e-9);
    EXPECT_NEAR(tiles.u1, c.u1, 1e-9);
    EXPECT_NEAR(tiles.v1, c.v1, 1e-9);
  }
  // A picture of no size shows nothing.
  litehtml::background_paint bg;
  bg.clip_box = litehtml::position(0, 0, 600, 1000);
  EXPECT_FALSE(BackgroundTiles(bg, 0, 0, view).shown);
}

// ---- the page against a loopback server ----

// Records what the page asks of the desktop.
class BrowserHost : public DialogHost {
 public:
  int MessageBox(win32::HWND, const std::string&, const std::string&, unsigned) override { return win32::IDOK; }
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

// A 24-bit BMP of one colour.
std::string Bitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t colour = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  return testkit::PlainBitmap24(uint32_t(width), uint32_t(height), std::vector<uint32_t>(size_t(width) * height, colour));
}

std::string LocalIndexPath() { return win32::ToNativePath(GetFilePath(file_kind::kDoc, "index.html")); }

class InformationPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedNetwork_ = g_connectNetwork;
    host_ = std::make_shared<BrowserHost>();
    SetDialogHost(host_);
    online::SetSecretStore(nullptr);
    online::ClearAccount();
    testkit::ResetLog();
    std::filesystem::remove(LocalIndexPath());
  }
  void TearDown() override {
    online::ClearAccount();
    online::SetOnlineServices(nullptr);
    SetDialogHost(nullptr);
    g_connectNetwork = savedNetwork_;
    std::filesystem::remove(LocalIndexPath());
  }
  void UseServer(const testkit::HttpTestServer& server) {
    online::SetOnlineServices(std::make_shared<online::InfoServer>(server.Url("/")));
  }
  // Polls as the frames do until the page and its pictures are in (bounded).
  static void Settle(information_page_t& page) {
    page.Layout(600, 400);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      page.Poll();
      if (!page.loading() && !page.pictures_pending()) break;
      std::this_thread::sleep_for(5ms);
    }
    page.Poll();
    ASSERT_FALSE(page.loading());
  }
  std::shared_ptr<BrowserHost> host_;
  int savedNetwork_ = 0;
};

TEST_F(InformationPageTest, TheServersPageComesWithTheQueryAndItsPicturesFromTheSameServer) {
  testkit::HttpTestServer server;
  server.SetReplyFor("/", Reply("200 OK",
                                "<html><body><h1>お知らせ</h1><p>新しい章が届きました。</p>"
                           "<img src=\"pic.bmp\"><img src=\"http://127.0.0.2:9/far.bmp\"></body></html>"));
  server.SetReplyFor("/pic.bmp", Reply("200 OK", Bitmap(40, 300, 200, 30, 30)));
  UseServer(server);
  g_connectNetwork = 1;
  online::SetAccount("tester", "secret-word");
  information_page_t page;
  Settle(page);
  EXPECT_EQ(page.source(), information_page_t::source_t::kServer);
  // The picture's height is in the layout: it arrived and was decoded.
  EXPECT_GT(page.height(), 300);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine.rfind("GET /?product=Velmo&type=release&major=", 0), 0u)
      << requests[0].requestLine;
  EXPECT_NE(requests[0].requestLine.find("&account="), std::string::npos);
  EXPECT_EQ(requests[1].requestLine.rfind("GET /pic.bmp ", 0), 0u) << requests[1].requestLine;
}

TEST_F(InformationPageTest, TheLocalPageWhenTheNetworkIsOffOrTheServerFails) {
  testkit::WriteBytes(LocalIndexPath(), "<html><body><p>オフラインのお知らせ</p><img src=\"local.bmp\"></body></html>");
  testkit::WriteBytes(win32::ToNativePath(GetFilePath(file_kind::kDoc, "local.bmp")), Bitmap(10, 250, 0, 0, 200));
  testkit::HttpTestReply oversized = Reply("200 OK", std::string(kPageMostBytes + 10, 'x'));
  testkit::HttpTestReply cut = Reply("200 OK", "<p>" + std::string(5000, 'y'));
  cut.closeAfter = 100;
  testkit::HttpTestReply dropped;
  dropped.drop = true;
  testkit::HttpTestReply slow = Reply("200 OK", "<p>slow");
  slow.trickle = true;
  slow.pause = 400ms;
  testkit::HttpTestReply deep = Reply("200 OK", "");
  for (size_t i = 0; i <= kPageMostDepth; ++i) deep.body += "<div>";
  struct Case {
    const char* name;
    int network;
    testkit::HttpTestReply reply;
  } cases[] = {
      {"network off", 0, Reply("200 OK", "<p>online")},
      {"a refusing status", 1, Reply("500 Internal Server Error", "<p>error page")},
      {"a page past the bound", 1, oversized},
      {"a cut answer", 1, cut},
      {"a dropped connection", 1, dropped},
      {"an answer that never ends", 1, slow},
      {"a page nested too deep", 1, deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::HttpTestServer server(testkit::HttpTestServer::Mode::Reply, 8, 30s);
    server.SetReplyFor("/", c.reply);
    UseServer(server);
    g_connectNetwork = c.network;
    const auto start = std::chrono::steady_clock::now();
    information_page_t page;
    Settle(page);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(page.source(), information_page_t::source_t::kLocal);
    EXPECT_GT(page.height(), 250);
    // With the network off the server hears nothing, not even for the pictures.
    if (!c.network) {
      EXPECT_TRUE(server.Requests().empty());
    }
  }
}

TEST_F(InformationPageTest, WithoutAnyPageTheTabSaysSo) {
  g_connectNetwork = 0;
  information_page_t page;
  Settle(page);
  EXPECT_EQ(page.source(), information_page_t::source_t::kNone);
  EXPECT_EQ(page.height(), 0);
  EXPECT_FALSE(page.Click(10, 10));
}

TEST_F(InformationPageTest, ALinkClickedGoesToTheBrowserAsItIs) {
  struct Case {
    const char* name;
    std::string href;
    std::string opened;  // "" when nothing may be opened
  } cases[] = {
      {"a relative link", "news/2.html?a=1&b=2", "SERVER/news/2.html?a=1&b=2"},
      {"an outside site", "https://shop.example/velmo", "https://shop.example/velmo"},
      {"shell characters stay one argument", "https://x.example/a;rm%20-rf$(id)", "https://x.example/a;rm%20-rf$(id)"},
      {"a fragment leaves the query with the account behind", "#top", "SERVER/#top"},
      {"a script", "javascript:alert(1)", ""},
      {"another scheme", "ssh://x.example", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::HttpTestServer server;
    server.SetReplyFor("/", Reply("200 OK", "<body style=\"margin:0\"><a href=\"" + c.href +
                                                "\" style=\"display:block;height:100px\">link</a></body>"));
    UseServer(server);
    g_connectNetwork = 1;
    online::SetAccount("tester", "secret-word");
    host_->opened.clear();
    information_page_t page;
    Settle(page);
    ASSERT_EQ(page.source(), information_page_t::source_t::kServer);
    EXPECT_FALSE(page.Click(50, 300)) << "below the link";
    EXPECT_TRUE(page.PointerAt(20, 20));
    EXPECT_TRUE(page.Click(20, 20));
    std::string expected = c.opened;
    if (expected.rfind("SERVER/", 0) == 0) expected = server.Url("/") + expected.substr(7);
    if (expected.empty()) {
      EXPECT_TRUE(host_->opened.empty());
    } else {
      ASSERT_EQ(host_->opened.size(), 1u);
      EXPECT_EQ(host_->opened[0], expected);
      EXPECT_EQ(host_->opened[0].find("account"), std::string::npos);
    }
  }
}

// The threads of this process.
size_t ThreadCount() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                              std::filesystem::directory_iterator()));
}

// The page closed while its loader waits on a server that never answers (the launcher closed, or the
// program ending): the request ends at once, and the loader's thread is gone when the page is.
TEST_F(InformationPageTest, ClosingThePageStopsItsLoaderAndWaitsForIt) {
  testkit::HttpTestServer server(testkit::HttpTestServer::Mode::NeverAnswer, 4, 30s);
  UseServer(server);
  g_connectNetwork = 1;
  const size_t before = ThreadCount();
  std::chrono::steady_clock::time_point closing;
  {
    information_page_t page;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server.Requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(page.loading());
    closing = std::chrono::steady_clock::now();
  }
  // The request's own time-outs are 4 s to connect and 10 s in all.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s);
  EXPECT_EQ(ThreadCount(), before);
}

// The resident memory of this process, in bytes.
size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return size_t(std::stoull(line.substr(6))) * 1024;
  return 0;
}

size_t LogCount(const std::string& text) {
  const std::string log = testkit::LogText();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// A page of many large pictures (small files of one colour): the page decodes only what its bounds allow,
// per picture and in all, tells each picture left out, and its close waits for no picture.
TEST_F(InformationPageTest, ManyLargePicturesAreBoundedAndDoNotHoldTheClose) {
  constexpr int kLarge = 48, kMiddle = 16;
  static_assert(kLarge + kMiddle == int(kPageMostPictures));
  testkit::HttpTestServer server(testkit::HttpTestServer::Mode::Reply, 4 * (1 + kLarge + kMiddle), 60s);
  std::string body = "<html><body style=\"margin:0\">";
  for (int i = 0; i < kLarge; ++i) body += "<img src=\"large" + std::to_string(i) + ".png\">";
  for (int i = 0; i < kMiddle; ++i) body += "<img src=\"middle" + std::to_string(i) + ".png\">";
  server.SetReplyFor("/", Reply("200 OK", body + "</body></html>"));
  const std::string large = testkit::ss5::PngFile(2048, 2048, [](int, int) { return 0xFF3060A0u; });
  const std::string middle = testkit::ss5::PngFile(1024, 1024, [](int, int) { return 0xFFA06030u; });
  ASSERT_LT(large.size(), kPictureMostBytes);
  for (int i = 0; i < kLarge; ++i) server.SetReplyFor("/large" + std::to_string(i) + ".png", Reply("200 OK", large));
  for (int i = 0; i < kMiddle; ++i)
    server.SetReplyFor("/middle" + std::to_string(i) + ".png", Reply("200 OK", middle));
  UseServer(server);
  g_connectNetwork = 1;
  const size_t before = ResidentBytes();
  {
    information_page_t page;
    Settle(page);
    ASSERT_EQ(page.source(), information_page_t::source_t::kServer);
    // All four bytes a pixel, and a copy: far below the 800 MB the pictures would take whole.
    EXPECT_LT(ResidentBytes(), before + 4 * 4 * kPageMostPixels + (64u << 20));
    EXPECT_EQ(LogCount("left out: its 2048 x 2048 pixels pass the most of one picture."), size_t(kLarge))
        << testkit::LogText();
    const size_t fit = kPageMostPixels / (1024 * 1024);
    EXPECT_EQ(LogCount("left out: its 1024 x 1024 pixels pass what the page may still decode."), kMiddle - fit)
        << testkit::LogText();
    // The pictures kept are in the layout.
    EXPECT_GE(page.height(), 1024);
  }
  // Closed while its pictures come: the close waits for no more than the picture in hand.
  auto open = std::make_unique<information_page_t>();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  const size_t asked = server.Requests().size();
  while (server.Requests().size() < asked + 4 && std::chrono::steady_clock::now() < deadline) {
    open->Layout(600, 400);
    open->Poll();
    std::this_thread::sleep_for(2ms);
  }
  const auto closing = std::chrono::steady_clock::now();
  open.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
}

// The packed game has no loose document folder: the local page and its pictures come out of the pack.
TEST_F(InformationPageTest, TheLocalPageAndItsPicturesComeFromThePack) {
  testkit::PackWriter()
      .AddFile("doc\\index.html", "<html><body><p>パックのお知らせ</p><img src=\"img/packed.bmp\"></body></html>")
      .AddFile("doc\\img\\packed.bmp", Bitmap(12, 260, 0, 160, 0))
      .Write(testkit::ProgramFolder() / "info.pak");
  ASSERT_TRUE(OpenPack((testkit::ProgramFolder() / "info.pak").c_str()));
  g_connectNetwork = 0;
  {
    information_page_t page;
    Settle(page);
    EXPECT_EQ(page.source(), information_page_t::source_t::kLocal);
    // The picture's height is in the layout: it was read from the pack and decoded.
    EXPECT_GT(page.height(), 260);
  }
  ClearPacks();
}

// The local page is opened as the server's is, with "?" and the program's query (with the account when one
// is stored); its links are named from its own address, which does not carry the account.
TEST_F(InformationPageTest, TheLocalPageIsOpenedWithTheQueryString) {
  testkit::WriteBytes(LocalIndexPath(), "<body style=\"margin:0\"><a href=\"#top\" style=\"display:block;height:50px\">"
                                        "top</a></body>");
  g_connectNetwork = 0;
  for (bool account : {false, true}) {
    SCOPED_TRACE(account ? "with an account" : "without an account");
    if (account) online::SetAccount("tester", "secret-word");
    host_->opened.clear();
    information_page_t page;
    Settle(page);
    ASSERT_EQ(page.source(), information_page_t::source_t::kLocal);
    const std::string file = FileUrl(LocalIndexPath());
    EXPECT_EQ(page.address(), file + "?" + online::BuildInfoQuery());
    EXPECT_EQ(page.address().rfind(file + "?product=Velmo&type=release&major=", 0), 0u) << page.address();
    EXPECT_EQ(page.address().find("&account=") != std::string::npos, account);
    ASSERT_TRUE(page.Click(10, 10));
    ASSERT_EQ(host_->opened.size(), 1u);
    EXPECT_EQ(host_->opened[0], file + "#top");
  }
}

// A page made for the size of the document folder's "back.jpg" is zoomed to fit the tab: its layout,
// height and clicks follow the zoom.
TEST_F(InformationPageTest, APageIsZoomedToFitItsDesignPicture) {
  const std::string design = win32::ToNativePath(GetFilePath(file_kind::kDoc, kPageDesignPicture));
  testkit::WriteBytes(LocalIndexPath(), "<body style=\"margin:0\"><a href=\"https://info.example/\" "
                                        "style=\"display:block;height:100px\">link</a>"
                                        "<div style=\"height:700px\"></div></body>");
  g_connectNetwork = 0;
  struct Case {
    const char* name;
    int designWidth, designHeight;  // 0: no design picture
    int zoom;
  } cases[] = {
      {"no design picture", 0, 0, 100},
      {"made for twice the tab", 1200, 800, 50},
      {"made for a small window", 300, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(design);
    // The picture's size is what counts, whatever kind of picture it is.
    if (c.designWidth) testkit::WriteBytes(design, Bitmap(c.designWidth, c.designHeight, 10, 20, 30));
    host_->opened.clear();
    information_page_t page;
    Settle(page);
    ASSERT_EQ(page.source(), information_page_t::source_t::kLocal);
    EXPECT_EQ(page.zoom(), c.zoom);
    EXPECT_EQ(page.height(), 800 * c.zoom / 100);
    // The link is the page's first 100 pixels, so many of the tab's at this zoom.
    const int linkBottom = 100 * c.zoom / 100;
    EXPECT_FALSE(page.Click(10, linkBottom + 5));
    EXPECT_TRUE(page.Click(10, linkBottom - 5));
    EXPECT_EQ(host_->opened.size(), 1u);
  }
  std::filesystem::remove(design);
}

}  // namespace
