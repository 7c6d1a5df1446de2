// The "ボイス" page over a store kept in memory and live settings read from
// it: the cast switches, a row's switch, the volume dialog's record, hidden
// rows, the reset and "VoiceSkip".

#include "tests/settings/SettingsFixture.h"

#include <map>

#include "adv/CharacterVoiceSettings.h"
#include "app/dx/DSSound.h"
#include "app/dx/DirectSound.h"
#include "foundation/StringCast.h"
#include "settings/SoundPage.h"
#include "settings/VoicePage.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SoundWriter.h"

using namespace settings_test;
using namespace voice_page;

namespace {

// Keeps the stored values in a map that tests fill and read directly. A name that is absent reads
// as no value, which the page treats differently from a stored 0. Texts are not kept.
class MemoryVoiceStore : public VoiceSettingStore {
 public:
  std::map<std::string, uint32_t> words;
  std::optional<uint32_t> ReadWord(const char* name) override {
    auto it = words.find(name);
    if (it == words.end()) return std::nullopt;
    return it->second;
  }
  void WriteWord(const char* name, uint32_t value) override { words[name] = value; }
  void DeleteWord(const char* name) override { words.erase(name); }
  std::optional<std::string> ReadText(const char*) override { return std::nullopt; }
  void WriteText(const char*, const std::string&) override {}
};

class MemoryVoiceServices : public voice_page_services_t {
 public:
  std::shared_ptr<MemoryVoiceStore> store = std::make_shared<MemoryVoiceStore>();
  std::shared_ptr<CharacterVoiceSettings> voices;
  std::shared_ptr<CharacterVoiceSettings> Voices() override {
    // The settings are made and loaded at the first call and shared afterwards. Words put into the
    // store later reach them only through another LoadVoiceSettings, which is why several tests
    // call it themselves.
    if (!voices) {
      voices = std::make_shared<CharacterVoiceSettings>(store);
      voices->LoadVoiceSettings();
    }
    return voices;
  }
  std::shared_ptr<VoiceSettingStore> Store() override { return store; }
};

// Rows in table order: 0-2 the male cast, 3-8 the female cast; rows 3-7 are hidden until heard.
constexpr int kMikiya = 0, kKeika = 3, kLadies = 8;

class VoicePageTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // "VoiceSkip" is kept in the registry, not in the memory store, so a fresh store does not
    // clear it. It is deleted on both sides of each test.
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "VoiceSkip");
    services_ = std::make_shared<MemoryVoiceServices>();
    SetVoicePageServices(services_);
  }
  void TearDown() override {
    SetVoicePageServices(nullptr);
    RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, "VoiceSkip");
    SettingsTest::TearDown();
  }
  std::map<std::string, uint32_t>& words() { return services_->store->words; }
  std::shared_ptr<MemoryVoiceServices> services_;
};

TEST_F(VoicePageTest, RowsWithoutAStoredValueShowFullVolumeAndHiddenOnesCannotChange) {
  voice_page_t page;
  EXPECT_EQ(page.rows()[kMikiya].button, "100 %");
  EXPECT_EQ(page.rows()[kMikiya].label, "MIKIYA");
  EXPECT_TRUE(page.rows()[kMikiya].boxEnabled);
  // A hidden row does not give away the name. It still counts as switched on, but neither its box
  // nor its volume button can be used.
  EXPECT_EQ(page.rows()[kKeika].label, sjis("？？？"));
  EXPECT_FALSE(page.rows()[kKeika].boxEnabled);
  EXPECT_FALSE(page.rows()[kKeika].buttonEnabled);
  EXPECT_TRUE(page.rows()[kKeika].checked);
}

TEST_F(VoicePageTest, TheFemaleCastOffDisablesItsRowsAndSetsTheirBitWithoutStoringNewValues) {
  words()["LADIES"] = 80;
  voice_page_t page;
  page.female_box() = false;
  // The box alone changes nothing; the command applies the new state to the rows, the store and
  // the live settings.
  page.OnCommand(kFemale, 0);
  EXPECT_EQ(words().at("female"), 0u);
  EXPECT_EQ(words().count("male"), 0u);  // unchanged and not stored: not written
  EXPECT_FALSE(page.rows()[kLadies].boxEnabled);
  EXPECT_FALSE(page.rows()[kLadies].buttonEnabled);
  // The bit is added to the stored volume, not written over it. This is what lets the 80 come back
  // when the cast is switched on again below.
  EXPECT_EQ(words().at("LADIES"), 80u | kVoiceGenderOffBit);
  EXPECT_EQ(services_->voices->Word(kLadies) & kVoiceGenderOffBit, kVoiceGenderOffBit);
  // Rows of the cast without a stored value stay unstored, though their live word has the bit.
  EXPECT_EQ(words().count("KEIKA"), 0u);
  EXPECT_EQ(services_->voices->Word(kKeika) & kVoiceGenderOffBit, kVoiceGenderOffBit);
  EXPECT_TRUE(page.rows()[kMikiya].boxEnabled);

  page.female_box() = true;
  page.OnCommand(kFemale, 0);
  EXPECT_EQ(words().at("female"), 1u);  // stored before: written back
  EXPECT_EQ(words().at("LADIES"), 80u);
}

TEST_F(VoicePageTest, ClearingARowWritesItsOffBitEvenWithoutAStoredValue) {
  voice_page_t page;
  page.row_box(kMikiya) = false;
  page.OnCommand(voice_page_t::RowBox(kMikiya), 0);
  // With nothing stored the row stands at its default of 100, so the word written is that volume
  // with the off bit.
  EXPECT_EQ(words().at("MIKIYA"), 100u | kVoiceOffBit);
  EXPECT_FALSE(page.rows()[kMikiya].checked);
  EXPECT_FALSE(page.rows()[kMikiya].buttonEnabled);
}

TEST_F(VoicePageTest, TheVolumeDialogsRecordAndItsOk) {
  words()["MIKIYA"] = 40;
  services_->Voices()->LoadVoiceSettings();
  voice_page_t page;
  // The record is a copy. Changing it has no effect on the page or the store until ApplyVolume
  // takes it back, so dropping it is all that a cancel needs.
  voice_volume_t volume = page.VolumeOf(kMikiya);
  EXPECT_EQ(volume.volume, 40);
  EXPECT_TRUE(volume.on);
  // Cancel: the record is dropped and nothing changes.
  EXPECT_EQ(words().at("MIKIYA"), 40u);
  volume.volume = 75;
  page.ApplyVolume(volume);
  EXPECT_EQ(words().at("MIKIYA"), 75u);
  EXPECT_EQ(page.rows()[kMikiya].button, "75 %");
}

TEST_F(VoicePageTest, StoredWordsOutOfRangeShowClampedAndStayOnDiskUntilChanged) {
  // 250 lies above the top of the range and shows as 100. The 0xFFFF below is read as a signed
  // 16-bit -1 and shows as 0.
  words()["MIKIYA"] = 250u | (1u << 20);
  words()["MIKIYA_H"] = 0xFFFF;  // -1
  services_->Voices()->LoadVoiceSettings();
  {
    // The block ends the page before the store is checked, so this also covers what the page does
    // when it is destroyed.
    voice_page_t page;
    EXPECT_EQ(page.rows()[0].button, "100 %");
    EXPECT_EQ(page.rows()[1].button, "0 %");
  }
  EXPECT_EQ(words().at("MIKIYA"), 250u | (1u << 20));
}

TEST_F(VoicePageTest, TheResetPutsEveryRowBackAndDeletesTheSwitches) {
  words()["male"] = 0;
  words()["MIKIYA"] = 30u | kVoiceOffBit;
  Settings().VoiceSkip = 1;
  services_->Voices()->LoadVoiceSettings();
  voice_page_t page;
  EXPECT_FALSE(page.male_box());
  page.ResetPage();
  // The reset treats the entries differently: the cast switch is deleted, a row with a stored
  // value goes back to a plain 100 without its off bit, and a row without one stays unstored.
  EXPECT_EQ(words().count("male"), 0u);
  EXPECT_EQ(words().at("MIKIYA"), 100u);
  EXPECT_EQ(words().count("MENS"), 0u);
  EXPECT_TRUE(page.male_box());
  EXPECT_FALSE(page.skip_box());
}

TEST_F(VoicePageTest, VoiceSkipIsWrittenWhenOnOrAlreadyStored) {
  { voice_page_t page; }
  // The page writes this setting when it is destroyed, hence the blocks around each page. Off and
  // not stored leaves it absent, on stores 1, and off after that stores 0 because a value already
  // exists.
  EXPECT_EQ(Stored("VoiceSkip"), kAbsent);
  {
    voice_page_t page;
    page.skip_box() = true;
  }
  EXPECT_EQ(Stored("VoiceSkip"), 1u);
  EXPECT_EQ(Settings().VoiceSkip, 1);
  {
    voice_page_t page;
    page.skip_box() = false;
  }
  EXPECT_EQ(Stored("VoiceSkip"), 0u);
}

}  // namespace

namespace {

TEST_F(VoicePageTest, TheVolumeDialogsSampleIsTheHeardVoiceElseTheTablesElseTheFallback) {
  voice_page_t page;
  // Four drags make three starts, since the second comes before a release. The row that is still
  // hidden has no sample of its own in the table and gets the fallback.
  page.DragSample(page.VolumeOf(kMikiya));
  page.DragSample(page.VolumeOf(kMikiya));  // still dragged: not started again
  page.ReleaseSample();
  page.DragSample(page.VolumeOf(kKeika));
  page.ReleaseSample();
  // Marks this line as heard, and from then on it is preferred to the table's sample for the same
  // row.
  services_->Voices()->GetVoiceSetting("Mi777-001", true);  // heard in the story
  page.DragSample(page.VolumeOf(kMikiya));
  page.ReleaseSample();
  ASSERT_EQ(player->started.size(), 3u);
  EXPECT_EQ(player->started[0], std::make_pair(int(kSoundKindVoice), std::string("mi001-001")));
  EXPECT_EQ(player->started[1].second, "ha007-014");
  EXPECT_EQ(player->started[2].second, "Mi777-001");
  EXPECT_EQ(player->released, 3);
}

// The dialog's looping sample is made louder by "VoicePower" as every voice of the game is.
TEST_F(VoicePageTest, TheVolumeDialogsSampleTakesTheVoicePowerGain) {
  const int saved = Settings().VoicePower;
  const struct {
    int voicePower;
    double gain;
  } cases[] = {{0, 1.0}, {1, sound_page::kVoiceGainFactor}};
  // The page is built after the setting is changed, and the last recorded gain belongs to the
  // sample just started.
  for (const auto& c : cases) {
    Settings().VoicePower = c.voicePower;
    voice_page_t page;
    page.DragSample(page.VolumeOf(kMikiya));
    page.ReleaseSample();
    ASSERT_FALSE(player->gains.empty());
    EXPECT_DOUBLE_EQ(player->gains.back(), c.gain) << "VoicePower " << c.voicePower;
  }
  Settings().VoicePower = saved;
}

// The same through the program's own player and sound device: the mix of the looping sample is twice as
// loud with "VoicePower" on.
TEST_F(VoicePageTest, TheVolumeDialogsSampleIsHeardLouderWithVoicePower) {
  // A tenth of a second of stereo sound, 4410 frames at 44100 Hz, with every sample at 3000. The
  // constant level makes the result independent of the position in the loop.
  testkit::WriteBytes(testkit::ProgramFolder() / "voice" / "mi001-001.wav",
                      testkit::WavFile(2, 44100, 16, testkit::Pcm16(std::vector<int16_t>(2 * 4410, 3000))));
  // Sound is then mixed when the test asks for it, not by a running device.
  SetManualMixing(true);
  // Undoes the setup even when an ASSERT leaves the test early. The device goes first, while
  // manual mixing is still on.
  struct SoundOff {
    ~SoundOff() {
      DestroyDirectSound();
      SetManualMixing(false);
    }
  } soundOff;
  ASSERT_EQ(CreateDirectSound(nullptr), S_OK);
  // Null selects the program's own player instead of the recording one of the fixture.
  SetSamplePlayer(nullptr);
  const int saved = Settings().VoicePower;
  int heard[2] = {};
  for (int power : {0, 1}) {
    Settings().VoicePower = power;
    voice_page_t page;
    page.DragSample(page.VolumeOf(kMikiya));
    std::vector<int16_t> out(2 * 16);
    Dsound->Device->Mix(out.data(), 16);
    // 16 stereo frames give 32 values, so index 30 is the first channel of the last frame.
    heard[power] = out[30];
    page.ReleaseSample();
  }
  Settings().VoicePower = saved;
  // Silence would pass unnoticed into the division below, so it is ruled out first.
  ASSERT_GT(heard[0], 0);
  // A ratio is compared because other gains in the mix apply to both runs alike. The tolerance
  // covers rounding to 16-bit samples.
  EXPECT_NEAR(double(heard[1]) / heard[0], sound_page::kVoiceGainFactor, 0.01) << heard[0] << " " << heard[1];
}

}  // namespace
