// The field's draw list: the update walk that starts again when drawables come
// and go, the far-to-near sort of the plain draw, and each pass's draw codes
// with the render states they see, all put back when the pass ends.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "engine/DrawList.h"
#include "tests/engine/GraphicFixture.h"

namespace {

using kestrin::field::draw_list_t;
using kestrin::field::drawable_t;

/// One draw as a drawable saw it: who, which code, and the states it was drawn with.
struct Seen {
  std::string who;
  int code = 0;
  uint32_t fog = 0, alphaRef = 0, alphaFunc = 0, zWrite = 0, zFunc = 0, blending = 0, source = 0, dest = 0;
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so a failed comparison prints the
// named states instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.who << ":" << s.code << " fog " << s.fog << " ref " << s.alphaRef << " func " << s.alphaFunc
            << " zwrite " << s.zWrite << " zfunc " << s.zFunc << " blend " << s.blending << " " << s.source << "/"
            << s.dest;
}

// Keeps two separate records. advance and prepare write names to the log, which shows the order of
// a walk, while draw copies the live device states into seen. Both vectors are borrowed, so they
// must outlive the recorder.
class Recorder : public drawable_t {
 public:
  Recorder(std::string name, std::vector<Seen>* seen, std::vector<std::string>* log) :
      name_(std::move(name)), seen_(seen), log_(log) {}
  // The name is logged before the hook runs, so an update still counts when the hook removes this
  // drawable from the list.
  bool advance(double) override {
    log_->push_back("update " + name_);
    if (on_update) on_update();
    return true;
  }
  void prepare() override { log_->push_back("draw " + name_); }
  void draw(int code) override {
    IDirect3DDevice9* d = D3dapp->Device.get();
    // States are read back from the device at the moment of the draw, because the pass has already
    // restored them by the time the test can look.
    auto rs = [d](D3DRENDERSTATETYPE s) {
      uint32_t v = 0;
      d->GetRenderState(s, &v);
      return v;
    };
    seen_->push_back({name_, code, rs(D3DRS_FOGENABLE), rs(D3DRS_ALPHAREF), rs(D3DRS_ALPHAFUNC),
                      rs(D3DRS_ZWRITEENABLE), rs(D3DRS_ZFUNC), rs(D3DRS_ALPHABLENDENABLE), rs(D3DRS_SRCBLEND),
                      rs(D3DRS_DESTBLEND)});
    // The hook comes last because it may destroy this recorder; no member is read after it.
    if (on_draw) on_draw();
  }
  std::function<void()> on_update, on_draw;

 private:
  std::string name_;
  std::vector<Seen>* seen_;
  std::vector<std::string>* log_;
};

// The states the tests start each pass from, all different from what the passes set.
constexpr uint32_t kFog = 1, kRef = 99, kFunc = D3DCMP_ALWAYS, kZWrite = 1, kZFunc = D3DCMP_LESSEQUAL, kBlending = 0,
                   kSource = D3DBLEND_ONE, kDest = D3DBLEND_ZERO;

// Starts each test from known render states and offers helpers to fill the list and compare what
// was drawn. Members are destroyed in reverse order, so list_ goes before the recorders and the
// recorders go before the vectors they write to.
class DrawListTest : public GraphicTest {
 protected:
  void SetUp() override {
    GraphicTest::SetUp();
    device->SetRenderState(D3DRS_FOGENABLE, kFog);
    device->SetRenderState(D3DRS_ALPHAREF, kRef);
    device->SetRenderState(D3DRS_ALPHAFUNC, kFunc);
    device->SetRenderState(D3DRS_ZWRITEENABLE, kZWrite);
    // Seen does not carry this state, so tests check it by reading the device after a pass.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZFUNC, kZFunc);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, kBlending);
    device->SetRenderState(D3DRS_SRCBLEND, kSource);
    device->SetRenderState(D3DRS_DESTBLEND, kDest);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  }
  // The recorder sits behind a unique_ptr, so the returned reference stays valid when later calls
  // make drawables_ grow. The priority is set before the drawable enters the list.
  Recorder& Add(const std::string& name, int32_t priority = 0) {
    drawables_.push_back(std::make_unique<Recorder>(name, &seen_, &log_));
    drawables_.back()->priority = priority;
    list_.add(*drawables_.back());
    return *drawables_.back();
  }
  /// The states as the test set them, seen by a drawable drawn with a code.
  Seen Untouched(const std::string& who, int code) const {
    // The values follow the field order of Seen, since this is aggregate initialisation; a new
    // field there must be placed here too. Fog is still on in this value, and the pass tests turn
    // it to 0 themselves.
    return {who, code, kFog, kRef, kFunc, kZWrite, kZFunc, kBlending, kSource, kDest};
  }
  // Reads the device itself, so it catches a state that a pass changed and left behind after its
  // last draw.
  void ExpectStatesBack() {
    EXPECT_EQ(RenderState(D3DRS_FOGENABLE), kFog);
    EXPECT_EQ(RenderState(D3DRS_ALPHAREF), kRef);
    EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), kFunc);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), kZWrite);
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), kZFunc);
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), kBlending);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), kSource);
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), kDest);
  }

  std::vector<Seen> seen_;
  std::vector<std::string> log_;
  std::vector<std::unique_ptr<Recorder>> drawables_;
  draw_list_t list_;
};

TEST_F(DrawListTest, AddingAndRemovingKeepOwnersAndMarks) {
  Recorder& a = Add("a");
  EXPECT_EQ(a.list, &list_);
  EXPECT_EQ(list_.sort_request, 1);
  EXPECT_EQ(list_.dirty, 1);
  // A new entry has stamp 0. TheStampSkipsZero shows the list's own stamp stepping over that
  // value, so a fresh entry does not look already updated.
  EXPECT_EQ(list_.entries()[0].stamp, 0);
  EXPECT_FALSE(list_.add(a)) << "a drawable with an owner is not added again";
  EXPECT_EQ(list_.entries().size(), 1u);

  // A drawable owned by another list and a null pointer are both refused. dirty is cleared first
  // so that a refused call which still marked the list would show.
  draw_list_t other;
  Recorder stranger("s", &seen_, &log_);
  other.add(stranger);
  list_.dirty = 0;
  EXPECT_FALSE(list_.remove(&stranger));
  EXPECT_FALSE(list_.remove(nullptr));
  EXPECT_EQ(list_.dirty, 0) << "a refused removal changes nothing";
  EXPECT_EQ(stranger.list, &other);

  Recorder& b = Add("b");
  Recorder& c = Add("c");
  // The three additions set both marks, so they are cleared to show what the removal alone does:
  // it marks the list dirty but asks for no sort, because the order of the rest is unchanged.
  list_.sort_request = list_.dirty = 0;
  EXPECT_TRUE(list_.remove(&b));
  EXPECT_EQ(b.list, nullptr);
  EXPECT_EQ(list_.entries().size(), 3u) << "the entry stays as a hole";
  EXPECT_EQ(list_.entries()[1].drawable, nullptr);
  EXPECT_EQ(list_.dirty, 1);
  EXPECT_EQ(list_.holes, 1);
  EXPECT_EQ(list_.sort_request, 0);
  // Compacting closes the gap and keeps the order: a, hole, c becomes a, c.
  list_.compact();
  ASSERT_EQ(list_.entries().size(), 2u);
  EXPECT_EQ(list_.entries()[0].drawable, &a);
  EXPECT_EQ(list_.entries()[1].drawable, &c);
  EXPECT_EQ(list_.holes, 0);

  list_.dirty = 0;
  // Clearing only releases the drawables. a and c still exist in drawables_ and lose their owner
  // pointer, so they could be added to a list again.
  list_.clear();
  EXPECT_TRUE(list_.entries().empty());
  EXPECT_EQ(list_.dirty, 1);
  EXPECT_EQ(a.list, nullptr);
  EXPECT_EQ(c.list, nullptr);
  list_.dirty = 0;
  list_.clear();
  EXPECT_EQ(list_.dirty, 0) << "clearing an empty list is no change";
}

TEST_F(DrawListTest, UpdateWalksOnlyActiveDrawablesAndStartsAgainWhenTheListChanges) {
  Recorder& a = Add("a");
  Recorder& b = Add("b");
  Recorder& c = Add("c");
  a.advanced_by_list = b.advanced_by_list = c.advanced_by_list = true;
  // b brings a new drawable in the middle of the walk.
  b.on_update = [&] {
    b.on_update = nullptr;
    Recorder& n = Add("new");
    n.advanced_by_list = true;
  };
  // The addition made by b marks the list as changed, so the walk goes back to the start. a and b
  // were already updated in this call and are passed over, which leaves c and the new drawable.
  list_.update(0.1);
  EXPECT_EQ(log_, (std::vector<std::string>{"update a", "update b", "update c", "update new"}))
      << "the walk starts again; no drawable is updated twice";

  log_.clear();
  // c stays in the list with its flag off, so the walk must skip it without removing it.
  c.advanced_by_list = false;
  list_.update(0.1);
  EXPECT_EQ(log_, (std::vector<std::string>{"update a", "update b", "update new"}));

  // a removes itself while it is updated: the others still update this frame.
  log_.clear();
  c.advanced_by_list = true;
  // The removal leaves a hole where a stood, in a list of four. The restarted walk closes it, so
  // three entries remain, and b, c and the new drawable still get their update in the same call.
  a.on_update = [&] { list_.remove(&a); };
  list_.update(0.1);
  EXPECT_EQ(log_, (std::vector<std::string>{"update a", "update b", "update c", "update new"}));
  EXPECT_EQ(list_.holes, 0) << "the walk compacted when it started again";
  EXPECT_EQ(list_.entries().size(), 3u);
  EXPECT_EQ(list_.dirty, 0);
}

TEST_F(DrawListTest, TheStampSkipsZero) {
  Recorder& a = Add("a");
  a.advanced_by_list = true;
  // The next stamp after -1 would be 0, the value of entries that were not updated yet. The walk
  // goes on to 1 instead; with 0, a would look done and be skipped.
  list_.stamp = -1;
  list_.update(0);
  EXPECT_EQ(list_.stamp, 1);
  EXPECT_EQ(list_.entries()[0].stamp, 1);
  EXPECT_EQ(log_, (std::vector<std::string>{"update a"}));
}

TEST_F(DrawListTest, ThePlainDrawSortsFarToNearOnRequestAndSkipsHiddenDrawables) {
  // The eye stands at z = -10 and looks along +z, so a drawable's distance is its z plus 10: near
  // 5, the twins 13, far 30 and hidden 60.
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.0f / 3.0f, 1, 100);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_WORLD, &kIdentityMatrix);

  Recorder& near = Add("near");
  near.position = D3DXVECTOR3(0, 0, -5);
  Recorder& twinA = Add("twinA");
  twinA.position = D3DXVECTOR3(-1, 0, 3);
  Recorder& far = Add("far");
  far.position = D3DXVECTOR3(0, 0, 20);
  Recorder& twinB = Add("twinB");
  twinB.position = D3DXVECTOR3(1, 0, 3);  // as deep as twinA
  Recorder& hidden = Add("hidden");
  hidden.position = D3DXVECTOR3(0, 0, 50);
  hidden.shown = false;

  // Each Add set the request, so it is cleared here to see the plain list order first.
  list_.sort_request = 0;
  list_.draw();
  EXPECT_EQ(log_, (std::vector<std::string>{"draw near", "draw twinA", "draw far", "draw twinB"}))
      << "no request, no sort";

  log_.clear();
  list_.sort_request = 1;
  list_.draw();
  EXPECT_EQ(log_, (std::vector<std::string>{"draw far", "draw twinA", "draw twinB", "draw near"}))
      << "far first; equal depths keep their list order; hidden drawables are sorted but not drawn";
  // The sort reorders the entries themselves, hidden ones included. The hidden drawable is the
  // farthest at 60, so it takes the first place although it is not drawn.
  EXPECT_EQ(list_.entries()[0].drawable, &hidden);
  EXPECT_EQ(list_.sort_request, 1) << "the request stays set";
  // The entries hold the projected points: a screen x and a depth in 0..1.
  const auto& e = list_.entries().back();
  EXPECT_EQ(e.drawable, &near);
  // With planes at 1 and 100, a distance of 5 projects to 100/99 × (5 - 1)/5, about 0.81. Depth
  // grows with distance, so far to near means descending z.
  EXPECT_GT(e.position.z, 0.0f);
  EXPECT_LT(e.position.z, 1.0f);
}

/// A pass number and the draws it makes for a normal drawable "n" and a late one "l".
struct PassCase {
  int pass;
  std::vector<std::pair<std::string, int>> draws;
};

TEST_F(DrawListTest, EachPassDrawsItsCodesAndPutsItsStatesBack) {
  Add("n");
  // A priority equal to the limit already counts as late; the normal drawable keeps priority 0.
  Add("l", kestrin::field::kLateDrawPriority);
  // Draws are listed in order. Most rows are one code for both groups; pass 0 adds two draws of
  // the late group, pass 1 adds one, and pass 6 adds two of the normal group. The last three
  // numbers draw nothing, yet the call still returns true.
  const std::vector<PassCase> cases = {
      {0, {{"n", 1}, {"l", 1}, {"l", 2}, {"l", 2}}},
      {1, {{"n", 5}, {"l", 5}, {"l", 6}}},
      {3, {{"n", 8}, {"l", 8}}},
      {4, {{"n", 4}, {"l", 4}}},
      {5, {{"n", 9}, {"l", 9}}},
      {6, {{"n", 7}, {"l", 7}, {"n", 2}, {"n", 6}}},
      {10, {{"n", 3}, {"l", 3}}},
      {32, {{"n", 0}, {"l", 0}}},
      {2, {}},
      {13, {}},
      {-1, {}},
  };
  for (const PassCase& c : cases) {
    seen_.clear();
    EXPECT_TRUE(list_.draw_pass(c.pass));
    std::vector<std::pair<std::string, int>> draws;
    for (const Seen& s : seen_) draws.emplace_back(s.who, s.code);
    EXPECT_EQ(draws, c.draws) << "pass " << c.pass;
    for (const Seen& s : seen_) EXPECT_EQ(s.fog, 0u) << "pass " << c.pass << ": fog is off for the whole pass";
    // Checked after each pass, so a state left behind is reported at the pass that leaked it and
    // cannot hide in the next one.
    ExpectStatesBack();
  }
}

TEST_F(DrawListTest, PassStatesFollowTheGroups) {
  Add("n");
  Add("l", kestrin::field::kLateDrawPriority);
  // Takes the expected record by value, turns fog off as every pass does, then applies the one
  // difference the case is about. Anything not named in the change must still have the test's
  // starting value.
  auto with = [this](Seen s, std::function<void(Seen&)> change) {
    s.fog = 0;
    change(s);
    return s;
  };
  const uint32_t srcAlpha = D3DBLEND_SRCALPHA, invSrcAlpha = D3DBLEND_INVSRCALPHA;
  auto blended = [&](Seen& s) {
    s.blending = 1;
    s.source = srcAlpha;
    s.dest = invSrcAlpha;
  };

  list_.draw_pass(0);
  // The late group is drawn twice with code 2. The first draw keeps alpha of 128 and above and
  // writes depth. The second drops that alpha test, writes no depth and compares with LESS, which
  // under a depth test rejects pixels at the depth the first draw wrote.
  const std::vector<Seen> opaque = {
      with(Untouched("n", 1), blended),
      with(Untouched("l", 1), blended),
      with(Untouched("l", 2),
           [&](Seen& s) {
             blended(s);
             s.alphaRef = 128;
             s.alphaFunc = D3DCMP_GREATEREQUAL;
           }),
      with(Untouched("l", 2),
           [&](Seen& s) {
             blended(s);
             s.zWrite = 0;
             s.zFunc = D3DCMP_LESS;
           }),
  };
  EXPECT_EQ(seen_, opaque);
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);

  seen_.clear();
  list_.draw_pass(6);
  // The alpha reference of 8 holds for the whole pass, while blending and the stop on depth writes
  // begin only with the normal group's extra draws. Code 7 therefore still runs with both at their
  // starting values.
  const std::vector<Seen> alpha = {
      with(Untouched("n", 7), [](Seen& s) { s.alphaRef = 8; }),
      with(Untouched("l", 7), [](Seen& s) { s.alphaRef = 8; }),
      with(Untouched("n", 2),
           [&](Seen& s) {
             blended(s);
             s.alphaRef = 8;
             s.zWrite = 0;
           }),
      with(Untouched("n", 6),
           [&](Seen& s) {
             blended(s);
             s.alphaRef = 8;
             s.zWrite = 0;
           }),
  };
  EXPECT_EQ(seen_, alpha);

  seen_.clear();
  list_.draw_pass(3);
  EXPECT_EQ(seen_[0], with(Untouched("n", 8), [](Seen& s) { s.zWrite = 0; }));
  seen_.clear();
  list_.draw_pass(1);
  // Pass 1 draws n and l with code 5 first, so index 2 is the late group's own draw with code 6.
  EXPECT_EQ(seen_[2], with(Untouched("l", 6), [](Seen& s) { s.alphaRef = 8; }));
  ExpectStatesBack();
}

TEST_F(DrawListTest, GroupsThatAreMissingDrawNothingExtra) {
  Add("n");
  list_.draw_pass(0);
  ASSERT_EQ(seen_.size(), 1u) << "no late drawable: code 1 only";
  EXPECT_EQ(seen_[0].code, 1);

  list_.clear();
  // The list lets go of the recorder before it is destroyed, and the second half starts with a
  // list that holds late drawables only.
  drawables_.clear();
  seen_.clear();
  Add("l", kestrin::field::kLateDrawPriority + 10);
  list_.draw_pass(6);
  ASSERT_EQ(seen_.size(), 1u) << "only late drawables: code 7 only";
  EXPECT_EQ(seen_[0].code, 7);
  EXPECT_EQ(seen_[0].blending, kBlending) << "the blend of the normal group is not set";
}

TEST_F(DrawListTest, HiddenDrawablesAreLeftOutOfEveryPass) {
  Recorder& a = Add("a", kestrin::field::kLateDrawPriority);
  a.shown = false;
  // These are the eight passes that draw something in the table above. The late priority also
  // covers the extra late draws of passes 0 and 1.
  for (int pass : {32, 0, 10, 4, 1, 6, 3, 5}) list_.draw_pass(pass);
  EXPECT_TRUE(seen_.empty());
}

TEST_F(DrawListTest, ADrawableDestroyedDuringAPassIsNotDrawnAgain) {
  Add("a");
  // Owned apart from drawables_ so that the hook can destroy it in the middle of the pass.
  auto doomed = std::make_unique<Recorder>("l", &seen_, &log_);
  doomed->priority = kestrin::field::kLateDrawPriority;
  list_.add(*doomed);
  Add("c");
  doomed->on_draw = [&] { doomed.reset(); };
  list_.draw_pass(1);
  std::vector<std::pair<std::string, int>> draws;
  for (const Seen& s : seen_) draws.emplace_back(s.who, s.code);
  // Pass 1 would draw l once more with code 6. Its entry became a hole during code 5, so that draw
  // is left out, while c, which stands after the hole, is still drawn.
  EXPECT_EQ(draws, (std::vector<std::pair<std::string, int>>{{"a", 5}, {"l", 5}, {"c", 5}}));
  EXPECT_EQ(list_.holes, 1);
  seen_.clear();
  list_.draw_pass(32);
  EXPECT_EQ(seen_.size(), 2u);
  EXPECT_EQ(list_.entries().size(), 2u) << "the next pass compacted first";
  ExpectStatesBack();
}

TEST_F(DrawListTest, AnEmptyListLeavesTheDeviceAlone) {
  EXPECT_TRUE(list_.draw_pass(0));
  list_.draw();
  ExpectStatesBack();
}

}  // namespace
