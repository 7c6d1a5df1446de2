// The sound cache: plays by name with the re-trigger guard, the eviction of
// the eighth-plus entry, the volume scaling, and the battle voice table with
// its chance, alias and voice volumes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/dx/DirectSound.h"
#include "engine/SoundCache.h"
#include "foundation/Random.h"
#include "platform/dsound/SoundDevice.h"
#include "tests/testkit/FldWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SoundWriter.h"

namespace {

using namespace kestrin::sound;
namespace fs = std::filesystem;

// One "btlVoice" record.
std::string VoiceRecord(int32_t id, int32_t variant, int32_t alias, float chance, const std::string& first,
                        const std::string& second) {
  // A record is 80 bytes: four 4-byte fields at 0, 4, 8 and 12, then two 32-byte name fields at 16
  // and 48. Starting from zeros means a name shorter than its field is zero-terminated.
  std::string r(80, '\0');
  auto put = [&](size_t at, uint32_t v) {
    // Writes the low byte first whatever the host's byte order, so an id of 5 becomes 05 00 00 00
    // and a variant of -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i) r[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  put(0, uint32_t(id));
  put(4, uint32_t(variant));
  put(8, uint32_t(alias));
  // The chance is stored as the float's bit pattern, not as a converted integer; 1.0f goes in as
  // 0x3F800000.
  uint32_t c;
  std::memcpy(&c, &chance, 4);
  put(12, c);
  // The count replaced equals the count inserted, so the record stays 80 bytes and the second name
  // stays at 48. A name of 32 characters or more fills its field and leaves no terminator.
  r.replace(16, std::min<size_t>(first.size(), 32), first.substr(0, 32));
  r.replace(48, std::min<size_t>(second.size(), 32), second.substr(0, 32));
  return r;
}

// Voices whose names start with "mu" are muted; the others play at 50 %.
class HalfVoices : public VoiceSettings {
 public:
  int32_t GetVoiceSetting(const char* name, bool) override {
    if (!name || !*name) return 0;
    return std::strncmp(name, "mu", 2) == 0 ? 0 : 50;
  }
};

class SoundCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    SetManualMixing(true);
    ASSERT_EQ(CreateDirectSound(nullptr), S_OK) << testkit::LogText();
    // The cache and the voice table outlive a single test. Both are emptied here so that a test
    // reads the files it writes itself, not entries left under the same names.
    sound_cache().collect();
    unload_voice_table();
    g_voiceLevel = 10000;
    SetVoiceSettings(nullptr);
    // Comes last, so that log checks see only what the test body caused and not the messages of
    // the setup.
    testkit::ResetLog();
  }
  void TearDown() override {
    DestroyDirectSound();
    SetManualMixing(false);
    sound_cache().collect();
    unload_voice_table();
    SetVoiceSettings(nullptr);
  }
  static fs::path WriteSound(const std::string& folder, const std::string& name) {
    // 400 samples at 22050 Hz last about 18 ms, less than the guard wait, yet tests still count
    // earlier plays as playing after it. Those counts rely on the manual mixing chosen in SetUp.
    std::vector<int16_t> samples(400, 1200);
    fs::path path = testkit::ProgramFolder() / folder / (name + ".wav");
    testkit::WriteBytes(path, testkit::WavFile(1, 22050, 16, testkit::Pcm16(samples)));
    return path;
  }
  static void WriteVoiceTable(const std::string& payload) {
    testkit::WriteBytes(testkit::ProgramFolder() / "data" / "btlVoice.dat", testkit::MakeFld0(payload));
  }
  static size_t Playing() {
    size_t n = 0;
    for (const auto& s : Dsound->Buffers) {
      uint32_t status = 0;
      // The status is a set of flags, so the playing bit is masked out; a buffer that is missing
      // or cannot report its status is not counted.
      if (s->Buffer && SUCCEEDED(s->Buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING)) ++n;
    }
    return n;
  }
  // The pause has to be longer than the re-trigger guard, or the plays that follow it would be
  // refused.
  static void WaitPastGuard() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }
};

TEST_F(SoundCacheTest, ASecondPlayWithinTheGuardIsRefusedWhateverTheCase) {
  WriteSound("sound", "se001");
  EXPECT_TRUE(play(kind_sound_effect, "se001", 1.0, 10000, 0, true));
  EXPECT_FALSE(play(kind_sound_effect, "SE001", 1.0, 10000, 0, true));
  EXPECT_EQ(sound_cache().size(), 1u);
  EXPECT_EQ(Playing(), 1u);
  WaitPastGuard();
  EXPECT_TRUE(play(kind_sound_effect, "se001", 1.0, 10000, 0, true));
  // Without the cache every play decodes anew and nothing is refused.
  EXPECT_TRUE(play(kind_sound_effect, "se001", 1.0, 10000, 0, false));
  EXPECT_TRUE(play(kind_sound_effect, "se001", 1.0, 10000, 0, false));
  // The first play, the one after the wait and the two uncached ones; the refused play added no
  // buffer.
  EXPECT_EQ(Playing(), 4u);
}

TEST_F(SoundCacheTest, VolumeAndPanReachTheBuffer) {
  WriteSound("sound", "se002");
  ASSERT_TRUE(play(kind_sound_effect, "se002", 0.5, 9000, 0.5, true));
  ASSERT_EQ(Dsound->Buffers.size(), 1u);
  const auto& buffer = Dsound->Buffers.front();
  // A play volume of 10000 is full level, so 9000 is 1000 below it; the factor 0.5 then lowers
  // -1000 to -1999.
  EXPECT_EQ(buffer->Volume, scale_volume(-1000, 0.5));
  int32_t pan = 0;
  buffer->Buffer->GetPan(&pan);
  EXPECT_EQ(pan, LinearToPan(0.5));
  // DirectSound accepts a pan only on a buffer created with this flag.
  EXPECT_TRUE(buffer->CreationFlags & DSBCAPS_CTRLPAN);
}

TEST_F(SoundCacheTest, VoicesComeFromTheVoiceFolder) {
  WriteSound("voice", "v01");
  // The kind selects the folder, so the same name fails as an effect. That failure does not make
  // the guard refuse the voice play that follows.
  EXPECT_FALSE(play(kind_sound_effect, "v01", 1.0, 10000, 0, true));
  EXPECT_TRUE(play(kind_voice, "v01", 1.0, 10000, 0, true));
}

TEST_F(SoundCacheTest, AnUndecodableOrMissingSoundIsSilentAndNotCached) {
  testkit::WriteBytes(testkit::ProgramFolder() / "sound" / "bad.ogg", "OggS broken");
  testkit::WriteBytes(testkit::ProgramFolder() / "sound" / "tiny.wav", "RIFF");
  EXPECT_FALSE(play(kind_sound_effect, "bad", 1.0, 10000, 0, true));
  EXPECT_FALSE(play(kind_sound_effect, "tiny", 1.0, 10000, 0, true));
  EXPECT_FALSE(play(kind_sound_effect, "absent", 1.0, 10000, 0, true));
  EXPECT_FALSE(play(kind_sound_effect, nullptr, 1.0, 10000, 0, true));
  EXPECT_EQ(sound_cache().size(), 0u);
  EXPECT_EQ(Playing(), 0u);
  // The decoder and the file loader said why.
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("Ogg/Vorbis Error"), std::string::npos) << log;
  EXPECT_NE(log.find("absent.wav is not found."), std::string::npos) << log;
}

TEST_F(SoundCacheTest, WithoutASoundDeviceNothingPlays) {
  WriteSound("sound", "se003");
  // The sound file exists, so the missing device is the only reason to fail. TearDown destroys the
  // device a second time, which therefore has to be harmless.
  DestroyDirectSound();
  EXPECT_FALSE(play(kind_sound_effect, "se003", 1.0, 10000, 0, true));
  cachable_sound_t empty;
  EXPECT_FALSE(play_decoded(empty, 1.0, 10000, 0));
}

TEST_F(SoundCacheTest, ANinthSoundEvictsTheMostRecentlyAskedOne) {
  for (int i = 0; i < 9; ++i) WriteSound("sound", "s" + std::to_string(i));
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(play(kind_sound_effect, ("s" + std::to_string(i)).c_str(), 1, 10000, 0, true));
  EXPECT_EQ(sound_cache().size(), 8u);
  // Lets the clock move on, so that the stamp "s3" gets next is clearly later than that of "s7",
  // played just before.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Asked again (refused by the guard) it carries the largest stamp.
  EXPECT_FALSE(play(kind_sound_effect, "s3", 1, 10000, 0, true));
  // The cache is full at eight, so this play pushes out "s3", the latest asked, and not "s0", the
  // oldest.
  ASSERT_TRUE(play(kind_sound_effect, "s8", 1, 10000, 0, true));
  EXPECT_EQ(sound_cache().size(), 8u);
  // Without their files, the seven kept ones still play from the cache; "s3" has to be decoded again.
  for (int i = 0; i < 9; ++i)
    fs::remove(testkit::ProgramFolder() / "sound" / ("s" + std::to_string(i) + ".wav"));
  // Without the wait a refusal by the guard would look the same as a sound that is no longer
  // cached.
  WaitPastGuard();
  EXPECT_FALSE(play(kind_sound_effect, "s3", 1, 10000, 0, true));
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8})
    EXPECT_TRUE(play(kind_sound_effect, ("s" + std::to_string(i)).c_str(), 1, 10000, 0, true)) << i;
}

TEST_F(SoundCacheTest, TheBattleCacheReleaseEmptiesTheCache) {
  WriteSound("sound", "se001");
  ASSERT_TRUE(play(kind_sound_effect, "se001", 1.0, 10000, 0, true));
  kestrin::has_gc_t::gc_all();
  EXPECT_EQ(sound_cache().size(), 0u);
}

TEST(SoundKey, HashIsFnv1aOfTheLoweredNameXorTheKind) {
  EXPECT_EQ(key_hash(0, ""), 0x811c9dc5u);
  EXPECT_EQ(key_hash(0, "a"), 0xe40c292cu);
  // The kind is XORed in after the name is hashed, so kind 1 flips only the lowest bit: ...2c
  // becomes ...2d.
  EXPECT_EQ(key_hash(1, "a"), 0xe40c292du);
  // The full qualification is needed because POSIX headers may declare a global key_t, which would
  // make the short name ambiguous.
  EXPECT_FALSE(kestrin::sound::key_t(0, "se001") == kestrin::sound::key_t(1, "se001"));
  EXPECT_TRUE(kestrin::sound::key_t(1, "se001") == kestrin::sound::key_t(1, "se001"));
}

TEST(ScaleVolume, Values) {
  struct Case {
    int32_t volume;
    double factor;
    int32_t expected;
  };
  // Volumes are hundredths of a decibel between -10000 and 0. Halving takes off 999, so -1000
  // becomes -1999. Results are held in range: doubling 0 stays 0, and -20000 comes up to -10000. A
  // factor of 0 gives the floor, and a volume already at the floor stays there even when doubled.
  const Case cases[] = {
      {-1000, 0.5, -1999}, {0, 2.0, 0},         {-10000, 2.0, -10000}, {0, 1.0, 0},
      {0, 0.5, -999},      {-500, 0.0, -10000}, {-20000, 0.5, -10000}, {-1000, 1.0, -1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scale_volume(c.volume, c.factor), c.expected) << c.volume << " " << c.factor;
}

// ---- the voice table ----

TEST_F(SoundCacheTest, VoiceEntriesByIdVariantAndAlias) {
  WriteVoiceTable(VoiceRecord(5, 2, 0, 1.0f, "a52", "") + VoiceRecord(7, -1, 5, 1.0f, "", "") +
                  VoiceRecord(5, -1, 0, 1.0f, "a5d", "") + VoiceRecord(7, 3, 0, 1.0f, "a73", "") +
                  VoiceRecord(9, -1, 4, 1.0f, "", ""));
  ASSERT_EQ(voice_table().size(), 5u);
  // Sorted by (variant, id) compared unsigned: -1 sorts last.
  EXPECT_EQ(voice_table().front().variant, 2);
  // As unsigned, -1 is 0xFFFFFFFF, so the order is (2,5), (3,7), (-1,5), (-1,7), (-1,9), whatever
  // the order in the file.
  EXPECT_EQ(voice_table().back().variant, -1);

  const voice_entry_t* e = find_voice_entry(5, 2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->first_name, "a52");
  e = find_voice_entry(7, 3);  // its own entry
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->first_name, "a73");
  // No entry is (7, 2), so the lookup takes id 7's entry with variant -1, reads its alias 5 and
  // finds (5, 2). The result is "a52", not id 5's own default "a5d".
  e = find_voice_entry(7, 2);  // through the default entry's alias 5
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->first_name, "a52");
  EXPECT_EQ(find_voice_entry(9, 2), nullptr);  // alias 4 has no such variant
  EXPECT_EQ(find_voice_entry(8, 2), nullptr);
}

TEST_F(SoundCacheTest, ABadVoiceTableIsEmptyWithOneLogLine) {
  testkit::WriteBytes(testkit::ProgramFolder() / "data" / "btlVoice.dat", "FLD0\x05\x00\x00\x00junk");
  EXPECT_TRUE(voice_table().empty());
  EXPECT_NE(testkit::LogText().find("btlVoice"), std::string::npos);
  EXPECT_FALSE(play_scaled(1, 0, 1.0, 0, true));
}

TEST_F(SoundCacheTest, ACutRecordIsLeftOutAndLogged) {
  // The payload is 80 + 30 bytes: one whole record and a remainder too short for a second. The
  // whole one is kept.
  WriteVoiceTable(VoiceRecord(1, 0, 0, 1.0f, "x", "") + std::string(30, 'z'));
  EXPECT_EQ(voice_table().size(), 1u);
  EXPECT_NE(testkit::LogText().find("element size error. btlVoice"), std::string::npos);
}

TEST(VoiceRecords, NamesWithoutTerminatorStopAtTheirField) {
  // The 32 letters fill bytes 16 to 47 and the second name starts at 48, so a reader that only
  // looked for a zero byte would run on into "second".
  std::string r = VoiceRecord(1, 0, 0, 1.0f, std::string(32, 'n'), "second");
  auto entries = parse_voice_records(reinterpret_cast<const uint8_t*>(r.data()), r.size());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first_name, std::string(32, 'n'));
  EXPECT_EQ(entries[0].second_name, "second");
}

TEST_F(SoundCacheTest, ChanceDecidesHowOftenAnEntryPlays) {
  WriteSound("voice", "quarter");
  WriteVoiceTable(VoiceRecord(1, 0, 0, 0.25f, "quarter", ""));
  // A fixed seed makes the draws, and so the count, the same on every run.
  GlobalRandom() = Random{123456789, 362436069, 521288629, 88675123};
  int played = 0;
  const int calls = 2000;
  for (int i = 0; i < calls; ++i) {
    // Without the cache the guard does not interfere.
    if (play_scaled(1, 0, 1.0, 0, false)) ++played;
  }
  // About 500 of the 2000 calls should play. The tolerance of 0.04 allows 420 to 580, roughly four
  // standard deviations either way.
  EXPECT_NEAR(double(played) / calls, 0.25, 0.04);
}

TEST_F(SoundCacheTest, ScaledPlayUsesVoiceVolumesForVoicesAndTheFactorForEffects) {
  SetVoiceSettings(std::make_shared<HalfVoices>());
  WriteSound("voice", "muted");
  WriteSound("voice", "half");
  WriteSound("sound", "fx");
  // A negative chance marks a sound effect entry, whose names are looked up in the sound folder;
  // entries 1 and 2 are voices and pass through the voice settings.
  WriteVoiceTable(VoiceRecord(1, 0, 0, 1.0f, "muted", "") + VoiceRecord(2, 0, 0, 1.0f, "muted", "half") +
                  VoiceRecord(3, 0, 0, -1.0f, "fx", "") + VoiceRecord(4, 0, 0, -1.0f, "", ""));
  // A voice whose only name is muted plays nothing.
  EXPECT_FALSE(play_scaled(1, 0, 1.0, 0, true));
  // Only "half" is a candidate, at factor 0.5.
  ASSERT_TRUE(play_scaled(2, 0, 1.0, 0, true));
  // A single buffer shows that the muted entry before it created none.
  ASSERT_EQ(Dsound->Buffers.size(), 1u);
  EXPECT_EQ(Dsound->Buffers.back()->Volume, scale_volume(0, 0.5));
  // A sound effect entry: the factor as it is, from the sound folder.
  ASSERT_TRUE(play_scaled(3, 0, 0.25, 0, true));
  EXPECT_EQ(Dsound->Buffers.back()->Volume, scale_volume(0, 0.25));
  EXPECT_FALSE(play_scaled(4, 0, 1.0, 0, true));  // no names
  // A zero factor or voice level refuses at once.
  EXPECT_FALSE(play_scaled(3, 0, 0.0, 0, true));
  // The level blocks effect entries too, although their volume ignores the voice settings. SetUp
  // restores it for the next fixture test.
  g_voiceLevel = 0;
  EXPECT_FALSE(play_scaled(3, 0, 1.0, 0, true));
}

TEST_F(SoundCacheTest, TwoCandidatesAreShuffledAndTheSecondTriedWhenTheFirstFails) {
  WriteSound("sound", "one");
  // The missing name stands first in one entry and second in the other, so the fallback is wanted
  // in either position.
  WriteVoiceTable(VoiceRecord(1, 0, 0, -1.0f, "missing", "one") +
                  VoiceRecord(2, 0, 0, -1.0f, "one", "missing"));
  // Whichever order the draw gives, the entry plays "one".
  for (int i = 0; i < 6; ++i) {
    // Alternates between entries 1 and 2. Playing without the cache keeps the guard from refusing
    // the quick repeats of "one".
    EXPECT_TRUE(play_scaled(1 + (i % 2), 0, 1.0, 0, false)) << i;
  }
}

TEST(DefaultVoiceSettings, AnswerFromTheNameAlone) {
  // This test has no fixture, so it sets the globals it depends on itself.
  SetVoiceSettings(nullptr);
  g_voiceLevel = 10000;
  EXPECT_EQ(GetVoiceSetting(nullptr, false), 0);
  EXPECT_EQ(GetVoiceSetting("", false), 0);
  EXPECT_EQ(GetVoiceSetting("_sys", false), 100);
  EXPECT_EQ(GetVoiceSetting("*sys", false), 0);
  EXPECT_EQ(GetVoiceSetting("ka001", false), 100);
  g_voiceLevel = 0;
  EXPECT_EQ(GetVoiceSetting("ka001", false), 0);
  // A leading underscore gives 100 even at level 0, while an ordinary name such as "ka001" drops
  // to 0 with the level.
  EXPECT_EQ(GetVoiceSetting("_sys", false), 100);
  g_voiceLevel = 10000;
}

TEST(RandomReal24, IsTheTopBitsOfOneStep) {
  GlobalRandom() = Random{1, 2, 3, 4};
  // The copy must be taken before RandomReal24 advances the global generator, so that both step
  // from the same state.
  Random copy = GlobalRandom();
  uint32_t w = copy.Next();
  // Dropping 8 bits leaves 24, which a float holds exactly, so dividing by 2^24 gives a value from
  // 0 up to but not including 1. With all 32 bits, rounding could reach 1.
  EXPECT_EQ(RandomReal24(), float(w >> 8) / 16777216.0f);
}

}  // namespace
