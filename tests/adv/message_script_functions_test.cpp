// The message window's script functions beyond the page commands, the voice
// queries, difference pictures, the user icon sheet and the snapshot requests,
// called the way the script API calls them, on the adventure's services.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureServices.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/SaveThumbnail.h"
#include "adv/ScriptCommands.h"
#include "app/Process.h"
#include "app/dx/GlyphSheet.h"
#include "engine/VoiceSetting.h"
#include "foundation/FileKind.h"
#include "platform/d3d9/Resources.h"
#include "script/ScriptProcess.h"
#include "script_api/GameScriptApi.h"
#include "tests/adv/ServicesFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kIdleScript = R"(
function _idle_exist_(label) return label == "top" end
function _idle_jump_(label) end
function _idle_loop_(label) return nil end
)";

class FakeVoice : public VoiceBuffer {
 public:
  explicit FakeVoice(double remaining) : remaining_(remaining) {}
  double Length() const override { return 5; }
  double Remaining() const override { return remaining_; }
  void Play(int32_t) override {}
  void Stop() override {}
  void Fade(int32_t volume, uint32_t ms) override {
    fadedTo = volume;
    fadeMs = ms;
  }
  int32_t fadedTo = 1;
  uint32_t fadeMs = 0;

 private:
  double remaining_;
};

class MessageScriptFunctionsTest : public ServicesProcessTest {
 protected:
  AdventureServices& S() { return *AdvServices(); }
  GameScriptApi api;
};

TEST_F(MessageScriptFunctionsTest, TextMetricsFollowTheDesignSizeAndTheWindowsOwnSize) {
  // 1024 × 576 gives the base size 20.
  EXPECT_EQ(api.GetTextFontSizeBase(), 22);
  EXPECT_EQ(api.GetTextHeightBase(), 30);
  EXPECT_EQ(api.GetTextFontSize(), 22);
  EXPECT_EQ(api.GetTextHeight(), 30);
  S().Current().fontSize = 28;
  EXPECT_EQ(api.GetTextFontSize(), 28);
  EXPECT_EQ(api.GetTextHeight(), 36);
  // A doubled back buffer doubles the base.
  AdvScreen().width = 2048;
  AdvScreen().height = 1152;
  EXPECT_EQ(api.GetTextFontSizeBase(), 44);
}

TEST_F(MessageScriptFunctionsTest, ColumnsOriginAndDrawTimeAreStoredAndResetByTheAdventure) {
  api.SetTextColumn(0);
  EXPECT_EQ(api.GetTextColumn(), 33);
  api.SetTextColumn(40);
  EXPECT_EQ(api.GetTextColumn(), 40);
  api.SetTextDrawPoint(-20000, 100);
  EXPECT_EQ(S().Text.OriginX, kUnsetOrigin);
  EXPECT_EQ(S().Text.OriginY, 100);
  api.SetTextDrawTime(0.25);
  EXPECT_DOUBLE_EQ(CmdSeams().TextDrawTimeOverride(), 0.25);
  api.SetTextDrawTime(-3);
  EXPECT_LT(CmdSeams().TextDrawTimeOverride(), 0);
  api.SetTextDrawTime(0.1);
  api.SetEnterCursor(false, true, true);
  EXPECT_FALSE(S().IconEnabled);
  EXPECT_TRUE(S().IconFollowsText);
  EXPECT_TRUE(S().IconGlyph);

  S().ResetOthers();
  EXPECT_EQ(api.GetTextColumn(), 33);
  EXPECT_LT(CmdSeams().TextDrawTimeOverride(), 0);
  EXPECT_FALSE(S().Text.HasOriginOverride());
  EXPECT_TRUE(S().IconEnabled);
  EXPECT_FALSE(S().IconFollowsText);
  EXPECT_FALSE(S().IconGlyph);
}

TEST_F(MessageScriptFunctionsTest, TheMessageLengthCountsWhatIsShown) {
  EXPECT_EQ(api.GetMsgLength("[FF0000]abc{d/ruby}"), 4);
  EXPECT_EQ(api.GetMsgLength(nullptr), 0);
  EXPECT_LE(api.GetMsgLength("ab{cd"), 5);  // an unclosed group never reads past the text
}

TEST_F(MessageScriptFunctionsTest, FontOverridesTheCurrentWindowsStyleAndColour) {
  const int h = S().Metrics().h;
  api.font(1.5f, 700, true, false, true, "Arial", 255, 128, 1);
  const MessageWindowRecord& w = S().Current();
  EXPECT_STREQ(w.fontOverride.LogFont.lfFaceName, "Arial");
  EXPECT_FALSE(w.overrideFollowsBase);
  EXPECT_EQ(w.fontOverride.LogFont.lfWeight, 700);
  EXPECT_EQ(w.fontOverride.LogFont.lfHeight, int(h * 1.5));
  EXPECT_EQ(w.fontSize, int(h * 1.5));
  EXPECT_EQ(w.fontOverride.LogFont.lfItalic, 1);
  EXPECT_EQ(w.fontOverride.LogFont.lfUnderline, 0);
  EXPECT_EQ(w.fontOverride.LogFont.lfStrikeOut, 1);
  EXPECT_EQ(w.fontOverride.Flags, kFixedCachedFontFlags);  // 700 is not the alternative style's weight
  EXPECT_EQ(w.textColour, 0xFFFF8001u);

  // Without a face the main style is copied and follows later changes; a negative weight keeps its weight.
  api.font(1.0f, -1, false, false, false, nullptr, 0, 0, 0);
  EXPECT_TRUE(w.overrideFollowsBase);
  EXPECT_EQ(w.fontOverride.LogFont.lfWeight, S().MessageStyle.Style.LogFont.lfWeight);
  EXPECT_STREQ(w.fontOverride.LogFont.lfFaceName, S().MessageStyle.Style.LogFont.lfFaceName);
  EXPECT_EQ(w.textColour, 0xFF000000u);

  // A scale that makes no size gives the default height; a face name too long for its field is cut whole.
  api.font(std::numeric_limits<float>::quiet_NaN(), 400, false, false, false, std::string(40, 'F').c_str(), 1, 2, 3);
  EXPECT_EQ(w.fontOverride.LogFont.lfHeight, h);
  EXPECT_EQ(std::string(w.fontOverride.LogFont.lfFaceName), std::string(31, 'F'));
  EXPECT_EQ(w.fontOverride.Flags, font_flag::kDecideFromFont);
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\x83\x41";  // 40 bytes of double-byte letters
  api.font(1.0f, 400, false, false, false, wide.c_str(), 1, 2, 3);
  EXPECT_EQ(std::string(w.fontOverride.LogFont.lfFaceName).size(), 30u);

  // The reset makes the window use the default size again.
  S().ResetWindowRecord(S().CurrentIndex());
  EXPECT_EQ(api.GetTextFontSize(), api.GetTextFontSizeBase());
}

TEST_F(MessageScriptFunctionsTest, FrameNamesTheCurrentWindowsPicturesAndRemakesBothWindows) {
  S().EnsureMessageWindow();
  S().Windows[0].geometrySet = S().Windows[1].geometrySet = true;
  S().Windows[1].point3 = {5, 5};
  api.frame("frameB", "backB.png", false);
  EXPECT_EQ(S().Current().frameName, "frameB");
  EXPECT_EQ(S().Current().frameAlternate, "backB.png");
  EXPECT_EQ(S().Windows[1].frameName, "");  // only the current window's names
  for (const MessageWindowRecord& w : S().Windows) {
    EXPECT_FALSE(w.geometrySet);
    EXPECT_EQ(w.frame, nullptr);
    EXPECT_EQ(w.background, nullptr);
    EXPECT_EQ(w.point3, (MessagePoint{-1, -1}));
  }
  S().Windows[0].geometrySet = true;
  api.frame("frameB", "backB.png", true);  // forced and unchanged: the windows are still made again
  EXPECT_FALSE(S().Windows[0].geometrySet);
  EXPECT_EQ(S().Current().frameName, "frameB");
}

TEST_F(MessageScriptFunctionsTest, RecordLogAddsAWholeEntryUnlessTheBacklogShows) {
  api.RecordLog("line", "Mio", "mi001", nullptr);
  ASSERT_EQ(Backlog().entries.size(), 1u);
  EXPECT_EQ(Backlog().entries[0].name, "Mio");
  ASSERT_EQ(Backlog().entries[0].voices.size(), 1u);
  EXPECT_EQ(Backlog().entries[0].voices[0], "mi001");
  EXPECT_EQ(Backlog().entries[0].face, "");
  api.RecordLog(nullptr, nullptr, nullptr, nullptr);  // nothing at all: the blank entry without voice is dropped
  EXPECT_EQ(Backlog().entries.size(), 1u);
  Adv().pageWait = true;
  OpenBacklog(false);
  ASSERT_TRUE(IsBacklogShown());
  api.RecordLog("while shown", "", "", "");
  EXPECT_EQ(Backlog().entries.size(), 1u);
}

TEST_F(MessageScriptFunctionsTest, TheCancelLabelBelongsToTheScriptProcess) {
  api.SetCancelLabel("back");  // no "Script" process: nothing happens
  EXPECT_FALSE(api.GetCancelLabel().has_value());
  EXPECT_FALSE(api.IsCancelInput());

  testkit::WriteBytes(testkit::ProgramFolder() / "script" / "idle.scb", kIdleScript);
  ASSERT_TRUE(ExecScript("idle", "top")) << testkit::LogText();
  auto* process = dynamic_cast<CScriptProcess*>(FindProcess("Script"));
  ASSERT_NE(process, nullptr);
  api.SetCancelLabel("back");
  EXPECT_EQ(api.GetCancelLabel(), std::optional<std::string>("back"));
  for (const char* cleared : {static_cast<const char*>(nullptr), ""}) {
    api.SetCancelLabel("back");
    process->cancelArmed = true;
    EXPECT_TRUE(api.IsCancelInput());
    api.SetCancelLabel(cleared);
    EXPECT_FALSE(api.GetCancelLabel().has_value());
    EXPECT_FALSE(api.IsCancelInput());
  }
}

TEST_F(MessageScriptFunctionsTest, VoiceTimeOfThePlayingVoicesAndTheirFade) {
  auto longer = std::make_shared<FakeVoice>(2.5), shorter = std::make_shared<FakeVoice>(1.0),
       stopped = std::make_shared<FakeVoice>(-1);
  EXPECT_DOUBLE_EQ(api.getvoicetime("*"), 0.0);
  S().Voices->Playing = {shorter, longer, stopped};
  EXPECT_DOUBLE_EQ(api.getvoicetime("*"), 2.5);
  EXPECT_DOUBLE_EQ(api.getvoicetime(nullptr), 2.5);
  EXPECT_DOUBLE_EQ(api.getvoicetime(""), 0.0);
  EXPECT_DOUBLE_EQ(api.getvoicetime("..\\x"), 0.0);  // a name out of the voice folder opens nothing

  const int saved = g_voiceLevel;
  g_voiceLevel = 8000;
  api.fadevoice(50, 2.0);
  EXPECT_EQ(longer->fadedTo, 50 * 8000 / 100 - 10000);
  EXPECT_EQ(longer->fadeMs, 2000u);
  EXPECT_EQ(shorter->fadedTo, longer->fadedTo);
  EXPECT_EQ(stopped->fadedTo, 1);  // not playing: not faded
  api.fadevoice(500, -1);  // beyond full and a negative time: full volume at once
  EXPECT_EQ(longer->fadedTo, 0);
  EXPECT_EQ(longer->fadeMs, 0u);
  api.fadevoice(100, 1e12);  // a time no fade could count in milliseconds: a day
  EXPECT_EQ(longer->fadeMs, uint32_t(kLongestVoiceFadeMs));
  api.fadevoice(100, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(longer->fadeMs, 0u);
  g_voiceLevel = saved;
  S().Voices->Playing.clear();
}

// A page's voice goes into the backlog entry the page builds, so the backlog marks its row and replays it;
// with recording off (system flag 6) it does not. Whether the voice could be played does not matter.
TEST_F(MessageScriptFunctionsTest, AVoiceGoesIntoTheBacklogEntryUnderConstruction) {
  ClearBacklog();
  api.playvoice("mi001-001");
  EXPECT_EQ(Backlog().building.voices, std::vector<std::string>{"mi001-001"});
  SetSystemFlag(6, 1);
  api.playvoice("mi001-002");
  SetSystemFlag(6, 0);
  EXPECT_EQ(Backlog().building.voices, std::vector<std::string>{"mi001-001"});
  BacklogAddLine("text");
  BacklogCommit();
  ASSERT_EQ(Backlog().entries.size(), 1u);
  EXPECT_EQ(Backlog().entries[0].voices, std::vector<std::string>{"mi001-001"});
  ClearBacklog();
}

TEST_F(MessageScriptFunctionsTest, VoiceVolumeAndFirstHearing) {
  EXPECT_EQ(api.getvoicevolume("_narrator"), 100);
  EXPECT_EQ(api.getvoicevolume(""), 0);
  EXPECT_EQ(api.getvoicevolume("*mi001"), 0);
  EXPECT_TRUE(api.is_onceplayvoice("zz001"));  // no character: counts as known
}

TEST_F(MessageScriptFunctionsTest, PatchCopiesADifferencePictureIntoTheLayer) {
  WriteImage("bmp/visual/room.png", 64, 64, [](uint32_t, uint32_t) { return 0xFFFF0000u; });
  WriteImage("bmp/visual/eyes.png", 8, 8, [](uint32_t, uint32_t) { return 0xFF0000FFu; });
  ASSERT_TRUE(SUCCEEDED(LoadPictureLayer("visual\\room", 0, 0, 1, 1, "BG"))) << testkit::LogText();
  CurrentLayerName() = "BG";
  auto texel = [](int x, int y) {
    std::shared_ptr<IDirect3DSurface9> surface;
    FindPlaneLayer("BG")->Texture->Texture2D()->GetSurfaceLevel(0, &surface);
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(ReadSurfaceArgb(*surface, &pixels));
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    return pixels[size_t(y) * desc.Width + size_t(x)];
  };
  ASSERT_EQ(texel(20, 20), 0xFFFF0000u);

  api.patch("eyes", "", 16, 16);
  EXPECT_EQ(texel(20, 20), 0xFF0000FFu) << testkit::LogText();
  EXPECT_EQ(texel(8, 8), 0xFFFF0000u);
  EXPECT_FALSE(fs::exists(GetFilePath(file_kind::kWrite, kDifferenceMarkerFile)));  // only while copying

  // A limited setting leaves far offsets out; a name out of the folder and a missing layer do nothing.
  CmdSettings().limitDifferenceCG = true;
  api.patch("eyes", "BG", 512, 0);
  EXPECT_EQ(texel(0, 0), 0xFFFF0000u);
  CmdSettings().limitDifferenceCG = false;
  api.patch("..\\eyes", "BG", 0, 0);
  EXPECT_EQ(texel(0, 0), 0xFFFF0000u);
  EXPECT_NE(testkit::LogText().find("_patch"), std::string::npos);
  api.patch("eyes", "nowhere", 0, 0);
  EXPECT_EQ(texel(0, 0), 0xFFFF0000u);
}

TEST_F(MessageScriptFunctionsTest, UserIconSheetsComeFromThePictureFolder) {
  WriteImage("bmp/icons.png", 64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
  EXPECT_EQ(api.LoadUserIcon("icons", 4, 4, 16), 1) << testkit::LogText();
  EXPECT_NE(api.GetUserIconPath(), "");
  USERICONINF info = api.GetUserIconInfo();
  EXPECT_EQ(int32_t(info.div_x), 4);
  EXPECT_EQ(int32_t(info.size), 16);

  EXPECT_EQ(api.LoadUserIcon("../icons", 4, 4, 16), 0);  // out of the folder: refused, sheet released
  EXPECT_EQ(api.GetUserIconPath(), "");
  EXPECT_EQ(api.LoadUserIcon("icons", 4, 4, 16), 1);
  EXPECT_EQ(api.LoadUserIcon(nullptr, 4, 4, 16), 0);
  EXPECT_EQ(api.GetUserIconPath(), "");
  info = api.GetUserIconInfo();
  EXPECT_EQ(int32_t(info.div_x), 16);
}

TEST_F(MessageScriptFunctionsTest, SnapshotRequestsMarkTheNextFrame) {
  g_snapshotPending = 0;
  api.request_snapshot_for_save(true);
  EXPECT_NE(g_snapshotPending, 0);
  g_snapshotPending = 0;
}

TEST_F(MessageScriptFunctionsTest, TextAndNameWaitInTheWindowRecord) {
  api.name("Mio");
  EXPECT_EQ(S().Current().speakerName, "Mio");
  EXPECT_EQ(S().Current().linesOnPage, -1);
  api.text("a");
  api.text("b");
  ASSERT_EQ(S().Current().pendingTexts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(&PendingTexts(S().CurrentIndex()), &S().Current().pendingTexts);
  api.page(1, 0, false);
  EXPECT_TRUE(S().Current().pendingTexts.empty());
  EXPECT_GE(S().Current().linesOnPage, 1) << testkit::LogText();
  // The page marks the voices: the next voice stops those still playing.
  EXPECT_TRUE(S().Voices->StopBeforeNextVoice);
  api.name("*");
  EXPECT_EQ(S().Current().speakerName, "");
  const std::string far = "#" + std::string(40, '9');
  api.name(far.c_str());
  EXPECT_EQ(S().Current().speakerName, "");  // an unknown word, logged, no overflow
}

}  // namespace

namespace {

TEST_F(MessageScriptFunctionsTest, TheChoiceMenuStaysAboveAnInteractiveWindow) {
  EXPECT_EQ(CmdSeams().ChoiceMenuLimit(), -1);  // no page shown: the visual bottom is the limit
  api.text("A question?");
  api.page(1, 0, false);
  ASSERT_TRUE(S().IsMessageWindowInteractive()) << testkit::LogText();
  const MessageGeometry& g = S().Windows[kLowerWindow].geometry;
  const int32_t limit = CmdSeams().ChoiceMenuLimit();
  EXPECT_EQ(limit, 2 * std::min(g.Points[1].Y, g.Points[2].Y) - g.BaseLine);
  EXPECT_GT(limit, AdvScreen().visual.top);
  EXPECT_LT(limit, std::min(g.Points[1].Y, g.Points[2].Y));
}

TEST_F(MessageScriptFunctionsTest, LoadedTexturesAreFoundByTheirPath) {
  WriteImage("bmp/visual/room.png", 16, 16, [](uint32_t, uint32_t) { return 0xFF808080u; });
  ASSERT_TRUE(SUCCEEDED(LoadPictureLayer("visual\\room", 0, 0, 1, 1, "BG"))) << testkit::LogText();
  const std::string path = FindPlaneLayer("BG")->Texture->Path;
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(api.is_exist(path.c_str(), 2));
  EXPECT_FALSE(api.is_exist("bmp\\visual\\nothing.png", 2));
  EXPECT_FALSE(api.is_exist("", 2));
}

TEST_F(MessageScriptFunctionsTest, TheCommandsReadTheProgramsSettings) {
  const MainSettings saved = Settings();
  Settings().MovieSkip = 1;
  Settings().TextSpeed = 3;
  Settings().MsgAutoInterval = 1500;
  Settings().LimitDifferenceCG = 1;
  Settings().AdvEffectEnable = 0;
  LoadAdventureCommandSettings();
  EXPECT_TRUE(AdvSettings().movieSkip);
  EXPECT_FALSE(AdvSettings().advEffectEnable);
  EXPECT_EQ(CmdSettings().textSpeed, 3);
  EXPECT_EQ(CmdSettings().msgAutoInterval, 1500);
  EXPECT_TRUE(CmdSettings().limitDifferenceCG);
  Settings() = saved;
  LoadAdventureCommandSettings();
  EXPECT_FALSE(AdvSettings().movieSkip);
  CmdSettings() = CommandSettings{};
}

}  // namespace
