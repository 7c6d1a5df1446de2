// The adventure services behind the "Script" process: a page printed from
// pending texts and typed out frame by frame, the click that first reveals
// the rest and then ends the page, the click-wait icon without "plov", waits
// that run out, voices holding the auto countdown, the reset, the saved
// script block and the information report.

#include <limits>
#include <utility>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/CommandSeams.h"
#include "adv/EffectEntry.h"
#include "adv/Layer.h"
#include "adv/ScriptCommands.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "effect/Effect.h"
#include "foundation/TextEncoding.h"
#include "menu/ListMenu.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"
#include "tests/adv/AdvFixture.h"
#include "tests/adv/AdventureServicesTestSupport.h"

namespace {

std::string J(const char16_t* text) { return WideToMultiByte(text, -1); }

class FakeBuffer : public VoiceBuffer {
 public:
  double Length() const override { return 2.0; }
  double Remaining() const override { return playing ? 1.0 : -1; }
  void Play(int32_t) override { playing = true; }
  void Stop() override { playing = false; }
  bool playing = false;
};

class FakeOpener : public VoiceOpener {
 public:
  std::shared_ptr<VoiceBuffer> Open(const std::string& name, double) override {
    if (name.find("missing") != std::string::npos) return nullptr;
    auto buffer = std::make_shared<FakeBuffer>();
    opened.push_back(buffer);
    return buffer;
  }
  std::vector<std::shared_ptr<FakeBuffer>> opened;
};

class MemoryStore : public VoiceSettingStore {
 public:
  std::optional<uint32_t> ReadWord(const char*) override { return std::nullopt; }
  void WriteWord(const char*, uint32_t) override {}
  std::optional<std::string> ReadText(const char*) override { return std::nullopt; }
  void WriteText(const char*, const std::string&) override {}
};

class ServicesTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ASSERT_TRUE(GDIPLUS::Initialize());
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    Settings() = MainSettings{};
    services = &InstallAdventureServices();
    InstallAdventureProcess();
    // The script commands print through the program's own links.
    InstallCommandLinks();
    services->Voices = std::make_shared<CharacterVoiceSettings>(std::make_shared<MemoryStore>());
    services->Voices->Opener = opener;
    services->Text.Reset();
    for (int i = 0; i < 2; ++i) services->ResetWindowRecord(i);
  }
  void TearDown() override {
    ReleaseAllProcesses();
    ReleaseScriptRunner();
    SetScriptProcessBehaviour(nullptr);
    SetCommandSeams(nullptr);
    ReleaseAdventureServices();
    ReleaseAllFonts();
    AdvTest::TearDown();
    ShutdownGdiplus();
  }
  // One frame of the process.
  void Frame(CScriptProcess* process, double dt = 1.0 / 60) { RunProcessUpdate(process, dt); }

  AdventureServices* services = nullptr;
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
};

TEST_F(ServicesTest, PendingTextsPrintANamedPageThatIsTypedOut) {
  Settings().TextSpeed = 5;
  NameCommand(J(u"ミオ").c_str());
  AddPendingText(
      *services,
      J(u"今日は{晴天/せいてん}だね。") + "[FF8040]" + J(u"散歩") + "[]" +
          J(u"に行こうか。そう言って、二人は坂道をゆっくりと下りていった。その先には海が広がっていた。"));
  ASSERT_TRUE(PrintPendingTexts()) << testkit::LogText();
  MessageWindowRecord& w = services->Current();
  EXPECT_TRUE(w.pendingTexts.empty());
  EXPECT_EQ(w.speakerName, "*");  // the name line is printed once
  EXPECT_EQ(w.linesOnPage, 2);
  ASSERT_NE(w.canvas.Texture(), nullptr);
  EXPECT_EQ(w.canvas.Texture()->Name, "MSG");
  EXPECT_FALSE(services->Text.AreAllGlyphsDrawn());
  // The auto wait holds the interval plus what the lines add.
  EXPECT_GE(services->Text.AutoWait, uint32_t(Settings().MsgAutoInterval));

  services->UpdateText(0.05);
  EXPECT_FALSE(services->Text.AreAllGlyphsDrawn());
  services->UpdateText(30);
  EXPECT_TRUE(services->Text.AreAllGlyphsDrawn());

  // The next text of the same page goes on below; a cleared page starts again at line 1.
  AddPendingText(*services, J(u"波の音が聞こえる。"));
  PrintPendingTexts();
  EXPECT_EQ(w.linesOnPage, 3);
  w.linesOnPage = -1;
  AddPendingText(*services, J(u"新しいページ。"));
  PrintPendingTexts();
  EXPECT_EQ(w.linesOnPage, 1);
  // The new page starts its line advances and its typing again.
  EXPECT_EQ(services->Text.LineAdvances.size(), 1u);
  EXPECT_EQ(services->Text.ElapsedTyping, 0);
  EXPECT_FALSE(services->Text.AreAllGlyphsDrawn());
}

TEST_F(ServicesTest, BadTextAndLongNamesAreHandled) {
  // A control byte is shown as a space and logged; a name of any length and a cut double-byte
  // character at the end print without harm.
  NameCommand(std::string(600, 'N').c_str());
  EXPECT_FALSE(AppendMessageText(CurrentMessageWindow(), std::string("ab\x01") + "cd\x82"));
  EXPECT_NE(testkit::LogText().find("script:_text: warning. ab"), std::string::npos) << testkit::LogText();
  // "#7" is no word: logged, nothing inserted.
  NameCommand("#7");
  EXPECT_EQ(services->Current().speakerName, "");
  EXPECT_NE(testkit::LogText().find("GetGlobalWord: error. no(7)"), std::string::npos);
  // Very many columns and very many lines stay within their buffers.
  services->Text.SetTextColumns(5000);
  services->Current().linesOnPage = -1;
  std::string many;
  for (int i = 0; i < 30; ++i) many += J(u"あいうえお") + "\\n";
  EXPECT_TRUE(AppendMessageText(CurrentMessageWindow(), many));
  EXPECT_EQ(services->Current().linesOnPage, 30);
}

TEST_F(ServicesTest, AClickFirstRevealsTheRestThenEndsThePage) {
  Settings().TextSpeed = 0;
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  AddPendingText(*services, J(u"ゆっくりと表示される文章です。"));
  PrintPendingTexts();
  services->StartPageWait();
  services->ShowMessageWindowNow();
  ASSERT_TRUE(Adv().pageWait);
  ASSERT_FALSE(services->Text.AreAllGlyphsDrawn());

  services->AdvancePending = true;  // a click while the text is being revealed
  Frame(script);
  EXPECT_TRUE(services->Text.AreAllGlyphsDrawn());
  EXPECT_TRUE(Adv().pageWait);
  EXPECT_EQ(services->Current().linesOnPage, 1);

  services->AdvancePending = true;  // the second click ends the page
  Frame(script);
  EXPECT_FALSE(Adv().pageWait);
  EXPECT_EQ(services->Current().linesOnPage, -1);
  EXPECT_EQ(services->States.State[kLowerWindow], kWindowHidden);
}

TEST_F(ServicesTest, AHiddenWindowIsShownByTheNextClickWhichDoesNotGoOn) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  AddPendingText(*services, "abc");
  PrintPendingTexts();
  services->UpdateText(30);
  services->StartPageWait();
  services->ShowMessageWindowNow();
  services->HideMessageWindow(true);
  services->AdvancePending = true;
  Frame(script);
  EXPECT_TRUE(Adv().pageWait);
  EXPECT_EQ(services->States.State[kLowerWindow], kWindowShown);
}

TEST_F(ServicesTest, TheGlyphIconStandsInWithoutPlov) {
  services->CreateClickWaitIcon();
  EXPECT_EQ(services->Icon, nullptr);
  EXPECT_EQ(services->IconState, kIconNoSprite | kIconGlyphShown);
  EXPECT_EQ(services->PlovExists, 0);
  services->SetClickWaitIconVisible(false);
  EXPECT_EQ(services->IconState, kIconNoSprite);
  // Without a frame file the window still has its geometry.
  EXPECT_FALSE(services->EnsureMessageWindow());
  EXPECT_TRUE(services->Current().geometrySet);
  EXPECT_EQ(services->Current().geometry.Points[2].Y, 576 - 126);
  services->Current().frameName = "..\\outside";
  EXPECT_FALSE(services->EnsureMessageWindow());
  EXPECT_NE(testkit::LogText().find("EnsureMessageWindow"), std::string::npos);
}

// The curtain hides the click-wait icon whether or not the screen has margins for its bars.
TEST_F(ServicesTest, TheCurtainHidesTheClickWaitIcon) {
  const struct {
    const char* what;
    win32::RECT visual;
    bool closing;
  } cases[] = {
      {"side margins, closing", win32::RECT{64, 0, 960, 576}, true},
      {"side margins, opening", win32::RECT{64, 0, 960, 576}, false},
      {"no margins", win32::RECT{0, 0, 1024, 576}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdvScreen().visual = c.visual;
    services->StartPageWait();
    ASSERT_TRUE(services->IconState & kIconGlyphShown);
    SetCurtain(c.closing, 0.3);
    EXPECT_FALSE(services->IconState & kIconGlyphShown);
  }
}

TEST_F(ServicesTest, WaitsRunningOutClearThePageOfTheRightWindow) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  for (int both : {0, 1}) {
    SetSystemFlag(19, both);
    services->Windows[0].linesOnPage = services->Windows[1].linesOnPage = 2;
    Adv().pageWait = true;
    Adv().waitMilliseconds = 10;
    Frame(script, 0.02);
    EXPECT_FALSE(Adv().pageWait);
    EXPECT_EQ(services->Windows[both ? 1 : 0].linesOnPage, -1) << both;
    EXPECT_EQ(services->Windows[both ? 0 : 1].linesOnPage, 2) << both;
  }
}

TEST_F(ServicesTest, AutoModeWaitsForThePlayingVoiceThenEndsThePage) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  ASSERT_TRUE(services->PlayVoice("mi001-001"));
  EXPECT_TRUE(services->IsVoicePlaying());
  Adv().autoMode = true;
  Adv().pageWait = true;
  Adv().waitMilliseconds = 5;
  Frame(script, 0.1);
  EXPECT_EQ(Adv().waitMilliseconds, 5u);  // the voice holds the countdown
  opener->opened.back()->playing = false;
  Frame(script, 0.1);  // the countdown runs out and ends the page
  EXPECT_EQ(Adv().waitMilliseconds, 0u);
  EXPECT_FALSE(Adv().pageWait);
  EXPECT_TRUE(services->Voices->Playing.empty());
  Adv().pageWait = true;  // a page waits with nothing counting down: auto ends it and the interval begins
  Frame(script, 0.1);
  EXPECT_FALSE(Adv().pageWait);
  EXPECT_EQ(Adv().waitMilliseconds, uint32_t(Settings().MsgAutoInterval));
}

// Auto mode turns a page by ending its wait and counting its interval; when the interval runs out the
// page is cleared before the next line, as after a click. (The lines were kept: the next page's text was
// added under the last one, under its speaker's name.)
TEST_F(ServicesTest, AutoModesIntervalRunningOutClearsThePage) {
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  Adv().autoMode = true;
  Adv().pageWait = true;
  services->Current().linesOnPage = 2;
  Frame(script, 0.01);  // auto ends the wait; the interval begins
  ASSERT_FALSE(Adv().pageWait);
  ASSERT_GT(Adv().waitMilliseconds, 0u);
  EXPECT_EQ(services->Current().linesOnPage, 2);  // the page stays on screen while the interval runs
  Frame(script, double(Settings().MsgAutoInterval) / 1000 + 0.1);
  EXPECT_EQ(Adv().waitMilliseconds, 0u);
  EXPECT_EQ(services->Current().linesOnPage, -1);
}

TEST_F(ServicesTest, VoicesUnderSkipMissingOrOutsideTheFolderPlayNothing) {
  EXPECT_FALSE(services->PlayVoice("mi-missing"));
  EXPECT_FALSE(services->PlayVoice("..\\..\\secret"));
  Adv().skippingNow = true;
  EXPECT_FALSE(services->PlayVoice("mi001-001"));
  EXPECT_EQ(services->GetVoiceTime("mi001-001"), 0);
  Adv().skippingNow = false;
  EXPECT_EQ(services->GetVoiceTime("mi001-001"), 2.0);
  EXPECT_TRUE(services->PlayVoice("_sys"));
  EXPECT_TRUE(services->PlayVoice("ke001"));
  EXPECT_EQ(services->StopVoices(), 2);
  EXPECT_FALSE(services->IsVoicePlaying());
  EXPECT_EQ(services->StopVoices(), 0);
}

TEST_F(ServicesTest, ResetClearsWindowsTextVoicesAndFlags) {
  NameCommand("Mio");
  AddPendingText(*services, "abc");
  PrintPendingTexts();
  services->Windows[1].frameName = "other";
  services->PlayVoice("mi001");
  SetSystemFlag(17, 1);
  SetSystemFlag(19, 1);
  services->Text.SetTextColumns(40);
  ResetAdventureState();
  for (const MessageWindowRecord& w : services->Windows) {
    EXPECT_EQ(w.linesOnPage, -1);
    EXPECT_TRUE(w.frameName.empty());
    EXPECT_EQ(w.canvas.Texture(), nullptr);
    EXPECT_EQ(w.font, nullptr);
  }
  EXPECT_FALSE(GetSystemFlag(17));
  EXPECT_FALSE(GetSystemFlag(19));
  EXPECT_EQ(services->Text.GetTextColumns(), kDefaultTextColumns);
  EXPECT_TRUE(services->Text.Queue.empty());
  EXPECT_TRUE(services->Voices->Playing.empty());
  EXPECT_TRUE(GetSystemFlag(0) && GetSystemFlag(1) && GetSystemFlag(2));
}

TEST_F(ServicesTest, SavedScriptBlocksAreCheckedBeforeTheyAreUsed) {
  SetScriptVar("Kept", 7);
  std::vector<uint8_t> block;
  ASSERT_TRUE(SaveScriptVars(block));
  block.push_back(0xEE);  // the next block's first byte
  ScriptVars().clear();
  SetSystemFlag(1, 0);
  SetSystemFlag(13, 1);
  const uint8_t* end = LoadScriptData(block.data(), block.size());
  EXPECT_EQ(end, block.data() + block.size() - 1);
  EXPECT_EQ(GetScriptVar("Kept"), 7);
  EXPECT_TRUE(GetSystemFlag(1));
  EXPECT_FALSE(GetSystemFlag(13));

  block[0] = 'X';
  EXPECT_EQ(LoadScriptData(block.data(), block.size()), nullptr);
  EXPECT_EQ(LoadScriptData(block.data(), 5), nullptr);
  EXPECT_NE(testkit::LogText().find("script:LoadScriptData: error. Script::SetData"), std::string::npos);
}

TEST_F(ServicesTest, TheInformationReportListsTheProcessStack) {
  CreateProcess<CScriptProcess>();
  DumpAdventureInfo();
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("ProcessStack: 1"), std::string::npos) << log;
  EXPECT_NE(log.find("|- Script"), std::string::npos) << log;
  EXPECT_NE(log.find("ScreenInfo"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string(44, '-')), std::string::npos) << log;
  EXPECT_EQ(log.find("<select>"), std::string::npos);  // no choice shown
}

CListMenuItem Item(const char* text) {
  CListMenuItem item;
  item.text = text;
  return item;
}

TEST_F(ServicesTest, TheInformationReportListsTheShownChoice) {
  std::shared_ptr<CListMenu> hidden = CListMenu::Create(kListMenuAuto, kListMenuAuto, kListMenuAuto, kListMenuAuto,
                                                        24, nullptr, nullptr, 0);
  ASSERT_NE(hidden, nullptr);
  hidden->items.push_back(Item(" Hidden "));
  hidden->style |= list_style::kHidden;
  std::shared_ptr<CListMenu> shown = CListMenu::Create(kListMenuAuto, kListMenuAuto, kListMenuAuto, kListMenuAuto,
                                                       24, nullptr, nullptr, 0);
  shown->items.push_back(Item(" Stay inside "));
  shown->items.push_back(Item(" Go to the garden "));
  DumpAdventureInfo();
  const std::string log = testkit::LogText();
  const size_t select = log.find("<select>");
  ASSERT_NE(select, std::string::npos) << log;
  EXPECT_EQ(log.find("<select>", select + 1), std::string::npos);  // one list, the shown one
  EXPECT_NE(log.find(" Stay inside ", select), std::string::npos);
  EXPECT_NE(log.find(" Go to the garden ", select), std::string::npos);
  EXPECT_EQ(log.find(" Hidden "), std::string::npos);
  CListMenu::DestroyAll();
}

}  // namespace

namespace {

TEST_F(ServicesTest, StandingPicturesGoToTheLayers) {
  for (const char* name : {"bmp/stand/s_mio.png", "bmp/stand/s_kenr.png"})
    WriteImage(name, 8, 16, [](uint32_t, uint32_t) { return 0xFF806040u; });
  CLayer* mio = services->Stand("s_mio", 2, 0, 0);
  ASSERT_NE(mio, nullptr) << testkit::LogText();
  LayerEntry* entry = FindLayer("s_mio");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, layer_kind::kStanding);
  EXPECT_EQ(entry->priority, GetStandSlot(2).Priority);
  EXPECT_FLOAT_EQ(mio->X, float(GetStandSlot(2).X * 1024));
  EXPECT_EQ(CurrentLayerName(), "s_mio");

  // Only the side picture exists: "r" right of the centre; the slot's old picture goes.
  ASSERT_NE(services->Stand("s_ken", 2, 0, 0), nullptr) << testkit::LogText();
  EXPECT_EQ(FindLayer("s_mio"), nullptr);
  EXPECT_NE(FindLayer("s_ken"), nullptr);
  // A missing picture shows nothing and still names the current layer.
  EXPECT_EQ(services->Stand("s_nobody", 4, 0, 0), nullptr);
  EXPECT_EQ(CurrentLayerName(), "s_nobody");
  // A fade-in keeps the script's pending effects for its next `_effect` target.
  ClearPendingEffects();
  ASSERT_TRUE(AddPendingEffect(effect_kind::kDelay, 0, 0, 0.25, 0, nullptr));
  ASSERT_NE(services->Stand("s_mio", 4, 0.5, 0), nullptr);
  ASSERT_EQ(PendingEffects().size(), 1u);
  EXPECT_EQ(PendingEffects()[0].kind, effect_kind::kDelay);
  ClearPendingEffects();
  // An empty name at slot 1 takes every standing picture away.
  services->Stand("", kStandSlotInPlace, 0, 0);
  EXPECT_EQ(FindLayer("s_ken"), nullptr);
  EXPECT_TRUE(services->Stands.Pictures.empty());
}

}  // namespace

namespace {

struct ReplaySeams : AdventureSeams {
  bool ReplayRunning() override { return true; }
};

class ReplayEffectsTest : public AdvTest {};

TEST_F(ReplayEffectsTest, TheReplaySkipsEffectTimesButCountsThemUnlessFlagTwenty) {
  ReplaySeams seams;
  SetAdventureSeams(&seams);
  g_tweenTotal = 0;
  ASSERT_TRUE(AddPendingEffect(effect_kind::kAlpha, 1, 0, 1.5, 0, ""));
  ASSERT_TRUE(AddPendingEffect(effect_kind::kPosition, 0.5, 0.5, -0.5, 0, ""));
  EXPECT_EQ(PendingEffects()[0].duration, 0);
  EXPECT_EQ(PendingEffects()[1].duration, 0);
  EXPECT_DOUBLE_EQ(g_tweenTotal, 2.0);
  SetSystemFlag(20, 1);
  AddPendingEffect(effect_kind::kAlpha, 0, 0, 3, 0, "");
  EXPECT_DOUBLE_EQ(g_tweenTotal, 2.0);
  SetAdventureSeams(nullptr);
}

}  // namespace

namespace {

TEST_F(ServicesTest, FacesStandAtTheirEdgeOrShowNothing) {
  WriteImage("bmp/face/f_mio.png", 16, 24, [](uint32_t, uint32_t) { return 0xFFC08060u; });
  services->ShowFace("f_mio");
  D3DPlane* face = services->Current().face;
  ASSERT_NE(face, nullptr) << testkit::LogText();
  EXPECT_FALSE(services->Current().faceOnRight);
  EXPECT_EQ(face->X, 0);
  EXPECT_EQ(face->Y, 576);
  SetSystemFlag(18, 1);
  services->ShowFace("f_mio");
  ASSERT_NE(services->Current().face, nullptr);
  EXPECT_TRUE(services->Current().faceOnRight);
  EXPECT_EQ(services->Current().face->X, 1024);
  for (const char* none : {"*", "", "f_nobody", "..\\f_mio"}) {
    services->ShowFace(none);
    EXPECT_EQ(services->Current().face, nullptr) << none;
  }
  // `_name` takes the face away too.
  services->ShowFace("f_mio");
  NameCommand("Mio");
  EXPECT_EQ(services->Current().face, nullptr);
}

}  // namespace

namespace {

struct PadSeams : AdventureSeams {
  bool SkipPadButtonPressed() override { return std::exchange(pressed, false); }
  bool pressed = true;
};

class PadSkipTest : public AdvTest {};

TEST_F(PadSkipTest, ThePadsSkipButtonSkipsFromTheSameFrame) {
  StartDevice(1024, 576);
  ReleaseAllProcesses();
  PadSeams seams;
  SetAdventureSeams(&seams);
  InstallAdventureProcess();
  CScriptProcess* script = CreateProcess<CScriptProcess>();
  RunProcessUpdate(script, 1.0 / 60);
  EXPECT_TRUE(Adv().skipMode);
  EXPECT_TRUE(Adv().skippingNow);
  ReleaseAllProcesses();
  SetScriptProcessBehaviour(nullptr);
  SetAdventureSeams(nullptr);
}

class CountingEffect : public CEffect {
 public:
  CountingEffect(int32_t layer, uint32_t mask) : CEffect(layer) { updateGroup_ = drawMask_ = mask; }
  bool Update(double) override { return true; }
  bool Draw() override {
    ++draws;
    return true;
  }
  int draws = 0;
};

// "AdvCacheStand" decides whether face and standing pictures are kept decoded in the texture file cache;
// the cache's switch is given back as it was, whatever it was.
TEST_F(ServicesTest, TheStandCacheSettingSendsFacesAndStandsThroughTheTextureFileCache) {
  WriteImage("bmp/face/f_mio.png", 16, 24, [](uint32_t, uint32_t) { return 0xFFC08060u; });
  WriteImage("bmp/stand/s_mio.png", 8, 16, [](uint32_t, uint32_t) { return 0xFF806040u; });
  struct Case {
    int setting;
    bool switchBefore;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{1, true}, Case{0, true}}) {
    for (const bool face : {true, false}) {
      SCOPED_TRACE(testing::Message() << "setting " << c.setting << ", switch " << c.switchBefore
                                      << (face ? ", face" : ", stand"));
      Settings().AdvCacheStand = c.setting;
      ClearTextureFileCache();
      TextureFileCacheEnabled = c.switchBefore;
      if (face) {
        services->ShowFace("f_mio");
        EXPECT_NE(services->Current().face, nullptr) << testkit::LogText();
      } else {
        EXPECT_NE(services->Stand("s_mio", 4, 0, 0), nullptr) << testkit::LogText();
      }
      EXPECT_EQ(TextureFileCacheBytes() > 0, c.setting != 0);
      EXPECT_EQ(TextureFileCacheEnabled, c.switchBefore);
      // The next load decodes the file again rather than sharing this texture.
      services->ShowFace("");
      RemoveLayers(nullptr);
    }
  }
  TextureFileCacheEnabled = false;
}

TEST_F(ServicesTest, TheStorysEffectsDrawAdditivelyOnlyWhenUpdatedAndNotWaiting) {
  CEffect::DeleteAll();
  auto* three = new CountingEffect(3, kGroupAmbientScene);
  auto* two = new CountingEffect(2, kGroupAmbientScene);
  auto* waiting = new CountingEffect(3, kGroupAmbientScene);
  waiting->age_ = -1.0;
  auto* field = new CountingEffect(3, 1);  // a scene behind the story owns it
  services->DrawEffects();                 // nothing has been updated yet
  EXPECT_EQ(three->draws + two->draws, 0);
  services->UpdateEffects(0.1);
  services->DrawEffects();
  EXPECT_EQ(three->draws, 1);
  EXPECT_EQ(two->draws, 1);
  EXPECT_EQ(waiting->draws, 0);
  EXPECT_EQ(field->draws, 0);
  uint32_t src = 0, dst = 0;
  D3dapp->Device->GetRenderState(D3DRS_SRCBLEND, &src);
  D3dapp->Device->GetRenderState(D3DRS_DESTBLEND, &dst);
  EXPECT_EQ(src, uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(dst, uint32_t(D3DBLEND_ONE));
  CEffect::DeleteAll();
}

}  // namespace
