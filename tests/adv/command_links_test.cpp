// The script commands' sounds, music and volume limit reach the program's
// sound device and music window once the adventure's links are installed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/AdventureServices.h"
#include "adv/CommandSeams.h"
#include "adv/ScriptCommands.h"
#include "app/Cursor.h"
#include "app/MusicWindow.h"
#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "platform/dsound/SoundDevice.h"
#include "platform/win32/Message.h"
#include "tests/adv/AdvFixture.h"
#include "tests/testkit/SoundWriter.h"

namespace {

class CommandLinksTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    SetManualMixing(true);
    win32::ResetMessageQueue();
    ASSERT_EQ(CreateDirectSound(nullptr), S_OK) << testkit::LogText();
    services = &InstallAdventureServices();
    InstallCommandLinks();
    testkit::WriteBytes(testkit::ProgramFolder() / "sound" / "rain.ogg",
                        testkit::OggFile(2, 44100, std::vector<int16_t>(8000, 1200)));
  }
  void TearDown() override {
    SetCommandSeams(nullptr);
    ReleaseAdventureServices();
    DestroyDirectSound();
    win32::ResetMessageQueue();
    SetManualMixing(false);
    AdvTest::TearDown();
  }
  static size_t Named(const char* name) {
    size_t n = 0;
    for (const auto& b : Dsound->Buffers)
      if (b->Name && *b->Name == name) ++n;
    return n;
  }
  AdventureServices* services = nullptr;
};

TEST_F(CommandLinksTest, ALoopingChannelExistsUntilItIsStopped) {
  PlaySoundCommand("rain", "weather", 100, -1);
  ASSERT_TRUE(CmdSeams().SoundChannelExists("weather")) << testkit::LogText();
  EXPECT_EQ(services->Sounds.size(), 1u);
  // The same channel again replaces the sound instead of adding a second one.
  PlaySoundCommand("rain", "weather", 50, 1);
  EXPECT_EQ(Named("weather"), 1u);
  EXPECT_EQ(services->Sounds.size(), 1u);

  // A fade to 20 per cent: the buffer heads below the level it plays at, and 20 is its share of the
  // sound level from now on, so moving that level keeps it faded.
  std::shared_ptr<DSSound> sound = Dsound->FindBuffer("weather");
  ASSERT_NE(sound, nullptr);
  const int32_t played = sound->Volume;
  FadeSoundCommand("weather", 20, 0.5);
  EXPECT_EQ(sound->FadeTarget, AdvSettings().soundEffectLevel * 20 / 100 - 10000);
  EXPECT_LT(sound->FadeTarget, played);
  EXPECT_EQ(sound->OwnPercent, 20);
  CmdSeams().FadeSoundChannel("weather", 0, -10000, 500);
  EXPECT_EQ(sound->FadeTarget, -10000);
  EXPECT_EQ(sound->OwnPercent, 0);

  StopSoundCommand("weather");
  EXPECT_FALSE(CmdSeams().SoundChannelExists("weather"));
  EXPECT_EQ(Named("weather"), 0u);
  EXPECT_TRUE(services->Sounds.empty());
}

TEST_F(CommandLinksTest, StoppingEverySoundSilencesEveryLoopingChannel) {
  PlaySoundCommand("rain", "weather", 100, 1);
  PlaySoundCommand("rain", "river", 100, 1);
  ASSERT_EQ(services->Sounds.size(), 2u);
  StopSoundCommand("");
  EXPECT_TRUE(services->Sounds.empty());
  EXPECT_FALSE(CmdSeams().SoundChannelExists("weather"));
  EXPECT_FALSE(CmdSeams().SoundChannelExists("river"));
  EXPECT_EQ(Named("weather") + Named("river"), 0u);
}

TEST_F(CommandLinksTest, AMovieThatCannotBeOpenedIsNotStarted) {
  EXPECT_FALSE(PlayMovieCommand("missing"));
  EXPECT_FALSE(CmdSeams().MoviePlaying());
}

TEST_F(CommandLinksTest, SoundsThatCannotBeMadeLeaveNoChannel) {
  struct Case {
    const char* file;
  } cases[] = {{"missing"}, {"..\\rain"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(CmdSeams().PlayAdventureSound(c.file, "weather", 0, true)) << c.file;
    EXPECT_FALSE(CmdSeams().SoundChannelExists("weather")) << c.file;
  }
  EXPECT_TRUE(services->Sounds.empty());
  // A sound without a channel plays once and is not a channel.
  EXPECT_TRUE(CmdSeams().PlayAdventureSound("rain", "", 0, false));
  EXPECT_FALSE(CmdSeams().SoundChannelExists(""));
  EXPECT_TRUE(services->Sounds.empty());
}

TEST_F(CommandLinksTest, TheVolumeLimitIsTheDevicesOwn) {
  CmdSeams().SetVolumeLimit(-10000);
  EXPECT_EQ(Dsound->VolumeLimit, -10000);
  EXPECT_EQ(CmdSeams().VolumeLimit(), -10000);
  CmdSeams().SetVolumeLimit(0);
  EXPECT_EQ(CmdSeams().VolumeLimit(), 0);
}

TEST_F(CommandLinksTest, PlayMusicAsksForTheNumbersPiece) {
  g_musicRequest.clear();
  CmdSeams().PlayMusic(3, 1, 10000);
  const std::string tail = "bgm03a.wav";
  ASSERT_GE(g_musicRequest.size(), tail.size());
  EXPECT_EQ(g_musicRequest.substr(g_musicRequest.size() - tail.size()), tail);
}

// Records where the pointer was put, standing in for the system's pointer.
class RecordingPointer : public CursorPointer {
 public:
  win32::POINT Position() override { return at; }
  void MoveTo(win32::POINT position) override { at = position; }
  win32::POINT at;
};

TEST_F(CommandLinksTest, ThePointerIsTheCursorsPointer) {
  auto pointer = std::make_shared<RecordingPointer>();
  SetCursorPointer(pointer);
  CmdSeams().SetPointer(320, 180);
  EXPECT_EQ(pointer->at.x, 320);
  EXPECT_EQ(pointer->at.y, 180);
  pointer->at.x = 12;
  pointer->at.y = 34;
  int32_t x = 0, y = 0;
  CmdSeams().GetPointer(x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
  SetCursorPointer(nullptr);
}

}  // namespace
