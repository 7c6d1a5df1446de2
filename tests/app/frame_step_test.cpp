#include "app/FrameStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "app/FrameServices.h"
#include "app/Process.h"
#include "foundation/Log.h"
#include "tests/app/FrameFakes.h"
#include "tests/testkit/LogCapture.h"

namespace {

using apptest::FakeFrame;
using apptest::FakeProcess;
using apptest::Trace;

constexpr double kTiny = std::numeric_limits<double>::min();

class FrameStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameState();
    fake.Install();
    testkit::ResetLog();
  }
  void TearDown() override {
    ReleaseAllProcesses();
    ResetFrameServices();
    ResetFrameState();
  }
  // Runs a frame at a clock time and returns the trace it left.
  Trace Frame(double now, int doInput = 1) {
    fake.trace.clear();
    fake.clock->now = now;
    FrameStep(doInput);
    return fake.trace;
  }
  static bool Has(const Trace& trace, const std::string& entry) {
    return std::find(trace.begin(), trace.end(), entry) != trace.end();
  }
  FakeFrame fake;
};

TEST_F(FrameStepTest, FrameTimeIsClampedAndZeroFramesStillPassATinyTime) {
  struct Case {
    const char* what;
    double previous;  // g_lastFrameTime before the frame (0: first frame)
    double now;
    int doInput;
    double expected;
    bool sleeps;
  };
  const Case cases[] = {
      {"first frame", 0.0, 5.0, 1, kTiny, true},
      {"first repaint", 0.0, 5.0, 0, 0.0, true},
      {"ordinary", 5.0, 5.01, 1, 5.01 - 5.0, false},
      {"repaint gets no time", 5.0, 5.01, 0, 0.0, false},
      {"stall", 5.0, 6.0, 1, kMaxFrameSeconds, false},
      {"exactly 1/15", 5.0, 5.0 + kMaxFrameSeconds, 1, kMaxFrameSeconds, false},
      {"too fast", 5.0, 5.0005, 1, kMinFrameSeconds, true},
      {"same time", 5.0, 5.0, 1, kTiny, true},
      {"clock went back", 5.0, 4.0, 1, kTiny, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFrameState();
    g_lastFrameTime = c.previous;
    auto* top = CreateProcess<FakeProcess>("A", fake.trace);
    Trace trace = Frame(c.now, c.doInput);
    ASSERT_EQ(top->times.size(), 1u);
    EXPECT_NEAR(top->times[0], c.expected, 1e-12);
    if (c.expected == kTiny) {
      EXPECT_EQ(top->times[0], kTiny);
    }
    EXPECT_EQ(Has(trace, "sleep 1"), c.sleeps);
    EXPECT_EQ(g_lastFrameTime, c.now);
    ReleaseAllProcesses();
  }
}

TEST_F(FrameStepTest, InactiveOrPausedFramesGetNoTime) {
  auto* top = CreateProcess<FakeProcess>("A", fake.trace);
  g_lastFrameTime = 1.0;
  g_windowActive = 0;
  Frame(1.05);
  g_windowActive = 1;
  g_pause = 1;
  Frame(1.10);
  g_pause = 0;
  g_dialogBoxMode = 1;
  Frame(1.15);
  ASSERT_EQ(top->times.size(), 3u);
  EXPECT_EQ(top->times[0], kTiny);  // inactive: no time, but an input frame never passes 0
  EXPECT_EQ(top->times[1], 0.0);    // paused
  EXPECT_EQ(top->times[2], 0.0);    // dialog-box mode
}

TEST_F(FrameStepTest, SingleStepRunsOneThirtiethAndStaysPaused) {
  auto* top = CreateProcess<FakeProcess>("A", fake.trace);
  g_lastFrameTime = 1.0;
  g_pause = 1;
  Frame(1.5);
  // Space while paused.
  g_stepOnce = 1;
  g_pause = 0;
  Frame(2.0);
  Frame(2.5);
  ASSERT_EQ(top->times.size(), 3u);
  EXPECT_EQ(top->times[0], 0.0);
  EXPECT_EQ(top->times[1], kSingleStepSeconds);
  EXPECT_EQ(top->times[2], 0.0);
  EXPECT_EQ(g_pause, 1);
  EXPECT_EQ(g_stepOnce, 0);
}

TEST_F(FrameStepTest, SystemMenuUpdatesEvenDisabledAndMayLetTheProcessBelowUpdate) {
  struct Case {
    const char* what;
    int menuResult;
    bool belowEnabled;
    bool belowUpdates;
  };
  const Case cases[] = {
      {"menu answers 0", 0, true, false},
      {"menu answers 1", 1, true, true},
      {"menu answers 1, below disabled", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* bottom = CreateProcess<FakeProcess>("Script", fake.trace);
    auto* below = CreateProcess<FakeProcess>("battle", fake.trace);
    below->updateEnabled = c.belowEnabled;
    auto* menu = CreateProcess<FakeProcess>("SystemMenu", fake.trace, c.menuResult);
    menu->updateEnabled = false;
    Frame(1.0);
    EXPECT_EQ(menu->times.size(), 1u);
    EXPECT_EQ(below->times.size(), c.belowUpdates ? 1u : 0u);
    EXPECT_TRUE(bottom->times.empty());
    ReleaseAllProcesses();
  }
}

TEST_F(FrameStepTest, SystemMenuBelowTheTopStillRulesAndDoesNotUpdateTwice) {
  auto* menu = CreateProcess<FakeProcess>("SystemMenu", fake.trace, 1);
  auto* top = CreateProcess<FakeProcess>("battle", fake.trace);
  Frame(1.0);
  // The process directly below the top is the menu itself: it updates once, and the top not at all.
  EXPECT_EQ(menu->times.size(), 1u);
  EXPECT_TRUE(top->times.empty());
}

TEST_F(FrameStepTest, WithoutSystemMenuOnlyAnEnabledTopUpdates) {
  auto* bottom = CreateProcess<FakeProcess>("Script", fake.trace);
  auto* top = CreateProcess<FakeProcess>("Title", fake.trace);
  top->updateEnabled = false;
  Frame(1.0);
  EXPECT_TRUE(top->times.empty());
  EXPECT_TRUE(bottom->times.empty());
}

TEST_F(FrameStepTest, AHandOverRepeatsTheUpdateWithZeroTimeUntilTheTopStays) {
  g_lastFrameTime = 1.0;
  FakeProcess* second = nullptr;
  FakeProcess* third = nullptr;
  auto* first = CreateProcess<FakeProcess>("Title", fake.trace);
  first->onUpdate = [&](double) {
    second = CreateProcess<FakeProcess>("Script", fake.trace);
    second->onUpdate = [&](double) {
      // The hand-over ends with the new process deleting itself: the top is "Title" again.
      third = CreateProcess<FakeProcess>("battle", fake.trace);
      third->onUpdate = [&](double) {
        DeleteProcess(third);
        return 0;
      };
      second->onUpdate = nullptr;
      return 1;
    };
    first->onUpdate = nullptr;
    return 1;
  };
  Trace trace = Frame(1.02);
  Trace updates;
  for (auto& e : trace)
    if (e.rfind("update ", 0) == 0 && e.find("sprites") == std::string::npos &&
        e.find("planes") == std::string::npos && e.find("list menus") == std::string::npos &&
        e.find("cursor") == std::string::npos)
      updates.push_back(e);
  // Title (dt), Script (0), battle (0, deletes itself: top is Script again), Script (0).
  EXPECT_EQ(updates, (Trace{"update Title", "update Script", "update battle", "update Script"}));
  EXPECT_NEAR(first->times.at(0), 0.02, 1e-12);
  EXPECT_EQ(second->times, (std::vector<double>{0.0, 0.0}));
  // Every update runs before the picture is drawn.
  auto draw = std::find(trace.begin(), trace.end(), "draw Script");
  ASSERT_NE(draw, trace.end());
  EXPECT_GT(draw - trace.begin(), std::find(trace.begin(), trace.end(), "~battle") - trace.begin());
}

TEST_F(FrameStepTest, WithoutAScriptFrameTheFrameIsClearedToBlackAndTheTopDoesNotDraw) {
  CreateProcess<FakeProcess>("Title", fake.trace);
  fake.scripts->hasFrame = false;
  Trace trace = Frame(1.0);
  EXPECT_TRUE(Has(trace, "clear black"));
  EXPECT_FALSE(Has(trace, "draw Title"));
  for (const char* overlay : {"draw planes", "draw sprites", "draw list menus", "draw widgets", "draw balloons",
                              "draw cursor", "present"})
    EXPECT_TRUE(Has(trace, overlay)) << overlay;

  fake.scripts->hasFrame = true;
  trace = Frame(1.1);
  EXPECT_FALSE(Has(trace, "clear black"));
  EXPECT_TRUE(Has(trace, "draw Title"));

  FindProcess(nullptr)->drawEnabled = false;
  trace = Frame(1.2);
  EXPECT_FALSE(Has(trace, "clear black"));
  EXPECT_FALSE(Has(trace, "draw Title"));
}

TEST_F(FrameStepTest, AFrameRunsItsServicesAndOverlaysInTheFixedOrder) {
  CreateProcess<FakeProcess>("Script", fake.trace);
  fake.snapshot->pending = true;
  g_lastFrameTime = 1.0;
  Trace trace = Frame(1.02);
  EXPECT_EQ(trace, (Trace{"poll", "update sprites", "update planes", "update list menus", "advance widgets",
                          "clear balloon marks", "begin", "update Script", "draw Script", "overlay states",
                          "draw planes", "draw sprites", "draw list menus", "draw widgets", "stamp widgets",
                          "draw balloons", "capture snapshot", "draw frame rate", "update cursor", "move cursor",
                          "draw cursor", "end", "present"}));
  EXPECT_EQ(fake.input->clock, std::vector<double>{1.02 - 1.0});
  // A repaint polls nothing.
  trace = Frame(1.03, 0);
  EXPECT_FALSE(Has(trace, "poll"));
  EXPECT_FALSE(Has(trace, "capture snapshot"));
}

TEST_F(FrameStepTest, DialogBoxModeHidesTheSoftwareCursor) {
  g_dialogBoxMode = 1;
  Trace trace = Frame(1.0);
  EXPECT_TRUE(Has(trace, "update cursor"));
  EXPECT_FALSE(Has(trace, "draw cursor"));
}

TEST_F(FrameStepTest, SkipDrawEndsTheSceneAfterTheUpdateAndRunAgainRunsASecondFrame) {
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  top->onUpdate = [&](double) {
    if (top->times.size() == 1) g_skipDraw = g_runAgain = 1;
    return 1;
  };
  fake.clock->now = 1.0;
  RunFrame(1);
  EXPECT_EQ(top->times.size(), 2u);
  EXPECT_EQ(g_skipDraw, 0);
  EXPECT_EQ(g_runAgain, 0);
  // The first frame ended after "end" without drawing; the second drew and presented once.
  EXPECT_EQ(std::count(fake.trace.begin(), fake.trace.end(), "end"), 2);
  EXPECT_EQ(std::count(fake.trace.begin(), fake.trace.end(), "draw Script"), 1);
  EXPECT_EQ(std::count(fake.trace.begin(), fake.trace.end(), "present"), 1);
}

TEST_F(FrameStepTest, ALostDeviceSkipsTheWholeFrame) {
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  fake.device->level = frame_result::kDeviceLost;
  Trace trace = Frame(1.0);
  EXPECT_TRUE(top->times.empty());
  EXPECT_FALSE(Has(trace, "begin"));
  EXPECT_FALSE(Has(trace, "present"));
  // Once the device can be reset, the current mode is applied again and the frame goes on.
  fake.device->level = frame_result::kDeviceNotReset;
  fake.window->windowed = false;
  trace = Frame(1.1);
  EXPECT_TRUE(Has(trace, "switch full screen"));
  EXPECT_TRUE(Has(trace, "cursor state 3"));
  EXPECT_EQ(top->times.size(), 1u);
}

TEST_F(FrameStepTest, AFailedModeSwitchFallsBackAndTellsTheWindow) {
  struct Case {
    int fallback;
    const char* mode;
    const char* post;
  };
  const Case cases[] = {{-1, "switch full screen", "post 1043 0 1"}, {1, "switch window", "post 1043 0 0"}};
  for (const Case& c : cases) {
    g_modeSwitchFallback = c.fallback;
    Trace trace = Frame(1.0);
    EXPECT_TRUE(Has(trace, c.mode)) << c.mode;
    EXPECT_TRUE(Has(trace, c.post)) << c.post;
    EXPECT_EQ(g_modeSwitchFallback, 0);
  }
}

// When the switch back fails too, the player is told once: the modes do not take turns, each with a notice.
TEST_F(FrameStepTest, AFallbackThatFailsTooIsToldOnceAndStartsNoOther) {
  fake.device->refusesSwitch = true;
  fake.window->windowed = true;
  g_modeSwitchFallback = 1;  // the switch to full screen failed
  Trace trace;
  for (int frame = 0; frame < 6; ++frame) {
    Trace one = Frame(1.0 + frame * 0.1);
    trace.insert(trace.end(), one.begin(), one.end());
  }
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "post 1043 0 0"), 1);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& t) { return t.rfind("post 1043", 0) == 0; }), 1);
  EXPECT_FALSE(Has(trace, "switch full screen")) << "the frame step went back to the mode that failed";
  EXPECT_EQ(g_modeSwitchFallback, 0);
}

TEST_F(FrameStepTest, PresentAndEndSceneFailures) {
  fake.device->presentResult = frame_result::kDriverInternalError;
  Trace trace = Frame(1.0);
  EXPECT_TRUE(Has(trace, "reset"));
  EXPECT_EQ(testkit::LogText(), "");

  fake.device->presentResult = frame_result::kFail;
  fake.device->endResult = frame_result::kDeviceLost;
  trace = Frame(1.1);
  EXPECT_FALSE(Has(trace, "reset"));
  EXPECT_EQ(testkit::LogText(), "D3D_EndScene D3DERR_DEVICELOST\r\nD3D_Present E_FAIL\r\n");
}

TEST_F(FrameStepTest, TheDisguisePausesAndMayHoldBackThePresent) {
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  fake.disguise->active = true;
  fake.disguise->mayPresent = false;
  Trace trace = Frame(1.0);
  EXPECT_EQ(g_pause, 1);
  EXPECT_EQ(top->times.at(0), 0.0);
  EXPECT_TRUE(Has(trace, "may present"));
  EXPECT_TRUE(Has(trace, "end"));
  EXPECT_FALSE(Has(trace, "present"));
}

TEST_F(FrameStepTest, AMovieFrameOnlyWatchesThePadAndDrawsTheMovie) {
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  fake.movie->playing = true;
  fake.input->pad = true;
  g_pause = 1;
  for (int button = 0; button < 10; ++button) {
    SCOPED_TRACE(button);
    fake.input->pressed = button;
    Trace trace = Frame(1.0 + button);
    bool skips = button < 4;
    EXPECT_EQ(Has(trace, "post 256 13 0"), skips);  // WM_KEYDOWN of Enter
    EXPECT_TRUE(Has(trace, "poll"));
    EXPECT_TRUE(Has(trace, "sleep 0"));
    EXPECT_EQ(g_pause, 0);  // the dialog-box pulse leaves the pause off without a disguise
    // The movie's picture on black, presented; no scene, no overlays.
    const Trace drawn = {"begin", "clear black", "movie draw", "end", "present"};
    EXPECT_NE(std::search(trace.begin(), trace.end(), drawn.begin(), drawn.end()), trace.end());
    EXPECT_FALSE(Has(trace, "overlay states"));
    EXPECT_FALSE(Has(trace, "draw Script"));
  }
  EXPECT_TRUE(top->times.empty());
  // Without a pad, or with the window hidden, the pad is not polled.
  fake.input->pad = false;
  EXPECT_FALSE(Has(Frame(20.0), "poll"));
  // A lost device or a hidden window draws nothing.
  fake.device->level = frame_result::kDeviceLost;
  EXPECT_FALSE(Has(Frame(21.0), "movie draw"));
  fake.device->level = frame_result::kOk;
  fake.window->shown = false;
  EXPECT_FALSE(Has(Frame(22.0), "movie draw"));
}

// Work asked from outside the frame (a load from the window's menu) runs at the next frame's update, inside
// its scene and before the top updates, once; work asked inside the update runs at once.
TEST_F(FrameStepTest, WorkAskedOutsideTheFrameRunsInsideTheNextScene) {
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  RunInFrame([this] { fake.trace.push_back("work"); });
  EXPECT_EQ(fake.trace, Trace{});
  const Trace first = Frame(1.0);
  const auto at = [&first](const char* entry) { return std::find(first.begin(), first.end(), entry); };
  ASSERT_TRUE(Has(first, "work"));
  EXPECT_LT(at("begin"), at("work")) << "inside the scene";
  EXPECT_LT(at("work"), at("update Script"));
  EXPECT_FALSE(Has(Frame(1.1), "work"));
  top->onUpdate = [this](double) {
    RunInFrame([this] { fake.trace.push_back("work"); });
    fake.trace.push_back("update returns");
    return 1;
  };
  const Trace inside = Frame(1.2);
  const Trace expected = {"update Script", "work", "update returns"};
  EXPECT_NE(std::search(inside.begin(), inside.end(), expected.begin(), expected.end()), inside.end());
}

TEST_F(FrameStepTest, ThumbButtonsOpenTheSystemMenu) {
  for (int button : {7, 8, 9}) {
    fake.input->pressed = button;
    Trace trace = Frame(1.0 + button);
    EXPECT_EQ(Has(trace, "post 273 41024 0"), button != 7) << button;
  }
}

TEST_F(FrameStepTest, AHiddenWindowOrMissingDeviceEndsTheFrameAfterTiming) {
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  g_lastFrameTime = 0.9;
  fake.window->shown = false;
  EXPECT_EQ(Frame(1.0), Trace{});
  fake.window->shown = true;
  fake.device->usable = false;
  EXPECT_EQ(Frame(1.1), Trace{});
  EXPECT_TRUE(top->times.empty());
  EXPECT_EQ(g_lastFrameTime, 1.1);
}

TEST_F(FrameStepTest, FrameRateWindowCountsFramesPerSecond) {
  g_lastFrameTime = 10.0;
  Frame(10.0);
  EXPECT_EQ(g_fpsStart, 10.0);
  EXPECT_EQ(g_frameCount, 2);
  Frame(10.5);
  Frame(11.0);  // exactly one second: not more
  EXPECT_EQ(g_frameCount, 4);
  Frame(11.25);
  EXPECT_EQ(g_fpsFrames, 4);
  EXPECT_EQ(g_frameCount, 1);
  EXPECT_EQ(g_fpsStart, 11.25);
  EXPECT_DOUBLE_EQ(g_fpsElapsed, 1.25);
}

TEST_F(FrameStepTest, DefaultServicesRunAFrameWithoutDevice) {
  ResetFrameServices();
  auto* top = CreateProcess<FakeProcess>("Script", fake.trace);
  FrameStep(1);
  FrameStep(0);
  EXPECT_EQ(top->times.size(), 2u);
  EXPECT_EQ(std::count(fake.trace.begin(), fake.trace.end(), "draw Script"), 0);  // no script frame by default
}

// The adventure's reset releases every process the old story made; the one whose update asked for it
// (a script's load, the system menu's slot screen, the process below it) goes as its update returns, never
// under its own feet, and a process owned elsewhere (the system menu, by its menus) is left to its owners.
TEST_F(FrameStepTest, AResetReleasesEveryOwnedProcessAndTheRunningOneAsItsUpdateReturns) {
  struct Case {
    const char* what;
    const char* asker;      // the process whose update resets ("" for a reset outside any update)
    bool menuOnTop;         // a "SystemMenu" owned by its menus stands on top, letting the one below update
    bool askerEndsItself;   // the asker releases itself after the reset, as the title does on its exit
    bool nestedHook;        // the reset comes from a hook of the asker nested inside its own update
  };
  const Case cases[] = {
      {"a load from outside any update (the menu bar)", "", false, false, false},
      {"a script's load in the top's update", "Script", false, false, false},
      {"the slot screen's load in the system menu's update", "SystemMenu", true, false, false},
      {"the process below the system menu", "Script", true, false, false},
      {"a process that ends itself after the reset", "Script", false, true, false},
      {"a message handled inside the update", "Script", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseAllProcesses();
    fake.trace.clear();
    CreateProcess<FakeProcess>("battle", fake.trace);
    CreateProcess<FakeProcess>("Staffroll", fake.trace);
    auto* script = CreateProcess<FakeProcess>("Script", fake.trace);
    FakeProcess menu("SystemMenu", fake.trace, 1);  // not made by CreateProcess: its menus own it
    if (!c.menuOnTop) DeleteProcess(&menu);
    FakeProcess* asker = std::string(c.asker) == "SystemMenu" ? &menu : script;
    size_t stackWhileRunning = 99;
    const auto reset = [&, asker] {
      ReleaseProcessesForReset();
      // What the load starts next: the loaded script's own process.
      CreateProcess<FakeProcess>("Script", fake.trace);
      stackWhileRunning = ProcessCount();
      if (c.askerEndsItself) asker->Release();
    };
    if (*c.asker) {
      asker->onUpdate = [&, asker](double) {
        asker->onUpdate = nullptr;  // one reset; the frame updates again with zero time as the top changes
        if (c.nestedHook) {
          asker->onMessage = [&](win32::UINT) {
            reset();
            return 0;
          };
          RunProcessMessage(asker, nullptr, win32::WM_USER, 0, 0);
          // The message's end is not the update's: the asker still stands under its own feet.
          stackWhileRunning = ProcessCount();
        } else {
          reset();
        }
        return 1;
      };
      Frame(1.0);
    } else {
      reset();
    }
    const size_t menuCount = c.menuOnTop ? 1 : 0;
    if (*c.asker && !c.askerEndsItself && asker != &menu) {
      // The asker stood until its update returned, then went.
      EXPECT_EQ(stackWhileRunning, menuCount + 2u);
    }
    ASSERT_EQ(ProcessCount(), menuCount + 1u);
    EXPECT_EQ(FindProcess(nullptr)->name, "Script");
    EXPECT_NE(FindProcess("Script"), script);
    for (const char* gone : {"battle", "Staffroll"}) EXPECT_EQ(FindProcess(gone), nullptr) << gone;
    EXPECT_EQ(std::count(fake.trace.begin(), fake.trace.end(), "~Script"), 1) << "released once";
    if (c.menuOnTop) DeleteProcess(&menu);
  }
}

}  // namespace
