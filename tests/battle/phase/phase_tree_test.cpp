// The phase tree: the tick's order, top and focus, pushes during the walk,
// the base phase's end, declined starts, clearing, removal and ending.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/system/phase_tree.h"
#include "tests/battle/phase/RecordingPhase.h"
#include "tests/testkit/LogCapture.h"

namespace {

using namespace phase_fixture;

constexpr double kTreeFrame = 1.0 / 60.0;

// Recording phases write their calls to the one list behind Calls(). A test builds its tree,
// clears the list, runs a frame and compares what was written, so the order of the calls is
// checked along with the calls themselves.
class PhaseTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls().clear();
    manager.begin = false;
    root = std::make_shared<recording_phase_t>(kb::phase_args_t{&manager, 1}, "R");
    // The root is handed to the manager directly and not pushed, so it has no parent and ends
    // through the manager.
    manager.root = root;
  }
  void TearDown() override {
    // The list is emptied after the manager is cleared, since clearing may add calls of its own.
    manager.clear();
    Calls().clear();
  }
  bool Frame(bool consumed = false) { return kb::tick_phase_tree(manager, kTreeFrame, consumed); }
  /// The calls whose text holds the word.
  static std::vector<std::string> With(const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      if (c.find(word) != std::string::npos) out.push_back(c);
    return out;
  }

  kb::phase_manager_t manager{nullptr};
  std::shared_ptr<recording_phase_t> root;
};

TEST_F(PhaseTree, ALoneRootHasFocusOnlyWhenTheInputIsFree) {
  struct row_t {
    bool consumed;
    std::vector<std::string> calls;
  };
  // Being top does not depend on the input, but focus does. With the input taken, focus stays
  // false as it was, and therefore on_focus is not called at all.
  const row_t rows[] = {
      {false, {"R on_focus 1", "R on_top 1", "R update top=1 consumed=0"}},
      {true, {"R on_top 1", "R update top=1 consumed=1"}},
  };
  for (const row_t& row : rows) {
    // A new root for each row: on the old one top would already be set and on_top would not be
    // sent again.
    SetUp();
    EXPECT_EQ(Frame(row.consumed), row.consumed);
    EXPECT_EQ(Calls(), row.calls) << "consumed " << row.consumed;
    EXPECT_EQ(root->focus, !row.consumed);
    EXPECT_TRUE(root->top);
  }
}

TEST_F(PhaseTree, TheNewestChildsDeepestPhaseIsTopAndItsResultReachesTheNextSibling) {
  // B is pushed first and is therefore the older sibling. The newest child is walked first and
  // children go before their parent, which gives A1, A, B, R.
  auto b = Child(*root, "B");
  auto a = Child(*root, "A");
  auto a1 = Child(*a, "A1");
  a->answer = true;  // A takes the input
  Calls().clear();

  EXPECT_TRUE(Frame());
  // A answers true only after it was called with a free input, so the taken flag shows up from B
  // onwards and stays set for the root.
  const std::vector<std::string> updates{"A1 update top=1 consumed=0", "A update top=0 consumed=0",
                                         "B update top=0 consumed=1", "R update top=0 consumed=1"};
  EXPECT_EQ(With("update"), updates);
  EXPECT_EQ(With("on_"), (std::vector<std::string>{"A1 on_focus 1", "A1 on_top 1"}))
      << "focus and top change only for the top phase, focus first";
  EXPECT_TRUE(a1->top && a1->focus);
  EXPECT_FALSE(a->top || b->top || root->top);

  // Next frame the same: nothing changed, so nothing is notified.
  Calls().clear();
  Frame();
  EXPECT_TRUE(With("on_").empty());
  EXPECT_EQ(With("update").size(), 4u);
}

TEST_F(PhaseTree, PushesDuringTheWalkAreTickedByTheirParentsScanOnly) {
  auto a = Child(*root, "A");
  std::shared_ptr<recording_phase_t> sibling;
  a->on_update = [&](recording_phase_t& self, double, bool consumed, bool) {
    // A sibling pushed while the root still scans: updated this frame, and not top.
    if (!sibling) sibling = Child(*self.parent(), "S");
    return consumed;
  };
  std::shared_ptr<recording_phase_t> own;
  root->on_update = [&](recording_phase_t& self, double, bool consumed, bool) {
    // A child pushed after the root's scan: first updated next frame, as top.
    if (!own) own = Child(self, "C");
    return consumed;
  };
  Calls().clear();

  Frame();
  EXPECT_EQ(With("update"), (std::vector<std::string>{"A update top=1 consumed=0", "S update top=0 consumed=0",
                                                      "R update top=0 consumed=0"}));
  Calls().clear();
  Frame();
  EXPECT_EQ(With("update").front(), "C update top=1 consumed=0");
  EXPECT_EQ(With("update").size(), 4u) << "C, S, A and the root, each once";
}

TEST_F(PhaseTree, APhaseTakenOutDuringTheFrameIsNotVisited) {
  auto b = Child(*root, "B");
  auto a = Child(*root, "A");
  a->on_update = [&](recording_phase_t& self, double, bool consumed, bool) {
    // A removes the older sibling that the walk would visit next. B gets its on_end because
    // notification is asked for, but no focus or top calls, as it never had either.
    self.parent()->remove_child(b.get(), true);
    return consumed;
  };
  Calls().clear();
  Frame();
  EXPECT_EQ(With("update"), (std::vector<std::string>{"A update top=1 consumed=0", "R update top=0 consumed=0"}));
  EXPECT_EQ(With("B "), (std::vector<std::string>{"B on_end"}));
}

TEST_F(PhaseTree, ABasePhaseEndsItselfWhenTopAndHandsTheFlagOnUnchanged) {
  // A plain kb::phase_t has no behaviour of its own: its update ends it when it is top, and it
  // returns the flag it was given.
  auto base = root->push<kb::phase_t>(kb::phase_args_t{&manager, 1});
  ASSERT_TRUE(base);
  Calls().clear();
  EXPECT_FALSE(Frame(false));
  EXPECT_TRUE(root->children.empty());
  // The test's own pointer keeps the phase alive, so its cleared parent and top can be read after
  // the removal.
  EXPECT_FALSE(base->parent());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"R update top=0 consumed=0"}));
  EXPECT_FALSE(base->top) << "the removal cleared what the tick set";

  // Not top (a newer sibling is), it stays.
  auto stays = root->push<kb::phase_t>(kb::phase_args_t{&manager, 1});
  auto newer = Child(*root, "N");
  Frame(true);
  EXPECT_EQ(stays->parent(), root);
}

TEST_F(PhaseTree, ADeclinedOrFailedPushChangesNothing) {
  struct throwing_t : kb::phase_t {
    // Throws from the constructor, so there is no phase to clean up. The push catches it, writes
    // the text to the log as an error and returns null.
    explicit throwing_t(const kb::phase_args_t& a) : phase_t(a) { throw std::runtime_error("phase refused"); }
  };
  struct declining_t : recording_phase_t {
    using recording_phase_t::recording_phase_t;
    // A start that returns false declines the push: the caller gets null and the phase does not
    // stay among the children.
    bool start() override {
      Calls().push_back(name + " start");
      return false;
    }
  };
  testkit::ResetLog();
  Child(*root, "K");
  // A copy of the pointers in their order, so the comparisons below notice a lost, added or moved
  // child.
  const std::vector<std::shared_ptr<kb::phase_t>> before(root->children.begin(), root->children.end());
  Calls().clear();

  EXPECT_FALSE(root->push<declining_t>(kb::phase_args_t{&manager, 1}, "X"));
  EXPECT_EQ(Calls(), std::vector<std::string>{"X start"}) << "no on_end for a phase that never started";
  EXPECT_EQ(std::vector<std::shared_ptr<kb::phase_t>>(root->children.begin(), root->children.end()), before);

  EXPECT_FALSE(root->push<throwing_t>(kb::phase_args_t{&manager, 1}));
  EXPECT_EQ(std::vector<std::shared_ptr<kb::phase_t>>(root->children.begin(), root->children.end()), before);
  EXPECT_NE(testkit::LogText().find("error: phase refused"), std::string::npos);
}

TEST_F(PhaseTree, ClearingTheRootsChildrenGoesOldestFirstFromAnywhereInTheTree) {
  auto first = Child(*root, "first");
  auto second = Child(*root, "second");
  auto third = Child(*root, "third");
  auto deep = Child(*third, "deep");
  Calls().clear();
  // Called from a grandchild whose own parent is among those removed. The pointers held by the
  // test keep it alive during the call.
  EXPECT_TRUE(deep->clear_root_children());
  // The order is the reverse of the walk: a frame visits the newest child first, while clearing
  // begins with the oldest.
  EXPECT_EQ(With("on_end"), (std::vector<std::string>{"first on_end", "second on_end", "third on_end"}))
      << "the grandchild goes with its parent, without notification";
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(manager.root, root) << "the root itself stays";
}

TEST_F(PhaseTree, EndingAChildTwiceAndEndingTheRoot) {
  auto child = Child(*root, "C");
  Calls().clear();
  EXPECT_TRUE(child->end());
  EXPECT_FALSE(child->end()) << "a detached phase ends quietly";
  // The child has already been taken out, so the root no longer finds it, and no second on_end is
  // sent.
  EXPECT_FALSE(root->remove_child(child.get(), true)) << "a stranger is not removed";
  EXPECT_EQ(Calls(), std::vector<std::string>{"C on_end"});

  EXPECT_TRUE(root->end());
  EXPECT_FALSE(manager.root);
  // An ended root is moved into the manager's ended slot and not just dropped, so its owner can
  // still reach it.
  EXPECT_EQ(manager.ended, root);
  EXPECT_FALSE(root->end());
}

TEST_F(PhaseTree, RemovalWhileTopSendsFocusAndTopBeforeTheEnd) {
  auto child = Child(*root, "C");
  // The child becomes top with focus only in a tick; before it there would be nothing to take
  // back.
  Frame();
  ASSERT_TRUE(child->top && child->focus);
  Calls().clear();
  EXPECT_TRUE(root->remove_child(child.get(), true));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"C on_focus 0", "C on_top 0", "C on_end"}));
  EXPECT_FALSE(child->top || child->focus);

  // Without notification nothing is sent.
  auto quiet = Child(*root, "Q");
  // Q has to be top with focus here too, or the silence below would prove nothing.
  Frame();
  Calls().clear();
  EXPECT_TRUE(root->remove_child(quiet.get(), false));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PhaseTree, APhaseThatEndsItsParentAndRootInItsUpdateLivesUntilTheCallReturns) {
  auto parent = Child(*root, "P");
  auto child = Child(*parent, "C");
  // Weak pointers show when the phases are really gone without keeping them alive themselves.
  std::weak_ptr<recording_phase_t> watched_parent = parent;
  std::weak_ptr<recording_phase_t> watched_child = child;
  child->on_update = [&](recording_phase_t& self, double, bool consumed, bool) {
    // The parent goes first, then the root, then the phase itself, all while its own update is
    // still on the stack. Only the walk keeps the objects alive at that point.
    self.parent()->end();
    root->end();
    self.end();
    // Still alive: its own fields can be read after the ends.
    Calls().push_back("after " + self.name);
    return consumed;
  };
  // The test gives up its own references, since they would hide a walk that fails to keep the
  // phases alive.
  parent.reset();
  child.reset();
  Calls().clear();
  Frame();
  EXPECT_EQ(With("after"), std::vector<std::string>{"after C"});
  EXPECT_TRUE(watched_parent.expired());
  EXPECT_TRUE(watched_child.expired());
  EXPECT_EQ(manager.ended, root);
  EXPECT_EQ(With("R update").size(), 1u) << "the root still finishes its own tick";
}

TEST_F(PhaseTree, AChildThatEndsItsParentAndRootInItsStartLeavesThePushSound) {
  struct ending_start_t : recording_phase_t {
    using recording_phase_t::recording_phase_t;
    bool start() override {
      // Both ends run inside the push: the new child is starting while the phase it is being
      // pushed under is taken out of the tree.
      root()->end();  // the manager's root, ended as a root
      parent()->end();
      Calls().push_back(name + " started under " + std::to_string(parent() != nullptr));
      return true;
    }
  };
  auto parent = Child(*root, "P");
  std::weak_ptr<recording_phase_t> watched = parent;
  // With the test's reference dropped, the tree is the only owner of P, and its start-time end
  // takes that away. The push must hold P itself until it returns, since it still works on it.
  kb::phase_t* raw = parent.get();
  parent.reset();
  Calls().clear();
  auto child = raw->push<ending_start_t>(kb::phase_args_t{&manager, 1}, "C");
  ASSERT_TRUE(child);
  EXPECT_TRUE(watched.expired()) << "the parent went once the push returned";
  // The child outlives its parent and its link to it reads as null, so that link does not keep the
  // parent alive.
  EXPECT_FALSE(child->parent());
  EXPECT_EQ(manager.ended, root);
  EXPECT_EQ(With("started").size(), 1u);
}

/// A chain of recording phases under the phase, the deepest last.
std::vector<std::shared_ptr<recording_phase_t>> Chain(kb::phase_t& from, int depth) {
  std::vector<std::shared_ptr<recording_phase_t>> chain;
  kb::phase_t* at = &from;
  for (int i = 0; i < depth; ++i) {
    chain.push_back(Child(*at, "L" + std::to_string(i)));
    at = chain.back().get();
  }
  return chain;
}

TEST_F(PhaseTree, ADeepChainIsWalkedDeepestFirstAndKeepsWhatItsLeafEnds) {
  constexpr int kDepth = 300;
  std::vector<std::shared_ptr<recording_phase_t>> chain = Chain(*root, kDepth);
  // L150 is itself called with a free input and then takes it, so L149 down to L0 and the root see
  // consumed=1. L299 down to L150 see 0.
  chain[kDepth / 2]->answer = true;  // the middle takes the input: those above it see it taken
  std::vector<std::string> expected;
  for (int i = kDepth - 1; i >= 0; --i)
    expected.push_back("L" + std::to_string(i) + " update top=" + std::to_string(i == kDepth - 1) +
                       " consumed=" + std::to_string(i < kDepth / 2));
  expected.push_back("R update top=0 consumed=1");
  Calls().clear();
  EXPECT_TRUE(Frame());
  EXPECT_EQ(With("update"), expected);
  EXPECT_EQ(With("on_"), (std::vector<std::string>{"L299 on_focus 1", "L299 on_top 1"}));

  // The leaf ends a phase far above it: the phases between stay alive and updated until the tick
  // is over, and go with it.
  chain.back()->on_update = [&](recording_phase_t& self, double, bool consumed, bool) {
    // L299 ends L10, which cuts off everything from L10 down while the walk is still among those
    // phases.
    chain[10]->end();
    Calls().push_back("after " + self.name);
    return consumed;
  };
  // Watches L10 to L299, the whole part that is cut off.
  std::vector<std::weak_ptr<recording_phase_t>> watched(chain.begin() + 10, chain.end());
  // The eleven entries left are L0 to L10. The leaf's update reads chain[10], so the vector must
  // not become shorter before the frame is over.
  chain.resize(11);  // only the ended phase is still held by the test
  Calls().clear();
  EXPECT_TRUE(Frame());
  // 300 phases and the root give 301 updates. L150 is updated although it is cut off, and its
  // answer still reaches the root as consumed=1.
  EXPECT_EQ(With("update").size(), static_cast<size_t>(kDepth + 1)) << "each phase once, the ended ones too";
  EXPECT_EQ(With("update").back(), "R update top=0 consumed=1");
  EXPECT_EQ(With("after"), std::vector<std::string>{"after L299"});
  // Only the phase that was ended is told; its descendants go without a call.
  EXPECT_EQ(With("on_end"), std::vector<std::string>{"L10 on_end"});
  // Drops the last reference to L10, after which the whole cut-off part must be gone.
  chain.pop_back();
  for (const std::weak_ptr<recording_phase_t>& w : watched) EXPECT_TRUE(w.expired());
  // The walk is over: a phase ended now goes at once.
  auto late = Child(*root, "X");
  std::weak_ptr<recording_phase_t> watched_late = late;
  EXPECT_TRUE(late->end());
  late.reset();
  EXPECT_TRUE(watched_late.expired()) << "a phase ended after the walk was kept as if walked";

  Calls().clear();
  Frame();
  EXPECT_EQ(With("update").front(), "L9 update top=1 consumed=0");
  // L9 to L0 and the root are left. L9 is now the deepest phase and so becomes top.
  EXPECT_EQ(With("update").size(), 11u);
}

TEST_F(PhaseTree, AThrowFromAWalkedPhaseLeavesTheTreeWalkableAndItsPhasesFree) {
  // The four places where the walk calls into a phase and an exception can leave it: the leaf's
  // update, its two notifications, and the update of its parent once the leaf is done.
  enum class where_t { update, on_top, on_focus, parent_update };
  struct throwing_t : recording_phase_t {
    using recording_phase_t::recording_phase_t;
    // The base call comes first, so the notification is recorded before the throw.
    void on_focus(bool f) override {
      recording_phase_t::on_focus(f);
      if (armed == where_t::on_focus) throw std::runtime_error("focus failed");
    }
    void on_top(bool t) override {
      recording_phase_t::on_top(t);
      if (armed == where_t::on_top) throw std::runtime_error("top failed");
    }
    std::optional<where_t> armed;
  };
  for (const where_t where : {where_t::update, where_t::on_top, where_t::on_focus, where_t::parent_update}) {
    SetUp();
    auto older = Child(*root, "O");
    auto middle = Child(*root, "M");
    auto leaf = middle->push<throwing_t>(kb::phase_args_t{&manager, 1}, "T");
    ASSERT_TRUE(leaf);
    // Armed only after the push, so the phase starts normally and throws in the frame.
    leaf->armed = where;
    if (where == where_t::update)
      leaf->on_update = [](recording_phase_t&, double, bool, bool) -> bool { throw std::runtime_error("failed"); };
    if (where == where_t::parent_update)
      middle->on_update = [](recording_phase_t&, double, bool, bool) -> bool { throw std::runtime_error("failed"); };
    Calls().clear();
    EXPECT_THROW(Frame(), std::runtime_error);
    // Focus and top are sent before the update, so a throw from either leaves no update recorded.
    // A throw in the leaf's update leaves one, and a throw in the parent's leaves the leaf's and
    // its own, two in all.
    const size_t updated = where == where_t::parent_update ? 2u : where == where_t::update ? 1u : 0u;
    EXPECT_EQ(With("update").size(), updated) << "nothing after the throw";

    // Nothing is marked as walked any more: taken out now, the phases go at once.
    std::weak_ptr<recording_phase_t> watched_middle = middle;
    std::weak_ptr<throwing_t> watched_leaf = leaf;
    // Ending the middle phase takes the leaf along without notifying it, so the armed leaf does
    // not throw again.
    EXPECT_TRUE(middle->end());
    middle.reset();
    leaf.reset();
    EXPECT_TRUE(watched_middle.expired());
    EXPECT_TRUE(watched_leaf.expired());

    // The next frame walks what is left, the older sibling first as top.
    Calls().clear();
    Frame();
    EXPECT_EQ(With("update"), (std::vector<std::string>{"O update top=1 consumed=0", "R update top=0 consumed=0"}));
    TearDown();
  }
}

TEST_F(PhaseTree, ATickStartedInsideAnUpdateWalksTheTreeAgainUnderAFreshStamp) {
  // Started from the leaf, from a phase in the middle of the chain (its children walked, its
  // parents' frames still on the stack) and from the root's child: the nested walk must leave the
  // outer walk's frames as they were.
  for (const int starter : {99, 50, 0}) {
    SCOPED_TRACE("the nested tick started by L" + std::to_string(starter));
    // Torn down before being set up, so that the last round leaves a tree in place for the
    // fixture's own TearDown.
    TearDown();
    SetUp();
    // Deep enough that the nested walk needs more room than the outer one left.
    std::vector<std::shared_ptr<recording_phase_t>> chain = Chain(*root, 100);
    auto sibling = root->push<recording_phase_t>(kb::phase_args_t{&manager, 1}, "S");
    // S was pushed last and would be walked first. The swap puts the chain in front, so that its
    // leaf is top and S follows it.
    std::swap(root->children[0], root->children[1]);  // the chain stays the newest child
    bool nested = false;
    chain[size_t(starter)]->on_update = [&](recording_phase_t&, double, bool consumed, bool) {
      // The nested walk updates the same phase again. Without this check it would start yet
      // another tick, without end.
      if (nested) return consumed;
      nested = true;
      Calls().push_back("nested tick");
      kb::tick_phase_tree(manager, kTreeFrame, false);
      Calls().push_back("nested tick over");
      return consumed;
    };
    Calls().clear();
    Frame();
    const auto update = [](int i, bool top) {
      return "L" + std::to_string(i) + " update top=" + (top ? "1" : "0") + " consumed=0";
    };
    std::vector<std::string> expected;
    // The starter's update is recorded before its on_update runs, so its line comes before "nested
    // tick". For L50 that is L99 to L50, then a complete nested walk, then L49 to L0, S and the
    // root.
    for (int i = 99; i >= starter; --i) expected.push_back(update(i, i == 99));
    expected.push_back("nested tick");
    for (int i = 99; i >= 0; --i) expected.push_back(update(i, i == 99));
    expected.insert(expected.end(), {"S update top=0 consumed=0", "R update top=0 consumed=0", "nested tick over"});
    // The outer walk goes on under its own stamp: what the nested walk stamped is walked again.
    for (int i = starter - 1; i >= 0; --i) expected.push_back(update(i, false));
    expected.insert(expected.end(), {"S update top=0 consumed=0", "R update top=0 consumed=0"});
    // Leaves out the focus and top calls but keeps the two marks around the nested tick, which
    // show where it sits in the outer walk.
    std::vector<std::string> walked;
    for (const std::string& c : Calls())
      if (c.find(" on_") == std::string::npos) walked.push_back(c);
    EXPECT_EQ(walked, expected);
    // Both walks are over: the next frame walks every phase once, from the leaf as top, and a phase ended
    // then goes at once.
    Calls().clear();
    // The nested flag is still set, so this frame is a single ordinary walk.
    Frame();
    expected.clear();
    for (int i = 99; i >= 0; --i) expected.push_back(update(i, i == 99));
    expected.insert(expected.end(), {"S update top=0 consumed=0", "R update top=0 consumed=0"});
    EXPECT_EQ(With("update"), expected);
    std::weak_ptr<recording_phase_t> watched_sibling = sibling;
    EXPECT_TRUE(sibling->end());
    sibling.reset();
    EXPECT_TRUE(watched_sibling.expired()) << "a phase ended after the walks was kept as if walked";
  }
}

TEST_F(PhaseTree, AChildWithoutAManagerThatEndsItselfLivesUntilItsUpdateReturns) {
  // Its parent walks it like any other child, although it has no manager that could keep it after
  // it ends.
  auto loose = root->push<recording_phase_t>(kb::phase_args_t{nullptr, 1}, "U");
  ASSERT_TRUE(loose);
  loose->on_update = [](recording_phase_t& self, double, bool consumed, bool) {
    self.end();
    // Reads its own name after the end, which works only if the walk holds the phase until the
    // update returns.
    Calls().push_back("after " + self.name);
    return consumed;
  };
  std::weak_ptr<recording_phase_t> watched = loose;
  loose.reset();
  Calls().clear();
  Frame();
  EXPECT_EQ(With("update"), (std::vector<std::string>{"U update top=1 consumed=0", "R update top=0 consumed=0"}));
  EXPECT_EQ(With("after"), std::vector<std::string>{"after U"});
  EXPECT_TRUE(watched.expired()) << "the manager kept a phase it does not manage";
}

TEST_F(PhaseTree, TheFirstLeafFollowsTheNewestChildren) {
  auto b = Child(*root, "B");
  auto a = Child(*root, "A");
  auto a2 = Child(*a, "A2");
  auto a1 = Child(*a, "A1");
  EXPECT_EQ(manager.active_leaf(), a1);
  bool first = true;
  // The flag is passed by reference and comes back false once a leaf is found. B has no children,
  // so it is its own leaf.
  EXPECT_EQ(b->first_leaf(first), b);
  EXPECT_FALSE(first);
  // A1 and A2 go with A, which makes B the newest leaf.
  root->remove_child(a.get(), false);
  EXPECT_EQ(manager.active_leaf(), b);
  manager.clear();
  EXPECT_FALSE(manager.active_leaf());
}

TEST_F(PhaseTree, WithoutARootTheFlagIsLeftAsItWas) {
  manager.clear();
  EXPECT_TRUE(kb::tick_phase_tree(manager, kTreeFrame, true));
  EXPECT_FALSE(kb::tick_phase_tree(manager, kTreeFrame, false));
}

TEST_F(PhaseTree, RefreshReachesEveryChildFrontToBack) {
  struct refreshing_t : recording_phase_t {
    using recording_phase_t::recording_phase_t;
    // Records itself before it calls the base, so a parent appears ahead of its children. The base
    // call is what passes the refresh down: without it "inner" would not be reached.
    void refresh() override {
      Calls().push_back(name + " refresh");
      recording_phase_t::refresh();
    }
  };
  root->push<refreshing_t>(kb::phase_args_t{&manager, 1}, "old");
  auto young = root->push<refreshing_t>(kb::phase_args_t{&manager, 1}, "young");
  young->push<refreshing_t>(kb::phase_args_t{&manager, 1}, "inner");
  Calls().clear();
  root->refresh();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"young refresh", "inner refresh", "old refresh"}));
}

}  // namespace
