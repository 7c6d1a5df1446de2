// The engine root with a derived test scene: frame time, queued script keys
// and callbacks, the end of a scene, the refresh-rate queries and the
// developer overlay's typed words.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainWindow.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "engine/SystemRoot.h"
#include "tests/testkit/AppDevice.h"

using namespace kestrin::system;

namespace {

// What the fake services were asked to do, plus the switches they answer with. The fixture owns
// it, so a test can change a switch between two updates and read the lists after the scene itself
// is gone.
struct Record {
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, int32_t>> vars;
  std::vector<std::string> captures;
  bool ctrl = false;
  bool apps = false;
  bool scriptOk = true;
};

// Stands in for the program's services. It keeps only a reference to the fixture's Record, so it
// must be taken out with set_services(nullptr) before that Record dies.
class FakeServices : public root_services_t {
 public:
  explicit FakeServices(Record& r) : r_(r) {}
  bool call_script(const std::string& path, const std::string& label) override {
    r_.calls.push_back(path + "@" + label);
    if (!r_.scriptOk) return false;
    // A started script is a process of its own. Being created last it stands on top, which is what
    // the script tests check through IsTopProcess("Script").
    CreateProcess<CProcess>("Script");
    return true;
  }
  void capture_to_layer(const std::string& layer) override { r_.captures.push_back(layer); }
  void set_script_var(const std::string& name, int32_t value) override { r_.vars.emplace_back(name, value); }
  std::string current_script_name() override { return "field01"; }
  bool ctrl_held() override { return r_.ctrl; }
  bool apps_held() override { return r_.apps; }
  void set_cursor_state(int) override {}
  int cursor_state() override { return 1; }

 private:
  Record& r_;
};

// The smallest scene: it stores the acting time of each update and counts its draws, so a missing
// entry in actings means the root held the update back, while an entry of 0 means it ran without
// time.
class TestScene : public system_t {
 public:
  using system_t::system_t;
  bool update(double acting) override {
    actings.push_back(acting);
    return true;
  }
  void draw_scene() override { ++scenes; }
  std::vector<double> actings;
  int scenes = 0;
};

class SystemRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(64, 64));
    ReleaseAllProcesses();
    ResetFrameState();
    ResetMainWindowState();
    // The services go in before a test creates a scene, because a new root may take its default
    // script name from them: "field01" here.
    set_services(std::make_shared<FakeServices>(rec));
    overlay_drawing() = false;
  }
  void TearDown() override {
    while (CProcess* top = FindProcess(nullptr)) DeleteProcess(top);
    // The services go after the processes, so a scene being deleted still finds them, and while
    // rec is still alive.
    set_services(nullptr);
    DestroyD3DApplication();
    ResetFrameState();
    ResetMainWindowState();
    // The refresh rate is cached outside the fixture, so a rate set by one test would otherwise be
    // read by the next.
    reset_refresh_cache();
  }
  Record rec;
};

TEST_F(SystemRoot, FirstUpdateUsesASixtiethThenCtrlScalesAndPauseStops) {
  auto* scene = CreateProcess<TestScene>();
  EXPECT_EQ(scene->name, "battle");
  EXPECT_EQ(scene->default_script, "field01");
  // The 0.25 passed in is not used: a scene's first update acts for 1/60 s, so a long load before
  // it causes no jump.
  RunProcessUpdate(scene, 0.25);
  rec.ctrl = true;
  // With Ctrl held, 0.01 s comes out as 0.05 s, five times the frame time. The next update, with
  // Ctrl up, gets the plain 0.01 again.
  RunProcessUpdate(scene, 0.01);
  rec.ctrl = false;
  RunProcessUpdate(scene, 0.01);
  g_pause = 1;
  scene->input->events.push_back({7, false});
  RunProcessUpdate(scene, 0.01);
  ASSERT_EQ(scene->actings.size(), 4u);
  EXPECT_DOUBLE_EQ(scene->actings[0], 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(scene->actings[1], 0.05);
  EXPECT_DOUBLE_EQ(scene->actings[2], 0.01);
  EXPECT_DOUBLE_EQ(scene->actings[3], 0.0);  // paused: update still runs, with 0
  EXPECT_TRUE(scene->input->events.empty());  // paused: may_update is false, the events go
}

TEST_F(SystemRoot, QueuedScriptKeyStartsTheScriptAndRaisesScript) {
  auto* scene = CreateProcess<TestScene>("battle01");
  scene->script_keys.push_back([] { return script_key_t{"", "ignored"}; });
  // Both keys go in one update. Keys are functions, so label and path are asked for only when the
  // key's turn comes.
  scene->script_keys.push_back([] { return script_key_t{"turn", ""}; });
  // The empty label goes at the start of the update and starts nothing; the
  // next key starts after the scene's own update.
  RunProcessUpdate(scene, 0.01);
  EXPECT_TRUE(scene->script_keys.empty());
  // The scene's own update still ran in the frame that started the script; a key does not cost the
  // scene its frame, unlike a callback that answers false.
  EXPECT_EQ(scene->actings.size(), 1u);
  ASSERT_EQ(rec.calls.size(), 1u);
  // The key gave no path, so the scene's default script is called. Only parts of the recorded
  // "path@label" text are compared, which leaves the exact form of the path open.
  EXPECT_NE(rec.calls[0].find("battle01"), std::string::npos);
  EXPECT_NE(rec.calls[0].find("@turn"), std::string::npos);
  EXPECT_TRUE(IsTopProcess("Script"));
  EXPECT_TRUE(scene->script_running);
}

TEST_F(SystemRoot, CallbacksRunUntilOneAnswersFalse) {
  auto* scene = CreateProcess<TestScene>();
  std::vector<int> ran;
  scene->callbacks.push_back([&] { ran.push_back(1); return true; });
  // Answering false ends the frame's work: callback 3 stays queued and the scene's update is
  // skipped.
  scene->callbacks.push_back([&] { ran.push_back(2); return false; });
  scene->callbacks.push_back([&] { ran.push_back(3); return true; });
  RunProcessUpdate(scene, 0.01);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_TRUE(scene->actings.empty());  // the scene's own update waits for the next frame
  RunProcessUpdate(scene, 0.01);
  // Callbacks 1 and 2 are not run again, so each leaves the queue once called, whatever it
  // answered. Callback 3 answers true, and the scene's update follows in the same frame.
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(scene->actings.size(), 1u);
}

TEST_F(SystemRoot, NotOnTopNothingStartsAndNoTimeActs) {
  auto* scene = CreateProcess<TestScene>();
  std::vector<int> ran;
  scene->callbacks.push_back([&] { ran.push_back(1); return true; });
  scene->script_keys.push_back([] { return script_key_t{"x", ""}; });
  // Created after the scene, this process stands above it, which holds back both the callback and
  // the script key.
  CreateProcess<CProcess>("SystemMenu");
  scene->input->events.push_back({7, false});
  RunProcessUpdate(scene, 0.02);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(rec.calls.empty());
  ASSERT_EQ(scene->actings.size(), 1u);
  // Zero even though this is the scene's first update, which would otherwise act for 1/60 s.
  EXPECT_DOUBLE_EQ(scene->actings[0], 0.0);
  EXPECT_TRUE(scene->input->events.empty());
}

// A screen over the scene (a game menu's list, a message box) that held the latest poll's presses is the
// scene's top as much as a process above it: the scene may not update and its events go, though its time
// still acts. The next poll is the scene's again.
TEST_F(SystemRoot, AScreenThatHeldThePollStandsOverTheScene) {
  DIapp = std::make_unique<DIApplication>();
  struct Case {
    const char* what;
    bool held, paused, processAbove, mayUpdate;
  } cases[] = {
      {"nothing over the scene", false, false, false, true},
      {"a screen held the poll", true, false, false, false},
      {"a screen, paused", true, true, false, false},
      {"paused alone", false, true, false, false},
      {"a process above", false, false, true, false},
      {"the screen gone again", false, false, false, true},
  };
  auto* scene = CreateProcess<TestScene>();
  for (const Case& c : cases) {
    // Each case starts with a fresh poll, which ends a hold taken in an earlier case. TakePoll
    // then marks only this poll as held.
    DIapp->Poll();
    if (c.held) DIapp->TakePoll();
    g_pause = c.paused ? 1 : 0;
    CProcess* above = c.processAbove ? CreateProcess<CProcess>("Title") : nullptr;
    // A scene that may update keeps its event, so the queue is cleared first; every case then
    // starts with exactly one.
    scene->input->events.clear();
    scene->input->events.push_back({7, false});
    RunProcessUpdate(scene, 0.02);
    EXPECT_EQ(scene->may_update_now, c.mayUpdate) << c.what;
    EXPECT_EQ(scene->input->events.empty(), !c.mayUpdate) << c.what;
    if (above) DeleteProcess(above);
  }
  g_pause = 0;
  // Index 1 is the second case, a held poll without pause. The paused cases and the process above
  // are not looked at here.
  EXPECT_GT(scene->actings.at(1), 0.0) << "a screen over the scene stops none of its time";
  DIapp.reset();
}

TEST_F(SystemRoot, EndDrawsCapturesStoresTheResultAndRemovesTheRoot) {
  // Created before the scene, so it lies under it and becomes the top again once the scene is
  // removed.
  CreateProcess<CProcess>("Script");
  auto* scene = CreateProcess<TestScene>();
  ASSERT_EQ(roots().size(), 1u);
  EXPECT_EQ(FindProcess("battle"), scene);
  ASSERT_NE(find_system_process(), roots().end());
  EXPECT_EQ(*find_system_process(), scene);
  scene->end_requested = true;
  scene->result_value = 7;
  // The whole end happens inside this one update. The scene pointer is not used after it; the
  // checks go through rec, roots() and the process list instead.
  EXPECT_EQ(RunProcessUpdate(scene, 0.01), 0);
  EXPECT_EQ(rec.captures, (std::vector<std::string>{"battle"}));
  ASSERT_EQ(rec.vars.size(), 1u);
  EXPECT_EQ(rec.vars[0], (std::pair<std::string, int32_t>{"BtlResult", 7}));
  EXPECT_TRUE(roots().empty());
  EXPECT_EQ(find_system_process(), roots().end());
  EXPECT_EQ(FindProcess("battle"), nullptr);
  EXPECT_TRUE(IsTopProcess("Script"));
}

TEST_F(SystemRoot, DrawBracketsTheSceneOrBlanksTheFrame) {
  auto* scene = CreateProcess<TestScene>();
  EXPECT_EQ(scene->Draw(), 1);
  EXPECT_EQ(scene->scenes, 1);
  // Nesting back at 0 means each begin on the graphics object met its end. It is checked again for
  // the blanked frame, which takes another path.
  EXPECT_EQ(scene->graphics->nesting(), 0);
  // With blank time left, Draw still answers 1 but skips draw_scene, so the count stays at 1.
  scene->blank_time = 0.5;
  EXPECT_EQ(scene->Draw(), 1);
  EXPECT_EQ(scene->scenes, 1);
  EXPECT_EQ(scene->graphics->nesting(), 0);
}

TEST_F(SystemRoot, OverlayDrawsItsTextEntryAfterTheFrame) {
  auto* scene = CreateProcess<TestScene>();
  int shown3d = 0;
  scene->overlay.entries_3d.push_back(dev_overlay_t::entry_t{[&] { ++shown3d; }, true, 'm'});
  scene->overlay.text_providers["a"] = [] { return std::string("frame 1"); };
  // A switch shared by all overlays, not a member of this scene's, so it is put back right after
  // the draw.
  overlay_drawing() = true;
  EXPECT_EQ(scene->Draw(), 1);
  overlay_drawing() = false;
  EXPECT_EQ(shown3d, 1);
  EXPECT_EQ(scene->graphics->nesting(), 0);
}

TEST_F(SystemRoot, InstanceNumbersCountRoots) {
  auto* a = CreateProcess<TestScene>();
  auto* b = CreateProcess<TestScene>();
  // Only the difference is compared, so the test does not depend on where the numbering starts.
  EXPECT_EQ(b->instance_number, a->instance_number + 1);
  // New roots go to the front of the list.
  EXPECT_EQ(roots().front(), b);
}

TEST_F(SystemRoot, FramePacingFollowsTheRefreshRateAndInterval) {
  g_windowed = 0;
  // The test devices present at once; the rule is asked of the default interval first.
  D3dapp->PresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  D3dapp->PresentParameters.FullScreen_RefreshRateInHz = 60;
  // The rate is cached, so every change of the present parameters needs a reset before the next
  // query, or the old rate would be answered.
  reset_refresh_cache();
  EXPECT_EQ(refresh_rate(), 60u);
  EXPECT_FALSE(needs_frame_pacing());
  // At 120 Hz, waiting for the display alone would give twice sixty frames a second, so the
  // program has to pace itself.
  D3dapp->PresentParameters.FullScreen_RefreshRateInHz = 120;
  reset_refresh_cache();
  EXPECT_TRUE(needs_frame_pacing());
  D3dapp->PresentParameters.FullScreen_RefreshRateInHz = 60;
  reset_refresh_cache();
  // Immediate presents do not wait for the display, so even 60 Hz needs pacing.
  D3dapp->PresentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  EXPECT_TRUE(needs_frame_pacing());
}

TEST_F(SystemRoot, OverlayWordNeedsTheAppsKeyButAlwaysEmptiesTheBuffer) {
  dev_overlay_t overlay;
  for (char c : std::string("quilmarsk")) AppendTypedChar(c);
  EXPECT_FALSE(overlay.step());
  EXPECT_FALSE(overlay_drawing());
  // The word was refused without the Apps key, yet its letters are gone, so pressing the key later
  // cannot complete an old word.
  EXPECT_TRUE(TypedKeys().empty());
  rec.apps = true;
  // Mixed case on purpose: the word matches whatever the case of its letters.
  for (char c : std::string("QuilMarsk")) AppendTypedChar(c);
  EXPECT_TRUE(overlay.step());
  EXPECT_TRUE(overlay_drawing());
  // A 2D entry's own word flips it.
  int drawn = 0;
  EXPECT_TRUE(overlay.add_2d('g', [&] { ++drawn; }));
  // A letter names one 2D entry, so a second entry for 'g' is refused and the first stays.
  EXPECT_FALSE(overlay.add_2d('g', [] {}));
  // An entry's word is its own letter followed by a common ending, here 'g' and "tondrel". The
  // entry starts hidden, and the word turns it on.
  for (char c : std::string("gtondrel")) AppendTypedChar(c);
  overlay.step();
  overlay.draw_2d();
  EXPECT_EQ(drawn, 1);
  // Without the Apps key the word is only emptied.
  rec.apps = false;
  for (char c : std::string("gtondrel")) AppendTypedChar(c);
  overlay.step();
  EXPECT_TRUE(TypedKeys().empty());
  overlay.draw_2d();
  // The entry is still shown, so this draw counts too. Had the second word flipped it off, the
  // count would have stayed at 1.
  EXPECT_EQ(drawn, 2);
  overlay_drawing() = false;
}

// The root's own input: a scene that may act keeps its queued commands, and the program coming back to
// the front forgets every command state.
TEST_F(SystemRoot, TheRootOwnsItsInputAndResetsItOnActivation) {
  auto* scene = CreateProcess<TestScene>();
  ASSERT_NE(scene->input, nullptr);
  // The holder and the scene's input pointer must name the same object, or commands queued through
  // one would be missed through the other.
  EXPECT_EQ(scene->input_holder.get(), scene->input.get());
  scene->input->events.push_back({7, false});
  RunProcessUpdate(scene, 0.01);
  EXPECT_EQ(scene->input->events.size(), 1u);
  const int32_t resets = scene->input->reset_counter;
  // A nonzero first parameter of WM_ACTIVATEAPP means the program is being activated.
  RunProcessMessage(scene, nullptr, win32::WM_ACTIVATEAPP, 1, 0);
  EXPECT_NE(scene->input->reset_counter, resets);
  EXPECT_TRUE(scene->input->events.empty());
}

}  // namespace
