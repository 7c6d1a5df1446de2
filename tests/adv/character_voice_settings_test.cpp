/*
 * Checks how a voice file's name leads to a character's row, and how that row's volume, switch and
 * stored words decide whether and how loudly a voice plays. The settings read and write through an
 * in-memory store and open sounds through a fake opener, so a test can change stored values or a
 * buffer's state directly and look at the result. Values put into the store after loading may need
 * another LoadVoiceSettings call before they count. The opener keeps the buffers it hands out in
 * order of opening, and the playback tests pick them by that index.
 */
#include "adv/CharacterVoiceSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace {

class FakeStore : public VoiceSettingStore {
 public:
  std::optional<uint32_t> ReadWord(const char* name) override {
    // Looking up with find keeps a read from adding an entry, which operator[] would do; for
    // texts, the sample voice test relies on the exact number of entries.
    auto it = words.find(name);
    return it == words.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }
  void WriteWord(const char* name, uint32_t value) override { words[name] = value; }
  std::optional<std::string> ReadText(const char* name) override {
    auto it = texts.find(name);
    return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void WriteText(const char* name, const std::string& value) override { texts[name] = value; }
  std::map<std::string, uint32_t> words;
  std::map<std::string, std::string> texts;
};

class FakeBuffer : public VoiceBuffer {
 public:
  explicit FakeBuffer(double length) : length_(length) {}
  double Length() const override { return length_; }
  // A stopped buffer answers -1, so it can be told apart from one that is playing with 0 seconds
  // left.
  double Remaining() const override { return playing ? left : -1; }
  void Play(int32_t v) override {
    playing = true;
    volume = v;
  }
  void Stop() override { playing = false; }
  bool playing = false;
  int32_t volume = 1;
  double left = 0;

 private:
  double length_;
};

class FakeOpener : public VoiceOpener {
 public:
  std::shared_ptr<VoiceBuffer> Open(const std::string& name, double gain) override {
    lastGain = gain;
    // Any name containing "missing" stands for a file that cannot be opened: the result is null
    // and nothing joins the opened list, so later indexes do not shift. The gain is recorded
    // before this check, so it is noted for failures too.
    if (name.find("missing") != std::string::npos) return nullptr;
    auto buffer = std::make_shared<FakeBuffer>(2.5);
    opened.push_back(buffer);
    return buffer;
  }
  std::vector<std::shared_ptr<FakeBuffer>> opened;
  double lastGain = 0;
};

struct Voices {
  // The store must be declared before settings, because members are built in declaration order and
  // settings takes the store in its initializer.
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  CharacterVoiceSettings settings{store};
  Voices() {
    settings.Opener = opener;
    settings.LoadVoiceSettings();
  }
};

}  // namespace

TEST(CharacterVoiceSettings, RowsAreFoundByPrefixIgnoringCase) {
  EXPECT_EQ(VoiceRowOf("mi001-001"), 0);
  EXPECT_EQ(VoiceRowOf("MI001-001"), 0);
  EXPECT_EQ(VoiceRowOf("Mh014"), 1);
  EXPECT_EQ(VoiceRowOf("mna135-001"), 8);
  EXPECT_EQ(VoiceRowOf("zz001"), kNoMatchSlot);
  // A lone "m" begins the names of rows 0, 1 and 8 above but completes no prefix, so it matches
  // none of them.
  EXPECT_EQ(VoiceRowOf("m"), kNoMatchSlot);
  // Row 6 has a prefix of its own.
  EXPECT_EQ(VoiceRowOf(kVoiceCharacters[6].Prefix), 6);
}

TEST(CharacterVoiceSettings, VolumesAndSwitches) {
  Voices v;
  EXPECT_EQ(v.settings.GetVoiceSetting(nullptr, false), 0);
  EXPECT_EQ(v.settings.GetVoiceSetting("", false), 0);
  EXPECT_EQ(v.settings.GetVoiceSetting("_anything", false), 100);
  // Number 1303 sets the volume of the "mi" voices; 150 is cut to 100, the top of the range.
  v.settings.SetVoiceSetting(1303, 150, true);
  EXPECT_EQ(v.settings.GetVoiceSetting("mi001", false), 100) << "clamped";
  v.settings.SetVoiceSetting(1303, 40, true);
  EXPECT_EQ(v.settings.GetVoiceSetting("mi001", false), 40);
  // The third argument is the character's switch: with it off the volume reads 0 although 40 was
  // passed, the same number that read back as 40 just before.
  v.settings.SetVoiceSetting(1303, 40, false);
  EXPECT_EQ(v.settings.GetVoiceSetting("mi001", false), 0);
  EXPECT_EQ(v.settings.GetVoiceSetting("*ke001", false), 0) << "a starred name is silent";
  v.settings.VoiceEnabled = false;
  EXPECT_EQ(v.settings.GetVoiceSetting("ke001", false), 0);
  EXPECT_EQ(v.settings.GetVoiceSetting("_x", false), 100) << "'_' ignores every setting";
}

TEST(CharacterVoiceSettings, FemaleSwitchSilencesUntilReloaded) {
  Voices v;
  v.store->words["female"] = 0;
  // The character's own volume is stored as 100, so the 0 read below can come from the female
  // switch alone.
  v.store->words["KEIKA"] = 100;
  v.settings.LoadVoiceSettings();
  EXPECT_EQ(v.settings.GetVoiceSetting("ke001", false), 0);
  EXPECT_EQ(v.settings.GetVoiceSetting("mi001", false), 100) << "male voices still play";
  v.store->words["female"] = 1;
  v.settings.LoadVoiceSettings();
  EXPECT_EQ(v.settings.GetVoiceSetting("ke001", false), 100);
}

TEST(CharacterVoiceSettings, FirstQueryMakesTheCharacterKnown) {
  Voices v;
  EXPECT_FALSE(v.settings.IsVoiceCharacterKnown("ke001"));
  EXPECT_TRUE(v.settings.IsVoiceCharacterKnown("mi001")) << "known from the start";
  EXPECT_TRUE(v.settings.IsVoiceCharacterKnown("zz001")) << "no character";
  EXPECT_TRUE(v.settings.NeedsDefault(3));
  // One query for any file of the character is enough, and case does not matter: "Ke002" makes row
  // 3 known, stores the default of 100, and "ke001" then counts as known as well.
  v.settings.GetVoiceSetting("Ke002", false);
  EXPECT_FALSE(v.settings.NeedsDefault(3));
  EXPECT_EQ(v.store->words["KEIKA"], 100u);
  EXPECT_TRUE(v.settings.IsVoiceCharacterKnown("ke001"));
}

TEST(CharacterVoiceSettings, SampleVoicesAreRememberedAndSaved) {
  Voices v;
  // This text enters the store after Voices has loaded its settings, yet GetSampleVoice finds it,
  // so the lookup does not depend on the load.
  v.store->texts["S_HATSUKA"] = "ha010-001";
  std::string sample;
  EXPECT_TRUE(v.settings.GetSampleVoice(4, &sample));
  EXPECT_EQ(sample, "ha010-001");
  EXPECT_FALSE(v.settings.GetSampleVoice(0, &sample));
  // Passing true makes the query remember this file as the character's sample, which
  // SaveSampleVoices then writes under the row's own name.
  v.settings.GetVoiceSetting("mi005-002", true);
  v.settings.GetVoiceSetting("zz005-002", true);  // no character: nothing recorded
  v.settings.SaveSampleVoices();
  EXPECT_EQ(v.store->texts["S_MIKIYA"], "mi005-002");
  EXPECT_EQ(v.store->texts["S_HATSUKA"], "ha010-001");
  // One text was placed by the test and one was saved; rows without a sample must not write empty
  // entries.
  EXPECT_EQ(v.store->texts.size(), 2u);
}

TEST(CharacterVoiceSettings, PlayingVoices) {
  Voices v;
  v.settings.VoiceVolume = -600;
  EXPECT_TRUE(v.settings.PlayVoice("mi001"));
  ASSERT_EQ(v.opener->opened.size(), 1u);
  EXPECT_EQ(v.opener->opened[0]->volume, -600) << "full character volume plays at the voice volume";
  EXPECT_TRUE(v.settings.VoiceStartedOnPage);
  EXPECT_DOUBLE_EQ(v.opener->lastGain, 1.0);

  v.settings.SetVoiceSetting(1303, 50, true);
  v.settings.VoicePower = true;
  EXPECT_TRUE(v.settings.PlayVoice("mi002"));
  EXPECT_LT(v.opener->opened[1]->volume, -600) << "half volume is quieter";
  EXPECT_DOUBLE_EQ(v.opener->lastGain, 2.0);
  // Without StopBeforeNextVoice a new voice joins the ones still playing, so two are held here;
  // with it set, the next call stops them and leaves just the new one.
  EXPECT_EQ(v.settings.Playing.size(), 2u);

  v.settings.StopBeforeNextVoice = true;
  EXPECT_TRUE(v.settings.PlayVoice("mi003"));
  EXPECT_FALSE(v.opener->opened[0]->playing);
  EXPECT_EQ(v.settings.Playing.size(), 1u);

  // The failed open returns false but does not clear VoiceStartedOnPage, which the earlier voices
  // had set.
  EXPECT_FALSE(v.settings.PlayVoice("mi-missing"));
  EXPECT_TRUE(v.settings.VoiceStartedOnPage);

  // Skip plays nothing and has no length.
  v.settings.Skipping = true;
  // Comparing the count shows that skipping ends the call before a buffer is opened, not merely
  // before it is played.
  const size_t opened = v.opener->opened.size();
  EXPECT_FALSE(v.settings.PlayVoice("mi004"));
  EXPECT_EQ(v.opener->opened.size(), opened);
  EXPECT_EQ(v.settings.GetVoiceTime("mi004"), 0);
}

TEST(CharacterVoiceSettings, VoiceTimes) {
  Voices v;
  EXPECT_DOUBLE_EQ(v.settings.GetVoiceTime("mi001"), 2.5);
  EXPECT_EQ(v.settings.GetVoiceTime("mi-missing"), 0);
  EXPECT_EQ(v.settings.GetVoiceTime(""), 0) << "nothing plays";
  v.settings.PlayVoice("mi001");
  v.settings.PlayVoice("ke001");
  // Index 0 is the buffer that GetVoiceTime("mi001") opened to measure its length, so the two
  // played voices are 1 and 2. The endless one is left out of the remaining time, giving 1.5; once
  // voice 1 stops, only the endless one is left and the answer is 0.
  v.opener->opened[1]->left = 1.5;
  v.opener->opened[2]->left = std::numeric_limits<double>::infinity();
  EXPECT_DOUBLE_EQ(v.settings.GetVoiceTime(""), 1.5);
  v.opener->opened[1]->playing = false;
  EXPECT_EQ(v.settings.GetVoiceTime(""), 0);
}
