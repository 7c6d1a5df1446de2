// The "Script" process's update: the scene below keeps running, the curtain
// and the waits hold the script back, skip cuts them short, a list menu with
// the input holds it while menus left without input do not, and losing the
// top clears the adventure screen and latches the input.

#include "adv/AdventureProcess.h"
#include "app/FrameStep.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "script/ScriptRunner.h"
#include "tests/adv/AdvFixture.h"

namespace {

class Counting : public CProcess {
 public:
  explicit Counting(const char* name) : CProcess(name) {}
  int Update(double) override {
    ++updates;
    return 1;
  }
  int updates = 0;
};

struct SkipSeams : AdventureSeams {
  bool skip = false;
  int effects = 0;
  bool menusHidden = true, menuCurrent = false;
  bool IsSkipRequested() override { return skip; }
  bool AllListMenusHidden() override { return menusHidden; }
  bool ListMenuCurrent() override { return menuCurrent; }
  void UpdateEffects(double) override { ++effects; }
};

class ScriptProcessTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    SetAdventureSeams(&seams);
    InstallAdventureProcess();
  }
  void TearDown() override {
    ReleaseAllProcesses();
    SetScriptProcessBehaviour(nullptr);
    AdvTest::TearDown();
  }
  SkipSeams seams;
};

TEST_F(ScriptProcessTest, TheSceneBelowRunsAndTheSystemMenuIsPassed) {
  Counting field("Field");
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  RunProcessUpdate(script, 0.016);
  EXPECT_EQ(field.updates, 1);
  EXPECT_EQ(seams.effects, 1);
  Counting menu("SystemMenu");
  script = CreateProcess<CScriptProcess>();  // the menu lies between two scripts and the field
  RunProcessUpdate(script, 0.016);
  EXPECT_EQ(field.updates, 2);
  EXPECT_EQ(menu.updates, 0);
  menu.updateEnabled = false;  // a process without its update flag ends the walk
  RunProcessUpdate(script, 0.016);
  EXPECT_EQ(field.updates, 2);
}

// The scene below asks for the adventure's reset from its update (a battle's end that loads, say): it
// finishes that update standing, then goes with the script as their updates return.
bool g_belowStood = false;

TEST_F(ScriptProcessTest, AResetFromTheSceneBelowLetsItsUpdateReturnFirst) {
  struct Resetting : CProcess {
    Resetting() : CProcess("battle") {}
    int Update(double) override {
      ReleaseProcessesForReset();
      g_belowStood = FindProcess("battle") != nullptr;
      return 1;
    }
  };
  CreateProcess<Resetting>();
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  g_belowStood = false;
  RunProcessUpdate(script, 0.016);
  EXPECT_TRUE(g_belowStood) << "the scene below was deleted under its own update";
  EXPECT_EQ(ProcessCount(), 0u);
}

TEST_F(ScriptProcessTest, CurtainAndWaitsRunDownAndSkipEndsThem) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  Adv().curtainTime = 0.05;
  Adv().waitMilliseconds = 100;
  RunProcessUpdate(script, 0.03);
  EXPECT_NEAR(Adv().curtainTime, 0.02, 1e-9);
  EXPECT_EQ(Adv().waitMilliseconds, 100u);  // the curtain holds the waits too
  RunProcessUpdate(script, 0.03);
  EXPECT_EQ(Adv().curtainTime, 0.0);
  EXPECT_EQ(Adv().waitMilliseconds, 70u);
  Adv().curtainTime = 1.0;
  Adv().waitMode = 1;
  Adv().waitDeadline = 1e12;
  seams.skip = true;
  RunProcessUpdate(script, 0.016);
  EXPECT_TRUE(Adv().skippingNow);
  EXPECT_EQ(Adv().curtainTime, 0.0);
  EXPECT_EQ(Adv().waitMilliseconds, 0u);
  EXPECT_EQ(Adv().waitDeadline, 0.0);
  EXPECT_EQ(Adv().waitMode, -1);
  EXPECT_TRUE(GetSystemFlag(22));
}

TEST_F(ScriptProcessTest, AMenuWithTheInputHoldsTheScriptAndOneLeftOnScreenDoesNot) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  struct Case {
    bool hidden, current;
    uint32_t waitLeft;
  };
  // Waits run down only while the script may run.
  const Case cases[] = {{false, true, 100}, {false, false, 70}, {true, true, 70}, {true, false, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hidden << c.current);
    seams.menusHidden = c.hidden;
    seams.menuCurrent = c.current;
    Adv().waitMilliseconds = 100;
    RunProcessUpdate(script, 0.03);
    EXPECT_EQ(Adv().waitMilliseconds, c.waitLeft);
  }
}

// Each poll's turn counts once: a frame that polls nothing (a repaint) adds it again no more than it reads a
// key press again.
TEST_F(ScriptProcessTest, TheWheelCountsUnlessInputIsBlocked) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  DIapp = std::make_unique<DIApplication>();
  DIapp->WheelNotch = 120;
  DIapp->Mouse.Wheel = -120;
  ++DIapp->PollCounter;
  RunProcessUpdate(script, 0.016);
  RunProcessUpdate(script, 0.0);  // a repaint
  EXPECT_EQ(Adv().wheelAccumulator, -120);
  ++DIapp->PollCounter;
  RunProcessUpdate(script, 0.016);
  EXPECT_EQ(Adv().wheelAccumulator, -240);
  Adv().inputGuard = 1.0;  // input consumed this frame: re-based
  ++DIapp->PollCounter;
  RunProcessUpdate(script, 0.016);
  EXPECT_EQ(Adv().wheelAccumulator, 0);
  AdvSettings().wheelEnable = false;
  RunProcessUpdate(script, 0.016);
  EXPECT_EQ(Adv().wheelAccumulator, 0);
  DIapp.reset();
}

TEST_F(ScriptProcessTest, LosingTheTopClearsTheLayersAndLatchesInput) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  ASSERT_EQ(CreateColorLayer("BG", 0xFF000000, 0, 10, 10), S_OK);
  RunProcessUpdate(script, 0.016);
  EXPECT_NE(FindLayer("BG"), nullptr);
  EXPECT_EQ(Adv().inputLatch, 0);
  Counting battle("Battle");  // a battle comes on top
  RunProcessUpdate(script, 0.016);
  EXPECT_TRUE(Layers().empty());
  EXPECT_EQ(Adv().inputLatch, 1);
}

TEST_F(ScriptProcessTest, StartingOverResetsTheStateAndTheLayers) {
  CreateProcess<CScriptProcess>();
  ASSERT_EQ(CreateColorLayer("BG", 0xFF000000, 0, 10, 10), S_OK);
  Adv().startOverRequested = true;
  Adv().backgroundColor = 0xFF123456;
  SetSystemFlag(12, 1);
  UpdateSceneStep(0.016);  // no "start" script here: the reset still happens
  EXPECT_EQ(FindProcess("Script"), nullptr) << "the process that started over goes as its update returns";
  EXPECT_FALSE(Adv().startOverRequested);
  EXPECT_EQ(Adv().backgroundColor, 0xFF000000u);
  EXPECT_FALSE(GetSystemFlag(12));
  EXPECT_TRUE(GetSystemFlag(0));
  EXPECT_TRUE(Layers().empty());
}

}  // namespace
