// The "その他" page: what it shows at opening, what acts at once, what it
// writes when it closes and what its reset deletes; the filter lists from
// the device's abilities, with a change reaching the device's samplers.

#include "tests/settings/SettingsFixture.h"

#include "app/Cursor.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "engine/RenderStateScope.h"
#include "foundation/StringCast.h"
#include "settings/OtherPage.h"
#include "tests/testkit/AppDevice.h"

using namespace settings_test;
using namespace other_page;

namespace {

// The page's twenty resettable values and the two filters. SetUp deletes them so that a test finds
// only what it stored itself.
constexpr const char* kOtherValues[] = {
    "BalloonEnable",    "BalloonTime",       "AdvEffectEnable",   "AdvNude",          "AdvCacheStand",
    "ShadowEnable",     "GlareEnable",       "BumpEnable",        "ReflectLevel",     "CursorAutoMove",
    "CursorSpeed",      "CursorImage",       "LimitDifferenceCG", "HSceneSkip",       "WindowDisguiseType",
    "FullScreenDisguiseType", "PauseInactive", "BattleDifficulty", "BattleAutoNext",  "BattleGridLine3",
    "TextureFilterMin", "TextureFilterMag"};

// Answers the page's questions about device, memory and login from plain fields and counts the
// frames and cache clears it asks for. Both filters share one set of abilities, so a test sets
// caps once.
class FakeOtherServices : public other_page_services_t {
 public:
  filter_caps_t caps;
  uint64_t memory = 2ull << 30;
  bool loggedIn = false;
  int framesRun = 0;
  int cacheClears = 0;
  // The data of the second row is 5 while its index is 1, so a mix-up of row and stored value
  // would show.
  std::vector<combo_item_t> difficulties = {{"easy", 0}, {"hard", 5}};
  std::function<void()> onFrame;
  filter_caps_t MinFilterCaps() override { return caps; }
  filter_caps_t MagFilterCaps() override { return caps; }
  uint64_t PhysicalMemory() override { return memory; }
  void RunFrameNow() override {
    ++framesRun;
    // Lets a test do a frame's work inside the call, while the page is still open.
    if (onFrame) onFrame();
  }
  bool LoggedIn() override { return loggedIn; }
  std::vector<combo_item_t> BattleDifficulties() override { return difficulties; }
  void ClearTextureFileCache() override { ++cacheClears; }
};

class OtherPageTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Has to happen before a page is built, because closing a page treats a stored value
    // differently from a missing one.
    for (const char* name : kOtherValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
    other = std::make_shared<FakeOtherServices>();
    SetOtherPageServices(other);
    g_windowed = 1;
    g_cursorRecords.clear();
    for (const char* name : {"arrow", "glove", "wand"}) {
      CursorRecord record;
      record.name = name;
      g_cursorRecords.push_back(record);
    }
    // Index 2 is the last of the three records, the one the reset must return to.
    g_cursorImageDefault = 2;
  }
  void TearDown() override {
    // The services, the window mode and the cursor records are globals, so they are put back
    // before the base class finishes.
    SetOtherPageServices(nullptr);
    g_windowed = 1;
    g_cursorRecords.clear();
    SettingsTest::TearDown();
  }
  std::shared_ptr<FakeOtherServices> other;
};

TEST_F(OtherPageTest, FullScreenChecksAndGreysPauseInactiveAndDoesNotWriteIt) {
  Settings().PauseInactive = 0;
  g_windowed = 0;
  {
    other_page_t page;
    // In full screen the box shows checked although the setting is 0. It is only a display, so
    // closing must neither store it nor change the setting.
    EXPECT_TRUE(*page.box(kPauseInactive));
    EXPECT_FALSE(page.enabled(kPauseInactive));
  }
  EXPECT_EQ(Stored("PauseInactive"), kAbsent);
  EXPECT_EQ(Settings().PauseInactive, 0);

  g_windowed = 1;
  {
    other_page_t page;
    EXPECT_FALSE(*page.box(kPauseInactive));
    EXPECT_TRUE(page.enabled(kPauseInactive));
  }
  // The same setting of 0 is written once the page closes in a window, where the box is live.
  EXPECT_EQ(Stored("PauseInactive"), 0u);
}

TEST_F(OtherPageTest, TheStandCacheDefaultFollowsTheMemory) {
  EXPECT_EQ(StandCacheDefault(512ull << 20), 0);
  // The limit itself already counts as enough memory.
  EXPECT_EQ(StandCacheDefault(kStandCacheMemory), 1);
  // 512 MiB: an unchecked box is the default and writes nothing.
  other->memory = 512ull << 20;
  Settings().AdvCacheStand = 0;
  { other_page_t page; }
  EXPECT_EQ(Stored("AdvCacheStand"), kAbsent);
  EXPECT_EQ(other->cacheClears, 1);  // the cache is off: emptied at once
  other->memory = 2ull << 30;
  { other_page_t page; }
  // With 2 GiB the default is 1, so the unchecked box now differs from it and is written.
  EXPECT_EQ(Stored("AdvCacheStand"), 0u);
}

TEST_F(OtherPageTest, TheFilterListsFollowTheDeviceAbilities) {
  struct Case {
    const char* name;
    filter_caps_t caps;
    std::vector<int> kinds;
    std::string last;
  };
  filter_caps_t none, four, sixteen, three, thirtyTwo, pointOnly;
  four.anisotropic = sixteen.anisotropic = three.anisotropic = thirtyTwo.anisotropic = true;
  // Kind 0 is no filter, 1 linear, and 2 to 5 stand for x2, x4, x8 and x16. A step is listed while
  // it does not exceed the device's maximum, so 4 ends at kind 3, 3 ends at x2, and 32 adds
  // nothing beyond x16.
  four.maxAnisotropy = 4;
  sixteen.maxAnisotropy = 16;
  three.maxAnisotropy = 3;
  thirtyTwo.maxAnisotropy = 32;
  none.anisotropic = false;
  none.maxAnisotropy = 16;  // a maximum without the ability lists nothing
  pointOnly.linear = false;
  const Case cases[] = {
      {"no anisotropy", none, {0, 1}, sjis("線形")},
      {"up to four", four, {0, 1, 2, 3}, sjis("異方性(x4)")},
      {"sixteen", sixteen, {0, 1, 2, 3, 4, 5}, sjis("異方性(x16)")},
      {"three lists two", three, {0, 1, 2}, sjis("異方性(x2)")},
      {"thirty-two stops at sixteen", thirtyTwo, {0, 1, 2, 3, 4, 5}, sjis("異方性(x16)")},
      {"point only", pointOnly, {0}, sjis("なし")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<combo_item_t> items = ListTextureFilters(c.caps);
    std::vector<int> kinds;
    for (const combo_item_t& item : items) kinds.push_back(item.data);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(items.back().text, c.last);
  }
  // A device reporting anisotropy 0 lists none.
  filter_caps_t zero;
  zero.anisotropic = true;
  // The two left are the rows for no filter and linear.
  EXPECT_EQ(ListTextureFilters(zero).size(), 2u);
}

TEST_F(OtherPageTest, AFilterChangeIsWrittenAndRunsAFrameAtOnce) {
  other->caps.anisotropic = true;
  other->caps.maxAnisotropy = 4;
  RegWriteDword(3, kMainKey, "TextureFilterMin");  // stored but not yet running
  other_page_t page;
  // Opening the page takes the stored 3 into the running settings, but a frame is first run on the
  // change below, so the count there is 1.
  EXPECT_EQ(Settings().TextureFilterMin, 3);
  EXPECT_EQ(page.selection(kFilterMin), 3);
  page.Select(kFilterMin, 0);
  EXPECT_EQ(Settings().TextureFilterMin, 0);
  EXPECT_EQ(Stored("TextureFilterMin"), 0u);
  EXPECT_EQ(other->framesRun, 1);
  page.Select(kFilterMag, 1);  // the default: nothing stored, nothing written
  EXPECT_EQ(Stored("TextureFilterMag"), kAbsent);
}

TEST_F(OtherPageTest, AFilterChangeReachesTheDevicesSamplerBeforeTheDialogCloses) {
  testkit::ScreenWindow screen;
  ASSERT_TRUE(testkit::StartDrawingApplication(screen, 32, 32));
  // As start-up installs it: every render-state scope applies the user's filters.
  kestrin::graphic::texture_filters_hook() = [](uint32_t lastStage) {
    // Reads the settings at each call, so a choice made in the page counts from the next time the
    // hook runs.
    SetTextureFilters(lastStage, Settings().TextureFilterMin, Settings().TextureFilterMag);
  };
  other->caps.anisotropic = true;
  other->caps.maxAnisotropy = 8;
  // Stands in for the frame: it applies the filters to stage 0 as soon as the page asks for one.
  // Without it the sampler would keep its old state.
  other->onFrame = [] { kestrin::graphic::texture_filters_hook()(0); };
  {
    other_page_t page;
    page.Select(kFilterMin, 4);  // 異方性(x8)
    uint32_t filter = 0, anisotropy = 0;
    // Read while the page is still open, which proves the change did not wait for closing.
    D3dapp->Device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    D3dapp->Device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &anisotropy);
    EXPECT_EQ(filter, uint32_t(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(anisotropy, 8u);
  }
  // Cleared before the device goes away, since the hook works on that device.
  kestrin::graphic::texture_filters_hook() = nullptr;
  DestroyD3DApplication();
}

TEST_F(OtherPageTest, SlidersAndSwitchesActAtOnceWithTheirLabels) {
  other_page_t page;
  EXPECT_EQ(page.slider(kCursorSpeedSlider), 1);  // speed 4, position 5 - 4
  EXPECT_EQ(page.label(kCursorSpeedLabel), sjis("速度(低速)"));
  page.OnScroll(kCursorSpeedSlider, 5, 4);
  // The slider runs against the speed: position 4 gives 5 - 4 = 1. The setting and the running
  // cursor's speed change together.
  EXPECT_EQ(Settings().CursorSpeed, 1);
  EXPECT_EQ(g_cursorSpeed, 1);
  EXPECT_EQ(page.label(kCursorSpeedLabel), sjis("速度(瞬時)"));
  EXPECT_EQ(page.label(kBalloonTimeLabel), sjis("表示まで 0.5秒"));
  page.OnScroll(kBalloonTimeSlider, 5, 3);
  // Each position is worth 500 ms, so 3 gives 1500 and the label shows 1.5 seconds.
  EXPECT_EQ(Settings().BalloonTime, 1500);
  EXPECT_EQ(page.label(kBalloonTimeLabel), sjis("表示まで 1.5秒"));
  *page.box(kCursorAutoMove) = false;
  page.OnCommand(kCursorAutoMove, 0);
  EXPECT_EQ(g_cursorAutoMove, 0);
  // The speed has no use while automatic movement is off, so its slider is greyed.
  EXPECT_FALSE(page.enabled(kCursorSpeedSlider));
  page.Select(kWindowDisguise, 0);
  EXPECT_EQ(Settings().WindowDisguiseType, 0);
  page.Select(kCursorImage, 1);
  EXPECT_EQ(g_cursorImage, 1);
  // Put back by hand because TearDown does not reset this global.
  g_cursorAutoMove = 1;
}

TEST_F(OtherPageTest, ACursorIndexPastTheLastRecordSelectsNothing) {
  Settings().CursorImage = 9;
  other_page_t page;
  // Index 9 lies past the three records. The list is still filled, but no row is chosen and the
  // setting keeps its 9.
  EXPECT_EQ(page.selection(kCursorImage), -1);
  EXPECT_EQ(page.combo(kCursorImage).size(), 3u);
  page.Select(kCursorImage, 7);  // out of the list: ignored
  EXPECT_EQ(Settings().CursorImage, 9);
}

TEST_F(OtherPageTest, ClosingTurnsAStoredLimitDifferenceCgOfOneIntoZero) {
  RegWriteDword(1, kMainKey, "LimitDifferenceCG");
  Settings().LimitDifferenceCG = 1;
  { other_page_t page; }
  // Both the running setting and the stored value change, though nothing on the page was touched.
  EXPECT_EQ(Settings().LimitDifferenceCG, 0);
  EXPECT_EQ(Stored("LimitDifferenceCG"), 0u);
}

TEST_F(OtherPageTest, TheBattleBoxesAreTakenWhenThePageCloses) {
  Settings().BattleDifficulty = 5;
  {
    other_page_t page;
    // The row is found by its data: 5 belongs to the second row, index 1.
    EXPECT_EQ(page.selection(kBattleDifficulty), 1);
    page.Select(kBattleDifficulty, 0);
    page.Select(kBattleGridLine, 3);
    EXPECT_EQ(Settings().BattleGridLine3, 0);  // not yet
  }
  EXPECT_EQ(Settings().BattleDifficulty, 0);
  EXPECT_EQ(Settings().BattleGridLine3, 3);
  EXPECT_EQ(Stored("BattleGridLine3"), 3u);
  // Without the battle's rows the stored difficulty is kept.
  other->difficulties.clear();
  Settings().BattleDifficulty = 7;
  { other_page_t page; }
  // With an empty list there is no row to take a value from, so closing must leave the 7 alone.
  EXPECT_EQ(Settings().BattleDifficulty, 7);
}

TEST_F(OtherPageTest, AdvNudeIsWrittenOnlyWhenLoggedIn) {
  RegWriteDword(1, kMainKey, "AdvNude");
  Settings().AdvNude = 1;
  { other_page_t page; }
  // Without a login the running setting drops to 0 while the stored 1 stays. Once logged in,
  // closing stores that 0.
  EXPECT_EQ(Settings().AdvNude, 0);
  EXPECT_EQ(Stored("AdvNude"), 1u);
  other->loggedIn = true;
  { other_page_t page; }
  EXPECT_EQ(Stored("AdvNude"), 0u);
}

TEST_F(OtherPageTest, TheResetDeletesItsTwentyValues) {
  const char* twenty[] = {"BalloonEnable",    "BalloonTime",       "AdvEffectEnable",   "AdvNude",
                          "AdvCacheStand",    "ShadowEnable",      "GlareEnable",       "BumpEnable",
                          "ReflectLevel",     "CursorAutoMove",    "CursorSpeed",       "CursorImage",
                          "LimitDifferenceCG", "HSceneSkip",       "WindowDisguiseType", "FullScreenDisguiseType",
                          "PauseInactive",    "BattleDifficulty",  "BattleAutoNext",    "BattleGridLine3"};
  // A 7 under each name makes a value the reset missed stand out as still present.
  for (const char* name : twenty) RegWriteDword(7, kMainKey, name);
  other_page_t page;
  page.Select(kWindowDisguise, 2);
  services->answer = true;
  page.OnCommand(kReset, 0);
  ASSERT_EQ(services->asked.size(), 1u);
  EXPECT_EQ(services->asked[0], other_page_t::ResetQuestion() + "|" + other_page_t::ResetCaption());
  for (const char* name : twenty) EXPECT_EQ(Stored(name), kAbsent) << name;
  // The filters are not among the twenty: TextureFilterMin ends up stored as 1 rather than
  // deleted.
  EXPECT_EQ(Stored("TextureFilterMin"), 1u);
  EXPECT_EQ(Settings().WindowDisguiseType, 1);
  EXPECT_EQ(page.selection(kWindowDisguise), 1);
  // The cursor goes back to g_cursorImageDefault, which SetUp made 2, not to a fixed number.
  EXPECT_EQ(Settings().CursorImage, 2);
}

}  // namespace
