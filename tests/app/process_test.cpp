#include "app/Process.h"

#include <gtest/gtest.h>

#include "tests/app/FrameFakes.h"

namespace {

using apptest::FakeProcess;
using apptest::Trace;

class ProcessStackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseAllProcesses();
    ASSERT_EQ(ProcessCount(), 0u);
  }
  Trace trace;
};

TEST_F(ProcessStackTest, ConstructionPutsTheProcessOnTopWithItsStartValues) {
  auto* a = CreateProcess<FakeProcess>("A", trace);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_TRUE(a->updateEnabled);
  EXPECT_TRUE(a->drawEnabled);
  auto* b = CreateProcess<FakeProcess>("B", trace);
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
  b->Release();
  EXPECT_EQ(ProcessCount(), 2u);
  EXPECT_EQ(GetProcessAt(0), c);
  EXPECT_EQ(GetProcessAt(1), a);
  EXPECT_EQ(trace, Trace{"~B"});
}

TEST_F(ProcessStackTest, ReleaseAllReleasesEachReferenceFromTheTop) {
  CreateProcess<FakeProcess>("A", trace);
  auto* b = CreateProcess<FakeProcess>("B", trace);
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
  ReleaseAllProcesses();
  EXPECT_EQ(ProcessCount(), 0u);
  EXPECT_EQ(held.refCount, 0);
}

TEST_F(ProcessStackTest, DefaultOperations) {
  CProcess plain("Plain");
  EXPECT_EQ(plain.Update(0.5), 1);
  EXPECT_EQ(plain.Draw(), 1);
  EXPECT_EQ(plain.OnMessage(nullptr, 0, 0, 0), 1);
  plain.OnRelease();
}

}  // namespace
