// The backlog: which entries are kept, opening and closing, scrolling, the scroll controls and voice
// replay.

#include "tests/adv/ReadingFakes.h"

namespace {

// Follows the backlog from recording entries to the fade after closing, with a fake that keeps the
// sounds, voices and window changes asked of it. Names, lines and voices gather in an entry under
// construction until the commit puts it in the list, and opening builds a view of four rows over
// that list. HandleBacklogInput then moves the view's top index and its selected row, which counts
// from the top of the view and not of the list. Closing keeps the view for its fade, so tests that
// reopen at once reset it by hand, and those that feed a press or the pointer to an open view
// first zero the input guard set by opening.
class BacklogTest : public ReadingTest {};

TEST_F(BacklogTest, ABlankEntryIsDroppedUnlessItHasAVoice) {
  // The bytes 81 40 are the full-width space in Shift-JIS, which counts as blank just like spaces,
  // tabs and line ends.
  for (const char* line : {"", "   ", "\x81\x40\t\r\n"}) {
    BacklogAddLine(line);
    BacklogCommit();
  }
  EXPECT_TRUE(Backlog().entries.empty());
  // The same blank text is kept once a voice goes with it, since the entry can then still be
  // replayed.
  BacklogAddLine("\x81\x40");
  BacklogAddVoice("ha001");
  BacklogCommit();
  ASSERT_EQ(Backlog().entries.size(), 1u);
  EXPECT_EQ(Backlog().entries[0].voices, std::vector<std::string>{"ha001"});
  SetSystemFlag(6, 1);  // recording off
  AddEntries(2);
  EXPECT_EQ(Backlog().entries.size(), 1u);
}

TEST_F(BacklogTest, AOneOffEntryLeavesTheEntryUnderConstructionAlone) {
  BacklogSetName("Rin");
  BacklogAddLine("half a page");
  // Goes straight into the list, so it stands before the half page, which is committed later with
  // its name and line intact.
  BacklogAddEntry("chosen", "", "", "");
  BacklogCommit();
  ASSERT_EQ(Backlog().entries.size(), 2u);
  EXPECT_EQ(Backlog().entries[0].lines, std::vector<std::string>{"chosen"});
  EXPECT_EQ(Backlog().entries[1].name, "Rin");
  EXPECT_EQ(Backlog().entries[1].lines, std::vector<std::string>{"half a page"});
}

TEST_F(BacklogTest, ThreeEntriesOpenWithoutScrollControlsAndTheNewestInRowTwo) {
  AddEntries(3);
  OpenBacklog(false);
  ASSERT_TRUE(IsBacklogShown());
  const BacklogView& v = *Backlog().view;
  // Three entries fill rows 0 to 2 and leave row 3 empty; with nothing to scroll, the buttons and
  // the thumb are missing too.
  EXPECT_EQ(v.selected, 2);
  EXPECT_FALSE(v.upButton.exists || v.downButton.exists);
  EXPECT_FALSE(v.upButton.shown || v.downButton.shown);
  EXPECT_FALSE(v.thumb.present);
  EXPECT_FALSE(seams.windowShown[0]);  // hidden while the backlog shows
  EXPECT_FALSE(seams.iconShown);
  EXPECT_DOUBLE_EQ(Adv().inputGuard, kBacklogInputGuard);
}

TEST_F(BacklogTest, EndOnTheNewestClosesWithTheCloseSound) {
  AddEntries(3);
  OpenBacklog(false);
  // The newest entry is already selected, so End has nowhere to go and closes instead.
  Press(reading_key::kEnd);
  EXPECT_FALSE(IsBacklogShown());
  EXPECT_EQ(seams.sounds, std::vector<std::string>{"se002"});
  EXPECT_DOUBLE_EQ(Adv().wheelGuard, kBacklogWheelGuard);
  EXPECT_TRUE(seams.windowShown[0]);  // shown again
  EXPECT_TRUE(seams.iconShown);
}

TEST_F(BacklogTest, DownWalksToTheNewestAndThenCloses) {
  AddEntries(6);
  OpenBacklog(true);
  EXPECT_EQ(Backlog().view->top, 0);
  EXPECT_EQ(Backlog().view->selected, 0);
  // Six entries in four rows allow a top index of 2 at most. Three presses reach row 3, two more
  // scroll to top 2, where row 3 shows entry 5, the newest, and the sixth press closes.
  for (int i = 0; i < 3; ++i) Press(reading_key::kDown);
  EXPECT_EQ(Backlog().view->selected, 3);
  Press(reading_key::kDown);  // the list scrolls
  EXPECT_EQ(Backlog().view->top, 1);
  Press(reading_key::kDown);
  EXPECT_EQ(Backlog().view->top, 2);
  EXPECT_EQ(Backlog().view->selected, 3);
  Press(reading_key::kDown);
  EXPECT_FALSE(IsBacklogShown());
}

TEST_F(BacklogTest, TheWheelAwayDuringAPageWaitOpensAtTheNewest) {
  AddEntries(7);
  ReadingInput in = base;
  in.wheel = 120;
  bool consumed = false;
  HandleBacklogInput(0.016, consumed, in);
  ASSERT_TRUE(IsBacklogShown());
  // Seven entries less four rows give top 3, and row 3 then shows entry 3 + 3 = 6, the newest.
  EXPECT_EQ(Backlog().view->top, 3);
  EXPECT_EQ(Backlog().view->selected, 3);
  EXPECT_EQ(seams.sounds, std::vector<std::string>{"se001"});
  // Not while no page waits.
  CloseBacklog();
  // Closing only starts the fade, so the old view has to go before the next check.
  Backlog().view.reset();
  Adv().pageWait = false;
  Adv().inputGuard = 0;
  HandleBacklogInput(0.016, consumed, in);
  EXPECT_FALSE(IsBacklogShown());
}

TEST_F(BacklogTest, OpeningStopsAutoAndSkipUnlessSkipMayContinue) {
  AddEntries(2);
  Adv().skipMode = Adv().skippingNow = true;
  OpenBacklog(false);
  EXPECT_FALSE(Adv().skipMode);
  CloseBacklog();
  Backlog().view.reset();
  AdvSettings().msgSkipLowCancel = true;
  // This setting spares skip only; auto still stops on opening.
  Adv().skipMode = Adv().skippingNow = Adv().autoMode = true;
  OpenBacklog(false);
  EXPECT_TRUE(Adv().skipMode);
  EXPECT_TRUE(Adv().skippingNow);
  EXPECT_FALSE(Adv().autoMode);
}

TEST_F(BacklogTest, VoicesStopOnOpeningOnlyWithVoiceSkip) {
  AddEntries(1);
  seams.voicesPlaying = true;
  OpenBacklog(false);
  EXPECT_EQ(seams.voiceStops, 0);
  CloseBacklog();
  Backlog().view.reset();
  AdvReadingSettings().voiceSkip = true;
  // The count becomes 1 from this opening alone, as the first one, with voice skip off, stopped
  // nothing.
  OpenBacklog(false);
  EXPECT_EQ(seams.voiceStops, 1);
}

TEST_F(BacklogTest, ScrollControlsFollowTheTopIndex) {
  AddEntries(10);
  OpenBacklog(false);
  const BacklogView& v = *Backlog().view;
  EXPECT_TRUE(v.upButton.shown);
  EXPECT_FALSE(v.downButton.shown);
  ASSERT_TRUE(v.thumb.present);
  // Ten entries less the four rows give 6, which is also the top index on opening at the newest,
  // so the thumb stands at the end of its track.
  EXPECT_EQ(v.thumb.maximum, 6);
  EXPECT_EQ(v.thumb.Top(), v.thumb.trackTop + v.thumb.trackLength);
  EXPECT_TRUE(ScrollBacklogTo(0));
  EXPECT_FALSE(v.upButton.shown);
  EXPECT_TRUE(v.downButton.shown);
  EXPECT_EQ(v.thumb.Top(), v.thumb.trackTop);
  // The answer tells whether the view moved: -5 is held to 0, where it already stands, while 100
  // below is held to 6 and does move it.
  EXPECT_FALSE(ScrollBacklogTo(-5));
  EXPECT_TRUE(ScrollBacklogTo(100));
  EXPECT_EQ(v.top, 6);
}

TEST_F(BacklogTest, PageKeysScrollThreeEntriesAtATime) {
  AddEntries(10);
  OpenBacklog(false);
  const BacklogView& v = *Backlog().view;
  ASSERT_EQ(v.top, 6);
  struct Step {
    int key;
    int top;
  } steps[] = {{reading_key::kPageUp, 3}, {reading_key::kPageUp, 0}, {reading_key::kPageDown, 3},
               {reading_key::kPageDown, 6}};
  // A page is one row less than the view: top 6 shows entries 6 to 9 and top 3 shows 3 to 6, so
  // entry 6 stays in sight.
  for (const Step& s : steps) {
    Press(s.key);
    ASSERT_TRUE(IsBacklogShown());
    EXPECT_EQ(v.top, s.top) << s.key;
  }
}

TEST_F(BacklogTest, NoThumbWithoutAMaximumOrWithoutRoomOnTheTrack) {
  AddEntries(4);  // a maximum of 0
  OpenBacklog(false);
  EXPECT_FALSE(Backlog().view->thumb.present);
  CloseBacklog();
  Backlog().view.reset();
  AddEntries(4);
  // Three times half of 400 takes 600 from the space between the bounds, more than there is, so no
  // track remains.
  seams.frame4H = 400;  // B − T − 3·(400/2) is below 0
  OpenBacklog(false);
  EXPECT_FALSE(Backlog().view->thumb.present);
  // Dragging where the thumb would be does nothing and does not divide by the track length.
  ReadingInput in = base;
  in.leftDown = true;
  in.pointerX = 1020;
  in.pointerY = 300;
  bool consumed = false;
  Adv().inputGuard = 0;
  HandleBacklogInput(0.016, consumed, in);
  EXPECT_TRUE(IsBacklogShown());
}

TEST_F(BacklogTest, DraggingTheThumbScrolls) {
  AddEntries(10);
  // Opened at the oldest entry, so the thumb is grabbed at the top of its track with a top index
  // of 0.
  OpenBacklog(true);
  const ScrollThumb& t = Backlog().view->thumb;
  ASSERT_TRUE(t.present);
  ReadingInput in = base;
  in.pointerX = (t.thumb.left + t.thumb.right) / 2;
  in.pointerY = t.Top() + 2;
  in.leftDown = true;
  bool consumed = false;
  Adv().inputGuard = 0;
  HandleBacklogInput(0.016, consumed, in);  // grab
  // Marks the button as held since the frame before, which makes the next movement a drag and not
  // a new grab.
  in.leftBefore = true;
  in.pointerY += t.trackLength;  // to the bottom of the track
  HandleBacklogInput(0.016, consumed, in);
  EXPECT_EQ(Backlog().view->top, 6);
  // Straying sideways past the reach undoes the drag: the top index goes back to the 0 it had at
  // the grab.
  in.pointerX += kThumbDragReach + 50;  // strayed too far: back to the grab point
  HandleBacklogInput(0.016, consumed, in);
  EXPECT_EQ(Backlog().view->top, 0);
}

TEST_F(BacklogTest, ReturnReplaysTheSelectedRowsVoicesThatHaveAVolume) {
  AddEntries(2, "ha001");
  BacklogAddLine("two voices");
  BacklogAddVoice("ha002");
  BacklogAddVoice("");
  BacklogAddVoice("mi003");
  BacklogCommit();
  // Rows 0 and 1 have only this voice, so a volume of 0 leaves them nothing to play. Row 3 has no
  // entry at all and answers false as well.
  seams.volumes["ha001"] = 0;
  OpenBacklog(false);
  EXPECT_TRUE(RowHasPlayableVoice(2));
  EXPECT_FALSE(RowHasPlayableVoice(0));
  EXPECT_FALSE(RowHasPlayableVoice(3));
  Adv().inputGuard = 0;
  ReadingInput in = base;
  in.keys[reading_key::kReturn] = 0x80;
  bool consumed = false;
  HandleBacklogInput(0.016, consumed, in);
  EXPECT_TRUE(consumed);
  // The empty voice name between the two is passed over, and the others play in the order they
  // were added.
  EXPECT_EQ(seams.voices, (std::vector<std::string>{"ha002", "mi003"}));
}

TEST_F(BacklogTest, RowsUnderThePointerAreSelected) {
  AddEntries(4);
  OpenBacklog(false);
  EXPECT_EQ(RowAt(10, 10), 0);
  EXPECT_EQ(RowAt(10, 575), 3);
  // x = 858 already belongs to the strip, so no row is reported there and the pointer selects
  // none.
  EXPECT_EQ(RowAt(1024 - 166, 10), -1);  // the scroll controls' strip
  ReadingInput in = base;
  in.pointerX = 100;
  in.pointerY = 150;
  bool consumed = false;
  Adv().inputGuard = 0;
  HandleBacklogInput(0.016, consumed, in);
  EXPECT_EQ(Backlog().view->selected, 1);
  // Opening selected row 3, so the move to row 1 is a change of selection, and that plays the
  // sound.
  EXPECT_EQ(seams.sounds.back(), "se004");
}

TEST_F(BacklogTest, TheViewFadesOutAfterClosingAndIsThenDeleted) {
  AddEntries(1);
  OpenBacklog(false);
  EXPECT_DOUBLE_EQ(AdvanceBacklogFade(), 1.0);
  EXPECT_EQ(Backlog().visibility, 255);
  CloseBacklog();
  EXPECT_GT(AdvanceBacklogFade(), 0.99);
  bool consumed = true;
  // Elapsed time comes in here, not through AdvanceBacklogFade: 0.25 seconds use up the fade, and
  // the next advance answers 0 and deletes the view.
  HandleBacklogInput(0.25, consumed, base);
  EXPECT_EQ(AdvanceBacklogFade(), 0.0);
  EXPECT_FALSE(Backlog().view.has_value());
}

TEST_F(BacklogTest, TheDumpWritesEachEntryInItsForm) {
  testkit::ResetLog();
  DumpBacklog();
  EXPECT_NE(testkit::LogText().find("<none>"), std::string::npos);
  BacklogSetName("Rin");
  BacklogSetFace("rin01");
  BacklogAddVoice("ri001");
  BacklogAddLine("first");
  BacklogAddLine("second");
  BacklogCommit();
  // The comparison below is with the whole log, so the text of the empty dump must go first.
  testkit::ResetLog();
  DumpBacklog();
  // The fields come in a fixed order, whatever order they were added in. Later lines are indented
  // by nine spaces, the width of the msg label, to stand under the first.
  EXPECT_EQ(testkit::LogText(),
            " name  : Rin\r\n face  : rin01\r\n voice : ri001\r\n msg   : first\r\n         second\r\n");
}

}  // namespace
