// The sound page's model: the levels it computes, the percent boxes, the
// mutes, the samples of the sliders, the live notifications and what it
// writes and deletes.

#include "tests/settings/SettingsFixture.h"

#include "app/SettingValues.h"

using namespace settings_test;
using namespace sound_page;

namespace {

using SoundPageTest = SettingsTest;

TEST_F(SoundPageTest, MusicAttenuationAtItsFractionsAndMuted) {
  struct Case {
    int music, master, musicMute;
    int attenuation;
  };
  const Case cases[] = {
      {0, 100, 0, -10000},   // fraction 0
      {1, 10, 0, -9960},     // 0.001: three decades down
      {50, 100, 0, -999},    // 0.5, truncated towards zero
      {100, 100, 0, 0},      // 1
      {100, 100, 1, -10000}, // muted
  };
  for (const Case& c : cases) {
    Settings().MusicVolume = c.music;
    Settings().MasterVolume = c.master;
    Settings().MusicMute = c.musicMute;
    EXPECT_EQ(GetMusicAttenuation(), c.attenuation) << c.music << " x " << c.master << " mute " << c.musicMute;
  }
}

// The levels in force: each 0 when the master or its own channel is muted; the music's is linear
// (volume x master), the effects' and the voice's go through the level conversion (10000 at full).
TEST_F(SoundPageTest, TheLevelsInForceFollowTheVolumesAndMutes) {
  struct Case {
    const char* what;
    int master, masterMute, volume, channelMute;
    int music, level;
  };
  const Case cases[] = {
      {"full", 100, 0, 100, 0, 10000, 10000},
      {"half the master", 50, 0, 100, 0, 5000, 9001},
      {"40 of the channel", 100, 0, 40, 0, 4000, 8679},
      {"master muted", 100, 1, 100, 0, 0, 0},
      {"channel muted", 100, 0, 100, 1, 0, 0},
  };
  for (const Case& c : cases) {
    MainSettings& s = Settings();
    s.MasterVolume = c.master;
    s.MasterMute = c.masterMute;
    s.MusicVolume = s.SoundVolume = s.VoiceVolume = c.volume;
    s.MusicMute = s.SoundMute = s.VoiceMute = c.channelMute;
    EXPECT_EQ(GetMusicLevel(), c.music) << c.what;
    EXPECT_EQ(GetSoundLevel(), c.level) << c.what;
    EXPECT_EQ(GetVoiceLevel(), c.level) << c.what;
    // Start-up's computation of every level gives the same.
    ComputeSoundLevels(s);
    EXPECT_EQ(g_musicVolume, c.music) << c.what;
    EXPECT_EQ(g_soundLevel, c.level) << c.what;
    EXPECT_EQ(g_voiceLevel, c.level) << c.what;
  }
}

TEST_F(SoundPageTest, PercentBoxTextsAreClampedOrReplacedByTheStoredVolume) {
  struct Case {
    const char* text;
    int volume;  // after the change; the box shows it again
  };
  const Case cases[] = {
      {"250", 100}, {"-5", 0},   {"", 35},      {"4a", 35},  {"abc", 35},
      {"-", 35},    {"60", 60},  {"123456", 100}, {"99999999999", 100},
  };
  sound_page_t page;
  volume_t& music = *SoundBindings().music;
  for (const Case& c : cases) {
    Settings().MusicVolume = 35;
    music.ShowValue();
    music.controls().edit = c.text;
    EXPECT_TRUE(page.OnCommand(kMusicEdit, kEditChange));
    EXPECT_EQ(Settings().MusicVolume, c.volume) << '"' << c.text << '"';
    EXPECT_EQ(music.controls().edit, std::to_string(c.volume)) << '"' << c.text << '"';
    EXPECT_EQ(music.controls().slider, c.volume);
  }
}

TEST_F(SoundPageTest, StoredVolumesOutOfRangeComeBackAsStartUpClampsThem) {
  Settings().MasterVolume = 140;
  Settings().MusicVolume = -3;
  Settings().SoundVolume = 101;
  CheckStartSettings(Settings());
  sound_page_t page;
  EXPECT_EQ(SoundBindings().master->controls().slider, 100);
  EXPECT_EQ(SoundBindings().music->controls().slider, 35);
  EXPECT_EQ(SoundBindings().effects->controls().slider, 95);
  // A slider position out of range is held at its end.
  page.OnScroll(kMusicSlider, kScrollEnd, 300);
  EXPECT_EQ(Settings().MusicVolume, 100);
}

TEST_F(SoundPageTest, MasterMuteDisablesTheChannelsButNotTheirMuteBoxes) {
  sound_page_t page;
  sound_bindings_t& b = SoundBindings();
  Settings().SoundMute = 1;
  b.effects->ShowMute();
  b.master->controls().mute = true;
  ASSERT_TRUE(page.OnCommand(kMasterMute, kButtonClicked));
  EXPECT_EQ(Settings().MasterMute, 1);
  for (volume_t* channel : {static_cast<volume_t*>(b.music.get()), static_cast<volume_t*>(b.effects.get()),
                            static_cast<volume_t*>(b.voice.get())})
    EXPECT_FALSE(channel->controls().enabled) << channel->slider_id();
  EXPECT_FALSE(b.master->controls().enabled);
  // A channel's own mute box stays usable: it is the one control a binding never disables.
  b.music->controls().mute = true;
  EXPECT_TRUE(page.OnCommand(kMusicMute, kButtonClicked));
  EXPECT_EQ(Settings().MusicMute, 1);
  b.music->controls().mute = false;
  page.OnCommand(kMusicMute, kButtonClicked);

  b.master->controls().mute = false;
  page.OnCommand(kMasterMute, kButtonClicked);
  EXPECT_TRUE(b.music->controls().enabled);
  EXPECT_TRUE(b.voice->controls().enabled);
  EXPECT_FALSE(b.effects->controls().enabled);  // its own mute is still on
  EXPECT_EQ(g_soundLevel, 0);
}

TEST_F(SoundPageTest, DraggingTheEffectsSliderPlaysItsSampleUntilReleasedAndKeysPlayNothing) {
  sound_page_t page;
  page.OnScroll(kSoundSlider, kScrollLineDown, 96);
  page.OnScroll(kSoundSlider, kScrollEnd, 96);
  EXPECT_TRUE(player->started.empty());
  EXPECT_EQ(Settings().SoundVolume, 96);

  page.OnScroll(kSoundSlider, kScrollThumbTrack, 80);
  page.OnScroll(kSoundSlider, kScrollThumbTrack, 70);
  ASSERT_EQ(player->started.size(), 1u);
  EXPECT_EQ(player->started[0], std::make_pair(int(kSoundKindEffect), std::string(kSoundSample)));
  EXPECT_TRUE(SoundBindings().effects->SamplePlaying());
  // Every playing sound of the kind follows the slider at the new level.
  ASSERT_FALSE(player->applied.empty());
  EXPECT_EQ(player->applied.back(), std::make_pair(int(kSoundKindEffect), g_soundLevel));
  EXPECT_EQ(g_soundLevel, GetSoundLevel());

  page.OnScroll(kSoundSlider, kScrollThumbPosition, 70);
  EXPECT_EQ(player->released, 1);
  EXPECT_FALSE(SoundBindings().effects->SamplePlaying());
  EXPECT_EQ(Settings().SoundVolume, 70);

  // The voice slider plays its own sample of the voice kind.
  page.OnScroll(kVoiceSlider, kScrollThumbTrack, 50);
  ASSERT_EQ(player->started.size(), 2u);
  EXPECT_EQ(player->started[1], std::make_pair(int(kSoundKindVoice), std::string(kVoiceSample)));
}

TEST_F(SoundPageTest, ClosingThePageStopsASampleStillPlaying) {
  {
    sound_page_t page;
    page.OnScroll(kVoiceSlider, kScrollThumbTrack, 50);
  }
  EXPECT_EQ(player->released, 1);
  EXPECT_FALSE(SoundBindings().voice->SamplePlaying());
}

TEST_F(SoundPageTest, WithoutTheSampleFileNothingPlaysAndNothingFails) {
  SetSamplePlayer(nullptr);  // the real player, with no sound device
  sound_page_t page;
  page.OnScroll(kSoundSlider, kScrollThumbTrack, 20);
  EXPECT_FALSE(SoundBindings().effects->SamplePlaying());
  page.OnScroll(kSoundSlider, kScrollThumbPosition, 20);
  EXPECT_EQ(Settings().SoundVolume, 20);
}

TEST_F(SoundPageTest, AMusicChangeReachesTheMusicWindowAndEveryCopyAtOnce) {
  int refreshed = 0;
  AddSettingsChangedListener([&] { ++refreshed; });
  sound_page_t page;
  musicMessages.clear();
  page.OnScroll(kMusicSlider, kScrollLineDown, 36);
  ASSERT_EQ(musicMessages.size(), 1u);
  EXPECT_EQ(musicMessages[0], GetMusicLevel());
  EXPECT_EQ(g_musicVolume, 3600);
  EXPECT_GE(refreshed, 1);
  // Muting the master silences the music too.
  SoundBindings().master->controls().mute = true;
  page.OnCommand(kMasterMute, kButtonClicked);
  EXPECT_EQ(musicMessages.back(), 0);
  EXPECT_EQ(g_voiceLevel, 0);
}

TEST_F(SoundPageTest, TheVoiceBoostPlaysTheSampleOnceWithItsGain) {
  sound_page_t page;
  page.voice_power_box() = true;
  ASSERT_TRUE(page.OnCommand(kVoicePower, kButtonClicked));
  EXPECT_EQ(Settings().VoicePower, 1);
  EXPECT_DOUBLE_EQ(VoiceGain(), kVoiceGainFactor);
  ASSERT_EQ(services->played.size(), 1u);
  EXPECT_EQ(services->played[0].name, kVoiceSample);
  EXPECT_DOUBLE_EQ(services->played[0].gain, 2.0);
  EXPECT_EQ(services->played[0].volume, g_voiceLevel - 10000);

  page.voice_power_box() = false;
  page.OnCommand(kVoicePower, kButtonClicked);
  EXPECT_DOUBLE_EQ(services->played[1].gain, 1.0);
}

TEST_F(SoundPageTest, TheResetAsksThenRestoresTheDefaultsAndDeletesTheValues) {
  {
    sound_page_t page;
    Settings().MasterVolume = 50;
    Settings().MusicVolume = 10;
    Settings().SoundVolume = 20;
    Settings().VoiceVolume = 30;
    Settings().VoiceMute = 1;
    Settings().VoicePower = 1;
    Settings().MusicDevice = 0;
  }
  ASSERT_EQ(Stored("MasterVolume"), 50u);
  RegWriteDword(0, kMainKey, "MusicDevice");

  sound_page_t page;
  services->answer = false;
  page.OnCommand(kReset, kButtonClicked);
  EXPECT_EQ(Settings().MasterVolume, 50);  // "No" changes nothing
  ASSERT_EQ(services->asked.size(), 1u);
  EXPECT_EQ(services->asked[0], sound_page_t::ResetQuestion() + "|" + sound_page_t::ResetCaption());

  services->answer = true;
  page.voice_power_box() = true;
  page.OnCommand(kReset, kButtonClicked);
  const MainSettings& s = Settings();
  EXPECT_EQ(s.MasterVolume, 100);
  EXPECT_EQ(s.MusicVolume, 35);
  EXPECT_EQ(s.SoundVolume, 95);
  EXPECT_EQ(s.VoiceVolume, 100);
  EXPECT_EQ(s.MasterMute + s.MusicMute + s.SoundMute + s.VoiceMute + s.VoicePower, 0);
  EXPECT_EQ(s.MusicDevice, 1);
  EXPECT_FALSE(page.voice_power_box());
  EXPECT_EQ(SoundBindings().voice->controls().slider, 100);
  EXPECT_TRUE(SoundBindings().voice->controls().enabled);
  for (const char* name : kSoundValues) EXPECT_EQ(Stored(name), kAbsent) << name;
}

TEST_F(SoundPageTest, DefaultsAreNotWrittenWhenNothingWasStored) {
  { sound_page_t page; }
  for (const char* name : kSoundValues) EXPECT_EQ(Stored(name), kAbsent) << name;

  // A changed value is written; a value back at its default is written over what was stored.
  {
    sound_page_t page;
    page.OnScroll(kMusicSlider, kScrollEnd, 60);
  }
  EXPECT_EQ(Stored("MusicVolume"), 60u);
  EXPECT_EQ(Stored("MasterVolume"), kAbsent);
  {
    sound_page_t page;
    page.OnScroll(kMusicSlider, kScrollEnd, 35);
  }
  EXPECT_EQ(Stored("MusicVolume"), 35u);
}

}  // namespace
