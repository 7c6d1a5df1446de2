// The common skin: motion prefixes, play and stop with their callbacks, the
// pending sequence, the owner's end signal, callbacks that destroy the skin,
// the null skin, the draw list, and the choice of kind at creation.

#include <cmath>
#include <limits>

#include "tests/engine/SkinFixture.h"

namespace {

using kestrin::kMotionEndsOnSignal;
using kestrin::kMotionLoop;
using kestrin::kMotionPull;
using kestrin::motion_request_t;
using kestrin::skin_description_t;
using kestrin::skin_t;
using stop_state = skin_t::stop_state;
using namespace skin_fixture;

/// A skin whose look only records what it is asked; motions named "missing" do not exist.
class RecordingSkin : public skin_t {
 public:
  // One call of start_motion as it arrived, including calls that were refused.
  struct Start {
    std::string name;
    bool loop, same;
  };
  // The stop has to happen in this destructor. Once the base class destructor runs, virtual calls
  // no longer reach this class, so end_motion would not be recorded and the callback would lack
  // its remaining time.
  ~RecordingSkin() override { stop(stop_state::destroyed); }
  void prepare() override { ++prepares; }
  void draw(int pass) override { passes.push_back(pass); }
  // The call is recorded before the refusal, so starts counts attempts while last_started names
  // the latest success.
  bool start_motion(const std::string& name, bool loop, bool same) override {
    starts.push_back({name, loop, same});
    if (name.empty() || name == "missing") return false;
    last_started = name;
    return true;
  }
  // What is written to remaining here is the value the skin hands to the play callback, so tests
  // can follow 0.25 through to their report.
  void end_motion(stop_state state, double& remaining) override {
    ends.push_back(state);
    remaining = left;
  }
  // True means the skin still exists and the advance may go on.
  bool update(double dt) override {
    updates.push_back(dt);
    return true;
  }
  std::vector<Start> starts;
  std::vector<stop_state> ends;
  std::vector<double> updates;
  std::vector<int> passes;
  int prepares = 0;
  double left = 0.25;
};

// The starting remaining of -1 cannot be mistaken for a reported time; calls tells whether the
// callback ran at all.
struct Report {
  int calls = 0;
  double remaining = -1;
  stop_state state = stop_state::replaced;
};

// The callback keeps a reference, so the report has to outlive the motion. A skin destroyed while
// playing still calls it, so a test must end the motion before its report goes out of scope.
skin_t::callback_t Recorder(Report& report) {
  return [&report](skin_t&, double remaining, stop_state state) {
    ++report.calls;
    report.remaining = remaining;
    report.state = state;
  };
}

// The tables are reinstalled for each test, and the services a test may have set are removed
// again, as both are shared by the whole program.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ResetLog();
    InstallStandardTables();
  }
  void TearDown() override {
    kestrin::set_skin_services(nullptr);
    InstallTables("", "");
  }
  // Builds the skin through initialize, as creation does, which also puts it into the field's draw
  // list when there is one. The returned pointer is the sole owner, so resetting it destroys the
  // skin.
  static std::shared_ptr<RecordingSkin> Recording(const std::string& name = "knight",
                                                  std::shared_ptr<FakeField> field = nullptr) {
    skin_description_t d;
    d.name = name;
    d.field = std::move(field);
    auto skin = std::make_shared<RecordingSkin>();
    EXPECT_TRUE(skin->initialize(d));
    return skin;
  }
};

// Prefixes are read from the left until a character is none, and a later one overrides an earlier:
// in "[2]#x" the "#" keeps the pull flag but clears the value 2. Text is read by whole characters,
// so in "[\x83]]x" the first bracket belongs to the double-byte character and the second closes;
// the content is no number and gives 0. The default name replaces an empty one only after a
// prefix, so "" stays empty.
TEST(SkinMotionText, PrefixesSetFlagsAndValue) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* text;
    std::optional<float> short_value;
    const char* name;
    uint32_t flags;
    float value;  // NaN: NaN
  } cases[] = {
      {"Walk", std::nullopt, "walk", 0, kNaN},
      {"@Walk", std::nullopt, "walk", kMotionLoop | kMotionEndsOnSignal, kNaN},
      {"*hit", std::nullopt, "hit", kMotionEndsOnSignal, kNaN},
      {"[0.5]run", std::nullopt, "run", kMotionPull, 0.5f},
      {"[]run", 2.0f, "run", 0, kNaN},  // an empty pair turns the short value's pull off
      {"run", 2.0f, "run", kMotionPull, 2.0f},
      {"run", kNaN, "run", 0, kNaN},
      {"#", std::nullopt, "dflt", kMotionPull, kNaN},  // only prefixes: the default name
      {"#@*", 1.0f, "dflt", kMotionPull | kMotionLoop | kMotionEndsOnSignal, kNaN},
      {"[2]#x", std::nullopt, "x", kMotionPull, kNaN},
      {"[1.5", std::nullopt, "[1.5", 0, kNaN},          // no closing bracket: not a prefix
      {"@[1.5", std::nullopt, "[1.5", 3, kNaN},         // the rest after the prefixes read
      {"[\x83]]x", std::nullopt, "x", kMotionPull, 0},  // ']' as a trail byte does not close
      {"\x83\x40@", std::nullopt, "\x83\x40@", 0, kNaN},
      {"", 3.0f, "", kMotionPull, 3.0f},
  };
  for (const Case& c : cases) {
    motion_request_t r = skin_t::parse_motion(c.text, "dflt", c.short_value);
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.flags, c.flags) << c.text;
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(r.value)) << c.text;
    else
      EXPECT_FLOAT_EQ(r.value, c.value) << c.text;
  }
}

// Sameness is judged by the name left after the prefixes, so "@idle" followed by "idle" counts as
// the same motion. The first play is still ended as replaced; the flag lets the look carry on
// without restarting.
TEST_F(SkinTest, PlayingTheSameMotionTwiceAsksTheLookToKeepIt) {
  auto skin = Recording();
  ASSERT_TRUE(skin->play(0, "@idle"));
  ASSERT_TRUE(skin->play(0, "idle"));
  ASSERT_EQ(skin->starts.size(), 2u);
  EXPECT_FALSE(skin->starts[0].same);
  EXPECT_TRUE(skin->starts[1].same);
  EXPECT_TRUE(skin->starts[1].loop);  // without a callback a motion always loops
  EXPECT_EQ(skin->ends, (std::vector<stop_state>{stop_state::replaced}));
  EXPECT_TRUE(skin->playing && skin->looping && skin->ends_on_signal);
  EXPECT_EQ(skin->requested_motion, "idle");
}

// The start time reaches the look as one update of that length, right after the motion starts. A
// start of 0 causes no such update, as the other tests' empty lists show.
TEST_F(SkinTest, AStartTimeAdvancesTheLookAtOnce) {
  auto skin = Recording();
  ASSERT_TRUE(skin->play(0.3, "idle"));
  EXPECT_EQ(skin->updates, (std::vector<double>{0.3}));
  // The answer is true although nothing started: it says that the skin still exists, not that the
  // motion plays.
  ASSERT_TRUE(skin->play(0.3, "missing"));  // a motion that did not start is not advanced
  EXPECT_EQ(skin->updates.size(), 1u);
}

// "attack" starts "swing" and leaves three steps pending. Stopping for a reason other than
// finishing discards them and reports at once, with the remaining time that end_motion gave.
TEST_F(SkinTest, StopRunsTheCallbackOnceAndDropsTheSequence) {
  auto skin = Recording();
  Report report;
  ASSERT_TRUE(skin->play(0, "attack", Recorder(report)));
  EXPECT_EQ(skin->pending_sequence.size(), 3u);
  EXPECT_EQ(skin->current_motion.name, "swing");
  EXPECT_TRUE(skin->stop(stop_state::stopped));
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.state, stop_state::stopped);
  EXPECT_DOUBLE_EQ(report.remaining, 0.25);
  EXPECT_TRUE(skin->pending_sequence.empty());
  EXPECT_FALSE(skin->playing);
  // Still true, because the skin exists; the callback was used up by the first stop.
  EXPECT_TRUE(skin->stop(stop_state::stopped));  // nothing playing: nothing runs
  EXPECT_EQ(report.calls, 1);
}

// Finishing with steps pending starts the next one and keeps the callback for the end. The caller
// sees one motion, although four were played.
TEST_F(SkinTest, AFinishedMotionPlaysTheSequenceBeforeReporting) {
  auto skin = Recording();
  Report report;
  ASSERT_TRUE(skin->play(0, "attack", Recorder(report)));
  std::vector<std::string> played = {skin->current_motion.name};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(skin->stop(stop_state::finished));
    played.push_back(skin->current_motion.name);
    EXPECT_EQ(report.calls, 0);
    EXPECT_TRUE(skin->playing);
  }
  EXPECT_EQ(played, (std::vector<std::string>{"swing", "recover", "swing", "stand"}));
  // The last step loops and ends on the owner's signal.
  EXPECT_TRUE(skin->looping);
  // No steps are left, so this time the finish reaches the callback. The signal is just a flag;
  // the next advance acts on it.
  skin->end_signal = true;
  EXPECT_TRUE(skin->advance(0.016));
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.state, stop_state::finished);
  EXPECT_FALSE(skin->playing);
}

// One finish has to pass over "missing" and arrive at "b" without reporting, and the next finish
// then reports once.
TEST_F(SkinTest, ASequenceStepThatCannotStartIsSkipped) {
  testkit::WriteBytes(DataFolder() / "btlSkin2.dat", [] {
    testkit::TaggedValueWriter w;
    w.BeginObject().Key("1").BeginObject().Key("knight").BeginObject();
    w.Key("combo").BeginArray().String("a").String("missing").String("b").End();
    w.End().End().End();
    return w.Build();
  }());
  // Drops the standard tables already loaded, so that the next lookup reads the file just written.
  kestrin::release_skin_tables();
  auto skin = Recording();
  Report report;
  ASSERT_TRUE(skin->play(0, "combo", Recorder(report)));
  ASSERT_TRUE(skin->stop(stop_state::finished));
  EXPECT_EQ(skin->current_motion.name, "b");
  ASSERT_TRUE(skin->stop(stop_state::finished));
  EXPECT_EQ(report.calls, 1);
}

// The failed start is noted in pending_stop and reported by the next advance as finished. The
// callback thus never runs inside this play call, and a caller waiting for the end is not left
// hanging.
TEST_F(SkinTest, AMotionThatCannotStartStillReportsInTheNextAdvance) {
  auto skin = Recording();
  Report report;
  ASSERT_TRUE(skin->play(0, "missing", Recorder(report)));
  EXPECT_TRUE(skin->pending_stop);
  EXPECT_EQ(report.calls, 0);
  EXPECT_TRUE(skin->advance(0.016));
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.state, stop_state::finished);
}

// "hit" lacks the prefix that makes a motion end on the signal, "*hit" has it.
TEST_F(SkinTest, TheEndSignalEndsOnlyMotionsThatEndOnIt) {
  auto skin = Recording();
  Report report;
  ASSERT_TRUE(skin->play(0, "hit", Recorder(report)));
  skin->end_signal = true;
  skin->advance(0.016);
  EXPECT_EQ(report.calls, 0);
  // The advance clears the signal even when the motion ignores it; otherwise it would linger and
  // end a later motion at once.
  EXPECT_FALSE(skin->end_signal);
  // The first "hit" is still playing, so this play ends it and its callback runs with replaced
  // before the new motion begins.
  ASSERT_TRUE(skin->play(0, "*hit", Recorder(report)));
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.state, stop_state::replaced);
  skin->end_signal = true;
  skin->advance(0.016);
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(report.state, stop_state::finished);
}

// The step is multiplied by the speed, 0.5 × 2 = 1.0, and becomes 0 while the pause count is above
// zero. A paused skin still calls its hook and its look, with a step of 0.
TEST_F(SkinTest, SpeedAndPauseScaleTheLooksTime) {
  auto skin = Recording();
  ASSERT_TRUE(skin->play(0, "idle"));
  skin->speed = 2;
  std::vector<double> hooked;
  skin->owner_hook = [&](skin_t&, double dt) { hooked.push_back(dt); };
  skin->advance(0.5);
  skin->pause_count = 1;
  skin->advance(0.5);
  EXPECT_EQ(skin->updates, (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(hooked, (std::vector<double>{1.0, 0.0}));
}

// Stop, play and advance answer false when the skin was destroyed during the call. A caller that
// holds a bare pointer must not touch it after that.
TEST_F(SkinTest, ACallbackThatDestroysTheSkinMakesStopAndPlayAnswerFalse) {
  struct Case {
    const char* what;
    std::function<bool(skin_t&)> act;
  } cases[] = {
      {"stop", [](skin_t& s) { return s.stop(stop_state::stopped); }},
      {"play", [](skin_t& s) { return s.play(0, "next"); }},
      {"play with callback", [](skin_t& s) { return s.play(0, "next", [](skin_t&, double, stop_state) {}); }},
      {"advance after the end signal",
       [](skin_t& s) {
         s.end_signal = true;
         return s.advance(0.1);
       }},
  };
  for (const Case& c : cases) {
    auto skin = Recording();
    // The call goes through the bare pointer, because the shared one is reset while the call is
    // still running.
    skin_t* raw = skin.get();
    std::weak_ptr<skin_t> weak = skin;
    std::vector<stop_state> states;
    // The owner's only reference goes in the callback.
    ASSERT_TRUE(skin->play(0, "*hit", [&](skin_t&, double, stop_state state) {
      states.push_back(state);
      skin.reset();
    }));
    EXPECT_FALSE(c.act(*raw)) << c.what;
    EXPECT_TRUE(weak.expired()) << c.what;
    // Destroying the skin from within its callback must not run the callback a second time with
    // destroyed.
    EXPECT_EQ(states.size(), 1u) << c.what;
  }
}

// The hook runs before the look is updated, so the advance has to notice that the skin is gone and
// return without touching its members.
TEST_F(SkinTest, AnOwnerHookThatDestroysTheSkinEndsTheAdvance) {
  auto skin = Recording();
  skin_t* raw = skin.get();
  ASSERT_TRUE(skin->play(0, "idle"));
  skin->owner_hook = [&](skin_t&, double) { skin.reset(); };
  EXPECT_FALSE(raw->advance(0.1));
  EXPECT_EQ(skin, nullptr);
}

// Set on_advance before the owner is attached: calling an empty std::function throws.
struct RecordingOwner : kestrin::skin_owner_t {
  std::function<void(double)> on_advance;
  void skin_advanced(double seconds) override { on_advance(seconds); }
};

// The hook, the owner and the look all get the scaled step, 0.25 × 2 = 0.5, in that order.
TEST_F(SkinTest, AnOwnerIsToldOfEachAdvanceAfterTheOwnerHookAndBeforeTheLook) {
  auto skin = Recording();
  ASSERT_TRUE(skin->play(0, "idle"));
  skin->speed = 2;
  std::vector<std::string> order;
  skin->owner_hook = [&](skin_t&, double dt) { order.push_back("hook " + std::to_string(dt)); };
  RecordingOwner owner;
  owner.on_advance = [&](double dt) {
    order.push_back("owner " + std::to_string(dt));
    EXPECT_EQ(skin->updates.size(), 0u) << "the look is updated after its owner";
  };
  // The skin keeps a plain pointer and does not own its owner, so an owner that goes first has to
  // be unhooked, as done below.
  skin->owner = &owner;
  EXPECT_TRUE(skin->advance(0.25));
  EXPECT_EQ(order, (std::vector<std::string>{"hook 0.500000", "owner 0.500000"}));
  EXPECT_EQ(skin->updates, (std::vector<double>{0.5}));
  skin->owner = nullptr;
  EXPECT_TRUE(skin->advance(0.25));
  // The second advance adds the hook's entry alone: two entries before, three now.
  EXPECT_EQ(order.size(), 3u) << "an owner that unhooked itself is told nothing";
}

// The same rule as for the hook, at the next step: after the owner's call the advance must check
// that the skin still exists.
TEST_F(SkinTest, AnOwnerThatDestroysTheSkinEndsTheAdvance) {
  auto skin = Recording();
  skin_t* raw = skin.get();
  ASSERT_TRUE(skin->play(0, "idle"));
  RecordingOwner owner;
  owner.on_advance = [&](double) { skin.reset(); };
  raw->owner = &owner;
  EXPECT_FALSE(raw->advance(0.1));
  EXPECT_EQ(skin, nullptr);
}

// The destructor's stop delivers this report, so whoever waits on the callback also hears of a
// skin that is dropped in mid-motion.
TEST_F(SkinTest, DestroyingAPlayingSkinReportsDestroyed) {
  auto skin = Recording();
  Report report;
  ASSERT_TRUE(skin->play(0, "hit", Recorder(report)));
  skin.reset();
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.state, stop_state::destroyed);
}

// The null skin has no look to time its motions, so each lasts 0.1 seconds: two steps of 0.06 make
// 0.12, and the 0.02 left over is reported as remaining. A looping motion ignores that length and
// has to be stopped from outside.
TEST(NullSkin, FinishesAfterATenthOfASecondUnlessItLoops) {
  auto skin = kestrin::make_null_skin({});
  Report report;
  ASSERT_TRUE(skin->play(0, "anything", Recorder(report)));
  skin->advance(0.06);
  EXPECT_EQ(report.calls, 0);
  skin->advance(0.06);
  EXPECT_EQ(report.calls, 1);
  EXPECT_EQ(report.state, stop_state::finished);
  EXPECT_NEAR(report.remaining, 0.02, 1e-9);  // the time run past the end
  // Looping: never by itself.
  ASSERT_TRUE(skin->play(0, "@anything", Recorder(report)));
  for (int i = 0; i < 100; ++i) skin->advance(1.0);
  EXPECT_EQ(report.calls, 1);
  skin->stop(stop_state::stopped);
  EXPECT_EQ(report.calls, 2);
  EXPECT_EQ(report.remaining, 0);
  EXPECT_EQ(skin->last_started, "anything");
  // A callback that lets go of the skin when it finishes: the advance says it is gone.
  skin_t* raw = skin.get();
  ASSERT_TRUE(skin->play(0, "anything", [&](skin_t&, double, stop_state) { skin.reset(); }));
  // One step of 0.2 passes the end at 0.1, so the callback destroys the skin inside this advance.
  EXPECT_FALSE(raw->advance(0.2));
  EXPECT_EQ(skin, nullptr);
}

// The list does not own the skin: joining sets the skin's list pointer and marks the list for
// sorting, and the skin's destruction takes it out again.
TEST_F(SkinTest, ASkinJoinsItsFieldsDrawListAndLeavesItWhenDestroyed) {
  auto field = std::make_shared<FakeField>();
  auto skin = Recording("knight", field);
  kestrin::field::draw_list_t& list = field->draw_list();
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(skin->list, &list);
  EXPECT_TRUE(skin->in_draw_list);
  EXPECT_EQ(list.sort_request, 1);
  EXPECT_EQ(list.dirty, 1);
  // Cleared so that the marks checked after the destruction cannot be left over from joining.
  list.sort_request = list.dirty = 0;

  // Lets list.update advance this skin, so the 0.5 arrives at the look without a direct call.
  skin->advanced_by_list = true;
  ASSERT_TRUE(skin->play(0, "idle"));
  list.update(0.5);
  list.draw();
  list.draw_pass(6);  // the alpha pass: codes 7, then 2 and 6 for a drawable of the normal group
  list.draw_pass(3);  // the additive pass: code 8
  // A hidden skin gets no draw call, so the pass that follows adds no code to the record.
  skin->shown = false;
  list.draw_pass(5);
  EXPECT_EQ(skin->updates, (std::vector<double>{0.5}));
  EXPECT_EQ(skin->passes, (std::vector<int>{7, 2, 6, 8}));
  EXPECT_EQ(skin->prepares, 1);  // once a frame

  // Leaving turns the entry into a hole and does not shift the others; the next update removes it,
  // after which the entries are empty.
  skin.reset();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.dirty, 1);
  EXPECT_EQ(list.holes, 1);
  list.update(0);
  EXPECT_TRUE(list.entries().empty());
}

// A skin belongs to one list at a time and points back to it. Adding it twice, or removing a skin
// of another list or null, is refused and changes nothing.
TEST(DrawList, RemovesOnlyItsOwnAndUnlinksWhatOutlivesIt) {
  RecordingSkin a, b;
  auto first = std::make_unique<kestrin::field::draw_list_t>();
  kestrin::field::draw_list_t second;
  EXPECT_TRUE(first->add(a));
  EXPECT_FALSE(first->add(a));
  EXPECT_TRUE(second.add(b));
  EXPECT_FALSE(first->remove(&b));
  EXPECT_FALSE(first->remove(nullptr));
  EXPECT_EQ(b.list, &second);
  // A list that goes first clears the pointers of its members; otherwise the skin's own destructor
  // would later reach into a list that is gone.
  first.reset();
  EXPECT_EQ(a.list, nullptr);
}

// The hook of the first skin destroys the second while the list is walking over both. Its place
// becomes a hole that the walk skips, so positions stay valid and no dead skin is called.
TEST(DrawList, ADrawableDestroyedWhileAdvancingLeavesAHole) {
  kestrin::field::draw_list_t list;
  auto a = std::make_shared<RecordingSkin>();
  auto b = std::make_shared<RecordingSkin>();
  a->advanced_by_list = b->advanced_by_list = true;
  list.add(*a);
  list.add(*b);
  a->playing = true;
  a->owner_hook = [&](skin_t&, double) { b.reset(); };
  b->owner_hook = [](skin_t&, double) { FAIL() << "advanced after it was destroyed"; };
  list.update(0.1);
  EXPECT_EQ(list.size(), 1u);
}

// The kinds are tried in a fixed order: mesh, articulated project, then sprite as the last resort.
// The existence of a file decides, not whether it loads, so a broken file raises an error and no
// other kind is tried. The exception text names the kind that failed.
TEST_F(SkinTest, CreationPicksTheKindByTheFilesThatExist) {
  // Nothing at all: a sprite skin is tried, whose load fails.
  testkit::ResetLog();
  try {
    kestrin::create_skin({1, false, "ghost", 0, nullptr});
    ADD_FAILURE() << "no throw";
  } catch (const kestrin::initialize_error& e) {
    EXPECT_STREQ(e.what(), "kestrin::sprite_skin_t");
  }
  EXPECT_NE(testkit::LogText().find("sprite load error: ghost\r"), std::string::npos) << testkit::LogText();

  // A mesh file wins over the rest, even a broken one.
  testkit::WriteBytes(testkit::ProgramFolder() / "mesh" / "ghost.x", "not an x file");
  // Both files are present and both are broken, so the single path the field is asked for shows
  // that the project was not tried after the mesh failed.
  testkit::WriteBytes(testkit::ProgramFolder() / "articulated" / "ghost.sspj", "<broken");
  auto services = std::make_shared<FakeServices>();
  kestrin::set_skin_services(services);
  auto field = std::make_shared<FakeField>();
  EXPECT_THROW(kestrin::create_skin({1, false, "ghost", 0, field}), kestrin::initialize_error);
  ASSERT_EQ(field->loaded_paths.size(), 1u);
  EXPECT_NE(field->loaded_paths[0].find("mesh"), std::string::npos);
  EXPECT_EQ(services->arms, 0);
  EXPECT_NE(testkit::LogText().find("model load error: ghost"), std::string::npos);
  EXPECT_EQ(field->draw_list().size(), 0u);  // a failed skin leaves nothing behind

  // Then the SpriteStudio project, under either extension.
  std::filesystem::remove(testkit::ProgramFolder() / "mesh" / "ghost.x");
  try {
    kestrin::create_skin({1, false, "ghost", 0, field});
    ADD_FAILURE() << "no throw";
  } catch (const kestrin::initialize_error& e) {
    EXPECT_STREQ(e.what(), "kestrin::articulated_skin_t");
  }
  EXPECT_NE(testkit::LogText().find("articulated load error: ghost"), std::string::npos);
  // The first extension is removed before the second is written, so "ghost.bpj" alone has to lead
  // to the articulated kind.
  std::filesystem::remove(testkit::ProgramFolder() / "articulated" / "ghost.sspj");
  testkit::WriteBytes(testkit::ProgramFolder() / "articulated" / "ghost.bpj", "<broken");
  try {
    kestrin::create_skin({1, false, "ghost", 0, field});
  } catch (const kestrin::initialize_error& e) {
    EXPECT_STREQ(e.what(), "kestrin::articulated_skin_t");
  }
  std::filesystem::remove(testkit::ProgramFolder() / "articulated" / "ghost.bpj");
}

}  // namespace
