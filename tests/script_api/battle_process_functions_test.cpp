// The story's battle functions through the real bindings: creating battles
// (seeded from the battle record), finding the running battle or logging
// that there is none, the stage number's truncation, and ending battles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/DialogBox.h"
#include "app/Process.h"
#include "app/SettingValues.h"
#include "battle/system/battle_record.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "engine/SharedCaches.h"
#include "engine/SkinField.h"
#include "field/FieldScene.h"
#include "foundation/Random.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/script_api/ScriptApiFixtures.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/BattleDataWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace kb = kestrin::battle;

// The tests compare this text with the whole log, line end included, so the log must be reset just
// before the calls it is checked against. Two failing calls in a row give the text twice.
constexpr const char* kNoBattle = "error: Battle doesn't do boot.\r\n";

/// Counts the battle processes on the stack.
size_t BattleProcesses() {
  size_t n = 0;
  // The walk ends at the first null process. The type is asked, not the name, because a field
  // scene goes by the same name as a battle.
  for (size_t depth = 0; CProcess* p = GetProcessAt(depth); ++depth)
    if (dynamic_cast<kb::system_t*>(p)) ++n;
  return n;
}

/// A collectable cache that counts how often it was emptied.
class counted_cache_t : public kestrin::has_gc_t {
 public:
  // No test registers the cache by hand. Constructing one is enough for the script calls to reach
  // it.
  void collect() override { ++emptied; }
  int emptied = 0;
};

/// Answers every box at once and counts them: a stage that does not load tells the player with one.
class CountingDialogs : public DialogHost {
 public:
  // Returning at once keeps a failed stage load from waiting for a player, and the count lets a
  // test check how many boxes came up.
  int MessageBox(win32::HWND, const std::string&, const std::string&, unsigned) override {
    ++shown;
    return 1;
  }
  int shown = 0;
};

class BattleFunctions : public ::testing::Test {
 protected:
  // The order matters: the old runner is released and the API installed before the new script host
  // is made, so that the host gets the bindings. The null API selects the game's own operations
  // instead of a recorder. The log is cleared last, so that start-up messages don't spoil the
  // exact log comparisons.
  void SetUp() override {
    SetDialogHost(dialogs_);
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    ASSERT_TRUE(testkit::StartApplication(1024, 576));
    saved_mipmap_ = g_mipMap;
    g_mipMap = 0;
    kestrin::reset_battle_record();
    testkit::ResetLog();
  }
  // Battles end first, because a battle's destructor writes its result into the record. Resetting
  // the record before that would leave the result behind for the next test.
  void TearDown() override {
    kestrin::terminate_battle();
    g_mipMap = saved_mipmap_;
    kestrin::reset_battle_record();
    DestroyD3DApplication();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
    SetDialogHost(nullptr);
  }
  bool Run(const std::string& text) { return scriptapitest::RunInRunner(text); }
  std::string Eval(const std::string& expression) { return scriptapitest::EvalInRunner(expression); }
  /// The error a call raises inside pcall, or "no error".
  std::string ErrorOf(const std::string& call) {
    // On success pcall returns just true, since the inner function returns nothing. Then select(2,
    // ...) yields no value and the "or" supplies the text. On failure it yields the message.
    return Eval("select(2, pcall(function() " + call + " end)) or 'no error'");
  }

 protected:
  std::shared_ptr<CountingDialogs> dialogs_ = std::make_shared<CountingDialogs>();

 private:
  int saved_mipmap_ = 1;
};

TEST_F(BattleFunctions, EveryOperationBeforeACreateLogsThatNoBattleRuns) {
  for (const char* call : {"load_battle_stage_(3, false)", "load_battle_field_('f')", "show_battle_()", "run_battle_()",
                           "request_next_one_battle()"}) {
    testkit::ResetLog();
    EXPECT_EQ(Eval(call), "false") << call;
    EXPECT_EQ(testkit::LogText(), kNoBattle) << call;
  }
}

TEST_F(BattleFunctions, CreationSeedsTheGeneratorFromTheRecordAndCountsTheBattle) {
  kestrin::battle_record_t* record = kestrin::battle_record();
  // Taken before the create call, so that the expected generator below can start from the state
  // the battle was seeded with.
  const std::array<uint32_t, 4> seed = record->battle_seed();
  const uint32_t counter = kestrin::battle_counter();
  EXPECT_EQ(Eval("create_battle_('battle_story')"), "true");
  kb::system_t* battle = kb::find_battle_process();
  ASSERT_NE(battle, nullptr);
  EXPECT_EQ(battle->default_script, "battle_story");
  EXPECT_EQ(kestrin::battle_counter(), counter + 1);

  Random expected{seed[0], seed[1], seed[2], seed[3]};
  // Creation first throws away 40 numbers. The battle then draws 30 more and keeps the last as its
  // placement seed, so that seed is number 70 counted from the record's seed.
  for (int i = 0; i < 40; ++i) expected.Next();
  uint32_t thirtieth = 0;
  for (int i = 0; i < 30; ++i) thirtieth = expected.Next();
  EXPECT_EQ(battle->placement_seed, thirtieth) << "the seed advanced by exactly 40 steps before construction";
  // The global generator must stand exactly where the expected one does after 70 steps. One draw
  // more or less during creation would show here.
  EXPECT_EQ(GlobalRandom().w, expected.w);
  EXPECT_EQ(GlobalRandom().x, expected.x);
  EXPECT_EQ(Eval("tostring(__registered_ks ~= nil)"), "true");
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();
}

TEST_F(BattleFunctions, TwoCreatesLeaveTwoBattlesAndRaiseTheCounterByTwo) {
  // The counter is compared with its value before the creates, so the test does not depend on
  // where it starts.
  const uint32_t counter = kestrin::battle_counter();
  EXPECT_EQ(Eval("create_battle_(nil)"), "true");
  EXPECT_EQ(Eval("create_battle_('second')"), "true");
  EXPECT_EQ(BattleProcesses(), 2u);
  EXPECT_EQ(kestrin::battle_counter(), counter + 2);
  // One call removes both battles, not just the one that a lookup would find.
  ASSERT_TRUE(Run("terminate_battle_()"));
  EXPECT_EQ(BattleProcesses(), 0u);
  EXPECT_EQ(kb::find_battle_process(), nullptr);
}

TEST_F(BattleFunctions, BadArgumentsRaiseTheFunctionsErrorAndBuildNothing) {
  // The first call passes a table where a string belongs, the second one argument too many. Both
  // must fail before a process is made.
  for (const char* call : {"create_battle_({})", "create_battle_('a', 'b')"}) {
    EXPECT_NE(ErrorOf(call).find("error in function 'create_battle_'."), std::string::npos) << call;
  }
  EXPECT_EQ(BattleProcesses(), 0u);
}

TEST_F(BattleFunctions, StageNumbersAreTruncatedAndTheVariantPassedOn) {
  ASSERT_EQ(Eval("create_battle_('s')"), "true");
  kb::system_t* battle = kb::find_battle_process();
  struct Case {
    const char* call;
    int32_t stage;
    uint8_t variant;
  };
  // Stage 3 has a file; the others have none, so the stage is read but the answer is false.
  testkit::PutDataFile("btlS0003", testkit::TaggedFromText("[[105]]"));
  // Truncation goes toward zero: 3.9 gives 3 and -1.5 gives -1, where rounding down would give -2.
  // A nil variant counts as false and arrives as 0. The same battle serves all four rows, so each
  // row overwrites the stage of the one before.
  for (const Case& c : {Case{"load_battle_stage_(3.9, false)", 3, 0}, Case{"load_battle_stage_(-1.5, false)", -1, 0},
                        Case{"load_battle_stage_(7, true)", 7, 1}, Case{"load_battle_stage_(8, nil)", 8, 0}}) {
    EXPECT_EQ(Eval(c.call), c.stage == 3 ? "true" : "false") << c.call;
    EXPECT_EQ(battle->stage_number, c.stage) << c.call;
    EXPECT_EQ(battle->stage_argument, c.variant) << c.call;
  }
  EXPECT_EQ(dialogs_->shown, 3);  // one box for each stage that does not load
}

TEST_F(BattleFunctions, TheRunningBattleAnswersItsOperations) {
  ASSERT_EQ(Eval("create_battle_('s')"), "true");
  kb::system_t* battle = kb::find_battle_process();
  EXPECT_EQ(Eval("load_battle_field_('any')"), "true");
  EXPECT_EQ(Eval("request_next_one_battle()"), "true");
  // Cleared by hand, so that finding it true later proves that the request set it.
  battle->first_frame = false;
  // The flagged frame objects are armed with it, through the services start-up installs.
  struct counting_t : kestrin::skin_services_t {
    int armed = 0;
    void arm_flagged_objects() override { ++armed; }
  };
  // The test keeps its own reference, so the count can still be read after the services are taken
  // away again.
  auto counting = std::make_shared<counting_t>();
  kestrin::set_skin_services(counting);
  EXPECT_EQ(Eval("request_next_one_battle()"), "true");
  kestrin::set_skin_services(nullptr);
  EXPECT_TRUE(battle->first_frame) << "the next frame takes a fixed step";
  EXPECT_EQ(counting->armed, 1);
  testkit::ResetLog();
  EXPECT_EQ(Eval("show_battle_()"), "false") << "no stage gave it a field";
  EXPECT_EQ(testkit::LogText(), "error: field is not loaded.\r\n");
  EXPECT_EQ(battle->state, 0);
  // Running needs no field: the state goes from 0 to 1 although showing was just refused.
  EXPECT_EQ(Eval("run_battle_()"), "true");
  EXPECT_EQ(battle->state, 1);
}

// The battle is still on the stack while the later scene shares its name, yet the operations
// answer as if no battle ran. Ending battles works by name and so removes both.
TEST_F(BattleFunctions, AFieldSceneOfTheSameNameIsNotABattle) {
  ASSERT_EQ(Eval("create_battle_('s')"), "true");
  // The effect test viewer's scene carries the name every engine root takes.
  CreateProcess<kestrin::field::system_t>(nullptr, nullptr);
  testkit::ResetLog();
  EXPECT_EQ(Eval("load_battle_stage_(3, false)"), "false");
  EXPECT_EQ(Eval("request_next_one_battle()"), "false");
  EXPECT_EQ(testkit::LogText(), std::string(kNoBattle) + kNoBattle);
  ASSERT_TRUE(Run("terminate_battle_()"));
  EXPECT_EQ(FindProcess("battle"), nullptr) << "every process of the name goes";
}

TEST_F(BattleFunctions, TerminateWithoutABattleOnlyEmptiesTheCaches) {
  counted_cache_t cache;
  CProcess* script = CreateProcess<CProcess>("Script");
  // The count includes the unrelated script process, which must survive the call.
  const size_t processes = ProcessCount();
  ASSERT_TRUE(Run("terminate_battle_()"));
  EXPECT_EQ(cache.emptied, 1);
  EXPECT_EQ(ProcessCount(), processes);
  ASSERT_TRUE(Run("delete_battle_cache_()"));
  EXPECT_EQ(cache.emptied, 2);
  EXPECT_EQ(testkit::LogText(), "");
  DeleteProcess(script);
}

TEST_F(BattleFunctions, TerminatingARunBattleStoresItsResult) {
  // A win is planted first, so that the error result found at the end can only have been written
  // after this point.
  kestrin::battle_record()->latest_r = kestrin::BTLRESULT_Win;
  ASSERT_EQ(Eval("create_battle_('s')"), "true");
  ASSERT_EQ(Eval("run_battle_()"), "true");
  ASSERT_TRUE(Run("terminate_battle_()"));
  EXPECT_EQ(kestrin::battle_record()->latest_r, kestrin::BTLRESULT_Error) << "undecided, stored once by the destructor";
}

}  // namespace
