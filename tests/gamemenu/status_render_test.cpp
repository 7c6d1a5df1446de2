// The status screen in script mode (two listed units: the paging arrows are
// drawn from the arrow picture), the fusion confirmation and the unit list
// with its status screen, party marks and the preview model loaded on its
// worker from a sprite file; the shop with its buy list, money window and
// quantity chooser; rendered on the headless OpenGL path with the icon sheet
// and the help balloon, and compared with kept reference pictures.

#include "app/dx/GlyphSheet.h"
#include "engine/Sprite.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/Shop.h"
#include "gamemenu/Studio.h"
#include "gamemenu/UnitPreview.h"
#include "tests/testkit/SpriteWriter.h"
#include "tests/gamemenu/StatusFixture.h"
#include "tests/testkit/HeadlessDevice.h"
#include "tests/gamemenu/IconSheetRecord.h"
#include "tests/gamemenu/RenderMenuServices.h"
#include "tests/testkit/ReferencePicture.h"

namespace {

using namespace gamemenu;

constexpr uint32_t kShotWidth = 1024, kShotHeight = 576;

class ShotGameMenuServices : public IconSheetRecord<RenderMenuServices> {
 public:
  ShotGameMenuServices() : IconSheetRecord(kShotWidth, kShotHeight) {}
  void SetScriptVar(const char*, int32_t) override {}
  void PlaySound(const char*) override {}
};

class StatusRenderTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    ASSERT_TRUE(StartMenuRender(screen_, kShotWidth, kShotHeight));
    SetGameMenuServices(services_);
    battle_ = std::make_shared<gamemenutest::PartyBattleData>();
    SetBattleData(battle_);
    SetStatusScreenServices(nullptr);

    CListMenu::SetDefaultFrame(WriteFrameImages(kRenderFrameColours).c_str());
    // The arrow picture: a light left half and a dark right half with a notch, so the cells can be told apart.
    WriteImage("bmp/frame5.png", 144, 64, [](uint32_t x, uint32_t y) {
      const bool left = x < 72;
      if ((y / 8 + x / 8) % 5 == 0) return 0u;
      return left ? 0xFFF0E090u : 0xFF3060C0u;
    });
    WriteImage("bmp/gmenu/icon.png", 16 * 24, 8 * 24, [](uint32_t x, uint32_t y) {
      const uint32_t cell = (y / 24) * 16 + x / 24;
      const double dx = double(x % 24) - 11.5, dy = double(y % 24) - 11.5;
      if (dx * dx + dy * dy > 100) return 0u;
      return 0xFF000000u | ((40 + cell * 53 % 200) << 16) | ((40 + cell * 97 % 200) << 8) |
             (40 + cell * 151 % 200);
    });
    WriteBalloonImage();

    battle_->defaultNames[0] = sjis("ヒトダマ");
    battle_->defaultNames[205] = sjis("スズメ");
    battle_->AddEntry(501, "かたい", "");
    battle_->AddEntry(502, "すばやい", "");
    battle_->AddEntry(601, "ひのこ", "");
    battle_->AddEntry(602, "みずでっぽう", "");
    UnitDetail& a = battle_->AddUnit(1, "アルファ", 205);
    a.rank = 3, a.level = 12;
    a.element = a.effectiveElement = 1;
    a.life = 30, a.maxLife = 40, a.effectiveMaxLife = 40;
    a.spirit = 10, a.maxSpirit = 12, a.effectiveMaxSpirit = 14;
    a.attack = 20, a.effectiveAttack = 15;
    a.mind = 9, a.effectiveMind = 9;
    a.landMove = 4, a.effectiveLandMove = 5;
    a.waterMove = 2, a.effectiveWaterMove = 2;
    a.jump = 3, a.effectiveJump = 3;
    a.abilities = {2, 3, 9};
    a.ability = 501;
    a.flags = unit_info_flag::kGpBonus;
    a.gpBonus = 25;
    battle_->skills[1] = {601, 602};
    battle_->costs[{601, 1}] = 5;
    battle_->skillElements[602] = 1;
    UnitDetail& b = battle_->AddUnit(2, "ベータ", 205);
    b.level = 6;
    b.ability = 502;
    battle_->inheritable[501] = true;
    battle_->listed = {1, 2};
  }
  void TearDown() override {
    CloseAllGameMenus();
    SetUnitPreviewLoader(nullptr);
    while (services_->sheetLoaded) ReleaseMenuIcons();
    ReleaseGlyphSheet();
    SetStatusScreenServices(nullptr);
    SetBattleData(nullptr);
    SetGameMenuServices(nullptr);
    ResetModules();
    ReleaseAllFonts();
    MenuTest::TearDown();
  }

  /// The menus' frame after a few steps (none for a screen's first frame) against the kept picture.
  ::testing::AssertionResult Matches(const char* reference, int steps = 3) {
    for (int i = 0; i < steps; ++i) Step(0.1);
    ListMenus().sinceCursorMoved = 0;
    IDirect3DDevice9& device = *D3dapp->Device;
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
    device.SetRenderState(D3DRS_LIGHTING, 0);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.BeginScene();
    CListMenu::DrawAll();
    CBalloon::DrawAll();
    std::vector<uint32_t> pixels = testkit::ReadFrame(device);
    if (pixels.size() != size_t(kShotWidth) * kShotHeight) return ::testing::AssertionFailure() << "no frame";
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return testkit::MatchesReference(device, pixels, kShotWidth, kShotHeight, reference, 24, pixels.size() / 200);
  }

  testkit::ScreenWindow screen_;
  std::shared_ptr<gamemenutest::PartyBattleData> battle_;
  std::shared_ptr<ShotGameMenuServices> services_ = std::make_shared<ShotGameMenuServices>();
};

TEST_F(StatusRenderTest, TheScriptsStatusScreenWithItsArrowsMatchesTheKeptPicture) {
  ASSERT_TRUE(OpenStatusFromScript(1));
  EXPECT_TRUE(Matches("game_menu_status"));
}

TEST_F(StatusRenderTest, TheFusionConfirmationMatchesTheKeptPicture) {
  AcquireMenuIcons();  // the studio holds the icon sheet under the fusion screens
  ASSERT_NE(OpenFusionConfirm(nullptr, 1, 2, 602), nullptr);
  EXPECT_TRUE(Matches("game_menu_fusion_confirm"));
}

TEST_F(StatusRenderTest, TheUnitListWithItsStatusAndPreviewModelMatchesTheKeptPicture) {
  // A standing figure of two colours whose feet are at the sprite's place.
  testkit::WritePicture(testkit::ProgramFolder() / "sprite" / "mon_a.png", *D3dapp->Device, 32, 48,
                        [](uint32_t, uint32_t y) { return y < 16 ? 0xFFE0C040u : 0xFF40A060u; });
  testkit::SpriteFileLayout layout;
  layout.textures = {{"mon_a.png", 0}};
  layout.parts = {{0, 1, 0, 0, 32, 48, -16, -48}};
  layout.animations = {{"RUN_1", "p1"}, {"STAND_1", "p1"}};
  testkit::WriteBytes(testkit::ProgramFolder() / "sprite" / "mon_a.spr", testkit::SpriteFile(layout));
  battle_->models[1] = {"mon_a", 6.0f};
  battle_->infos[1].flags = unit_info_flag::kPartyMember;
  AcquireMenuIcons();
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kRename), nullptr);
  // The first pass starts the load on its worker, which the real sprite loader serves.
  CListMenu::DrawAll();
  ASSERT_TRUE(WaitForUnitPreview());
  EXPECT_TRUE(Matches("game_menu_unit_select"));
  const UnitPreviewView preview = CurrentUnitPreview();
  ASSERT_NE(preview.sprite, nullptr);
  EXPECT_EQ(preview.sprite->AnimationName, "STAND_1");
  EXPECT_FLOAT_EQ(preview.sprite->ScaleX, 2.0f);
  EXPECT_EQ(preview.sprite->Filter, 2u);
}

TEST_F(StatusRenderTest, TheStatusScreensFirstFrameMatchesTheKeptPicture) {
  // Drawn as it opens, before any step.
  ASSERT_TRUE(OpenStatusFromScript(1));
  EXPECT_TRUE(Matches("game_menu_status_first_frame", 0));
}

TEST_F(StatusRenderTest, ThePartyListWithItsCountMatchesTheKeptPicture) {
  battle_->infos[1].flags = unit_info_flag::kPartyMember;
  AcquireMenuIcons();
  ASSERT_NE(OpenUnitSelectMenu(nullptr, unit_select_mode::kParty), nullptr);
  EXPECT_TRUE(Matches("game_menu_party_list"));
}

TEST_F(StatusRenderTest, TheFusionsPreviewShowsTheResult) {
  AcquireMenuIcons();
  ASSERT_NE(OpenUnitSelectMenu(nullptr, kFusionMainMode), nullptr);
  UpdateFusionPreview(1, 2);
  EXPECT_TRUE(Matches("game_menu_fusion_result"));
}

// The shop's buy list over no money: a dear sword, a herb and a free talisman (sorted last as kind 2).
class ShopRenderTest : public StatusRenderTest {
 protected:
  void SetUp() override {
    StatusRenderTest::SetUp();
    Tables().items = {{21, 0, item_kind::kEquipment, 120, 60},
                      {22, 0, item_kind::kTalisman, 0, 0},
                      {23, 0, item_kind::kConsumable, 15, 7}};
    battle_->AddEntry(21, "かたな", "よく切れる刀");
    battle_->AddEntry(22, "おふだ", "ただの紙");
    battle_->AddEntry(23, "やくそう", "");
    ShopItemList() = {21, 22, 23};
  }
  void TearDown() override {
    StatusRenderTest::TearDown();
    ShopItemList().clear();
    Tables() = GameMenuTables{};
  }
  /// Opens the shop and its buy list, then moves to a line and decides it; the trade window.
  CGameMenu* BuyAndDecide(int row) {
    if (!OpenShopMenu()) return nullptr;
    if (!OpenShopTradeMenu(CGameMenu::Find(kShopWindow), false)) return nullptr;
    CGameMenu* trade = CGameMenu::Find(kShopWindow)->child;
    if (!trade || !trade->ItemList(0)) return nullptr;
    trade->ItemList(0)->MoveCursor(row);
    GameMenuListCallback(trade->ItemList(0), list_notify::kDecide, row, trade);
    return trade;
  }
};

TEST_F(ShopRenderTest, TheShopWithItsBuyListMoneyAndQuantityChooserMatchesTheKeptPicture) {
  CGameMenu* trade = BuyAndDecide(2);
  ASSERT_NE(trade, nullptr);
  ASSERT_NE(trade->child, nullptr) << "the free talisman's chooser";
  EXPECT_TRUE(Matches("game_menu_shop"));
}

TEST_F(ShopRenderTest, TheRefusalOfADearItemIsShownOverTheBuyList) {
  CGameMenu* trade = BuyAndDecide(0);
  ASSERT_NE(trade, nullptr);
  ASSERT_NE(trade->child, nullptr) << "the message box";
  EXPECT_TRUE(Matches("game_menu_shop_refusal"));
}

}  // namespace
