// The program's wiring as start-up installs it: the effects' settings follow
// the sound options and the texture reductions, and the battle's sounds (the
// effect catalogue's among them) reach the sound cache.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/MainSettings.h"
#include "app/dx/DirectSound.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/unit.h"
#include "battle/system/unit_puppet.h"
#include "effect/EffectCatalogue.h"
#include "effect/Pulse.h"
#include "effect/SoundEffect.h"
#include "effect/Trap.h"
#include "engine/SoundCache.h"
#include "foundation/RegistrySettings.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "game/GameStartup.h"
#include "platform/dsound/SoundDevice.h"
#include "tests/effect/EffectFixture.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/SoundWriter.h"

namespace {

// Adds the program's own wiring to the effect fixture. The settings are saved before the test
// changes them and restored afterwards.
class GameWiringTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    saved_ = Settings();
    InstallGameServices();
  }
  void TearDown() override {
    Settings() = saved_;
    // The levels are derived values, so restoring the settings alone would leave the last test's
    // mute or volume in force.
    ComputeSoundLevels(Settings());
    EffectTest::TearDown();
  }
  MainSettings saved_;
};

TEST_F(GameWiringTest, EffectSoundsFollowTheVolumeAndMuteSettings) {
  // Each row changes one thing from full volume. Either mute or either volume at zero silences the
  // effect, while a master of 50 only lowers it and the sound still plays.
  struct Case {
    const char* name;
    int master, sound, masterMute, soundMute;
    bool plays;
  } cases[] = {
      {"full", 100, 100, 0, 0, true},       {"sound muted", 100, 100, 0, 1, false},
      {"all muted", 100, 100, 1, 0, false}, {"volume zero", 100, 0, 0, 0, false},
      {"master zero", 0, 100, 0, 0, false}, {"half", 50, 100, 0, 0, true},
  };
  for (const Case& c : cases) {
    Settings().MasterVolume = c.master;
    Settings().SoundVolume = c.sound;
    Settings().MasterMute = c.masterMute;
    Settings().SoundMute = c.soundMute;
    // The sound options change: the levels are computed again and the effects' copy follows.
    ComputeSoundLevels(Settings());
    // No refresh is called here: computing the levels has to carry the new value into the effects'
    // settings through the installed wiring.
    EXPECT_EQ(GetEffectSettings().soundVolume, g_soundLevel) << c.name;
    // All rows play ef001, so the guard and the list of plays are cleared to keep one row from
    // deciding the next.
    effect_detail::SoundGuardClear();
    recorder_.audio.plays.clear();
    // Play returns 0 when the sound was started and 1 when it was not.
    EXPECT_EQ(CSoundEffect::Play("ef001", 100, 0), c.plays ? 0 : 1) << c.name;
    EXPECT_EQ(recorder_.audio.plays.size(), c.plays ? 1u : 0u) << c.name;
  }
}

TEST_F(GameWiringTest, TextureReductionsComeFromTheSettings) {
  // Written before the install, which is what reads them here.
  RegWriteDword(2, "main", "FieldReduce");
  RegWriteDword(1, "main", "CharReduce");
  InstallGameServices();
  EXPECT_EQ(GetEffectSettings().fieldReduce, 2u);
  EXPECT_EQ(GetEffectSettings().charReduce, 1u);
  RegWriteDword(0, "main", "FieldReduce");
  RegWriteDword(0, "main", "CharReduce");
  // No second install: computing the sound levels also brings the reductions up to date, so a
  // change takes effect by the same path as a change of volume.
  ComputeSoundLevels(Settings());
  EXPECT_EQ(GetEffectSettings().fieldReduce, 0u);
  EXPECT_EQ(GetEffectSettings().charReduce, 0u);
}

// Puts a real sound device, mixed by hand, under the wiring, so a test can count the buffers that
// a sound produced.
class GameSoundTest : public GameWiringTest {
 protected:
  void SetUp() override {
    GameWiringTest::SetUp();
    // Switched on before the device is created, and off again only after it has been destroyed.
    SetManualMixing(true);
    ASSERT_EQ(CreateDirectSound(nullptr), S_OK) << testkit::LogText();
    // Collected before and after each test, so that a check of the cache's size counts only the
    // test's own sounds.
    kestrin::sound::sound_cache().collect();
  }
  void TearDown() override {
    DestroyDirectSound();
    SetManualMixing(false);
    kestrin::sound::sound_cache().collect();
    GameWiringTest::TearDown();
  }
  static void WriteSound(const std::string& name) {
    // 400 mono samples at 22050 Hz last about 18 milliseconds; the constant 1200 makes them other
    // than silence.
    std::vector<int16_t> samples(400, 1200);
    testkit::WriteBytes(testkit::ProgramFolder() / "sound" / (name + ".wav"),
                        testkit::WavFile(1, 22050, 16, testkit::Pcm16(samples)));
  }
};

TEST_F(GameSoundTest, EffectNumber405PlaysItsTwoSoundsThroughTheInstalledBattleSound) {
  // Both files have to exist before the effect is created, because creation itself starts the
  // sounds.
  WriteSound("ef060");
  WriteSound("ef061");
  Settings().MasterVolume = 100;
  Settings().SoundVolume = 100;
  Settings().MasterMute = Settings().SoundMute = 0;
  ComputeSoundLevels(Settings());
  efEffect::CatalogueEntry entry;
  entry.number = 405;
  entry.scale = 4;
  efEffect::CreateByNumber(entry, false, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 1), 0, nullptr, true, 0);
  ASSERT_TRUE(Dsound);
  // One buffer and one cache entry for each of the two files, without a single update of the
  // effect.
  EXPECT_EQ(Dsound->Buffers.size(), 2u) << testkit::LogText();
  EXPECT_EQ(kestrin::sound::sound_cache().size(), 2u);
  // Muted, the battle plays nothing.
  Settings().SoundMute = 1;
  ComputeSoundLevels(Settings());
  // The file is there and has played already, so only the mute can be the reason for the refusal.
  EXPECT_FALSE(kestrin::battle::play_se("ef060", 1, 0));
}

TEST_F(GameSoundTest, TheMenusSoundsPlayOnceAtTheSoundEffectLevel) {
  WriteSound("se002");
  Settings().MasterVolume = 100;
  Settings().SoundVolume = 100;
  Settings().MasterMute = Settings().SoundMute = 0;
  ComputeSoundLevels(Settings());
  ASSERT_TRUE(Dsound);
  // Twice at once: a refusal may follow a confirmation in the same frame, and both are heard.
  sysmenu::Services().PlaySound("se002");
  sysmenu::Services().PlaySound("se002");
  // The same name gives two buffers, one for each call; the second neither replaces nor restarts
  // the first.
  EXPECT_EQ(Dsound->Buffers.size(), 2u) << testkit::LogText();
  // A sound without a file adds no buffer and stops nothing, so the count stays at 2.
  sysmenu::Services().PlaySound("missing");
  EXPECT_EQ(Dsound->Buffers.size(), 2u);
  Settings().SoundMute = 1;
  ComputeSoundLevels(Settings());
  sysmenu::Services().PlaySound("se002");
  EXPECT_EQ(Dsound->Buffers.size(), 2u) << "muted";
}

TEST_F(GameSoundTest, AUnitsVoiceComesFromTheVoiceTableByItsKey) {
  WriteSound("cry");
  // One record of 80 bytes: voice 13 of race 9 in form 1, a sound-effect entry (negative chance).
  std::string record(80, '\0');
  // Writes a number with its lowest byte first: 13 becomes 0D 00 00 00.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) record[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  put(0, 13);
  put(4, kestrin::battle::unit_voice_key(9, 1));
  const float chance = -1.0f;
  uint32_t word;
  // Copies the float's bits unchanged: -1.0f is 0xBF800000, where a conversion to an integer would
  // store something else.
  std::memcpy(&word, &chance, 4);
  put(12, word);
  record.replace(16, 3, "cry");
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "btlVoice.dat", testkit::MakeFld0(record));
  // A table loaded earlier would hide the file just written, so it is dropped and the next voice
  // reads the new one. The call at the end keeps this table from later tests.
  kestrin::sound::unload_voice_table();
  Settings().MasterVolume = Settings().SoundVolume = Settings().VoiceVolume = 100;
  Settings().MasterMute = Settings().SoundMute = Settings().VoiceMute = 0;
  ComputeSoundLevels(Settings());
  kestrin::battle::npc_unit_t unit;
  unit.race = 9;
  unit.form = 1;
  EXPECT_TRUE(unit.play_voice(13, 1.0f)) << testkit::LogText();
  EXPECT_EQ(Dsound->Buffers.size(), 1u);
  // Only the form changes. The key is made from race and form together, so the record for form 1
  // no longer matches.
  unit.form = 2;
  EXPECT_FALSE(unit.play_voice(13, 1.0f)) << "no entry for that form";
  kestrin::sound::unload_voice_table();
}

TEST_F(GameWiringTest, SpotsShowTheirPulseAndMarkersInTheEffectTable) {
  kestrin::battle::battle_state_t battle;
  kestrin::battle::spot_params_t params;
  params.battle = &battle;
  params.rects = {{0, 0, 2, 2}};
  params.size = 1;
  auto hot = kestrin::battle::make_hot_spot(params);
  hot->update(0.1);
  // The spot holds no pointer, only a slot and a serial that the effect table resolves. The cast
  // gives null both for an effect that is gone and for one of another type.
  auto* pulse =
      dynamic_cast<efEffect::CPulse*>(::CEffect::Resolve({int32_t(hot->pulse.slot), hot->pulse.serial}));
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(pulse->radius_, 3.5f);
  hot->set_group(2);
  // The pointer from before is used again on purpose: the group has to change the running pulse,
  // not start another.
  EXPECT_EQ(pulse->mode_, efEffect::kPulseModeOther);
  auto trap = kestrin::battle::make_damage_spot(params);
  trap->show();
  EXPECT_TRUE(
      dynamic_cast<efEffect::CTrap*>(::CEffect::Resolve({int32_t(trap->effect.slot), trap->effect.serial})));
  // Counted while both the pulse and the trap's marker are alive, so the loss of exactly one is
  // the pulse.
  const size_t live = ::CEffect::LiveCount();
  hot.reset();
  EXPECT_EQ(::CEffect::LiveCount(), live - 1) << "the spot deletes its live pulse";
  ::CEffect::DeleteAll();
  trap.reset();  // its marker is gone already: nothing is deleted twice
  EXPECT_EQ(::CEffect::LiveCount(), 0u);
}

TEST_F(GameWiringTest, UnitsStandOnTheFieldAsSkins) {
  // The cast succeeds only if the install has put the skin services in place of any other kind.
  EXPECT_NE(dynamic_cast<kestrin::battle::skin_body_services_t*>(&kestrin::battle::unit_body_services()),
            nullptr);
}

}  // namespace
