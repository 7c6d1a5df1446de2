/*
 * Checks how standing pictures are placed, replaced, moved and removed, and where a face picture
 * rests and slides. Most tests build a Stage, whose fake host knows five picture paths and records
 * screen fades and load attempts, then call Stand and read back the Pictures list, the queued
 * Effects and the host's records. Call order matters inside a test, because each Stand acts on the
 * pictures that earlier calls left behind. The slot table, the name helpers and the face functions
 * need no host and are called directly.
 */
#include "adv/StandingPicture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Stands in for the screen and the disk: a picture exists exactly when its path is in files, so a
// test decides which loads succeed.
class FakeStandHost : public StandHost {
 public:
  void FadeScreen(double seconds) override { fades.push_back(seconds); }
  bool PictureExists(const std::string& path) override { return files.count(path) > 0; }
  bool LoadPicture(const std::string& path, const std::string&, int) override {
    // Recorded before the lookup, so failed loads are listed too.
    loaded.push_back(path);
    return files.count(path) > 0;
  }
  std::set<std::string> files;
  std::vector<double> fades;
  std::vector<std::string> loaded;
};

struct Stage {
  // Declared before stands, which is built from it; members are initialised in declaration order.
  std::shared_ptr<FakeStandHost> host = std::make_shared<FakeStandHost>();
  StandingPictures stands{host};
  Stage() {
    // There is deliberately no plain "s_x", only its "l" and "r" forms, which the side fallback
    // needs.
    for (const char* f : {"stand\\s_a01", "stand\\s_a02", "stand\\s_b01", "stand\\s_xl", "stand\\s_xr"})
      host->files.insert(f);
  }
};

}  // namespace

TEST(StandingPicture, SlotTableAndCharacterIdentity) {
  EXPECT_EQ(GetStandSlot(2).Priority, 120);
  EXPECT_DOUBLE_EQ(GetStandSlot(4).X, 0.25);
  EXPECT_DOUBLE_EQ(GetStandSlot(10).Scale, 0.8);
  // Numbers on either side of 1 to 10 give an entry with priority 0 instead of failing.
  EXPECT_EQ(GetStandSlot(0).Priority, 0);
  EXPECT_EQ(GetStandSlot(11).Priority, 0);
  // The shared beginning is "s_ab0", which ends in a digit, so the names are variants of one
  // character; "s_aba" and "s_abb" share "s_ab", which ends in a letter.
  EXPECT_TRUE(IsSameCharacter("s_ab01a", "s_ab02c"));
  EXPECT_FALSE(IsSameCharacter("s_aba", "s_abb"));
  EXPECT_TRUE(IsSameCharacter("s_a1x", "s_a1y")) << "the last common character is a digit";
  EXPECT_TRUE(IsStandName("S_x"));
  EXPECT_FALSE(IsStandName("bg"));
}

TEST(StandingPicture, ReplaceInPlaceWithACrossFadeThenMove) {
  Stage s;
  StandPicture* first = s.stands.Stand("s_a01", 4, 0.5, 0, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Slot, 4);
  // Slot 4 has X 0.25, and 0.25 x 1024 is 256.
  EXPECT_DOUBLE_EQ(first->X, 256);
  EXPECT_EQ(first->Effects.size(), 2u) << "fades in";

  // "s_a01" and "s_a02" share "s_a0", so this counts as the same character, and slot 1 then takes
  // over the slot it already holds.
  StandPicture* second = s.stands.Stand("s_a02", 1, 0.5, 0, false);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(s.stands.Pictures.size(), 1u);
  EXPECT_EQ(second->Slot, 4) << "in the old picture's place";
  // Just one entry: the first Stand faded its own picture in without a screen fade, and only the
  // replacement cross-faded the screen.
  EXPECT_EQ(s.host->fades, (std::vector<double>{0.5}));

  // The same name again moves the existing picture, so the pointer stays the same.
  StandPicture* moved = s.stands.Stand("s_a02", 5, 0.5, 2, false);
  EXPECT_EQ(moved, second);
  EXPECT_EQ(moved->Slot, 5);
  EXPECT_EQ(moved->Priority, 109);
  ASSERT_EQ(moved->Effects.size(), 3u);
  // The goal across is 768, or 0.75 x 1024. The time of 0.5 is stored negative here, and the
  // closing 2 is the fourth argument of the call.
  EXPECT_EQ(moved->Effects[0], (StandEffect{stand_effect::kMove, 768, 0.45 * 576, -0.5, 2}));
  EXPECT_EQ(moved->Effects[1].Kind, stand_effect::kScale);
  // The alpha effect runs for its own 0.3, not for the 0.5 given to Stand.
  EXPECT_EQ(moved->Effects[2], (StandEffect{stand_effect::kAlpha, 255, 0, 0.3, 0}));
  EXPECT_TRUE(moved->Moving);
  EXPECT_EQ(s.stands.Stand("s_a02", 1, 0.5, 0, false), moved) << "slot 1 keeps it where it is";
}

TEST(StandingPicture, SlotOneOffScreenMeansSlotThree) {
  Stage s;
  StandPicture* p = s.stands.Stand("s_b01", 1, 0, 0, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Slot, 3);
  EXPECT_TRUE(p->Effects.empty()) << "no time, no fade-in";
}

TEST(StandingPicture, AnotherCharacterInTheSlotIsReplaced) {
  Stage s;
  s.stands.Stand("s_a01", 4, 0, 0, false);
  s.stands.Stand("s_b01", 4, 0, 0, false);
  ASSERT_EQ(s.stands.Pictures.size(), 1u);
  EXPECT_EQ(s.stands.Pictures[0]->Name, "s_b01");
  // An empty name fades the slot's picture out by itself.
  EXPECT_EQ(s.stands.Stand("", 4, 0.4, 0, false), nullptr);
  // The picture stays in the list with its removal queued as the last effect, unlike the removal
  // of all at slot 1, which empties the list at once.
  ASSERT_EQ(s.stands.Pictures.size(), 1u);
  EXPECT_EQ(s.stands.Pictures[0]->Effects.back().Kind, stand_effect::kRemove);
}

TEST(StandingPicture, EmptyNameAtSlotOneRemovesAllWithOneCrossFade) {
  Stage s;
  s.stands.Stand("s_a01", 4, 0, 0, false);
  s.stands.Stand("s_b01", 5, 0, 0, false);
  // Drops the fades of the set-up calls, so that the list below holds only those of the removal.
  s.host->fades.clear();
  EXPECT_EQ(s.stands.Stand("", 1, -1, 0, false), nullptr);
  EXPECT_TRUE(s.stands.Pictures.empty());
  EXPECT_EQ(s.host->fades, (std::vector<double>{0.3})) << "a negative time is 0.3 s";
}

TEST(StandingPicture, EffectsOffMakesEverythingInstant) {
  Stage s;
  StandPicture* p = s.stands.Stand("s_a01", 4, 2.0, 0, true);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->Effects.empty());
  // The same name moves the picture p points to, so p is still valid; the move is queued as an
  // effect, but with no duration.
  s.stands.Stand("s_a01", 5, 2.0, 0, true);
  EXPECT_DOUBLE_EQ(p->Effects[0].Duration, 0);
}

TEST(StandingPicture, SideFallbackAndMissingPictures) {
  Stage s;
  ASSERT_NE(s.stands.Stand("s_x", 4, 0, 0, false), nullptr);
  EXPECT_EQ(s.stands.LastPath, "stand\\s_xl");
  // Without this the next call would find "s_x" already standing and move it instead of choosing a
  // file again.
  s.stands.Pictures.clear();
  ASSERT_NE(s.stands.Stand("s_x", 3, 0, 0, false), nullptr);
  EXPECT_EQ(s.stands.LastPath, "stand\\s_xr") << "the centre takes the right-hand picture";
  // A missing picture leaves the slot empty: the old one went first.
  EXPECT_EQ(s.stands.Stand("s_missing", 3, 0, 0, false), nullptr);
  EXPECT_TRUE(s.stands.Pictures.empty());
}

TEST(StandingPicture, FacesRestAtTheEdgeAndSlideOutWithTheWindow) {
  // Left 10, top 20, right 1034, bottom 596: a view of 1024 x 576 at scale 1.
  StandView view{10, 20, 1034, 596, 1.0};
  EXPECT_EQ(PlaceFace(view, 0, true, 26).X, 1034);
  EXPECT_EQ(PlaceFace(view, 0, false, 26).X, 10);
  EXPECT_EQ(PlaceFace(view, 0, true, 26).Y, 596);
  // o = −28, r = −39: 20 + 156 + 19 − 14 + 84
  EXPECT_EQ(PlaceFace(view, 1, true, 26).Y, 20 + 156 + 19 - 14 + 84);
  const FacePlacement rest = PlaceFace(view, 0, true, 26);
  EXPECT_EQ(SlideFace(rest, view, true, 200, 0).X, 1034);
  EXPECT_EQ(SlideFace(rest, view, true, 200, 0).Alpha, 255);
  // Half of the width 200 is 100, taken from the view's left edge even though rest was placed on
  // the right. Alpha 255 x 0.5 is 127.5, rounded to 128.
  const FacePlacement half = SlideFace(rest, view, false, 200, 0.5f);
  EXPECT_EQ(half.X, 10 - 100);
  EXPECT_EQ(half.Alpha, 128);
  EXPECT_EQ(SlideFace(rest, view, true, 200, 1).Alpha, 0);
}
