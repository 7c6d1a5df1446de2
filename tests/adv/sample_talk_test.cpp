// The sample's talk scene on the sample data: the start script reaches it
// after its picture scene; two characters stand, three named pages with
// ruby and a colour tag are typed out and wait for the player, and the first
// page plays its voice, which fades as it is spoken. The page commands are routed here the way the
// adventure's script commands use the services.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/CommandSeams.h"
#include "adv/ScriptCommands.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "script/LuaScript.h"
#include "script/ScriptRunner.h"
#include "script_api/GameScriptApi.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"
#include "tests/adv/AdventureServicesTestSupport.h"

namespace {

namespace fs = std::filesystem;

class TalkApi : public GameScriptApi {
 public:
  bool text(const char* text) override {
    AddPendingText(*AdvServices(), text ? text : "");
    return true;
  }
  void page(int32_t, double, bool) override {
    AdventureServices& s = *AdvServices();
    PrintPendingTexts();
    s.Current().speakerName.clear();
    s.StartPageWait();
    s.ShowMessageWindowNow();
    ++pages;
  }
  // `_stand` and `_playvoice` are the program's own; the voices are noted on the way.
  bool playvoice(const char* name) override {
    voices.push_back(name ? name : "");
    return GameScriptApi::playvoice(name);
  }
  int pages = 0;
  std::vector<std::string> voices;
};

// A voice as the sound layer hears it: the volume it was played at and each fade asked of it.
class HeardVoice : public VoiceBuffer {
 public:
  double Length() const override { return 2.0; }
  double Remaining() const override { return playing ? 1.0 : -1.0; }
  void Play(int32_t volume) override {
    playing = true;
    played = volume;
  }
  void Stop() override { playing = false; }
  void Fade(int32_t volume, uint32_t milliseconds) override { fades.emplace_back(volume, milliseconds); }
  bool playing = false;
  int32_t played = 0;
  std::vector<std::pair<int32_t, uint32_t>> fades;
};

class HeardVoices : public VoiceOpener {
 public:
  std::shared_ptr<VoiceBuffer> Open(const std::string& name, double) override {
    opened.push_back(name);
    voices.push_back(std::make_shared<HeardVoice>());
    return voices.back();
  }
  std::vector<std::string> opened;
  std::vector<std::shared_ptr<HeardVoice>> voices;
};

class SampleTalkTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ASSERT_TRUE(GDIPLUS::Initialize());
    Settings() = MainSettings{};
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    ResetScriptInitDone();
    for (const char* folder : {"bmp", "script", "data", "voice"})
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- nothing shared yet\n");
    InstallScriptApi();
    SetScriptApi(&api);
    InstallAdventureServices().Voices->Opener = opener;
    InstallAdventureProcess();
    InstallCommandLinks();
  }
  void TearDown() override {
    SetCommandSeams(nullptr);
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    SetScriptApi(nullptr);
    SetScriptApiRegistrar(nullptr);
    SetScriptProcessBehaviour(nullptr);
    ReleaseAdventureServices();
    ReleaseAllFonts();
    AdvTest::TearDown();
    ShutdownGdiplus();
  }
  static void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      CProcess* top = FindProcess(nullptr);
      ASSERT_NE(top, nullptr);
      RunProcessUpdate(top, 1.0 / 60);
    }
  }
  TalkApi api;
  std::shared_ptr<HeardVoices> opener = std::make_shared<HeardVoices>();
};

TEST_F(SampleTalkTest, TwoCharactersTalkOverThreePages) {
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  Frames(902);
  EXPECT_NE(testkit::LogText().find("sample: talk"), std::string::npos) << testkit::LogText();
  ASSERT_NE(FindLayer("s_mio"), nullptr) << testkit::LogText();
  ASSERT_NE(FindLayer("s_ken"), nullptr);
  EXPECT_LT(FindPlaneLayer("s_mio")->X, FindPlaneLayer("s_ken")->X);

  AdventureServices& s = *AdvServices();
  for (int page = 1; page <= 3; ++page) {
    if (api.pages < page) Frames(2);
    ASSERT_EQ(api.pages, page) << testkit::LogText();
    EXPECT_TRUE(Adv().pageWait);
    EXPECT_GE(s.Current().linesOnPage, 1);
    EXPECT_EQ(s.Current().speakerName, "");
    Frames(2);
    EXPECT_EQ(api.pages, page);  // the page holds the script
    s.AdvancePending = true;
    Frames(1);
    if (!s.Text.AreAllGlyphsDrawn()) {
      s.AdvancePending = true;
      Frames(1);
    }
    EXPECT_TRUE(s.Text.AreAllGlyphsDrawn());
    if (Adv().pageWait) {
      s.AdvancePending = true;
      Frames(1);
    }
    // The page wait ended and the script went on (the next page may already wait).
    EXPECT_TRUE(!Adv().pageWait || api.pages > page);
  }
  Frames(2);
  EXPECT_NE(testkit::LogText().find("sample: talk done"), std::string::npos);
  // The first page asked for its voice; the sample's file is a WAV beside no OGG.
  ASSERT_EQ(api.voices, std::vector<std::string>{"mi001-001"});
  EXPECT_EQ(opener->opened, std::vector<std::string>{"mi001-001"});
  // It fades as it is spoken: to 40 per cent of the voice level, below what it was played at, over a second.
  ASSERT_EQ(opener->voices.size(), 1u);
  const HeardVoice& voice = *opener->voices[0];
  ASSERT_EQ(voice.fades.size(), 1u);
  EXPECT_LT(voice.fades[0].first, voice.played);
  EXPECT_EQ(voice.fades[0].first, 40 * g_voiceLevel / 100 - 10000);
  EXPECT_EQ(voice.fades[0].second, 1000u);
  EXPECT_EQ(testkit::LogText().find("error"), std::string::npos) << testkit::LogText();

  // New Game in the same host (the talk file already ran in it): the talk starts from its first page.
  ASSERT_NE(GetScriptRunner(), nullptr);
  Adv().pageWait = false;  // the story's first page, turned
  const int before = api.pages;
  testkit::ResetLog();
  ASSERT_TRUE(ExecScript("start", "opening")) << testkit::LogText();
  Frames(903);
  EXPECT_NE(testkit::LogText().find("sample: talk"), std::string::npos) << testkit::LogText();
  EXPECT_EQ(api.pages, before + 1);
  EXPECT_TRUE(Adv().pageWait);
}

}  // namespace
