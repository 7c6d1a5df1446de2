// Text balloons: lines and measuring, placement and the tail, keeping the
// box inside the screen area, the text passes, notifications, and the list
// that the frame step draws.

#include <cmath>

#include "menu/Menu2Widgets.h"
#include "tests/menu/MenuDraws.h"
#include "tests/menu/MenuFixture.h"

namespace {

// The fixture puts the balloon picture in place, opens a scene and empties the draw records, so a
// test can create balloons and read back what their drawing produced. Most tests create a balloon,
// check its box or flags, call Draw or DrawAll, and then pick quads out of DrawnQuads by the
// balloon's texture. Draw records pile up on the device until they are cleared, so a test that
// draws twice clears them in between. Balloons also share one list and one picture, so quads of
// the picture cannot be told apart by texture alone.
class BalloonTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // Has to follow the base set-up, which empties the program folder; without this picture no
    // balloon can be created.
    WriteBalloonImage(32);  // cells of 8 × 8
    D3dapp->Device->BeginScene();
    D3dapp->Device->DrawRecords().clear();
  }
};

TEST_F(BalloonTest, SlashesAndLineFeedsBreakLinesUnlessTheNoSlashSwitchIsOn) {
  EXPECT_EQ(SplitBalloonLines("a/b", false), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitBalloonLines("a/b", true), std::vector<std::string>{"a/b"});
  EXPECT_EQ(SplitBalloonLines("a\nb/c", true), (std::vector<std::string>{"a", "b/c"}));
  // Empty text still gives one empty line, not an empty list.
  EXPECT_EQ(SplitBalloonLines("", false), std::vector<std::string>{""});

  auto balloon = CBalloon::NewText(100, 300, "a/b", nullptr);
  ASSERT_NE(balloon, nullptr);
  // The content size counts lines and the bytes of the longest line: "a/b" split is 2 lines of 1
  // byte, unsplit 1 line of 3.
  EXPECT_EQ(balloon->contentHeight, 2);
  EXPECT_EQ(balloon->contentWidth, 1);
  balloon->noSlash = 1;
  // The switch acts when the text is laid out, so the text is created again on the same balloon.
  ASSERT_TRUE(balloon->CreateText(100, 300, "a/b", nullptr));
  EXPECT_EQ(balloon->contentHeight, 1);
  EXPECT_EQ(balloon->contentWidth, 3);
}

TEST_F(BalloonTest, BracketedSpansAreNotCountedOrMeasuredButTheBodyKeepsThem) {
  EXPECT_EQ(CountShownBytes("x[y]z"), 2);
  EXPECT_EQ(CountShownBytes("\x82\xA0[ff0000]b"), 3) << "a double-byte character counts 2";
  auto marked = CBalloon::NewText(300, 300, "x[y]z", nullptr);
  auto plain = CBalloon::NewText(300, 300, "xz", nullptr);
  ASSERT_TRUE(marked && plain);
  EXPECT_EQ(marked->contentWidth, 2);
  // Comparing with a balloon for "xz" shows that the brackets add no pixels, whatever width the
  // font gives its letters.
  EXPECT_EQ(marked->box.right - marked->box.left, plain->box.right - plain->box.left);
  EXPECT_EQ(marked->body, "x[y]z");
  EXPECT_GT(marked->lineHeight, 1);
  EXPECT_EQ(marked->box.bottom - marked->box.top, marked->lineHeight + 2 * 8);
}

TEST_F(BalloonTest, AnAnchorNearTheTopOpensBelowWithTheTailOnTop) {
  // Opening upwards would end the box at 10 − 8 = 2 and start it at 2 − 60 = −58, off the screen,
  // so it opens downwards.
  auto balloon = CBalloon::New(200, 10, 40, 36);  // 60 pixels tall with 8-pixel cells
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->box.bottom - balloon->box.top, 60);
  EXPECT_EQ(balloon->box.top, 11) << "below the anchor: anchor y + line height";
  // The 40 pixels of content gain an 8-pixel cell on either side; the 56-pixel box is centred on
  // the anchor, from 172.
  EXPECT_EQ(balloon->box.left, 200 - 56 / 2);
  balloon->Draw();
  // The tail: column 3, flipped (v runs upwards), top at box top − qh − 1.
  auto quads = QuadsOf(DrawnQuads(), balloon->image.get());
  // Nine pieces make up the box and the tail comes last, which is why the last quad is taken as
  // the tail.
  ASSERT_EQ(quads.size(), 10u);
  const DrawnQuad& tail = quads.back();
  EXPECT_NEAR(tail.u0, 0.75f, 1e-6);
  EXPECT_GT(tail.v0, tail.v1);
  EXPECT_EQ(tail.Top(), 11 - 8 - 1);
  EXPECT_EQ(tail.Left(), 200 - 4);
  EXPECT_EQ(tail.Height(), 16);

  // Room above: the box ends above the anchor and the tail hangs below it.
  D3dapp->Device->DrawRecords().clear();
  balloon->SetPosition(200, 300);
  EXPECT_EQ(balloon->box.bottom, 300 - 8);
  balloon->Draw();
  quads = QuadsOf(DrawnQuads(), balloon->image.get());
  EXPECT_LT(quads.back().v0, quads.back().v1);
  // The tail starts at 292 − 8 = 284, so its upper cell overlaps the box.
  EXPECT_EQ(quads.back().Top(), balloon->box.bottom - 8);
}

TEST_F(BalloonTest, ABoxWiderThanTheScreenAreaEndsAtItsRightEdge) {
  // With a cell on either side the box is 2016 wide and runs from −496 to 1520; drawing shifts it
  // left until it ends at 1024.
  auto balloon = CBalloon::New(512, 300, 2000, 20);
  ASSERT_NE(balloon, nullptr);
  const win32::RECT stored = balloon->box;
  balloon->Draw();
  float right = -1e9f, left = 1e9f;
  for (const DrawnQuad& q : QuadsOf(DrawnQuads(), balloon->image.get())) {
    if (q.u0 >= 0.75f) continue;  // the tail
    right = std::max(right, q.right);
    left = std::min(left, q.left);
  }
  EXPECT_EQ(int(right + 0.5f), 1024);
  EXPECT_LT(left, 0.0f);
  EXPECT_EQ(balloon->box.left, stored.left) << "the move holds for the draw only";

  // Unless it is free to leave the area.
  D3dapp->Device->DrawRecords().clear();
  balloon->flags |= balloon_flag::kFree;
  balloon->Draw();
  right = -1e9f;
  // The tail needs no filtering here: it sits at the anchor, x = 512, far left of the box's right
  // edge at 1520.
  for (const DrawnQuad& q : QuadsOf(DrawnQuads(), balloon->image.get())) right = std::max(right, q.right);
  EXPECT_EQ(int(right + 0.5f), stored.right);
}

TEST_F(BalloonTest, TheTitleIsDrawnInThreePassesAndBlackBodyLinesInTwo) {
  auto balloon = CBalloon::NewText(300, 300, "b", nullptr);
  ASSERT_NE(balloon, nullptr);
  balloon->title = "T";
  balloon->Draw();
  std::vector<uint32_t> colors;
  // Anything not drawn with the balloon picture counts as text. One-letter strings give one quad
  // per pass, so the five colours are three title passes followed by two body passes.
  for (const DrawnQuad& q : DrawnQuads())
    if (q.texture != balloon->image->texture_.get()) colors.push_back(q.color);
  EXPECT_EQ(colors, (std::vector<uint32_t>{0xFF000000, 0xFF40C0FF, 0x3F40C0FF, 0xFF000000, 0x3F000000}));
}

TEST_F(BalloonTest, NotificationsLetTheOwnerDrawAndHearTheEnd) {
  auto balloon = CBalloon::NewText(300, 300, "text", nullptr);
  ASSERT_NE(balloon, nullptr);
  std::vector<int> codes;
  int origin[2] = {0, 0};
  int answerBefore = 0;
  // The callback captures by reference, so changing answerBefore later changes its reply without
  // installing a new callback.
  balloon->callback = [&](CBalloon*, int code, intptr_t argument, void*) {
    codes.push_back(code);
    if (code == balloon_notify::kAfterTexts)
      std::memcpy(origin, reinterpret_cast<const int*>(argument), sizeof origin);
    return code == balloon_notify::kBeforeDraw ? answerBefore : 0;
  };
  balloon->Draw();
  EXPECT_EQ(codes, (std::vector<int>{1, 2}));
  // The text origin lies one 8-pixel cell inside the box corner.
  EXPECT_EQ(origin[0], balloon->box.left + 8);
  EXPECT_EQ(origin[1], balloon->box.top + 8);

  answerBefore = 1;
  D3dapp->Device->DrawRecords().clear();
  // The first Draw left its drawn mark; clearing it makes the check below prove that a draw taken
  // over by the owner sets the mark too.
  balloon->flags = 0;
  balloon->Draw();
  EXPECT_TRUE(DrawnQuads().empty());
  EXPECT_TRUE(balloon->flags & balloon_flag::kDrawn);

  CBalloon* raw = balloon.get();
  CBalloon::Delete(raw);
  EXPECT_EQ(codes.back(), balloon_notify::kDestroyed);
  EXPECT_FALSE(CBalloon::Exists(raw));
}

TEST_F(BalloonTest, DrawAllSkipsBalloonsDrawnByTheirOwnersOrHidden) {
  CBalloon::DrawAll();  // none: nothing at all
  EXPECT_TRUE(DrawnQuads().empty());
  auto own = CBalloon::New(100, 300, 10, 10);
  auto hidden = CBalloon::New(300, 300, 10, 10);
  auto plain = CBalloon::New(500, 300, 10, 10);
  hidden->flags |= balloon_flag::kHidden;
  // Drawing a balloon directly marks it as drawn, and DrawAll then passes over it until
  // ClearDrawnMarks.
  own->Draw();
  D3dapp->Device->DrawRecords().clear();
  uint32_t before = 0;
  D3dapp->Device->GetRenderState(D3DRS_ALPHAREF, &before);
  CBalloon::DrawAll();
  EXPECT_EQ(QuadsOf(DrawnQuads(), own->image.get()).size(), 10u)
      << "only the plain balloon (all share the image)";
  uint32_t after = 0;
  D3dapp->Device->GetRenderState(D3DRS_ALPHAREF, &after);
  EXPECT_EQ(after, before);
  CBalloon::ClearDrawnMarks();
  EXPECT_FALSE(own->flags & balloon_flag::kDrawn);
}

// The widgets' tooltip is a balloon of the list that the widget list draws itself.
TEST_F(BalloonTest, AWidgetTooltipIsATextBalloonOfTheListDrawnByItsOwner) {
  for (int style : {0, 1, 2}) {
    SCOPED_TRACE(style);
    std::unique_ptr<menu2::Balloon> tip = menu2::MakeTextBalloon("tip", style)(100, 300);
    ASSERT_NE(tip, nullptr);
    // Holds in each round only because the reset at the end of the previous one emptied the list.
    ASSERT_EQ(CBalloon::List().size(), 1u);
    const std::shared_ptr<CBalloon> made = CBalloon::List().front();
    EXPECT_EQ(made->body, "tip");
    const uint32_t tails[] = {0, balloon_flag::kTailTop, balloon_flag::kTailBottom};
    EXPECT_EQ(made->flags & (balloon_flag::kTailTop | balloon_flag::kTailBottom), tails[style]);
    // This flag alone must keep DrawAll away, as the balloon has not been drawn yet and carries no
    // drawn mark.
    tip->AddFlags(menu2::kBalloonOwnedByWidgets);
    D3dapp->Device->DrawRecords().clear();
    CBalloon::DrawAll();
    EXPECT_TRUE(QuadsOf(DrawnQuads(), made->image.get()).empty()) << "the list leaves it to its owner";
    tip->Draw();
    EXPECT_FALSE(QuadsOf(DrawnQuads(), made->image.get()).empty());
    CBalloon::ClearDrawnMarks();
    // Destroying the tip takes its balloon off the list even though the test still holds a pointer
    // to it.
    tip.reset();
    EXPECT_TRUE(CBalloon::List().empty());
  }
  std::filesystem::remove(testkit::ProgramFolder() / "bmp" / "balloon.png");
  // The cache is emptied along with the file so that an earlier load cannot stand in for the
  // missing picture.
  ClearTextureFileCache();
  EXPECT_EQ(menu2::MakeTextBalloon("tip", 0)(100, 300), nullptr);
}

TEST_F(BalloonTest, AMissingFrameImageMakesCreationFail) {
  std::filesystem::remove(testkit::ProgramFolder() / "bmp" / "balloon.png");
  ClearTextureFileCache();
  EXPECT_EQ(CBalloon::New(0, 0, 10, 10), nullptr);
  EXPECT_EQ(CBalloon::NewText(0, 0, "x", nullptr), nullptr);
  // A failed creation must not leave a half-made balloon in the list.
  EXPECT_TRUE(CBalloon::List().empty());
}

TEST_F(BalloonTest, ADoubleByteCharacterCutAtTheEndIsReadAsOneByte) {
  auto balloon = CBalloon::NewText(300, 300, "ab\x82", nullptr);
  ASSERT_NE(balloon, nullptr);
  // The lone lead byte has no second byte to pair with and counts 1, so the width is 1 + 1 + 1;
  // Draw must cope with the same cut text.
  EXPECT_EQ(balloon->contentWidth, 3);
  balloon->Draw();
  EXPECT_FALSE(DrawnQuads().empty());
}

}  // namespace
