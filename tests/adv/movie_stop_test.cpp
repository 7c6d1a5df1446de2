// A playing movie over the story stops when the player presses Return,
// Escape or Space or clicks either button: the window procedure hands the
// press to the "Script" process, which closes the movie inside dialog-box
// mode, refreshes the cursor and drops the mouse buttons held. Other keys,
// and every press while the program is paused, leave it playing.

#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureProcess.h"
#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/FrameServices.h"
#include "app/FrameStep.h"
#include "app/MainWindow.h"
#include "app/MovieServices.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "tests/adv/AdvFixture.h"
#include "tests/testkit/MovieWriter.h"

namespace {

// Each switch of the device into and out of dialog-box mode, with whether the movie played at that moment.
struct RecordingHost : DialogHost {
  std::shared_ptr<std::vector<std::string>> trace = std::make_shared<std::vector<std::string>>();
  int32_t SetDeviceDialogMode(bool on) override {
    trace->push_back(std::string(on ? "on" : "off") + (IsMoviePlaying() ? " playing" : " closed"));
    return 0;
  }
};

struct RecordingCursor : FrameCursor {
  std::shared_ptr<std::vector<int>> states = std::make_shared<std::vector<int>>();
  void SetState(int state) override { states->push_back(state); }
};

constexpr win32::UINT kKeyDown = 0x0100, kLeftDown = 0x0201, kRightDown = 0x0204;

class MovieStopTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    InstallAdventureProcess();
    ResetFrameServices();
    GetFrameServices().movie = std::make_shared<DSMovieFrame>();
    GetFrameServices().cursor = cursor_;
    SetDialogHost(host_);
    DIapp = std::make_unique<DIApplication>();
    DIapp->RawMouse = std::make_unique<RawMouseState>();
    path_ = (testkit::MakeTempFolder("movie_stop") / "clip.avi").string();
    testkit::MovieClip clip;
    clip.frames = 250;  // ten seconds: it plays on while each case runs
    clip.container = "avi";
    ASSERT_TRUE(testkit::WriteMovie(path_, clip));
    CreateProcess<CScriptProcess>();
  }
  void TearDown() override {
    g_pause = 0;
    CloseMovie();
    DIapp.reset();
    SetDialogHost(nullptr);
    ResetFrameServices();
    ReleaseAllProcesses();
    SetScriptProcessBehaviour(nullptr);
    AdvTest::TearDown();
  }
  std::string path_;
  std::shared_ptr<RecordingCursor> cursor_ = std::make_shared<RecordingCursor>();
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
};

TEST_F(MovieStopTest, ThePlayersStopKeysAndBothButtonsCloseAPlayingMovie) {
  struct Case {
    const char* what;
    win32::UINT message;
    win32::WPARAM wParam;
    bool stops;
  };
  const Case cases[] = {
      {"Return", kKeyDown, 0x0D, true},      {"Escape", kKeyDown, 0x1B, true},
      {"Space", kKeyDown, 0x20, true},       {"left button", kLeftDown, 0, true},
      {"right button", kRightDown, 0, true}, {"A", kKeyDown, 'A', false},
      {"Down", kKeyDown, 0x28, false},       {"Tab", kKeyDown, 0x09, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(StartMovie(path_.c_str(), 0), S_OK);
    host_->trace->clear();
    cursor_->states->clear();
    DIapp->RawMouse->Buttons[0] = DIapp->RawMouse->Buttons[1] = 0x80;
    MainWindowProc(nullptr, c.message, c.wParam, 0);
    EXPECT_EQ(IsMoviePlaying(), !c.stops);
    EXPECT_EQ(g_dialogBoxDepth, 0);
    if (c.stops) {
      // Closed inside dialog-box mode, and the press that stopped it held by no button afterwards.
      EXPECT_EQ(*host_->trace, (std::vector<std::string>{"on playing", "off closed"}));
      ASSERT_FALSE(cursor_->states->empty());
      EXPECT_EQ(cursor_->states->back(), kCursorStateRefresh);
      EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0);
      EXPECT_EQ(DIapp->RawMouse->Buttons[1], 0);
    } else {
      EXPECT_TRUE(host_->trace->empty());
      EXPECT_EQ(DIapp->RawMouse->Buttons[0], 0x80);
    }
    CloseMovie();
  }
}

// Nothing is done while the program is paused (the Pause key): the stop keys and buttons pass the paused
// story by, and the movie plays on until the Pause key lets the program go on.
TEST_F(MovieStopTest, APausedProgramLeavesTheMoviePlaying) {
  constexpr win32::WPARAM kPauseKey = 0x13;
  ASSERT_EQ(StartMovie(path_.c_str(), 0), S_OK);
  MainWindowProc(nullptr, kKeyDown, kPauseKey, 0);
  ASSERT_EQ(g_pause, 1);
  for (win32::UINT message : {kKeyDown, kLeftDown, kRightDown}) {
    MainWindowProc(nullptr, message, 0x0D, 0);
    EXPECT_TRUE(IsMoviePlaying()) << std::hex << message;
  }
  EXPECT_TRUE(host_->trace->empty());
  MainWindowProc(nullptr, kKeyDown, kPauseKey, 0);
  ASSERT_EQ(g_pause, 0);
  MainWindowProc(nullptr, kKeyDown, 0x0D, 0);
  EXPECT_FALSE(IsMoviePlaying());
}

TEST_F(MovieStopTest, WithoutAMoviePlayingThePressesLeaveDialogModeAndTheCursorAlone) {
  for (win32::UINT message : {kKeyDown, kLeftDown, kRightDown}) {
    MainWindowProc(nullptr, message, 0x0D, 0);
    EXPECT_TRUE(host_->trace->empty());
    EXPECT_TRUE(cursor_->states->empty());
  }
}

}  // namespace
