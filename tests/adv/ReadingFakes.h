/*
 * Lets tests drive the reading code without real menus, windows or audio. The fixture installs one
 * fake through SetReadingSeams; a test sets its fields to choose the answers, runs the code, then
 * reads the recorded lists and counters. Key input goes through Press, which feeds
 * HandleBacklogInput a held frame and then a released one.
 */
#pragma once
// Fakes of the reading comforts' neighbours: sounds and voices are recorded,
// windows and menus answer from plain fields, the pointer moves where asked.

#include <map>
#include <string>
#include <vector>

#include "adv/Backlog.h"
#include "adv/MessageButtons.h"
#include "adv/ReadRecord.h"
#include "adv/ReadingSeams.h"
#include "tests/adv/AdvFixture.h"

class FakeReadingSeams : public ReadingSeams {
 public:
  void PlaySoundEffect(const char* name) override { sounds.push_back(name); }
  bool SystemMenuOpen() override { return systemMenuOpen; }
  // Returns the preset answer and leaves systemMenuOpen as it is; a test that needs the menu open
  // afterwards sets that field itself.
  bool ToggleSystemMenu() override { return systemMenuOpens; }
  bool SkipToNextChoice() override {
    ++skipsToChoice;
    return skipToChoiceRuns;
  }
  bool QuickLoadSlotHoldsSave() override { return quickSlot; }
  void SaveOrLoadByCommand(int command, int a, int b) override { commands.push_back({command, a, b}); }
  bool AllListMenusHidden() override { return listMenusHidden; }
  bool CurrentWindowShown() override { return windowShown[0]; }
  // w must be 0 or 1, the two slots of windowShown; slot 0 also answers for the current window.
  bool WindowShown(int w) override { return windowShown[w]; }
  void ShowWindow(int w) override { windowShown[w] = true; }
  void HideWindow(int w) override { windowShown[w] = false; }
  bool ClickWaitIconShown() override { return iconShown; }
  void SetClickWaitIconVisible(bool shown) override { iconShown = shown; }
  bool LinkAreasExist() override { return linkAreas; }
  bool VoicesPlaying() override { return voicesPlaying; }
  void StopVoices() override {
    voicesPlaying = false;
    ++voiceStops;
  }
  // Looks the name up with count first, so asking for an unset voice gives 100 without adding an
  // entry; a volume set to 0 still returns 0.
  int VoiceVolume(const std::string& name) override { return volumes.count(name) ? volumes[name] : 100; }
  void PlayVoice(const std::string& name) override { voices.push_back(name); }
  // Lands at once even for a glide and leaves moveState alone, so a test sets the state of a
  // running move by hand.
  bool MovePointer(int x, int y, bool glide) override {
    pointerX = x;
    pointerY = y;
    glided = glide;
    ++pointerMoves;
    return true;
  }
  int PointerMoveState() override { return moveState; }
  void SetPointerMoveState(int state) override { moveState = state; }
  // A frame4W of 0 stands for no size: the result is false, though w and h are still written.
  bool Frame4Size(int& w, int& h) override {
    w = frame4W;
    h = frame4H;
    return frame4W > 0;
  }
  int LowerWindowTextBottom() override { return 500; }

  std::vector<std::string> sounds, voices;
  std::vector<std::vector<int>> commands;
  bool systemMenuOpen = false, systemMenuOpens = true, skipToChoiceRuns = true, quickSlot = true;
  bool listMenusHidden = true, linkAreas = false, voicesPlaying = false, iconShown = true;
  bool windowShown[2] = {true, false};
  int skipsToChoice = 0, voiceStops = 0, pointerMoves = 0, moveState = 1;
  int pointerX = 0, pointerY = 0;
  bool glided = false;
  int frame4W = 64, frame4H = 64;
  std::map<std::string, int> volumes;
};

class ReadingTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    AdvReadingSettings() = ReadingSettings{};
    ResetReadingRecords();
    ClearBacklog();
    ButtonBar() = ButtonBarState{};
    SetReadingSeams(&seams);
    // Set after the base SetUp, which resets AdvScreen and Adv.
    AdvScreen().width = 1024;
    AdvScreen().height = 576;
    AdvScreen().visual = {0, 0, 1024, 576};
    Adv().pageWait = true;
  }
  void TearDown() override {
    ClearBacklog();
    ButtonBar() = ButtonBarState{};
    // The seams object dies with the fixture, so the global pointer to it must go first.
    SetReadingSeams(nullptr);
    AdvTest::TearDown();
  }
  /// Commits entries of one line each, "m0", "m1", …
  static void AddEntries(int n, const std::string& voice = "") {
    for (int i = 0; i < n; ++i) {
      BacklogAddLine("m" + std::to_string(i));
      if (!voice.empty()) BacklogAddVoice(voice);
      BacklogCommit();
    }
  }
  /// One frame of backlog input with a key (DirectInput code) newly held.
  void Press(int key) {
    // Works on a copy, so the key is up again in the release frame and the next Press counts as
    // new.
    ReadingInput in = base;
    in.keys[size_t(key)] = 0x80;
    bool consumed = false;
    Adv().inputGuard = 0;
    HandleBacklogInput(0.016, consumed, in);
    Release();
  }
  void Release() {
    bool consumed = false;
    Adv().inputGuard = 0;
    HandleBacklogInput(0.016, consumed, base);
  }
  FakeReadingSeams seams;
  ReadingInput base;
};
