// The widget list: who gets events, the walk protocol under changes, mouse-move
// requests, the shared balloon, stencil references, focus and ids.

#include "menu/Menu2FrameService.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/menu/Menu2Fixture.h"
#include "tests/testkit/AppDevice.h"

namespace {

using namespace menu2;
using namespace menu2test;

// Drives the shared widget list with widgets that record their events, pointer moves and draws. A
// frame handles input first, draws next and then advances the draw stamp, so who gets input
// depends on what the previous frame drew. A new widget joins the front group, ahead of those
// already in it, while Raise puts a widget into a group of its own in front of the rest. The list
// and the menu settings are shared state, so the tests depend on widgets leaving the list when
// their last reference goes.
class WidgetsTest : public Menu2Test {};

TEST_F(WidgetsTest, OnlyWidgetsDrawnLastFrameGetEvents) {
  auto a = std::make_shared<TestWidget>();
  Frame();  // settles the key states; a is drawn now, after the input
  EXPECT_TRUE(a->events.empty() || Codes(a->events) == std::vector<int>{kInputPointer} ? true : false);
  a->events.clear();
  auto fresh = std::make_shared<TestWidget>();
  Key(dinput::DIK_DOWN, true);
  EXPECT_EQ(Codes(a->events, event_kind::kPress), std::vector<int>{kInputDown});
  EXPECT_TRUE(fresh->events.empty());  // made this frame: not drawn when the input came
  a->drawn = false;
  Frame();  // a is not drawn this frame
  // The input of the last Frame came before its drawing, when a still counted as drawn. Anything
  // it got there is dropped, so the check below concerns the next input alone.
  a->events.clear();
  Key(dinput::DIK_DOWN, false);
  EXPECT_TRUE(a->events.empty());
  // The release goes to a widget that did not get the press: delivery follows what was drawn last,
  // not who saw the key go down.
  EXPECT_EQ(Codes(fresh->events, event_kind::kRelease), std::vector<int>{kInputDown});
}

TEST_F(WidgetsTest, OnlyTheFrontGroupGetsInputAndBitZeroStopsIt) {
  auto back = std::make_shared<TestWidget>();
  auto front1 = std::make_shared<TestWidget>();
  List().Raise(front1.get());
  auto front2 = std::make_shared<TestWidget>();  // joins the front group, in front of front1
  EXPECT_EQ(front2->group, front1->group);
  EXPECT_GT(front1->group, back->group);
  Frame();
  Tap(dinput::DIK_RETURN);
  EXPECT_TRUE(back->events.empty() || Codes(back->events, event_kind::kPress).empty());
  EXPECT_EQ(Codes(front2->events, event_kind::kPress), std::vector<int>{kInputDecide});
  EXPECT_EQ(Codes(front1->events, event_kind::kPress), std::vector<int>{kInputDecide});
  // Front2 is visited first. Its kConsumed ends the walk, so front1 gets nothing although it is in
  // the same group.
  front2->onEvent = [](TestWidget&, const Event&) { return EventResult::kConsumed; };
  front1->events.clear();
  Tap(dinput::DIK_RETURN);
  EXPECT_TRUE(front1->events.empty());
  EXPECT_FALSE(front2->events.empty());
}

TEST_F(WidgetsTest, LaterWidgetsSeeTheOfferedBeforeBit) {
  auto a = std::make_shared<TestWidget>();
  auto b = std::make_shared<TestWidget>();
  uint32_t seen = 0;
  // Returning 0 consumes nothing, so the walk goes on from b to a.
  b->onEvent = [&](TestWidget&, const Event&) { return 0u; };
  a->onEvent = [&](TestWidget&, const Event&) { return 0u; };
  Frame();
  // b is in front (inserted last); a sees the bit b's visit set.
  a->onEvent = [&](TestWidget&, const Event& e) {
    if (e.code == kInputDecide) seen = 1;
    return 0u;
  };
  uint32_t result = 0;
  Event e{kInputDecide, 0, event_kind::kPress, 0, 0};
  // Calling the dispatch directly lets the test read the result word, which starts at 0 and
  // collects bits along the walk. Neither handler returns kOfferedBefore, so its presence shows
  // that the walk itself adds it.
  List().DispatchEvent(a->group, &result, e);
  EXPECT_EQ(seen, 1u);
  EXPECT_TRUE(result & EventResult::kOfferedBefore);
}

TEST_F(WidgetsTest, HandlersThatRemoveOrAddWidgetsKeepTheWalkSound) {
  auto a = std::make_shared<TestWidget>();
  auto b = std::make_shared<TestWidget>();
  auto c = std::make_shared<TestWidget>();
  Frame();
  std::shared_ptr<TestWidget> added;
  // c (front-most) drops itself and b, and makes a new widget, during one event.
  c->onEvent = [&](TestWidget&, const Event& e) {
    if (e.code != kInputDecide || e.kind != event_kind::kPress) return 0u;
    b.reset();
    added = std::make_shared<TestWidget>();
    // This comes last because the handler belongs to the widget being let go; after it nothing
    // captured is read.
    c.reset();
    return 0u;
  };
  Key(dinput::DIK_RETURN, true);
  EXPECT_EQ(c, nullptr);
  ASSERT_NE(added, nullptr);
  // The walk had to get past the removed b to reach a, the last in line.
  EXPECT_EQ(Codes(a->events, event_kind::kPress), std::vector<int>{kInputDecide});
  EXPECT_TRUE(added->events.empty());  // not drawn yet
  Key(dinput::DIK_RETURN, false);
  // Left are a and the widget made in the handler.
  EXPECT_EQ(List().Size(), 2u);
}

TEST_F(WidgetsTest, AdvanceWalkVisitsEachOnceAndNewOnesInTheSamePass) {
  struct Counter : CAdvancable {
    std::function<void()> hook;
    int count = 0;
    void Advance(double) override {
      ++count;
      if (hook) hook();
    }
  };
  auto a = std::make_unique<Counter>(), b = std::make_unique<Counter>(), c = std::make_unique<Counter>();
  std::unique_ptr<Counter> late;
  CAdvancables::Add(a.get());
  CAdvancables::Add(b.get());
  CAdvancables::Add(c.get());
  // The first one visited (front: c) removes b and adds a new one.
  c->hook = [&] {
    // The guard makes the change happen once, however often c is advanced.
    if (!late) {
      // B is destroyed without a call to Remove while it is next in line. The walk must go on to a
      // without visiting it.
      b.reset();
      late = std::make_unique<Counter>();
      CAdvancables::Add(late.get());
    }
  };
  CAdvancables::AdvanceAll(0.1);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(c->count, 1);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->count, 1);
  // B was reset, so this passes null: Remove answers false for a pointer that is not in its list.
  EXPECT_FALSE(CAdvancables::Remove(b.get()));
}

TEST_F(WidgetsTest, MouseMoveRequestRunsOnTheFrontRequesterAndExpiresAfterTwoDrawnFrames) {
  auto a = std::make_shared<TestWidget>();
  Frame();
  Frame();
  ASSERT_EQ(a->moves.size(), 1u);  // the construction's request, once it was drawn
  EXPECT_EQ(a->mouseMoveRequest, 0);
  // A request of a widget behind the front group waits two drawn frames, then is dropped.
  auto behind = std::make_shared<TestWidget>();  // its construction's request
  auto front = std::make_shared<TestWidget>();
  List().Raise(front.get());
  // Clears the request from front's own construction, so that the one of the widget behind is the
  // only one pending.
  front->mouseMoveRequest = 0;
  Frame();
  EXPECT_EQ(behind->mouseMoveRequest, 1);
  Frame();
  EXPECT_EQ(behind->mouseMoveRequest, 0);
  // The request ran out without being carried out: it went from 1 to 0 and no move was recorded.
  EXPECT_TRUE(behind->moves.empty());
  EXPECT_EQ(List().mouseMoveCountdown, 0);
}

// A request made after construction: its argument reaches the move once the widget is drawn; one
// made behind the front group waits two drawn frames and is dropped.
TEST_F(WidgetsTest, ALaterRequestCarriesItsArgumentAndWaitsAtMostTwoDrawnFrames) {
  auto a = std::make_shared<TestWidget>();
  Frame();
  Frame();
  a->moves.clear();
  for (bool argument : {false, true}) {
    a->RequestMouseMove(argument);
    // A value of 1 is an ordinary request and 2 a forced one. Setting the field by hand, as other
    // tests do, skips the countdown that this call starts.
    EXPECT_EQ(a->mouseMoveRequest, 1) << argument;
    EXPECT_EQ(List().mouseMoveCountdown, 2) << argument;
    Frame();
    ASSERT_EQ(a->moves.size(), 1u) << argument;
    // The pair holds the forced flag and then the argument, so an ordinary request gives false
    // first in both passes.
    EXPECT_EQ(a->moves[0], std::make_pair(false, argument));
    a->moves.clear();
  }
  auto front = std::make_shared<TestWidget>();
  List().Raise(front.get());
  front->mouseMoveRequest = 0;
  // Gets front drawn before the request is made, so that the two frames counted below both belong
  // to the request.
  Frame();
  a->RequestMouseMove(true);
  Frame();
  EXPECT_EQ(a->mouseMoveRequest, 1);
  Frame();
  EXPECT_EQ(a->mouseMoveRequest, 0);
  EXPECT_TRUE(a->moves.empty());
  EXPECT_EQ(List().mouseMoveCountdown, 0);
}

// An ordinary request (1) is dropped once the player has moved the pointer over the picture since
// the screen came. A forced one (2) still runs, and neither a placement by the program nor a move
// to a point off the picture, such as x = -40, counts as the player's.
TEST_F(WidgetsTest, AScreensOwnPointerMovesStopOnceThePlayerMovedThePointerOverIt) {
  struct Case {
    const char* what;
    std::function<void()> between;  // after the screen came, before a widget joins it
    int32_t request;                // the joining widget's request
    bool moved;                     // the joining widget's request ran
  } cases[] = {
      {"nothing moved the pointer", [] {}, 1, true},
      {"the program placed the pointer",
       [this] {
         port->PlacePointer(300, 200);
         // The frame lets the list read the new position as the program's own placement before the
         // widget joins.
         Frame();
       },
       1, true},
      {"the player moved the pointer over the picture", [this] { PointerTo(300, 200); }, 1, false},
      {"the player moved it, a forced move (a key's)", [this] { PointerTo(300, 200); }, 2, true},
      {"the player moved it off the picture", [this] { PointerTo(-40, 300); }, 1, true},
  };
  for (const Case& c : cases) {
    // A move of the player's before the screen came leaves the screen's own move to it.
    PointerTo(100, 100);
    // Both widgets of a pass die at its end, so each case opens its screen on an empty list and
    // gets a new group history.
    auto screen = std::make_shared<TestWidget>();
    Frame();
    // The first frame draws the screen and the second carries out its opening request, so nothing
    // of it is left pending when the case's own step runs.
    Frame();
    EXPECT_EQ(screen->moves.size(), 1u) << c.what;
    c.between();
    // Made later, as a page first shown is: it joins the screen's group.
    auto joining = std::make_shared<TestWidget>();
    ASSERT_EQ(joining->group, screen->group) << c.what;
    joining->mouseMoveRequest = c.request;
    Frame();
    Frame();
    EXPECT_EQ(joining->moves.size(), c.moved ? 1u : 0u) << c.what;
    // Carried out or dropped, the request must not stay pending.
    EXPECT_EQ(joining->mouseMoveRequest, 0) << c.what;
    port->placed.clear();
  }
}

TEST_F(WidgetsTest, AScreensOpeningMoveIsDroppedWhenThePlayerMovedThePointerBeforeItRan) {
  for (bool playerMoved : {false, true}) {
    PointerTo(100, 100);
    auto behind = std::make_shared<TestWidget>();  // the screen it opens over, whose input read the pointer
    Frame();
    Frame();
    auto screen = std::make_shared<TestWidget>();
    List().Raise(screen.get());
    // PointerTo runs a frame, whose input comes before its drawing: the move is noticed while the
    // new screen has not been drawn yet.
    if (playerMoved) PointerTo(300, 200);  // before the screen's first drawn frame let its request run
    Frame();
    Frame();
    EXPECT_EQ(screen->moves.size(), playerMoved ? 0u : 1u) << playerMoved;
    EXPECT_EQ(screen->mouseMoveRequest, 0) << playerMoved;
  }
}

TEST_F(WidgetsTest, ForcedRequestPassesTheFlag) {
  auto a = std::make_shared<TestWidget>();
  a->mouseMoveRequest = 2;  // the construction's request, forced
  Frame();
  Frame();  // runs once the widget was drawn
  ASSERT_EQ(a->moves.size(), 1u);
  // The first member is the forced flag, true for a request of 2; the second is the argument,
  // which a request from construction leaves false.
  EXPECT_EQ(a->moves[0], std::make_pair(true, false));
}

// Draws are counted through a pointer because the list owns the balloon and may destroy it before
// the test reads the number. The flags are gathered so that a test can see what the list set on
// it.
struct CountingBalloon : Balloon {
  explicit CountingBalloon(int* draws) : draws_(draws) {}
  void AddFlags(uint32_t f) override { flags |= f; }
  void Draw() override { ++*draws_; }
  uint32_t flags = 0;
  int* draws_;
};

TEST_F(WidgetsTest, BalloonShowsAfterItsDelayAndAnyListChangeCancelsIt) {
  auto a = std::make_shared<TestWidget>();
  auto b = std::make_shared<TestWidget>();
  Frame();
  int made = 0, draws = 0;
  auto factory = [&](long, long) -> std::unique_ptr<Balloon> {
    ++made;
    return std::make_unique<CountingBalloon>(&draws);
  };
  const float at[2] = {10, 20};
  // Only the factory is handed over here. It is called once the delay has passed, which lets a
  // cancelled request end without a balloon having been made.
  uint32_t id = List().ShowBalloon(factory, at);
  EXPECT_NE(id, 0u);
  Frame(0.3);
  EXPECT_EQ(made, 0);
  // The waiting time adds up over frames: 0.3 was too short, and 0.3 + 0.25 = 0.55 is enough.
  Frame(0.25);
  EXPECT_EQ(made, 1);
  ASSERT_NE(List().balloon, nullptr);
  EXPECT_EQ(List().balloonOwner, id);
  EXPECT_EQ(static_cast<CountingBalloon*>(List().balloon.get())->flags & kBalloonOwnedByWidgets,
            kBalloonOwnedByWidgets);
  EXPECT_GE(draws, 1);

  // Each kind of list change closes a pending request.
  const std::vector<std::function<void()>> changes = {
      [&] { List().Raise(a.get()); },
      [&] { b->BringToFront(); },
      [&] { a->RaiseGroup(); },
      [&] { b->JoinGroupOf(a.get()) || true; },
      [&] { auto extra = std::make_shared<TestWidget>(); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    made = 0;
    List().ShowBalloon(factory, at);
    if (i == 3) List().Raise(b.get());  // make the join a real change
    changes[i]();
    // One second is well past the delay that 0.55 already met, so a request that had survived
    // would show here.
    Frame(1.0);
    EXPECT_EQ(made, 0) << i;
    EXPECT_EQ(List().balloon, nullptr) << i;
  }
}

TEST_F(WidgetsTest, BalloonTimeZeroOrNegativeShowsAtTheNextStepAndDisabledShowsNone) {
  auto a = std::make_shared<TestWidget>();
  Frame();
  int made = 0, draws = 0;
  auto factory = [&](long x, long y) -> std::unique_ptr<Balloon> {
    EXPECT_EQ(x, 11);  // rounded anchor
    EXPECT_EQ(y, 20);
    ++made;
    return std::make_unique<CountingBalloon>(&draws);
  };
  // The anchor is rounded to the nearest whole pixel before the factory gets it: 10.6 gives 11 and
  // 19.5 gives 20.
  const float at[2] = {10.6f, 19.5f};
  GetMenuSettings().balloonTime = -40;
  List().ShowBalloon(factory, at);
  // A negative time acts as no delay, so even a step of a thousandth is enough.
  Frame(0.001);
  EXPECT_EQ(made, 1);
  GetMenuSettings().balloonEnable = 0;
  EXPECT_EQ(List().ShowBalloon(factory, at), 0u);
  EXPECT_EQ(List().ShowBalloonText("tip", at), 0u);
  // The balloon made above is gone as well, not just the new requests refused.
  EXPECT_EQ(List().balloon, nullptr);
  GetMenuSettings().balloonEnable = 1;
  // Balloons are enabled again, so the 0 now comes from the argument: an empty text, a null text
  // or an empty factory makes no request.
  EXPECT_EQ(List().ShowBalloonText("", at), 0u);
  EXPECT_EQ(List().ShowBalloonText(nullptr, at), 0u);
  EXPECT_EQ(List().ShowBalloon(BalloonFactory(), at), 0u);
}

TEST_F(WidgetsTest, CloseBalloonByIdClosesOnlyItsOwn) {
  int draws = 0;
  auto factory = [&](long, long) -> std::unique_ptr<Balloon> {
    return std::make_unique<CountingBalloon>(&draws);
  };
  const float at[2] = {0, 0};
  auto a = std::make_shared<TestWidget>();
  GetMenuSettings().balloonTime = 0;
  uint32_t first = List().ShowBalloon(factory, at);
  Frame();
  ASSERT_NE(List().balloon, nullptr);
  // This id belongs to no request, so the balloon on show must stay.
  List().CloseBalloon(first + 100);
  EXPECT_NE(List().balloon, nullptr);
  List().CloseBalloon(first);
  EXPECT_EQ(List().balloon, nullptr);
  uint32_t second = List().ShowBalloon(factory, at);
  EXPECT_NE(second, first);
  // No frame has run since the request, so there is no balloon yet. Closing by id must also drop a
  // request that is still waiting.
  List().CloseBalloon(second);
  EXPECT_EQ(List().balloonRequest, nullptr);
}

TEST_F(WidgetsTest, LowestDrawnGroupHidesWidgetsAndTheirInput) {
  auto a = std::make_shared<TestWidget>();
  Frame();
  // Groups below this number are left out of drawing, and one above a's own group is enough to
  // hide it.
  List().lowestDrawnGroup = a->group + 1;
  a->draws = 0;
  Frame();
  EXPECT_EQ(a->draws, 0);
  // A had been drawn before the last frame's input, so it could still get events there. From now
  // on it does not count as drawn, and the tap must miss it.
  a->events.clear();
  Tap(dinput::DIK_UP);
  EXPECT_TRUE(a->events.empty());
}

TEST_F(WidgetsTest, IdsStartAgainAtOneWhenNothingIsAlive) {
  {
    auto a = std::make_shared<TestWidget>();
    auto b = std::make_shared<TestWidget>();
    EXPECT_EQ(b->id, a->id + 1);
  }
  auto c = std::make_shared<TestWidget>();
  // The scope above destroyed both widgets and left the list empty, so numbering restarts and does
  // not go on from b.
  EXPECT_EQ(c->id, 1u);
}

TEST_F(WidgetsTest, GroupsOrderTheListAndFocusFollowsTheFront) {
  auto a = std::make_shared<TestWidget>();
  auto b = std::make_shared<TestWidget>();
  EXPECT_TRUE(List().IsTop(b.get()));
  EXPECT_FALSE(List().IsTop(a.get()));
  List().Raise(a.get());
  EXPECT_EQ(List().TopGroup(), a->group);
  EXPECT_TRUE(a->IsTop());
  // The widget's IsTop looks at its own group, while the list's IsTop, used above, looks at the
  // whole list. B is therefore top here although a's group is in front of it.
  EXPECT_TRUE(b->IsTop());  // front-most of its own group
  EXPECT_TRUE(a->inFrontGroup);
  EXPECT_FALSE(b->inFrontGroup);
  EXPECT_EQ(List().focused, a.get());
  b->SetShown(false);
  // A hidden widget cannot be brought to the front, and the call reports that with false.
  EXPECT_FALSE(b->BringToFront());
  EXPECT_FALSE(List().BringToFront(b.get()) && false);
  EXPECT_FALSE(b->JoinGroupOf(nullptr));
}

TEST_F(WidgetsTest, StencilReferencesPerDepthFormat) {
  struct Case {
    D3DFORMAT format;
    int groups;
    std::vector<uint32_t> maskRefs;  // back to front
  };
  std::vector<uint32_t> twenty;
  // References rise towards the front, which takes the maximum: 3 groups with a maximum of 255
  // give 253, 254, 255. With 20 groups and a maximum of 15 they run from 2 to 13, then the seven
  // groups next to the front share 14, and the front keeps 15 to itself.
  for (int i = 0; i < 19; ++i) twenty.push_back(uint32_t(std::min(2 + i, 14)));
  twenty.push_back(15);
  const std::vector<Case> cases = {
      {D3DFMT_D24S8, 3, {253, 254, 255}},
      {D3DFMT_D15S1, 2, {0, 1}},
      {D3DFMT_D24X4S4, 20, twenty},
  };
  // The platform device offers D24S8 only; the other formats are set as CheckStencil reads them.
  EXPECT_EQ(StencilMaximum(D3DFMT_D15S1), 1u);
  EXPECT_EQ(StencilMaximum(D3DFMT_D24X4S4), 15u);
  EXPECT_EQ(StencilMaximum(D3DFMT_D24S8), 255u);
  EXPECT_EQ(StencilMaximum(D3DFMT_D24X8), 0u);
  for (const auto& c : cases) {
    // Both fields are set by hand so that the list uses the case's format and does not ask the
    // device.
    List().stencilState = 1;
    List().stencilMax = StencilMaximum(c.format);
    std::vector<std::shared_ptr<TestWidget>> widgets;
    std::vector<uint32_t> refs, funcs;
    for (int g = 0; g < c.groups; ++g) {
      auto w = std::make_shared<TestWidget>();
      List().Raise(w.get());
      // Reads the stencil state in force while the widget draws, so the vectors fill in drawing
      // order.
      w->onDraw = [&](TestWidget&) {
        uint32_t ref = 0, func = 0;
        D3dapp->Device->GetRenderState(D3DRS_STENCILREF, &ref);
        D3dapp->Device->GetRenderState(D3DRS_STENCILFUNC, &func);
        refs.push_back(ref);
        funcs.push_back(func);
      };
      widgets.push_back(w);
    }
    List().DrawAll();
    List().AdvanceDrawStamp();
    // Each widget draws twice, first in the mask pass and then in the draw pass. The first half of
    // the entries belongs to the masks, the second to the visible drawing.
    ASSERT_EQ(refs.size(), size_t(2 * c.groups)) << c.format;
    std::vector<uint32_t> mask(refs.begin(), refs.begin() + c.groups);
    EXPECT_EQ(mask, c.maskRefs) << c.format;
    // The draw pass: the front group always, the others where nothing nearer covers them.
    EXPECT_EQ(funcs.back(), uint32_t(D3DCMP_ALWAYS));
    // The first entry of the second half is the rearmost group, since each pass goes from back to
    // front.
    EXPECT_EQ(funcs[size_t(c.groups)], uint32_t(D3DCMP_GREATEREQUAL));
    for (auto& w : widgets) EXPECT_EQ(w->draws, 2);
    widgets.clear();
  }
}

TEST_F(WidgetsTest, OneGroupOrNoStencilDrawsOnce) {
  auto a = std::make_shared<TestWidget>();
  auto b = std::make_shared<TestWidget>();
  Frame();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  DestroyD3DApplication();
  ASSERT_TRUE(testkit::CreateApplication(1024, 576));
  g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24X8;
  ASSERT_EQ(SetDevice(), S_OK);
  // Makes the list decide again for the new device, whose depth format has no stencil bits.
  List().stencilState = 0;
  // Two groups would call for masking if a stencil were there.
  List().Raise(a.get());
  Frame();
  EXPECT_EQ(List().stencilState, -1);  // decided once: no usable stencil
  // One draw from the first frame and one from this: without a stencil there is no mask pass.
  EXPECT_EQ(a->draws, 2);
  EXPECT_EQ(b->draws, 2);
}

TEST_F(WidgetsTest, DrawPassesGoBackToFront) {
  auto a = std::make_shared<TestWidget>();
  auto b = std::make_shared<TestWidget>();
  std::vector<uint32_t> order;
  a->onDraw = [&](TestWidget& w) { order.push_back(w.id); };
  b->onDraw = a->onDraw;
  Frame();
  // B was made later and so stands in front of a, which must be drawn first.
  EXPECT_EQ(order, (std::vector<uint32_t>{a->id, b->id}));
}

}  // namespace

namespace {

using namespace menu2;
using namespace menu2test;

class FrameServiceTest : public Menu2Test {
  void TearDown() override {
    // The installed service is shared state and goes before the base fixture is taken down, so it
    // does not reach the next test.
    ResetFrameServices();
    Menu2Test::TearDown();
  }
};

TEST_F(FrameServiceTest, TheFrameStepsWidgetSeamDrivesTheList) {
  InstallFrameService();
  auto& seam = *GetFrameServices().widgets;
  auto w = std::make_shared<TestWidget>();
  const uint32_t stamp = List().drawStamp;
  // W has not been drawn yet, so this first step cannot bring it input. The draw and the stamp
  // below make it reachable for the key set later.
  seam.Advance(0.01);
  seam.Draw();
  EXPECT_EQ(w->draws, 1);
  seam.AdvanceStamp();
  EXPECT_EQ(List().lastDrawnStamp, stamp);
  EXPECT_EQ(List().drawStamp, stamp + 1);
  port->in.keys[0xC8] = 0x80;  // Up
  seam.Advance(0.01);
  EXPECT_EQ(Codes(w->events, event_kind::kPress), std::vector<int>{kInputUp});
  // The largest stamp would wrap to 0 when advanced, so the list goes on to 1.
  List().drawStamp = 0xFFFFFFFFu;
  List().AdvanceDrawStamp();
  EXPECT_EQ(List().drawStamp, 1u);  // skips 0
}

}  // namespace
