// The battle process's frame on recording drawers, phases, runners and spots:
// the order of its steps, the developer words, the key poll, the failures it
// catches, the overlay pass and the HUD, and the engine root reaching them.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/SettingValues.h"
#include "app/dx/D3DApplication.h"
#include "battle/system/battle_record.h"
#include "battle/system/frame_update.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_drawers.h"
#include "engine/SystemRoot.h"
#include "tests/battle/system/RecordingBody.h"
#include "platform/dinput/SystemInput.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/InputFeed.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/UnitRecords.h"

namespace {

namespace kb = kestrin::battle;

// Sets a drawer's sort key; a different key raises the sort generation.
void set_sort_key(kb::sortable_drawer_t& drawer, float key) {
  if (key == drawer.sort_key) return;
  drawer.sort_key = key;
  // The HUD keeps its sorted order until this generation changes, so a key written past this
  // function goes unnoticed.
  kb::next_drawer_generation();
}

/// What the recording parts of one test did, in order.
std::vector<std::string> g_frame_log;

/// A drawer that logs its updates, hides and draws.
class frame_drawer_t : public kb::sortable_drawer_t {
 public:
  frame_drawer_t(const kb::drawer_args_t& args, std::string l)
      : sortable_drawer_t(args), label(std::move(l)) {}
  void update(double) override { g_frame_log.push_back(label + " update"); }
  void set_visible(bool on) override {
    visible = on;
    g_frame_log.push_back(label + (on ? " shown" : " hidden"));
  }
  // A test turns wants off to take a drawer out of the drawing without removing it from the
  // battle.
  bool wants_draw(int32_t, int32_t, int32_t) override { return wants; }
  void draw(kb::draw_context_t&, int32_t pass, int32_t, int32_t mode) override {
    // Drawn() picks these lines out by their ending, so the mode has to stay last and be one
    // digit.
    g_frame_log.push_back(label + " p" + std::to_string(pass) + " m" + std::to_string(mode));
  }
  std::string label;
  bool wants = true;
};

/// Names each drawer by its kind and the order it was made in.
class frame_drawers_t : public kb::battle_drawers_t {
 public:
  std::shared_ptr<kb::drawer_t> make(const kb::drawer_args_t& args, kb::system_t&) override {
    // Indexed by the drawer kind, so the names must stand in the order of that enumeration.
    static const char* const names[] = {"image",  "panel",   "lines",   "geo",     "banner",
                                        "height", "status",  "shadows", "caption", "comment",
                                        "text",   "message", "popup"};
    const int kind = static_cast<int>(args.kind);
    std::string label = names[kind];
    // Only the kinds a battle makes several of get a number, counted from 0 in the order they are
    // made.
    if (args.kind == kb::drawer_kind_t::grid_image || args.kind == kb::drawer_kind_t::grid_panel ||
        args.kind == kb::drawer_kind_t::caption)
      label += std::to_string(counts[kind]++);
    return std::make_shared<frame_drawer_t>(args, label);
  }
  // Counts for the life of the factory. The fixture, and with it the factory, is new for each
  // test, so the numbers start at 0 again.
  int counts[16] = {};
};

/// A root phase that logs its update and hands on what the test says.
class frame_root_t : public kb::phase_t {
 public:
  using phase_t::phase_t;
  bool update(double seconds, bool consumed, bool) override {
    // Logged before the throw, so a failing phase still leaves its place in the order. The last
    // figure is the consumed flag it was handed, 1 or 0.
    g_frame_log.push_back("phase " + std::to_string(seconds) + " " + std::to_string(consumed));
    if (!failure.empty()) throw std::runtime_error(failure);
    return answer;
  }
  bool answer = true;
  std::string failure;
};

/// A child that logs its end.
class frame_child_t : public kb::phase_t {
 public:
  frame_child_t(const kb::phase_args_t& args, std::string l) : phase_t(args), label(std::move(l)) {}
  void on_end() override { g_frame_log.push_back(label + " ended"); }
  std::string label;
};

class frame_draw_list_t : public kestrin::field::draw_list_seam_t {
 public:
  void update(double) override { g_frame_log.push_back("field"); }
};

class frame_auto_t : public kb::auto_drawer_t {
 public:
  explicit frame_auto_t(std::string l) : label(std::move(l)) {}
  void tick(double) override { g_frame_log.push_back(label + " tick"); }
  // The test sets gone by hand; the tick itself does not change it.
  bool expired() const override { return gone; }
  std::string label;
  bool gone = false;
};

class frame_spot_t : public kb::spot_t {
 public:
  frame_spot_t(const kb::spot_params_t& p, std::string l) : spot_t(p), label(std::move(l)) {}
  void update(double) override {
    g_frame_log.push_back(label + " update");
    if (!failure.empty()) throw std::runtime_error(failure);
  }
  std::string label;
  std::string failure;
};

/// A body standing on a cell of the program-wide grid.
class frame_body_t : public kb::puppet_t {
 public:
  explicit frame_body_t(kestrin::field::grid_2 cell, std::string l = std::string()) : label(std::move(l)) {
    // Stands the body in the middle of its cell. Rows run against z: with unit cells, an origin of
    // 0 and a height of 10, cell (2, 3) gives x = 2.5 and z = 6.5.
    const auto& g = kestrin::field::battle_grid();
    position.x = g.origin[0] + (static_cast<float>(cell.x) + 0.5f) * g.cell_width;
    position.z = g.origin[2] + (static_cast<float>(g.height - cell.y) - 0.5f) * g.cell_depth;
  }
  ~frame_body_t() override {
    // Bodies without a label stay out of the log, so the ones made for ordinary units do not
    // disturb the expected order.
    if (!label.empty()) g_frame_log.push_back(label + " released");
  }
  kb::vec3_t attachment_point(int32_t) override { return position; }
  std::string label;
};

class frame_unit_t : public kb::unit_t {
 public:
  // Logged from the destructor, which shows the moment the battle gives up its last reference.
  ~frame_unit_t() override { g_frame_log.push_back("unit released"); }
};

class frame_sound_t : public kb::battle_sound_t {
 public:
  int32_t se_volume() const override { return 100; }
  bool play(const std::string& name, int32_t, int32_t, float, float) override {
    // Keeps the names in order, so a test can tell which answer a typed word received.
    played.push_back(name);
    return true;
  }
  std::vector<std::string> played;
};

/// A battle whose cursor points where the test says.
class frame_battle_t : public kb::system_t {
 public:
  using system_t::system_t;
  std::pair<kestrin::field::grid_position_t, bool> cursor_position() override {
    kestrin::field::grid_position_t p;
    // Adds half a cell so that the position points at the middle of the cell and not at its
    // corner.
    p.gx = cursor.x + 0.5f;
    p.gy = cursor.y + 0.5f;
    return {p, cursor_valid};
  }
  kestrin::field::grid_2 cursor{0, 0};
  bool cursor_valid = true;
};

class BattleFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creates the device and window; TearDown destroys them with DestroyD3DApplication.
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    testkit::ResetLog();
    kestrin::reset_battle_record();
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    // The grid belongs to the whole program, so it is saved here and put back in TearDown. Tests
    // that follow would otherwise run on a 10 by 10 grid.
    saved_grid_ = kestrin::field::battle_grid();
    kestrin::field::battle_grid() = {};
    kestrin::field::battle_grid().width = 10;
    kestrin::field::battle_grid().height = 10;
    // Registered before the battle is created, because the battle has its drawers made by whatever
    // factory is set.
    kb::set_battle_drawers(&drawers_);
    kb::set_battle_sound(&sound_);
    // The frame reads the keys through the platform layer, started here so it sees the presses pushed.
    dinput::GetForegroundWindow();
    testkit::ClearInputQueues();
    kb::developer_switches()[0] = kb::developer_switches()[1] = 0;
    kb::polled_keys().clear();
    kb::static_message_queue().clear();
    MatchTypedWord(nullptr);
    g_frame_log.clear();
    battle = CreateProcess<frame_battle_t>(std::make_shared<kestrin::network_t>(), "battle_script");
    battle->draw_list = std::make_shared<frame_draw_list_t>();
    // The full HUD appears only in this state; tests of the reduced one change it.
    battle->state = kb::battle_states::playing;
  }
  void TearDown() override {
    // The battle goes first, while the drawers, the sound and the device it uses still exist.
    if (battle) DeleteProcess(battle);
    g_mipMap = saved_mipmap_;
    kestrin::field::battle_grid() = saved_grid_;
    kb::set_battle_drawers(nullptr);
    kb::set_battle_sound(nullptr);
    // Lets go of keys a test left down, so the next test does not start with them pressed.
    for (int key : held_) testkit::PushKey(key, false);
    testkit::ClearInputQueues();
    kb::developer_switches()[0] = kb::developer_switches()[1] = 0;
    kb::polled_keys().clear();
    MatchTypedWord(nullptr);
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }

  /// The game end the frame scheduled: still pending, or taken over by the frame's own tick (the
  /// stand-in ends at its first update).
  std::shared_ptr<kb::gameend_phase_t> ScheduledEnd() {
    for (const auto& r : {battle->phases.pending, battle->phases.root, battle->phases.ended})
      if (auto end = std::dynamic_pointer_cast<kb::gameend_phase_t>(r)) return end;
    return nullptr;
  }
  static void Type(const std::string& word) {
    // Feeds the typed text directly. No key is pressed by this, so the key poll and the Apps key
    // are not affected.
    for (char c : word) AppendTypedChar(c);
  }
  std::shared_ptr<frame_root_t> Root() {
    auto root = std::make_shared<frame_root_t>(kb::phase_args_t{&battle->phases, 1});
    // Installs the phase as the running root at once, without going through pending.
    battle->phases.root = root;
    return root;
  }
  std::shared_ptr<kb::unit_t> Unit(kestrin::field::grid_2 cell, uint32_t flags, int32_t id) {
    auto u = std::make_shared<kb::unit_t>();
    u->id = id;
    u->unitinf = testkit::UnitInf(9, 0, flags);
    // The body's position is what ties the unit to its cell, so that the cursor can find it there.
    u->body = std::make_shared<frame_body_t>(cell);
    battle->board.units.push_back(u);
    return u;
  }
  // Works only for drawers made by this file's factory or as frame_drawer_t, since the cast is not
  // checked.
  frame_drawer_t& Drawer(const std::shared_ptr<kb::drawer_t>& d) { return static_cast<frame_drawer_t&>(*d); }
  /// The draws of the log ("<label> p<pass> m<mode>").
  static std::vector<std::string> Drawn() {
    std::vector<std::string> out;
    for (const std::string& line : g_frame_log)
      if (line.size() > 3 && line.compare(line.size() - 3, 2, " m") == 0) out.push_back(line);
    return out;
  }

  frame_battle_t* battle = nullptr;
  frame_drawers_t drawers_;
  frame_sound_t sound_;
  /// Presses a key (an SDL scancode) as the system queues it; it comes up at the test's end or by Release.
  void Hold(int key) {
    testkit::PushKey(key, true);
    // Remembered so that TearDown can release it even after a failed assertion.
    held_.push_back(key);
  }
  void Release(int key) {
    testkit::PushKey(key, false);
    held_.erase(std::remove(held_.begin(), held_.end(), key), held_.end());
  }
  void HoldApps() { Hold(SDL_SCANCODE_APPLICATION); }

 private:
  int saved_mipmap_ = 1;
  std::vector<int> held_;
  kestrin::field::battle_grid_t saved_grid_;
};

// ---- the per-frame update ----

TEST_F(BattleFrame, TheFrameRunsItsStepsInOrder) {
  Root();
  battle->input_consumed = false;
  // The flag travels from step to step: the phase gets 0 and answers true, so the cursor control
  // sees 1, passes it on, and the camera control sees 1 as well.
  battle->cursor_control_update = [](double, bool consumed) {
    g_frame_log.push_back("cursor " + std::to_string(consumed));
    return consumed;
  };
  battle->camera_control_update = [](double, bool consumed) {
    g_frame_log.push_back("camera " + std::to_string(consumed));
    return false;
  };
  // The hide times of 0.25 run out within the frame of 0.5, so the three images hide in this very
  // update.
  for (int i = 0; i < 3; ++i) battle->grid_image_hiders[i] = {battle->grid_images[i], 0.25};
  battle->timed_runners.push_back([](double) {
    g_frame_log.push_back("runner");
    return true;
  });
  battle->board.runners.push_back(std::make_shared<frame_auto_t>("auto"));
  // The list holds the last reference, so the unit's destructor marks the step at which the frame
  // empties it.
  battle->released_units.push_back(std::make_shared<frame_unit_t>());
  battle->released_bodies.push_back(std::make_shared<frame_body_t>(kestrin::field::grid_2{0, 0}, "body"));
  auto fading = std::make_shared<kb::fading_object_t>();
  // Half a second of two is a quarter of the fade, which takes the alpha from 1 to 0.75.
  battle->fade_out_queue.entries.push_back({fading, 0.0, 2.0, 1.0f});
  battle->message_panel = std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "message");
  kb::spot_params_t params;
  params.battle = &battle->board;
  auto off = std::make_shared<frame_spot_t>(params, "off spot");
  // A spot that is not enabled must be missing from the log.
  off->enabled = false;
  battle->spots.insert(std::make_shared<frame_spot_t>(params, "spot"));
  battle->spots.insert(off);
  battle->input->events.push_back({});
  // Drops what the setup above has logged, so that the comparison starts with the frame.
  g_frame_log.clear();

  EXPECT_TRUE(battle->update(0.5));

  const std::vector<std::string> expected = {
      "field",           "phase 0.500000 0", "cursor 1",        "camera 1",       "panel0 update",
      "panel1 update",   "panel2 update",    "panel3 update",   "panel4 update",  "panel5 update",
      "panel6 update",   "panel7 update",    "image0 hidden",   "image1 hidden",  "image2 hidden",
      "banner update",   "runner",           "auto tick",       "unit released",  "body released",
      "caption0 update", "caption1 update",  "caption2 update", "message update", "text hidden",
      "spot update"};
  EXPECT_EQ(g_frame_log, expected);
  EXPECT_FALSE(battle->input_consumed) << "the camera control's answer is the frame's";
  // The frame raises the manager's stamp to 1 and the root it ran carries the same number.
  EXPECT_EQ(battle->phases.stamp, 1u);
  EXPECT_EQ(kb::current_root(battle->phases)->stamp, 1u);
  EXPECT_FLOAT_EQ(fading->alpha, 0.75f);
  EXPECT_TRUE(battle->input->events.empty());
  EXPECT_TRUE(battle->released_units.empty());
}

TEST_F(BattleFrame, AZeroFrameSkipsOnlyTheFades) {
  auto fading = std::make_shared<kb::fading_object_t>();
  battle->fade_out_queue.entries.push_back({fading, 0.0, 1.0, 1.0f});
  std::vector<double> runner_seconds;
  battle->timed_runners.push_back([&](double s) {
    runner_seconds.push_back(s);
    return true;
  });
  battle->update(0.0);
  // An elapsed time still at 0 and the runner's 0.0 below show that a frame without time runs its
  // steps but does not advance the fades.
  EXPECT_EQ(battle->fade_out_queue.entries.at(0).elapsed, 0.0);
  EXPECT_EQ(runner_seconds, (std::vector<double>{0.0}));
  EXPECT_NE(std::find(g_frame_log.begin(), g_frame_log.end(), "caption0 update"), g_frame_log.end());
  battle->update(0.25);
  EXPECT_FLOAT_EQ(fading->alpha, 0.75f);
  // 0.75 * 255 = 191.25, cut to 191.
  EXPECT_EQ(fading->colour_alpha, 191);
  // Takes the elapsed time to 1.25 of 1.0. The alpha has to stop at 0 before the entry leaves, or
  // the object would stay faintly visible.
  battle->update(1.0);
  EXPECT_TRUE(battle->fade_out_queue.empty()) << "an entry whose time is up leaves";
  EXPECT_EQ(fading->alpha, 0.0f);
  EXPECT_EQ(fading->colour_alpha, 0);
}

TEST_F(BattleFrame, ARunnerAnsweringFalseRunsOnceAndTheOthersGoOn) {
  int first = 0, second = 0;
  // The answer decides whether a runner stays: false takes it out after this call, true keeps it
  // for the next frame.
  battle->timed_runners.push_back([&](double) { return ++first, false; });
  battle->timed_runners.push_back([&](double) { return ++second, true; });
  battle->update(0.1);
  battle->update(0.1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(battle->timed_runners.size(), 1u);
}

TEST_F(BattleFrame, RunnersThatChangeTheRunnersWhileTheyRun) {
  int added = 0, after = 0;
  battle->timed_runners.push_back([&](double) {
    // Appends to the list that is being walked, and then leaves it by answering false. The runner
    // behind it must neither be skipped nor run twice.
    battle->timed_runners.push_back([&](double) { return ++added, true; });
    return false;
  });
  battle->timed_runners.push_back([&](double) { return ++after, true; });
  battle->update(0.1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(added, 0) << "a runner added in a frame first runs in the next";
  battle->update(0.1);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(after, 2);

  battle->timed_runners.clear();
  after = 0;
  battle->timed_runners.push_back([&](double) {
    // Destroys the list's entries during the walk. The second runner still has its turn, so the
    // walk cannot depend on the list's own storage.
    battle->timed_runners.clear();
    return true;
  });
  battle->timed_runners.push_back([&](double) { return ++after, true; });
  battle->update(0.1);
  EXPECT_EQ(after, 1) << "a runner that empties the list does not cut the walk short";
}

TEST_F(BattleFrame, AnExpiredAutomaticDrawerTicksOnceMoreAndTheRestKeepTheirOrder) {
  auto a = std::make_shared<frame_auto_t>("a");
  auto b = std::make_shared<frame_auto_t>("b");
  auto c = std::make_shared<frame_auto_t>("c");
  // The null entry is neither ticked nor kept, and it must not stop c behind it.
  battle->board.runners = {a, b, nullptr, c};
  b->gone = true;
  g_frame_log.clear();
  battle->update(0.1);
  const std::vector<std::string> ticks(std::find(g_frame_log.begin(), g_frame_log.end(), "a tick"),
                                       std::find(g_frame_log.begin(), g_frame_log.end(), "c tick") + 1);
  // Expired drawers are dropped after the walk, not before it, so b still gets its tick.
  EXPECT_EQ(ticks, (std::vector<std::string>{"a tick", "b tick", "c tick"}));
  EXPECT_EQ(battle->board.runners, (std::vector<std::shared_ptr<kestrin::virtual_t>>{a, c}));
}

TEST_F(BattleFrame, FailuresOfThePhasesRunnersAndSpotsAreLoggedAndTheFrameGoesOn) {
  auto root = Root();
  // A failing root must not keep the cursor control and the later steps from running.
  root->failure = "empty.";
  bool cursor_ran = false;
  battle->cursor_control_update = [&](double, bool consumed) { return cursor_ran = true, consumed; };
  int after = 0;
  // Throws ahead of a runner that counts, so a walk cut short by the exception would show as after
  // == 0.
  battle->timed_runners.push_back([](double) -> bool { throw std::runtime_error("runner broke"); });
  battle->timed_runners.push_back([&](double) { return ++after, true; });
  kb::spot_params_t params;
  params.battle = &battle->board;
  // The failing spot and the good one are in the same set, so one spot's exception has to be
  // caught before the next is updated.
  auto bad = std::make_shared<frame_spot_t>(params, "bad spot");
  bad->failure = "kestrin::CSkinActor";
  battle->spots.insert(bad);
  battle->spots.insert(std::make_shared<frame_spot_t>(params, "good spot"));
  g_frame_log.clear();

  EXPECT_TRUE(battle->update(0.1));

  EXPECT_TRUE(cursor_ran);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(battle->timed_runners.size(), 1u) << "a runner that threw is dropped";
  EXPECT_NE(std::find(g_frame_log.begin(), g_frame_log.end(), "good spot update"), g_frame_log.end());
  const std::string log = testkit::LogText();
  // Each exception's text is logged on a line of its own behind "error: ".
  for (const char* line : {"error: empty.\r\n", "error: runner broke\r\n", "error: kestrin::CSkinActor\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// ---- the developer words ----

TEST_F(BattleFrame, DeveloperWordsNeedTheAppsKeyAndStayTypedUntilThen) {
  // Typed before the Apps key is down: the word has no effect yet and must not be used up.
  Type("yeq");
  battle->update(0.1);
  EXPECT_EQ(battle->result_value, kb::result_undecided);
  EXPECT_FALSE(battle->phases.pending);
  EXPECT_TRUE(sound_.played.empty());
  EXPECT_EQ(TypedKeys(), "yeq");
  // The word is not typed again. The text that was waiting now matches and is taken out of the
  // buffer.
  HoldApps();
  battle->update(0.1);
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  EXPECT_TRUE(TypedKeys().empty());
}

TEST_F(BattleFrame, TheSwitchWordsFlipTheSwitchesWithTheirSounds) {
  HoldApps();
  Type("pravoth");
  battle->update(0.1);
  EXPECT_EQ(kb::developer_switches()[0], 1);
  EXPECT_TRUE(battle->board.developer_switch) << "the unit moves read the first switch";
  // Typed in capitals, and it still turns on the second switch.
  Type("JURB");
  battle->update(0.1);
  Type("pravoth");
  battle->update(0.1);
  EXPECT_EQ(kb::developer_switches()[0], 0);
  EXPECT_EQ(kb::developer_switches()[1], 1);
  // se001 answers a switch going on and se002 one going off, so the second "pravoth" has the other
  // sound.
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001", "se001", "se002"}));
}

TEST_F(BattleFrame, RetireIsRefusedWithoutTheStagesPermission) {
  HoldApps();
  Type("qob");
  battle->update(0.1);
  // The refusal has a sound of its own and leaves result, phases and the ended mark alone.
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"se003"}));
  EXPECT_EQ(battle->result_value, kb::result_undecided);
  EXPECT_FALSE(battle->phases.pending);
  EXPECT_FALSE(battle->result.ended);

  battle->retire_allowed = 1;
  // The refused word was used up, so it has to be typed anew.
  Type("qob");
  battle->update(0.1);
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Escape);
  auto end = ScheduledEnd();
  ASSERT_TRUE(end);
  // Equal stamps mean that the end phase was already updated in the frame that scheduled it.
  EXPECT_EQ(end->stamp, battle->phases.stamp) << "it took over in the same frame's tick";
  EXPECT_EQ(end->argument, 1);
  EXPECT_EQ(end->wait, 0.0);
  EXPECT_EQ(end->manager, &battle->phases);
  EXPECT_TRUE(battle->result.ended);
  EXPECT_EQ(sound_.played.back(), "se001");
}

TEST_F(BattleFrame, WinTypedTwiceSetsTheResultAndSchedulesTheEndEachTime) {
  HoldApps();
  Type("yeq");
  battle->update(0.1);
  const auto first = ScheduledEnd();
  ASSERT_TRUE(first);
  // Put back so that the second word has to set the result again.
  battle->result_value = kb::result_undecided;
  Type("yeq");
  battle->update(0.1);
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Win);
  ASSERT_TRUE(ScheduledEnd());
  // A second word makes a new end phase and does not reuse the one that already ran.
  EXPECT_NE(ScheduledEnd(), first);
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001", "se001"}));
}

TEST_F(BattleFrame, DefeatWordOnAnUnflaggedUnitLeavesItAtOneLife) {
  HoldApps();
  auto unit = Unit({2, 3}, 0, 5);
  unit->life = 30.0f;
  // The acting unit stands elsewhere: the word goes to the unit under the cursor and not to the
  // active one.
  battle->active_unit = Unit({4, 4}, 0, 6);
  battle->cursor = {2, 3};
  Type("fezo");
  battle->update(0.1);
  // Without the remains_fainted flag the word stops at 1 life, so no defeat follows and the event
  // queue stays empty.
  EXPECT_EQ(unit->life, 1.0f);
  EXPECT_TRUE(battle->events.empty());
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001"}));
}

TEST_F(BattleFrame, DefeatWordOnAFlaggedUnitQueuesTheEventsAndFinalizes) {
  HoldApps();
  auto root = Root();
  // Pushed in this order, "newer" sits at the front of the children. The expected log therefore
  // shows them ending from back to front.
  root->push<frame_child_t>(kb::phase_args_t{&battle->phases, 1}, "older");
  root->push<frame_child_t>(kb::phase_args_t{&battle->phases, 1}, "newer");
  // The flag is what lets the word take the life all the way to 0 and start the defeat.
  auto unit = Unit({2, 3}, kb::result_flags::remains_fainted, 5);
  unit->life = 30.0f;
  auto actor = Unit({4, 4}, 0, 6);
  battle->active_unit = actor;
  battle->cursor = {2, 3};
  Type("fezo");
  g_frame_log.clear();
  battle->update(0.1);

  EXPECT_EQ(unit->life, 0.0f);
  // The kill comes first, followed by the three events that hand out the experience and money and
  // show the messages.
  ASSERT_EQ(battle->events.size(), 4u);
  auto kill = std::dynamic_pointer_cast<kb::kill_event_t>(battle->events[0]);
  ASSERT_TRUE(kill);
  // The event holds the units weakly, so they are compared through lock.
  EXPECT_EQ(kill->unit.lock(), unit);
  EXPECT_EQ(kill->killer.lock(), actor);
  EXPECT_EQ(kill->mode, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::static_exp_money_event_t>(battle->events[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::static_named_exp_event_t>(battle->events[2]));
  EXPECT_TRUE(std::dynamic_pointer_cast<kb::static_message_phase_event_t>(battle->events[3]));
  ASSERT_GE(g_frame_log.size(), 3u);
  // Entry 0 is the field's update, which opens the frame; the two ends follow directly.
  EXPECT_EQ(std::vector<std::string>(g_frame_log.begin() + 1, g_frame_log.begin() + 3),
            (std::vector<std::string>{"older ended", "newer ended"}))
      << "the root's children go, oldest first, before the finalize push";
  EXPECT_TRUE(root->children.empty()) << "the finalize, top in the frame's tick, settled and ended";
  // These two show that the finalize really ran: it noted who acted last and recorded the one
  // defeat.
  EXPECT_EQ(battle->result.last_actor.unit.lock(), actor);
  ASSERT_EQ(battle->result.defeated.size(), 1u);
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001"}));
}

TEST_F(BattleFrame, LoseWordOnAFlaggedUnitEndsTheBattleLost) {
  HoldApps();
  // Carries the same flag as in the test above, but this word decides the battle at once and
  // queues no events.
  Unit({2, 3}, kb::result_flags::remains_fainted, 5);
  battle->active_unit = Unit({4, 4}, 0, 6);
  battle->cursor = {2, 3};
  Type("brav");
  battle->update(0.1);
  EXPECT_EQ(battle->result_value, kestrin::BTLRESULT_Lose);
  EXPECT_TRUE(ScheduledEnd());
  EXPECT_TRUE(battle->events.empty());
}

TEST_F(BattleFrame, TurnBackWordGivesTheUnitItsTurnOrPlaysTheRefusal) {
  HoldApps();
  auto unit = Unit({2, 3}, 0, 5);
  // Unit 7 is not on the board. It is listed to show that only the unit under the cursor loses its
  // mark.
  battle->board.moved = {5, 7};
  battle->board.acted = {5};
  battle->cursor = {2, 3};
  Type("mulgavi");
  battle->update(0.1);
  EXPECT_EQ(battle->board.moved, (std::set<int32_t>{7}));
  EXPECT_TRUE(battle->board.acted.empty());
  // No unit stands on this cell, so the word is refused.
  battle->cursor = {6, 6};
  Type("mulgavi");
  battle->update(0.1);
  // With no valid cursor the defeat word is refused in the same way, without reaching for a unit.
  battle->cursor_valid = false;
  Type("fezo");
  battle->update(0.1);
  EXPECT_EQ(sound_.played, (std::vector<std::string>{"se001", "se002", "se002"}));
}

// ---- the key poll ----

TEST_F(BattleFrame, TheKeyPollReportsEdges) {
  // Held before the first poll, which compares as if the keys had been down until then. Q
  // therefore shows no change, and the other seven, being up, report 1.
  Hold(SDL_SCANCODE_Q);
  battle->poll_keys(0.0, false);
  const std::deque<kb::polled_key_t>& keys = kb::polled_keys();
  ASSERT_EQ(keys.size(), 8u);
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key, kb::polled_key_codes[i]);
    EXPECT_EQ(keys[i].edge, keys[i].key == 0x51 ? 0 : 1) << "the first poll: up keys report 1";
  }
  Release(SDL_SCANCODE_Q);
  Hold(SDL_SCANCODE_A);
  battle->poll_keys(0.0, false);
  // -1 marks a key that has just gone down and 1 one that has just come up. A key that stayed as
  // it was reports 0, like the first one here.
  EXPECT_EQ(keys[7].edge, -1);
  EXPECT_EQ(keys[7].held, 1);
  EXPECT_EQ(keys[4].edge, 1);
  EXPECT_EQ(keys[0].edge, 0);
}

// ---- the overlay pass and the HUD ----

TEST_F(BattleFrame, PassMap) {
  // Two field passes, 0 and 5, lead to battle pass 0. A field pass without a battle pass of its
  // own gives -1, and so does -1 itself.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {5, 0},   {1, 1},  {3, 2},  {4, 3},
                                               {10, 8}, {13, 10}, {2, -1}, {6, -1}, {-1, -1}};
  for (const auto& [field_pass, battle_pass] : cases)
    EXPECT_EQ(kb::drawer_pass_of(field_pass), battle_pass) << field_pass;
}

TEST_F(BattleFrame, OverlayPassOrderAndTheDeveloperSwitch) {
  // Without the last argument only the grid images draw, in mode 2 and from the last to the first.
  battle->draw_overlays(1, 0, false);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"image2 p1 m2", "image1 p1 m2", "image0 p1 m2"}));
  g_frame_log.clear();
  // Field pass 4 becomes battle pass 3 in the log. The geometry, the panels and the lines come
  // first, and the images follow in mode 1.
  battle->draw_overlays(4, 0, true);
  // Panel 1 is missing from this list, because it draws only while the first developer switch is
  // on.
  const std::vector<std::string> off = {"geo p3 m0",    "panel3 p3 m0", "panel4 p3 m0", "panel5 p3 m0",
                                        "panel6 p3 m0", "panel0 p3 m0", "panel2 p3 m0", "panel7 p3 m0",
                                        "lines p3 m0",  "image2 p3 m1", "image1 p3 m1", "image0 p3 m1"};
  EXPECT_EQ(Drawn(), off);
  EXPECT_EQ(battle->grid_panels[0]->args.colour, 0x8000ff00u);

  kb::developer_switches()[0] = 1;
  g_frame_log.clear();
  battle->draw_overlays(0, 0, true);
  EXPECT_EQ(battle->grid_panels[0]->args.colour, kb::grid_panel0_dimmed);
  const std::vector<std::string> drawn = Drawn();
  const auto at = std::find(drawn.begin(), drawn.end(), "panel0 p0 m0");
  ASSERT_NE(at, drawn.end());
  // The switch puts panel 1 directly behind panel 0, and panel 0 takes its dimmed colour so that
  // both can be told apart.
  EXPECT_EQ(*(at + 1), "panel1 p0 m0");
  kb::developer_switches()[0] = 0;
  // The colour is chosen anew at each drawing, so the normal one returns without a separate reset.
  battle->draw_overlays(0, 0, true);
  EXPECT_EQ(battle->grid_panels[0]->args.colour, kb::grid_panel0_normal);
}

TEST_F(BattleFrame, FullHudOrder) {
  auto mark = std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "mark");
  battle->board.runners.push_back(kb::make_keeper(mark));
  // A runner that keeps no drawer has to be passed over without leaving a trace in the HUD.
  battle->board.runners.push_back(std::make_shared<frame_auto_t>("no drawer"));
  // Switched off to show that a drawer that does not want to draw is left out while the others
  // keep their order.
  Drawer(battle->comment).wants = false;
  g_frame_log.clear();
  battle->draw_hud();
  EXPECT_EQ(Drawn(),
            (std::vector<std::string>{"mark p1 m0", "caption1 p1 m0", "caption2 p1 m0", "height p1 m0",
                                      "status p1 m0", "caption0 p1 m0", "text p1 m0", "banner p1 m0"}));
}

TEST_F(BattleFrame, ReducedHudDuringAScriptCallOrOutsidePlay) {
  battle->board.runners.push_back(
      kb::make_keeper(std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "mark")));
  // What is left without the marks, the height, the status and the text: the three captions and
  // the banner.
  const std::vector<std::string> reduced = {"caption1 p1 m0", "caption2 p1 m0", "caption0 p1 m0",
                                            "banner p1 m0"};
  battle->script_running = true;
  battle->draw_hud();
  EXPECT_EQ(Drawn(), reduced);
  battle->script_running = false;
  // An entry waiting in script_keys is enough to reduce the HUD, even with script_running off.
  battle->script_keys.push_back([] { return kestrin::system::script_key_t{"label", ""}; });
  g_frame_log.clear();
  battle->draw_hud();
  EXPECT_EQ(Drawn(), reduced);
  battle->script_keys.clear();
  // Neither script condition holds any more, so the state alone causes the reduction here.
  battle->state = kb::battle_states::shown;
  g_frame_log.clear();
  battle->draw_hud();
  EXPECT_EQ(Drawn(), reduced);
}

TEST_F(BattleFrame, MarksDrawnByKeyResortedOnlyAfterAKeyChange) {
  // Silences the rest of the HUD, so that only the marks are left in the log.
  for (const auto& d : {battle->text, battle->small_status, battle->modeless, battle->height_drawer,
                        battle->captions[0], battle->captions[1], battle->captions[2], battle->comment})
    Drawer(d).wants = false;
  auto low = std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "low");
  auto high = std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "high");
  auto same_a = std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "same a");
  auto same_b = std::make_shared<frame_drawer_t>(kb::drawer_args_t{}, "same b");
  set_sort_key(*low, 2.0f);
  set_sort_key(*high, 3.0f);
  set_sort_key(*same_a, 1.0f);
  set_sort_key(*same_b, 1.0f);
  // Added in an order that is not the drawing order. Higher keys draw first, and the two equal
  // keys keep the order in which they were added here.
  for (const auto& d : {same_a, low, same_b, high}) battle->board.runners.push_back(kb::make_keeper(d));
  battle->draw_hud();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"high p1 m0", "low p1 m0", "same a p1 m0", "same b p1 m0"}));

  // A key written without raising the generation is not seen; a change through the setter is.
  low->sort_key = 5.0f;
  g_frame_log.clear();
  battle->draw_hud();
  EXPECT_EQ(Drawn().front(), "high p1 m0");
  low->sort_key = 2.0f;
  // A real change, from 2 to 4, raises the generation, and the next drawing sorts again.
  set_sort_key(*low, 4.0f);
  g_frame_log.clear();
  battle->draw_hud();
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"low p1 m0", "high p1 m0", "same a p1 m0", "same b p1 m0"}));
}

TEST_F(BattleFrame, TheDrawContextSetsTheDrawerStatesOnceAndRestoresThem) {
  IDirect3DDevice9* device = D3dapp->Device.get();
  struct state_case_t {
    D3DRENDERSTATETYPE state;
    uint32_t before;
    uint32_t during;
  };
  // Each value before differs from the one during the pass. Otherwise a state that was not set, or
  // not restored, would go unnoticed.
  const state_case_t cases[] = {
      {D3DRS_ALPHABLENDENABLE, 0, 1}, {D3DRS_ALPHAREF, 77, 0},  {D3DRS_ALPHAFUNC, D3DCMP_LESS, D3DCMP_GREATER},
      {D3DRS_ZENABLE, 0, 1},          {D3DRS_ZWRITEENABLE, 1, 0}, {D3DRS_FOGENABLE, 1, 0},
      {D3DRS_LIGHTING, 1, 0},         {D3DRS_CULLMODE, D3DCULL_CCW, D3DCULL_NONE}};
  for (const state_case_t& c : cases) device->SetRenderState(c.state, c.before);
  auto value_of = [&](D3DRENDERSTATETYPE state) {
    uint32_t v = 0;
    device->GetRenderState(state, &v);
    return v;
  };
  {
    kb::draw_context_t context;
    EXPECT_FALSE(context.engaged());
    for (const state_case_t& c : cases) EXPECT_EQ(value_of(c.state), c.before) << "nothing set before a drawer draws";
    context.engage();
    // If the second engage set the states again, it would overwrite this value with 0.
    device->SetRenderState(D3DRS_ALPHAREF, 5);  // a drawer's own change inside the pass
    context.engage();                           // a second drawer: nothing set again
    EXPECT_EQ(value_of(D3DRS_ALPHAREF), 5u);
    for (const state_case_t& c : cases)
      if (c.state != D3DRS_ALPHAREF) { EXPECT_EQ(value_of(c.state), c.during) << c.state; }
    // The saved list has to name the states in the order of the table above, as the loop compares
    // them by position.
    const kestrin::graphic::saved_render_state_t* saved = context.scope->states();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(saved[i].state, cases[i].state) << "set in order";
    context.end();
    EXPECT_FALSE(context.engaged());
    // This includes ALPHAREF, which goes back to 77 and not to the 5 set in between.
    for (const state_case_t& c : cases) EXPECT_EQ(value_of(c.state), c.before) << c.state;
    context.end();  // a second end restores nothing again
  }
  // A drawer that throws: the context still sets the states back.
  try {
    kb::draw_context_t context;
    context.engage();
    // The context is destroyed as the exception leaves the block, so restoring has to happen in
    // its destructor and cannot rely on a call to end().
    throw std::runtime_error("drawer");
  } catch (const std::runtime_error&) {
  }
  for (const state_case_t& c : cases) EXPECT_EQ(value_of(c.state), c.before) << c.state;
}

// ---- reached from the engine root ----

TEST_F(BattleFrame, TheEngineRootRunsTheBattlesFrameAndHud) {
  auto root = Root();
  root->answer = false;
  // Starts as consumed, so that the 0 in the phase's log line can only come from the root clearing
  // it.
  battle->input_consumed = true;
  battle->overlay.used = true;  // the root's input check lets the key poll through
  int runs = 0;
  battle->timed_runners.push_back([&](double) { return ++runs, true; });
  // Goes through the engine's own entry point, unlike the tests above, which call update directly.
  RunProcessUpdate(battle, 1.0 / 60.0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(kb::polled_keys().size(), 8u);
  ASSERT_FALSE(g_frame_log.empty());
  EXPECT_EQ(g_frame_log.front(), "field");
  // Looks at the last two characters only, which leaves the printed seconds out of the comparison.
  EXPECT_EQ(g_frame_log.at(1).substr(g_frame_log.at(1).size() - 2), " 0")
      << "the root clears the consumed flag";

  g_frame_log.clear();
  battle->blank_time = 0.0;
  battle->Draw();
  const std::vector<std::string> drawn = Drawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "caption1 p1 m0"), drawn.end());

  g_frame_log.clear();
  // Field pass 3 becomes battle pass 2, as in the pass map.
  battle->draw_pass(battle->field(), 3, 0);
  EXPECT_EQ(Drawn().front(), "geo p2 m0") << "the field's pass reaches the overlay hook";
}

// ---- posting ----

TEST_F(BattleFrame, PushingAndSchedulingPhases) {
  auto root = Root();
  // The commands are handed over as a list that gets emptied, so a caller must not expect to use
  // it again after the push.
  kb::stage_t::command_list_t none;
  auto spot_phase = kb::push_spot_command_phase(*root, none);
  ASSERT_TRUE(spot_phase) << "an empty list still pushes";
  EXPECT_TRUE(spot_phase->commands.empty());
  kb::stage_t::command_list_t two{std::make_shared<kb::stage_t::command_t>(1),
                                  std::make_shared<kb::stage_t::command_t>(2)};
  auto with = kb::push_spot_command_phase(*root, two);
  EXPECT_EQ(with->commands.size(), 2u);
  EXPECT_TRUE(two.empty()) << "the commands are moved out";
  // New children go in at the front, the order the finalize test relies on when it expects them to
  // end oldest first.
  EXPECT_EQ(root->children.front(), with) << "the newest child is at the front";
  EXPECT_EQ(with->parent(), root);
  EXPECT_EQ(with->manager, &battle->phases);
  EXPECT_EQ(with->system, battle);
  EXPECT_EQ(with->argument, 1);

  // Messages, banners and result pages come from the phase floor; without it nothing is pushed.
  const size_t before = root->children.size();
  // These return null and leave the children alone, so a caller has to test the result before
  // using it.
  EXPECT_FALSE(kb::push_modal_message(*root, kb::message_list_t{"a", "b"}, 3, true));
  EXPECT_FALSE(kb::push_modeless_message(*root, kb::message_list_t{"a"}, 3, true));
  EXPECT_FALSE(kb::push_modeless_result(*root, 1, 7));
  EXPECT_FALSE(kb::push_result(*root));
  EXPECT_EQ(root->children.size(), before);
  auto actor = Unit({4, 4}, 0, 6);
  auto finalize = kb::push_finalize(*root, actor, false);
  ASSERT_TRUE(finalize);
  EXPECT_EQ(finalize->acting_unit.lock(), actor);
  // The last argument of push_finalize ends up in skip_low_life; it is false here and true in the
  // push without a unit.
  EXPECT_FALSE(finalize->skip_low_life);
  EXPECT_FALSE(finalize->low_life_done);
  EXPECT_FALSE(finalize->voices);
  EXPECT_TRUE(finalize->queued_requests.empty());
  EXPECT_EQ(finalize->argument, 1);
  auto unitless = kb::push_finalize(*root, nullptr, true);
  ASSERT_TRUE(unitless) << "an upkeep's finalize settles without a unit";
  EXPECT_TRUE(unitless->skip_low_life);
  // The unit is held weakly, so a null one shows up as an expired link and not as an error.
  EXPECT_TRUE(unitless->acting_unit.expired());

  EXPECT_FALSE(kb::schedule_beginturn(battle->phases)) << "without the phase floor nothing is scheduled";
  EXPECT_FALSE(battle->phases.pending);
  auto end = kb::schedule_gameend(battle->phases, 4);
  // The end waits in pending until a tick of the phases takes it over.
  EXPECT_EQ(battle->phases.pending, end);
  EXPECT_EQ(end->argument, 4);
}

TEST_F(BattleFrame, AFailedOrDecliningPushPostsNothing) {
  struct throwing_t : kb::phase_t {
    // Throws from the constructor, before there is a phase that could be added. push catches this,
    // logs the text and returns null.
    explicit throwing_t(const kb::phase_args_t& a) : phase_t(a) { throw std::runtime_error("no phase"); }
  };
  struct declining_t : kb::phase_t {
    using phase_t::phase_t;
    // A phase that declines its start is built but not kept, and the caller gets null just as
    // after a failure.
    bool start() override { return false; }
  };
  auto root = Root();
  EXPECT_FALSE(root->push<throwing_t>(kb::phase_args_t{&battle->phases, 0}));
  EXPECT_FALSE(root->push<declining_t>(kb::phase_args_t{&battle->phases, 0}));
  EXPECT_TRUE(root->children.empty());
  EXPECT_NE(testkit::LogText().find("error: no phase\r\n"), std::string::npos);
  // Scheduling catches a throwing constructor too and leaves pending empty.
  EXPECT_FALSE(kb::set_pending<throwing_t>(battle->phases, kb::phase_args_t{&battle->phases, 0}));
  EXPECT_FALSE(battle->phases.pending);
}

TEST_F(BattleFrame, EventMakersAndTheStaticMessageQueue) {
  auto message = kb::make_message_phase_event_from_list(*battle, {"line"});
  EXPECT_EQ(message->mode, kb::default_side_scheme);
  EXPECT_TRUE(message->flag_a && message->flag_b);
  ASSERT_EQ(message->messages.size(), 1u);
  EXPECT_EQ(message->messages[0].text, "line");
  EXPECT_EQ(message->battle, battle);
  // Popping an empty queue is allowed and changes nothing.
  kb::static_message_queue_pop();
  EXPECT_TRUE(kb::static_message_queue().empty());
  kb::static_message_queue() = {{"first"}, {"second"}};
  // Takes the front list, so the messages leave in the order they were added.
  kb::static_message_queue_pop();
  ASSERT_EQ(kb::static_message_queue().size(), 1u);
  EXPECT_EQ(kb::static_message_queue().front(), kb::message_list_t{"second"});
}

TEST_F(BattleFrame, CommandsOnABody) {
  class holding_body_t : public frame_body_t {
   public:
    using frame_body_t::frame_body_t;
    // Keeps the callback without running it, which lets the test look at the battle while the call
    // is still outstanding.
    void queue_callback(std::function<void()> callback) override { held.push_back(std::move(callback)); }
    std::vector<std::function<void()>> held;
  };
  holding_body_t body({0, 0});
  // The recorded requests are shared between bodies and tests, so old ones have to go before
  // counting.
  battle_test::recording_body_services().requests.clear();
  kb::push_passive_action(body, "faint");
  kb::push_passive_action(body);
  kb::push_passive_anime(body, "walk", "");
  const auto& requests = battle_test::recording_body_services().requests;
  ASSERT_EQ(requests.size(), 3u);
  // A single name serves for both animations of the pair.
  EXPECT_EQ(requests[0].anime, (kb::passive_anime_t{"faint", "faint"}));
  // Without a name the defaults "@stand" and "@air" are used.
  EXPECT_EQ(requests[1].anime, (kb::passive_anime_t{"@stand", "@air"}));
  // A second name given as empty stays empty and is not replaced by the first.
  EXPECT_EQ(requests[2].anime, (kb::passive_anime_t{"walk", ""}));
  // With a duration of 0 the new alpha applies at once, without a fade that would need an update.
  body.push_alpha(0.25f, 0.0);
  EXPECT_EQ(body.alpha, 0.25f);

  kb::push_callback(body, *battle);
  EXPECT_EQ(battle->guard_counter, 1) << "the count stays raised while the body holds the callback";
  // Runs the callback and then drops it. The two together must lower the count once, from 1 to 0.
  body.held.front()();
  body.held.clear();
  EXPECT_EQ(battle->guard_counter, 0);
}

}  // namespace
