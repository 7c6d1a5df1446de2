// Link areas on real sprite layers: hover by group, arrow-key moves, decide and cancel, and the replay.

#include "adv/LinkAreas.h"

#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "script/ScriptVars.h"
#include "tests/adv/AdvFixture.h"
#include "tests/testkit/SpriteWriter.h"

namespace {

// Stands in for the game's pointer, cursor and sound calls. A test sets x and y by hand or lets
// the code under test set them through SetPointer, and both sides then read the same two fields.
// cursorMode keeps the last mode only, while sounds keeps each name in the order played.
struct Pointer : CommandSeams {
  int32_t x = 0, y = 0;
  int cursorMode = -1;
  std::vector<std::string> sounds;
  void SetPointer(int32_t px, int32_t py) override { x = px, y = py; }
  void GetPointer(int32_t& px, int32_t& py) override { px = x, py = y; }
  void SetCursorMode(int32_t mode) override { cursorMode = mode; }
  void PlaySoundEffect(const std::string& name) override { sounds.push_back(name); }
};

const std::array<std::string, 5> kAnimations{"NORMAL", "HOVER", "DECIDED", "IN", "OUT"};

class LinkAreasTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ClearLinks();
    ResetReplayState();
    ScriptVars().clear();
    // The seams are installed as a plain pointer to a member of the fixture, so TearDown must put
    // back null before the fixture goes.
    SetCommandSeams(&pointer);
    testkit::WritePicture(testkit::ProgramFolder() / "sprite" / "tex.png", *D3dapp->Device, 16, 16,
                          [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    testkit::SpriteFileLayout layout;
    layout.textures = {{"tex.png", 0}};
    for (int16_t f = 0; f < 6; ++f) layout.parts.push_back({0, f, 0, 0, 16, 16, -8, -8});
    layout.animations = {{"NORMAL", "p1"}, {"HOVER", "p2"}, {"DECIDED", "p3"}, {"IN", "p4"}, {"OUT", "p5"}};
    testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / "btn.spr", testkit::SpriteFile(layout));
  }
  void TearDown() override {
    ClearLinks();
    ResetReplayState();
    SetCommandSeams(nullptr);
    ScriptVars().clear();
    AdvTest::TearDown();
  }
  /// A sprite layer at (x, y) covering 40 × 40 pixels around it, registered as a link.
  CSprite* Link(const char* name, int32_t code, float x, float y) {
    // A failed creation is reported with EXPECT and a null return, since ASSERT cannot be used in
    // a function that returns a value. Callers that use the pointer check it first.
    CSprite* sprite = CreateSpriteLayer(name, "btn");
    EXPECT_NE(sprite, nullptr) << testkit::LogText();
    if (!sprite) return nullptr;
    sprite->Position.x = x, sprite->Position.y = y;
    // Most tests here never draw, so the bounds that a draw would bring up to date are set by
    // hand. At (100, 100) the box runs from 80 to 120 on both axes.
    sprite->Bounds = {int32_t(x - 20), int32_t(y - 20), int32_t(x + 20), int32_t(y + 20)};
    AddLink(name, code, kAnimations);
    return sprite;
  }
  static void Finish(CSprite* sprite) {
    // Steps half a second at a time until the sprite stops playing. The limit of ten steps keeps
    // an animation that never ends from hanging the test.
    for (int i = 0; i < 10 && (sprite->Flags & SPRITE_PLAYING); ++i) sprite->Update(0.5);
  }
  Pointer pointer;
};

TEST_F(LinkAreasTest, LinksOfOneCodeHoverAndDecideTogether) {
  CSprite* a = Link("a", 7, 100, 100);
  CSprite* b = Link("b", 7, 300, 100);
  CSprite* c = Link("c", 8, 500, 100);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->AnimationName, "NORMAL");
  ASSERT_EQ(Links().links.size(), 3u);
  StartLinks(false, nullptr);
  EXPECT_EQ(Adv().pendingAnimations, 1);
  EXPECT_EQ(pointer.cursorMode, 1);

  // The point (105, 95) lies only in the box of "a", so the hovered index is 0. "b" plays its
  // hover-in as well because it has the same code, 7.
  HoverLinks(105, 95);
  EXPECT_EQ(Links().hovered, 0);
  EXPECT_EQ(a->AnimationName, "IN");
  EXPECT_EQ(b->AnimationName, "IN");
  EXPECT_EQ(c->AnimationName, "NORMAL");
  EXPECT_EQ(pointer.cursorMode, 2);
  Finish(b);
  EXPECT_EQ(b->AnimationName, "HOVER") << "hover-in goes on to hover";
  // Within the group nothing plays again.
  HoverLinks(300, 100);
  EXPECT_EQ(Links().hovered, 1);
  EXPECT_EQ(b->AnimationName, "HOVER");
  // To the other group: hover-out for the old one.
  HoverLinks(500, 100);
  EXPECT_EQ(a->AnimationName, "OUT");
  EXPECT_EQ(c->AnimationName, "IN");
  HoverLinks(300, 100);

  // The argument is an index into the registered links, not a code: link 1 is "b", whose code 7
  // goes into the script variable. The replay keeps both numbers, as the pair {1, 7}.
  DecideLink(1);
  EXPECT_EQ(GetScriptVar("Code"), 7);
  EXPECT_EQ(a->AnimationName, "DECIDED");
  EXPECT_EQ(b->AnimationName, "DECIDED");
  EXPECT_EQ(c->AnimationName, "OUT");
  EXPECT_FALSE(LinksActive());
  EXPECT_TRUE(Links().links.empty());
  EXPECT_EQ(pointer.sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(Replay().choices, (std::vector<std::pair<int32_t, int32_t>>{{1, 7}}));
  // The script waits until both decided animations have ended.
  EXPECT_EQ(Adv().pendingAnimations, 2);
  Finish(a);
  EXPECT_EQ(Adv().pendingAnimations, 1);
  Finish(b);
  EXPECT_EQ(Adv().pendingAnimations, 0);
}

TEST_F(LinkAreasTest, ArrowKeysMoveToTheNearestLinkOnThatSide) {
  Link("left", 1, 100, 300);
  Link("near", 2, 300, 320);
  Link("far", 3, 600, 300);
  Link("steep", 4, 350, 100);  // right of "near" but more up than right
  StartLinks(true, nullptr);
  HoverLinks(100, 300);
  ASSERT_EQ(Links().hovered, 0);
  // From (100, 300) "near" lies 200 right and 20 down, while "steep" lies 250 right and 200 up, so
  // the pointer goes to "near".
  ASSERT_TRUE(MoveBetweenLinks(kLinkKeyRight));
  EXPECT_EQ(pointer.x, 300);
  EXPECT_EQ(pointer.y, 320);
  // MoveBetweenLinks only moves the pointer. The hover has to be brought up to date from the new
  // position, because the next move starts from the hovered link.
  HoverLinks(pointer.x, pointer.y);
  ASSERT_EQ(Links().hovered, 1);
  ASSERT_TRUE(MoveBetweenLinks(kLinkKeyRight));
  EXPECT_EQ(pointer.x, 600);
  HoverLinks(pointer.x, pointer.y);
  EXPECT_FALSE(MoveBetweenLinks(kLinkKeyRight)) << "nothing further right";
  // From (600, 300) "steep" is 250 to the left and "near" is 300, but "steep" is also 200 up, so
  // "near" still wins with only 20 down.
  ASSERT_TRUE(MoveBetweenLinks(kLinkKeyLeft));
  EXPECT_EQ(pointer.x, 300);
  // Without a hovered link the pointer is the start.
  HoverLinks(1000, 10);
  pointer.x = 340, pointer.y = 500;
  // The start is (340, 500). "near" is 180 above and 40 aside; "steep" is better aligned, 10
  // aside, but 400 above, so the nearer one is taken.
  ASSERT_TRUE(MoveBetweenLinks(kLinkKeyUp));
  EXPECT_EQ(pointer.y, 320);
}

TEST_F(LinkAreasTest, CancelOnlyWhenAllowed) {
  Link("a", 7, 100, 100);
  StartLinks(false, nullptr);
  // An index of -1 means cancel. StartLinks was given false, so the call changes nothing: the
  // links stay active and no sound plays.
  DecideLink(-1);
  EXPECT_TRUE(LinksActive());
  EXPECT_TRUE(pointer.sounds.empty());
  ClearLinks();
  // The counter is zeroed by hand so that the last check of this test counts only what the second
  // run leaves behind.
  Adv().pendingAnimations = 0;
  Link("a", 7, 100, 100);
  StartLinks(true, nullptr);
  DecideLink(-1);
  EXPECT_FALSE(LinksActive());
  EXPECT_EQ(GetScriptVar("Code"), -1);
  EXPECT_EQ(pointer.sounds, std::vector<std::string>{"se002"});
  // A cancel starts no decided animation, so unlike a choice it leaves the script nothing to wait
  // for.
  EXPECT_EQ(Adv().pendingAnimations, 0);
}

TEST_F(LinkAreasTest, DuringTheReplayStartLinkTakesTheRecordedCodeAndDoesNotWait) {
  Link("a", 7, 100, 100);
  Replay().replaying = true;
  Replay().choices = {{0, 7}};
  StartLinks(false, nullptr);
  EXPECT_EQ(GetScriptVar("Code"), 7);
  EXPECT_EQ(Adv().pendingAnimations, 0);
  EXPECT_FALSE(LinksActive());
  EXPECT_TRUE(Links().links.empty());
  testkit::ResetLog();
  // The one recorded choice went to the first call. A further call finds none, logs the error and
  // leaves the script variable at its earlier value.
  StartLinks(false, nullptr);
  EXPECT_NE(testkit::LogText().find("Script Loading Error. startlink"), std::string::npos);
  EXPECT_EQ(GetScriptVar("Code"), 7);
}

TEST_F(LinkAreasTest, ALinkWithoutItsSpriteIsNotRegistered) {
  AddLink("ghost", 1, kAnimations);
  EXPECT_TRUE(Links().links.empty());
  // While the replay runs on to the next choice, reaching a link is the place to halt: stop is set
  // and the link itself is not registered.
  Replay().runToChoice = true;
  Link("a", 1, 100, 100);
  EXPECT_TRUE(Replay().stop);
  EXPECT_TRUE(Links().links.empty());
}

// The window's mouse-move messages: a moving link posts one, which the window handles after the frame's draw.
struct PostedMoves : ReadingSeams {
  // posted counts the messages still waiting and is run down by the frame loop below; total only
  // grows, so it tells whether anything was ever posted.
  int posted = 0, total = 0;
  void PostMouseMove() override { ++posted, ++total; }
};

TEST_F(LinkAreasTest, ALinkCarriedByAMoveEffectUnderAStillPointerGetsTheHover) {
  PostedMoves posts;
  SetReadingSeams(&posts);
  CSprite* moving = Link("m", 5, 100, 100);
  CSprite* still = Link("s", 6, 600, 400);
  CSprite* deco = CreateSpriteLayer("deco", "btn");
  ASSERT_TRUE(moving && still && deco);
  StartLinks(false, nullptr);
  // The pointer waits where the link will come to rest. The link's box now ends at x = 120, so
  // nothing is hovered yet.
  pointer.x = 300, pointer.y = 100;
  HoverLinks(pointer.x, pointer.y);
  ASSERT_EQ(Links().hovered, -1);

  const auto give = [](CSprite& sprite, int32_t kind, float a, float b) {
    // Queues one effect of a second's length and applies it at once, so that the pending entry
    // goes to this sprite and not to the next one. The first value is stored as the bits of a
    // float, the second as a float.
    EffectEntry e;
    e.kind = kind, e.a = EffectEntry::BitsOf(a), e.b = b;
    e.flags = EffectEntry::kActive | EffectEntry::kWaits;
    e.duration = 1.0;
    PendingEffects().push_back(e);
    ApplyEffects(sprite, 0);
  };
  // Neither a moving sprite that is no link nor a link that only fades posts anything.
  give(*deco, effect_kind::kPosition, 300, 300);
  give(*still, effect_kind::kAlpha, 0, 0);
  // The real frame: the layers advance, then draw (the bounds follow the sprite), then the window takes
  // the posted messages.
  const auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      UpdateLayers(0.25);
      IDirect3DDevice9& device = *D3dapp->Device;
      device.BeginScene();
      DrawLayers(1.0f);
      device.EndScene();
      for (; posts.posted > 0; --posts.posted) HoverLinks(pointer.x, pointer.y);
    }
  };
  frames(6);
  EXPECT_EQ(posts.total, 0);
  EXPECT_EQ(Links().hovered, -1);

  // A relative move: 100 + 200 puts the link at x = 300, under the pointer. Eight frames of 0.25 s
  // cover the one-second move and leave time for the hover-in to end.
  give(*moving, effect_kind::kMoveBy, 200, 0);
  frames(8);
  EXPECT_GT(posts.total, 0);
  EXPECT_EQ(moving->Position.x, 300.0f);
  EXPECT_EQ(Links().hovered, 0);
  EXPECT_EQ(moving->AnimationName, "HOVER");  // its hover-in has played
  EXPECT_EQ(pointer.cursorMode, 2);

  // Carried away again, the link loses the hover.
  give(*moving, effect_kind::kPosition, 100, 100);
  frames(8);
  EXPECT_EQ(Links().hovered, -1);
  EXPECT_EQ(moving->AnimationName, "NORMAL");
  SetReadingSeams(nullptr);
}

}  // namespace
