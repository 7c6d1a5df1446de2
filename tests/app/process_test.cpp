/*
 * Checks the process stack that CreateProcess, RaiseProcess, Release and ReleaseAllProcesses
 * change, with index 0 as the top. The static asserts first settle at compile time which classes
 * expose their hooks. The tests then act on one stack shared by the whole program, so the fixture
 * has to empty it after each of them. FakeProcess records how processes end in the fixture's
 * trace, which lets a test compare the order of endings as text.
 */
#include "app/Process.h"

#include <gtest/gtest.h>

#include "engine/SystemRoot.h"
#include "field/EffectTestViewer.h"
#include "frontend/staffroll/StaffProcess.h"
#include "frontend/sysmenu/Toplevel.h"
#include "frontend/title/TitleProcess.h"
#include "script/ScriptProcess.h"
#include "tests/app/FrameFakes.h"

namespace {

// A process's update and message hook are reached only through RunProcessUpdate and RunProcessMessage,
// which keep the process alive through a reset asked from inside it: no process, nor the viewer's
// game-main object, lets a caller reach them another way.
template <class P>
concept HookReachable =
    requires(P& p) { p.Update(0.0); } || requires(P& p) { p.OnMessage(nullptr, 0u, 0u, 0); };
// The concept must answer true for this one. Without such a case, a concept that always came out
// false would let every negative assertion below pass.
struct OpenHook : CProcess {
  OpenHook() : CProcess("Open") {}
  int Update(double) override { return 1; }
};
static_assert(HookReachable<OpenHook>, "the check sees a hook left public");
// An inaccessible member makes a requires expression false instead of stopping the build. The
// concept joins the two hooks with "or", so making just one of them public breaks the assertion.
static_assert(!HookReachable<CProcess>);
static_assert(!HookReachable<CScriptProcess>);
static_assert(!HookReachable<CTitleProcess>);
static_assert(!HookReachable<CStaffProcess>);
static_assert(!HookReachable<sysmenu::toplevel_t>);
static_assert(!HookReachable<kestrin::system::system_t>);
static_assert(!HookReachable<halvik::CGameProc>);
static_assert(!HookReachable<halvik::CEffTest>);

using apptest::FakeProcess;
using apptest::Trace;

class ProcessStackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Processes left over from the test write to the trace as they end, so they must go here,
    // while the fixture and its trace still exist.
    ReleaseAllProcesses();
    ASSERT_EQ(ProcessCount(), 0u);
  }
  // A plain Release that ends a process leaves just "~B", while ReleaseAllProcesses also leaves a
  // "release B" for each reference it drops.
  Trace trace;
};

TEST_F(ProcessStackTest, ConstructionPutsTheProcessOnTopWithItsStartValues) {
  auto* a = CreateProcess<FakeProcess>("A", trace);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_TRUE(a->updateEnabled);
  EXPECT_TRUE(a->drawEnabled);
  auto* b = CreateProcess<FakeProcess>("B", trace);
  // A null name matches whatever is on top.
  EXPECT_EQ(FindProcess(nullptr), b);
  EXPECT_EQ(GetProcessAt(0), b);
  EXPECT_EQ(GetProcessAt(1), a);
  EXPECT_EQ(GetProcessAt(2), nullptr);
  EXPECT_TRUE(IsTopProcess("B"));
  EXPECT_FALSE(IsTopProcess("A"));
  EXPECT_FALSE(IsTopProcess("b"));  // names compare case-sensitively
}

TEST_F(ProcessStackTest, EmptyStackAnswersNull) {
  EXPECT_EQ(FindProcess(nullptr), nullptr);
  EXPECT_EQ(FindProcess("Script"), nullptr);
  EXPECT_EQ(GetProcessAt(0), nullptr);
  EXPECT_EQ(RaiseProcess("Script"), nullptr);
  EXPECT_FALSE(IsTopProcess("Script"));
}

TEST_F(ProcessStackTest, FindAndRaiseTakeTheUpperOfTwoEqualNames) {
  auto* lower = CreateProcess<FakeProcess>("Script", trace);
  auto* upper = CreateProcess<FakeProcess>("Script", trace);
  auto* top = CreateProcess<FakeProcess>("battle", trace);
  EXPECT_EQ(FindProcess("Script"), upper);
  // From the top the order was battle, upper, lower. Raising moves upper to index 0 and battle
  // down to 1, while lower keeps index 2.
  EXPECT_EQ(RaiseProcess("Script"), upper);
  EXPECT_EQ(GetProcessAt(0), upper);
  EXPECT_EQ(GetProcessAt(1), top);
  EXPECT_EQ(GetProcessAt(2), lower);
  // Raising the top changes nothing.
  EXPECT_EQ(RaiseProcess("Script"), upper);
  EXPECT_EQ(GetProcessAt(1), top);
  // An unknown name changes nothing.
  EXPECT_EQ(RaiseProcess("Title"), nullptr);
  EXPECT_EQ(ProcessCount(), 3u);
}

TEST_F(ProcessStackTest, DeletionTakesTheProcessOffWhereverItIs) {
  auto* a = CreateProcess<FakeProcess>("A", trace);
  auto* b = CreateProcess<FakeProcess>("B", trace);
  auto* c = CreateProcess<FakeProcess>("C", trace);
  // The count falls from 1 to 0, which deletes B. The gap in the middle closes, so A moves from
  // index 2 to 1.
  b->Release();
  EXPECT_EQ(ProcessCount(), 2u);
  EXPECT_EQ(GetProcessAt(0), c);
  EXPECT_EQ(GetProcessAt(1), a);
  EXPECT_EQ(trace, Trace{"~B"});
}

TEST_F(ProcessStackTest, ReleaseAllReleasesEachReferenceFromTheTop) {
  CreateProcess<FakeProcess>("A", trace);
  auto* b = CreateProcess<FakeProcess>("B", trace);
  // A second reference, set by hand: B must be released twice and destroyed before A is touched.
  b->refCount = 2;
  ReleaseAllProcesses();
  EXPECT_EQ(trace, (Trace{"release B", "release B", "~B", "release A", "~A"}));
  EXPECT_EQ(ProcessCount(), 0u);
}

TEST_F(ProcessStackTest, AProcessLivingElsewhereLeavesTheStackWhenItEnds) {
  {
    FakeProcess local("Local", trace);
    EXPECT_TRUE(IsTopProcess("Local"));
  }
  EXPECT_EQ(ProcessCount(), 0u);
  // One that was not made by CreateProcess is taken off by a release to 0.
  FakeProcess held("Held", trace);
  // The object has automatic storage, so the release to 0 must not delete it, and its count can
  // still be read afterwards.
  ReleaseAllProcesses();
  EXPECT_EQ(ProcessCount(), 0u);
  EXPECT_EQ(held.refCount, 0);
}

TEST_F(ProcessStackTest, DefaultOperations) {
  CProcess plain("Plain");
  EXPECT_EQ(RunProcessUpdate(&plain, 0.5), 1);
  EXPECT_EQ(plain.Draw(), 1);
  EXPECT_EQ(RunProcessMessage(&plain, nullptr, 0, 0, 0), 1);
  plain.OnRelease();
}

}  // namespace
