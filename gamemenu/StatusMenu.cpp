/*
 * Shows one unit's figures in the window "Status" and its skills or summoned units in the window
 * "Read" beside it. OpenStatusMenu builds both, with empty lines that RefreshStatus and
 * FillReadList fill by value. Each window keeps the shown unit in its args words, so
 * ShowUnitStatus is the way to change it in both at once. Script mode adds paging arrows, the
 * summoner and the summoned units, and reports through script variables; otherwise the screen
 * follows the unit selection window. Paging is handled in StatusCallback, to which ReadCallback
 * hands its frame notifications.
 */
#include "gamemenu/StatusMenu.h"

#include <algorithm>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/DIApplication.h"
#include "foundation/StringCast.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenuData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/GameMenuText.h"
#include "gamemenu/MenuLines.h"
#include "gamemenu/UnitList.h"
#include "menu/ListMenuHost.h"
#include "menu/Menu2Draw.h"
#include "platform/dinput/KeyCodes.h"

namespace gamemenu {

// ---- services ----

namespace {

// One picture is shared by loading, drawing and releasing, whichever window asks. It stays null
// until LoadArrows succeeds.
std::shared_ptr<D3DTexture>& StatusArrowPicture() {
  static std::shared_ptr<D3DTexture> picture;
  return picture;
}

// Only a timer below zero counts as a press; zero does not.
bool StatusTimerFires(double timer) { return timer < 0; }

}  // namespace

// A load replaces the earlier picture. After a failed one the slot is null and DrawArrow draws
// nothing.
bool StatusScreenServices::LoadArrows(const char* name) {
  StatusArrowPicture() = menu2::LoadTexture(name);
  return StatusArrowPicture() != nullptr;
}

void StatusScreenServices::ReleaseArrows() { StatusArrowPicture().reset(); }

void StatusScreenServices::DrawArrow(const win32::RECT& destination, const win32::RECT& cell) {
  D3DTexture* picture = StatusArrowPicture().get();
  IDirect3DDevice9* device = menu2::Device();
  // Besides a missing picture or device, a zero texture size must stop here, because the cell is
  // divided by it below.
  if (!picture || !device || !picture->TextureWidth || !picture->TextureHeight) return;
  menu2::DrawStateScope states(false);
  const float w = float(picture->TextureWidth), h = float(picture->TextureHeight);
  // The cell is given in texels and becomes a fraction of the texture: a left edge of 32 in a
  // picture 128 wide gives 0.25.
  const float u0 = float(cell.left) / w, v0 = float(cell.top) / h, u1 = float(cell.right) / w,
              v1 = float(cell.bottom) / h;
  // Direct3D 9 has pixel centres at whole coordinates and texel centres at halves. The shift by
  // half a pixel lines them up; without it the arrow would blur or slip.
  const float x0 = float(destination.left) - 0.5f, y0 = float(destination.top) - 0.5f;
  const float x1 = float(destination.right) - 0.5f, y1 = float(destination.bottom) - 0.5f;
  // The corners go top left, top right, bottom left, bottom right, the order in which a strip of
  // two triangles covers the rectangle.
  const PlaneVertex quad[4] = {{x0, y0, 0, 1, 0xFFFFFFFF, u0, v0},
                               {x1, y0, 0, 1, 0xFFFFFFFF, u1, v0},
                               {x0, y1, 0, 1, 0xFFFFFFFF, u0, v1},
                               {x1, y1, 0, 1, 0xFFFFFFFF, u1, v1}};
  // Clamping keeps filtering at the picture's edge from mixing in texels of the opposite side.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetFVF(D3DPlane::kFVF1);
  D3D_SetTexture(0, picture);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PlaneVertex));
}

// Page Up or the pad button at index 4. Without an input object nothing is pressed; PageNext and
// Decide keep the same rule.
bool StatusScreenServices::PagePrevious() {
  return DIapp && (StatusTimerFires(DIapp->KeyTimers[dinput::DIK_PRIOR]) || StatusTimerFires(DIapp->PadButtonTimers[4]));
}

bool StatusScreenServices::PageNext() {
  return DIapp && (StatusTimerFires(DIapp->KeyTimers[dinput::DIK_NEXT]) || StatusTimerFires(DIapp->PadButtonTimers[5]));
}

bool StatusScreenServices::Decide() {
  return DIapp && (StatusTimerFires(DIapp->MouseButtonTimers[0]) || StatusTimerFires(DIapp->KeyTimers[dinput::DIK_RETURN]) ||
                   StatusTimerFires(DIapp->PadButtonTimers[0]));
}

namespace {
// The default object is made at first use and a null is never stored, so StatusServices can
// dereference the slot without a check.
std::shared_ptr<StatusScreenServices>& StatusServicesSlot() {
  static std::shared_ptr<StatusScreenServices> slot = std::make_shared<StatusScreenServices>();
  return slot;
}
}  // namespace

StatusScreenServices& StatusServices() { return *StatusServicesSlot(); }

// Null brings the default services back. A reference taken from StatusServices before this call
// may dangle afterwards, since the slot gives up the old object.
void SetStatusScreenServices(std::shared_ptr<StatusScreenServices> services) {
  StatusServicesSlot() = services ? std::move(services) : std::make_shared<StatusScreenServices>();
}

// ---- helpers ----

namespace {

// Words of "Status".
constexpr int kStatusScriptWord = 0, kStatusUnitWord = 1, kStatusArrowWord = 4;
// Words of "Read".
constexpr int kReadPageWord = 0, kReadUnitWord = 1, kReadScriptWord = 2;

constexpr uint32_t kStatusDisplayFlags = 10;
constexpr uint32_t kStatusGpFlags = 10 | game_item_flag::kRightAligned;
constexpr uint32_t kStatusGpColour = 0xffffff40;

// The line values of "Status".
enum StatusLine : int32_t {
  // Value 0 is shared by the blank lines, which are not rewritten. The others must differ across
  // both lists, because RefreshStatus sets a text by value without naming a list.
  kStatusEmpty = 0,
  kStatusGp = 3,
  kStatusGlyphs = 4,
  kStatusLife = 5,
  kStatusSpirit = 6,
  kStatusAttack = 7,
  kStatusMind = 8,
  kStatusAbility = 9,
  kStatusSummoner = 11,
  kStatusLand = 13,
  kStatusWater = 14,
  kStatusJump = 15,
};

CGameMenu* StatusWindow() { return CGameMenu::Find(kStatusWindow); }
CGameMenu* ReadWindow() { return CGameMenu::Find(kReadWindow); }

// The unit counts as hidden without a record or in a cocoon.
bool StatusUnitHidden(const UnitDetail& d) { return d.unitId == 0 || d.cocoon >= 0; }

// "label%3d" and, when the effective figure differs, the coloured arrow to it.
std::string StatusFigure(const char* label, int32_t current, int32_t figure, int32_t effective,
                         bool withCurrent, const char* arrowGap, int width) {
  std::string line = sjis(label);
  if (withCurrent) line += PadNumber(current, width) + "/";
  line += PadNumber(figure, width);
  // With width 3 and no current value, a figure of 50 with an effective 45 gives " 50", then the
  // lowered colour, the arrow and " 45". Equal figures show no arrow.
  if (effective != figure)
    line += std::string(" ") + (effective < figure ? kColourLowered : kColourRaised) + arrowGap + sjis("→ ") +
            PadNumber(effective, width);
  return line;
}

// The rectangle is turned into client coordinates first, to compare with the pointer. The right
// and bottom edges lie outside: from 100 to 140 the pixels 100 to 139 count.
bool StatusPointerOn(const win32::RECT& layout) {
  const win32::RECT r = LayoutToClient(layout);
  const win32::POINT at = GetListMenuHost().Pointer();
  return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
}

// Paging by cursor keys puts the pointer on the arrow this way. StatusPointerOn then holds, which
// is the condition for the opposite key to bring the pointer back to the list.
void StatusPointerTo(const win32::RECT& layout) {
  const win32::RECT r = LayoutToClient(layout);
  GetListMenuHost().PutPointer({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// The pointer to the right end of the cursor line of the window's current list.
void StatusPointerToCursorLine(CGameMenu* window) {
  CListMenu* list = window ? window->ItemList(window->currentList) : nullptr;
  win32::RECT row{};
  if (!list || !list->GetItemRect(&row, -1)) return;
  // One pixel in from the right edge, because the edge itself no longer belongs to the row.
  GetListMenuHost().PutPointer({row.right - 1, (row.top + row.bottom) / 2});
}

// "Read" has no help balloon of its own, so its texts appear in that of "Status".
void StatusHelp(const std::string& text) {
  if (CGameMenu* status = StatusWindow()) status->SetHelpText(text.c_str());
}

// Nothing is closed here: the unit selection window gets the code through its own callback and
// acts on it.
void StatusBackToUnitSelect() {
  CGameMenu* select = CGameMenu::Find(kUnitSelectWindow);
  if (!select) return;
  select->Notify(select->ItemList(select->currentList), kUnitSelectBackCode, 0);
}

// Takes a window out of the ring it is in, closing the gap behind it.
void StatusLeaveRing(CGameMenu* window) {
  CGameMenu* before = IsOpenGameMenu(window->prev) ? window->prev : nullptr;
  CGameMenu* after = IsOpenGameMenu(window->next) ? window->next : nullptr;
  // In a ring of A, this window and B, A and B are joined to each other. In a ring of two, both
  // neighbours are the same window, which is left with no links at all. Either way no remaining
  // window points at the one that leaves.
  if (before && after && before != after) {
    before->next = after;
    after->prev = before;
  } else {
    for (CGameMenu* other : {before, after})
      if (other) other->prev = other->next = nullptr;
  }
  window->prev = window->next = nullptr;
}

// An earlier screen goes without taking the windows of its parent's ring with it.
void CloseStatusWindows() {
  for (const char* name : {kReadWindow, kStatusWindow}) {
    if (CGameMenu* old = CGameMenu::Find(name)) {
      StatusLeaveRing(old);
      CloseGameMenu(old);
    }
  }
}

bool StatusPagingPossible() { return ListedUnits().size() >= 2; }

void ShowListedUnitIfNew(int32_t unit, int scriptMode) {
  // StatusCallback calls this every frame while paging is possible. A unit of 0 means no request,
  // and the unit already shown is not built again.
  CGameMenu* status = StatusWindow();
  if (unit != 0 && (!status || unit != status->args[kStatusUnitWord])) ShowUnitStatus(unit, scriptMode);
}

}  // namespace

// Scales from layout units and adds the view's origin: with left 100 and scale 1.5, a layout left
// of 40 becomes 160. Fractions are cut off.
win32::RECT LayoutToClient(const win32::RECT& layout) {
  const LayoutView view = Services().View();
  const double s = view.scale;
  return {int32_t(view.left + layout.left * s), int32_t(view.top + layout.top * s),
          int32_t(view.left + layout.right * s), int32_t(view.top + layout.bottom * s)};
}

// The unit's own skills come first, then the stored talismans that are not among them yet. Stored
// items without a record or of another kind are passed over.
std::vector<int32_t> StatusSkillList(int32_t unit) {
  std::vector<int32_t> skills = GetBattleData().SkillIds(unit);
  for (const ItemStockEntry& entry : ItemStockList()) {
    const GameMenuItemRecord* record = FindGameMenuItem(entry.item);
    if (!record || record->kind != item_kind::kTalisman) continue;
    if (std::find(skills.begin(), skills.end(), entry.item) == skills.end()) skills.push_back(entry.item);
  }
  return skills;
}

// ---- opening ----

bool OpenStatusFromScript(int32_t unit) {
  LoadGameMenuData();
  // An earlier screen of the script says "left" as it closes: that must come before this one's start.
  CloseStatusWindows();
  GameMenuServices& services = Services();
  services.SetScriptVar("Result", 0);
  services.SetScriptVar("Code", unit);
  // The list of units has to be in place before one is selected in it, and paging and the summoner
  // jump work on the same list.
  SetListedUnits(GetBattleData().CollectUnitIds(kStatusUnitFilter));
  SelectListedUnit(unit);
  CGameMenu* status = OpenStatusMenu(nullptr, 1, unit);
  if (!status) return false;
  status->SelectList(1);
  return true;
}

CGameMenu* OpenStatusMenu(CGameMenu* parent, int scriptMode, int32_t unit) {
  // Taken before the earlier windows close, because their callbacks release the icons on
  // kDestroyed; the new hold is in place by then.
  AcquireMenuIcons();
  CloseStatusWindows();
  auto* status = new CGameMenu(nullptr);
  status->name = kStatusWindow;
  status->args[kStatusScriptWord] = scriptMode;
  status->args[kStatusUnitWord] = unit;
  // Must come after CloseStatusWindows: an old "Status" releases the shared arrow picture as it is
  // destroyed, and would take a newly loaded one with it. The word records whether the load
  // worked, for drawing and for the release.
  if (scriptMode) status->args[kStatusArrowWord] = StatusServices().LoadArrows(kStatusArrowPicture) ? 1 : 0;

  const float offset = scriptMode ? 0.5f : 0.0f;
  GameMenuLayout layout;
  layout.title = "";
  layout.column = scriptMode ? 8 : 15;
  layout.row = 6;
  layout.width = 10;
  layout.rows = 8;
  layout.callback = StatusCallback;
  layout.style = 0;
  layout.listCount = 2;
  layout.columnOffset = offset;
  status->Build(layout);
  CListMenu* left = status->ItemList(0);
  CListMenu* right = status->ItemList(1);
  // Both lists end up with eight lines in either mode, as many as layout.rows. Where script mode
  // has the summoner or the summoned units, the other mode has a blank. The texts stay empty until
  // RefreshStatus.
  for (int32_t value : {kStatusGlyphs, kStatusLife, kStatusSpirit, kStatusAttack, kStatusMind})
    AddMenuLine(left, kStatusDisplayFlags, "", value);
  AddMenuLine(left, kStatusDisplayFlags, "", kStatusEmpty);
  AddMenuLine(left, 0, "", kStatusAbility);
  if (scriptMode)
    AddMenuLine(left, 0, "", kStatusSummoner);
  else
    AddMenuLine(left, kStatusDisplayFlags, "", kStatusEmpty);
  AddMenuLine(right, kStatusGpFlags, "", kStatusGp, kStatusGpColour);
  AddMenuLine(right, kStatusDisplayFlags, "", kStatusEmpty);
  for (int32_t value : {kStatusLand, kStatusWater, kStatusJump}) AddMenuLine(right, kStatusDisplayFlags, "", value);
  AddMenuLine(right, kStatusDisplayFlags, "", kStatusEmpty);
  // The value of this line is the page it stands for, so moving the cursor onto it is enough for
  // StatusCallback to fill "Read" with that page.
  AddMenuLine(right, game_item_flag::kCentred, sjis("<<      技      >>"), kReadSkillPage);
  if (scriptMode)
    AddMenuLine(right, game_item_flag::kCentred, sjis("<<   召喚妖怪   >>"), kReadSummonedPage);
  else
    AddMenuLine(right, kStatusDisplayFlags, "", kStatusEmpty);
  for (CListMenu* list : {left, right})
    if (list) list->level = 1;

  auto* read = new CGameMenu(nullptr);
  read->name = kReadWindow;
  read->args[kReadPageWord] = kReadSkillPage;
  read->args[kReadUnitWord] = unit;
  read->args[kReadScriptWord] = scriptMode;
  AcquireMenuIcons();
  GameMenuLayout readLayout;
  readLayout.title = "";
  // The place is derived from "Status", so "Read" stays beside it in both modes.
  readLayout.column = status->column + 23;
  readLayout.row = 6;
  readLayout.width = 11;
  readLayout.rows = 8;
  readLayout.callback = ReadCallback;
  readLayout.style = 0;
  readLayout.listCount = 1;
  readLayout.columnOffset = offset;
  if (CListMenu* list = read->Build(readLayout)) list->level = 1;
  // Works only after the name is set and the list is built, since FillReadList looks the window up
  // by name and fills list 0.
  FillReadList(kReadSkillPage, unit);

  // The ring ties the windows together without a parent link, both being created with a null
  // parent. With an open parent they join its ring; without one they form their own.
  if (IsOpenGameMenu(parent)) {
    LinkGameMenuRing(parent, status);
    LinkGameMenuRing(parent, read);
  } else {
    LinkGameMenuRing(status, read);
  }
  status->CreateHelpBalloon();
  // Comes last because it fills lines that must already exist, and it too finds the window by
  // name.
  RefreshStatus(unit);
  return status;
}

// ---- the lines ----

void RefreshStatus(int32_t unit) {
  CGameMenu* status = StatusWindow();
  if (!status) return;
  // A unit of 0 means the one already shown; any other becomes the window's unit from here on.
  if (unit == 0) unit = status->args[kStatusUnitWord];
  status->args[kStatusUnitWord] = unit;
  BattleData& battle = GetBattleData();
  const UnitDetail d = battle.Detail(unit);
  // The two tests differ for a unit in a cocoon: it is known, so its element and name are shown,
  // but hidden, so its rank and figures are not.
  const bool hidden = StatusUnitHidden(d);
  const bool known = d.unitId != 0;

  status->SetListTitle(
      (known ? ElementGlyph(d.effectiveElement) + d.name : kColourWhite + RankName(-1) + sjis("　？？？？？")).c_str(), 0);
  status->SetListTitle((std::string(kColourWhite) + (hidden ? RankName(-1) : RankName(d.rank))).c_str(), 1);

  std::string gp;
  // The bonus appears only with its flag and from 1 upwards; otherwise the line is emptied, so
  // that nothing of the previous unit remains. With a threshold of 50, a bonus of 60 is coloured
  // and one of 40 is plain. A hidden unit shows that there is a bonus but not how much.
  if (known && (d.flags & unit_info_flag::kGpBonus) && d.gpBonus >= 1) {
    if (hidden)
      gp = sjis("Ｇｐ+??");
    else
      gp = std::string(d.gpBonus >= battle.GpThreshold() ? kColourBonus : "") + sjis("Ｇｐ+") + std::to_string(d.gpBonus);
  }
  status->SetItemText(kStatusGp, gp.c_str());
  status->SetItemText(kStatusGlyphs, hidden ? "" : AbilityGlyphs(d.abilities).c_str());

  if (hidden) {
    // The literal is split on purpose: written as one, it would contain the trigraph for a
    // backslash, and a compiler that honours trigraphs would change the text. The pieces are
    // joined only after that step.
    status->SetItemText(kStatusLife, sjis("体力：???" "/???").c_str());
    status->SetItemText(kStatusSpirit, sjis("霊力：???" "/???").c_str());
    status->SetItemText(kStatusAttack, sjis("攻撃力：???").c_str());
    status->SetItemText(kStatusMind, sjis("精神力：???").c_str());
    status->SetItemText(kStatusAbility, sjis("能力：？？？？？").c_str());
    status->SetItemText(kStatusLand, sjis("　陸移動：?").c_str());
    status->SetItemText(kStatusWater, sjis("　水移動：?").c_str());
    status->SetItemText(kStatusJump, sjis("　跳躍力：?").c_str());
  } else {
    status->SetItemText(kStatusLife, StatusFigure("体力：", d.life, d.maxLife, d.effectiveMaxLife, true, "", 3).c_str());
    status->SetItemText(kStatusSpirit,
                        StatusFigure("霊力：", d.spirit, d.maxSpirit, d.effectiveMaxSpirit, true, "", 3).c_str());
    // The 0 is a filler: without a current value StatusFigure ignores that argument. The same goes
    // for the calls below.
    status->SetItemText(kStatusAttack,
                        StatusFigure("攻撃力：", 0, d.attack, d.effectiveAttack, false, "  ", 3).c_str());
    status->SetItemText(kStatusMind, StatusFigure("精神力：", 0, d.mind, d.effectiveMind, false, "  ", 3).c_str());
    status->SetItemText(kStatusAbility, (sjis("能力：") + EntryName(d.ability)).c_str());
    status->SetItemText(kStatusLand,
                        StatusFigure("　陸移動：", 0, d.landMove, d.effectiveLandMove, false, "", 0).c_str());
    status->SetItemText(kStatusWater,
                        StatusFigure("　水移動：", 0, d.waterMove, d.effectiveWaterMove, false, "", 0).c_str());
    // A flying unit shows the word for flight in place of a jump figure.
    if (d.flags & unit_info_flag::kFlying)
      status->SetItemText(kStatusJump, sjis("　跳躍力：飛行").c_str());
    else
      status->SetItemText(kStatusJump, StatusFigure("　跳躍力：", 0, d.jump, d.effectiveJump, false, "", 0).c_str());
  }
  const std::string summoner = d.summoner != 0 ? UnitGlyph(d.summoner, -1) + battle.UnitName(d.summoner) : sjis("なし");
  status->SetItemText(kStatusSummoner, (sjis("召喚主：") + summoner).c_str());

  // The help balloon still describes the previous unit at this point. Sending the cursor move
  // again renews it, but only when one of this window's lists has the input.
  CListMenu* current = status->ItemList(status->currentList);
  if (current && current == CListMenu::Active()) status->Notify(current, list_notify::kCursorMoved, current->cursor);
}

void FillReadList(int32_t page, int32_t unit) {
  CGameMenu* read = ReadWindow();
  if (!read) return;
  // A 0 keeps the page or the unit already stored, so a caller can change one without knowing the
  // other.
  if (page == 0) page = read->args[kReadPageWord];
  if (unit == 0) unit = read->args[kReadUnitWord];
  read->args[kReadPageWord] = page;
  read->args[kReadUnitWord] = unit;
  CListMenu* list = read->ItemList(0);
  if (!list) return;
  list->ClearItems();
  BattleData& battle = GetBattleData();
  const UnitMenuInfo info = battle.MenuInfo(unit);
  if (page == kReadSummonedPage) {
    read->SetListTitle(sjis(" 召喚妖怪　　　　維持").c_str(), 0);
    // A transformed unit is listed ahead of its summoned units, under its default name, with its
    // own id as the line's value.
    if (info.found && (info.flags & unit_info_flag::kTransformed)) {
      const std::string name = battle.UnitDefaultName(info.kind) + sjis("の変身");
      AddMenuLine(list, 0, UnitGlyph(unit, -1) + PadText(name, 16) + PadNumber(battle.Detail(unit).upkeep, 3), unit);
    }
    for (int32_t monster : battle.SummonedUnitIds(unit))
      AddMenuLine(list, 0,
                    UnitGlyph(monster, -1) + PadText(battle.UnitName(monster), 16) +
                        PadNumber(battle.Detail(monster).upkeep, 3),
                    monster);
  } else {
    read->SetListTitle(sjis(" 技　　　　　　　消費").c_str(), 0);
    if (info.found && info.cocoon < 0) {
      for (int32_t skill : StatusSkillList(unit)) {
        // A negative cost means there is no figure to show, and dashes take its place.
        const int32_t cost = battle.SkillCost(skill, unit);
        AddMenuLine(list, 0,
                      ElementGlyph(battle.SkillElement(skill)) + PadText(EntryName(skill), 16) +
                          (cost < 0 ? std::string("---") : PadNumber(cost, 3)),
                      skill);
      }
    } else {
      // The value -1 marks a line that stands for no skill or unit; ReadCallback gives it no help
      // and no jump.
      AddMenuLine(list, 0, sjis("？？？？？　　　　???"), -1);
    }
  }
  // The list must not stay empty, because the cursor correction below needs a last line to go to.
  if (list->items.empty()) AddMenuLine(list, 0, sjis("なし"), -1);
  // MoveCursor takes a distance, not a position. With the cursor at 6 and 3 lines left, it gets 3
  // - 1 - 6 = -4 and ends on 2.
  if (list->cursor >= int(list->items.size())) list->MoveCursor(int(list->items.size()) - 1 - list->cursor);

  if (CGameMenu* status = StatusWindow()) status->HighlightValue(page);
  // The line under the cursor may now be another skill or unit, so the help is renewed when this
  // list has the input.
  if (list == CListMenu::Active()) read->Notify(list, list_notify::kCursorMoved, list->cursor);
}

bool ShowUnitStatus(int32_t unit, int scriptMode) {
  if (unit == 0) return false;
  // This may refill "Read" for its old unit, when the cursor stands on a page line. The call after
  // it stores the new unit and fills the list again, so the order matters.
  RefreshStatus(unit);
  FillReadList(0, unit);
  // In script mode the script learns the unit through "Code" and the battle view turns to it.
  // Otherwise the unit selection's highlight and cursor follow, so that going back lands on the
  // unit shown last.
  if (scriptMode) {
    GetBattleData().LookAtUnit(unit);
    Services().SetScriptVar("Code", unit);
  } else if (CGameMenu* select = CGameMenu::Find(kUnitSelectWindow)) {
    select->HighlightValue(unit);
    select->MoveCursorToValue(unit);
  }
  return true;
}

// ---- callbacks ----

int StatusCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  const int scriptMode = window->args[kStatusScriptWord];
  GameMenuServices& services = Services();
  switch (code) {
    case list_notify::kDecide: {
      if (MenuLineValue(list, index, -1) != kStatusSummoner) return 0;
      const int32_t summoner = GetBattleData().Detail(window->args[kStatusUnitWord]).summoner;
      // A summoner that cannot be selected among the listed units leaves the screen as it is,
      // without a sound.
      if (summoner != 0 && SelectListedUnit(summoner)) {
        ShowUnitStatus(summoner, scriptMode);
        services.PlaySound("se001");
      }
      return 1;
    }
    case list_notify::kCancel:
      services.PlaySound("se002");
      if (scriptMode)
        CloseGameMenu(window);
      else
        StatusBackToUnitSelect();
      return 1;
    case list_notify::kLeft:
      if (!scriptMode || index != 1) return 0;
      // With fewer than two units nothing moves, but the key still counts as handled.
      if (StatusPagingPossible()) {
        ShowUnitStatus(PrevListedUnit(), scriptMode);
        StatusPointerTo(kStatusLeftArrow);
      }
      return 1;
    case list_notify::kRight:
      // The first move after a click on the left arrow brings the pointer back to the lists.
      if (!scriptMode || index != 0 || !StatusPointerOn(kStatusLeftArrow)) return 0;
      StatusPointerToCursorLine(window);
      return 1;
    case list_notify::kCursorMoved: {
      const int32_t unit = window->args[kStatusUnitWord];
      const UnitDetail d = GetBattleData().Detail(unit);
      switch (MenuLineValue(list, index, -1)) {
        case kStatusAbility:
          window->SetHelpText(StatusUnitHidden(d) ? "" : EntryText(d.ability).c_str());
          break;
        case kStatusSummoner:
          window->SetHelpText(UnitSummaryText(d.summoner).c_str());
          break;
        case kReadSummonedPage:
          window->SetHelpText(sjis("召喚した妖怪を閲覧します。").c_str());
          // The 0 keeps the unit of "Read" and changes only the page.
          FillReadList(kReadSummonedPage, 0);
          break;
        case kReadSkillPage:
          window->SetHelpText(sjis("使用できる技を閲覧します。").c_str());
          FillReadList(kReadSkillPage, 0);
          break;
        default:
          window->SetHelpText("");
          break;
      }
      return 0;
    }
    case list_notify::kFrame: {
      if (!StatusPagingPossible()) return 0;
      StatusScreenServices& screen = StatusServices();
      int32_t unit = 0;
      // Keys and pad buttons come before the pointer, and at most one page is turned in a frame.
      // The arrows react to the pointer only in script mode, where they are drawn.
      if (screen.PagePrevious()) {
        unit = PrevListedUnit();
      } else if (screen.PageNext()) {
        unit = NextListedUnit();
      } else if (scriptMode) {
        const bool onLeft = StatusPointerOn(kStatusLeftArrow), onRight = StatusPointerOn(kStatusRightArrow);
        if (onLeft || onRight) {
          GetListMenuHost().SetCursorState(kPagingPointerShape);
          if (screen.Decide()) unit = onLeft ? PrevListedUnit() : NextListedUnit();
        }
      }
      ShowListedUnitIfNew(unit, scriptMode);
      return 0;
    }
    case list_notify::kAfterDraw:
      // Both lists report their drawing: the arrows go once, after the first.
      if (scriptMode && StatusPagingPossible() && window->args[kStatusArrowWord] && list == window->ItemList(0)) {
        StatusScreenServices& screen = StatusServices();
        screen.DrawArrow(LayoutToClient(kStatusLeftArrow), kStatusLeftArrowCell);
        screen.DrawArrow(LayoutToClient(kStatusRightArrow), kStatusRightArrowCell);
      }
      return 0;
    case list_notify::kDestroyed:
      // The script waits on "Result", set to 0 at the opening; the exit value tells it the screen
      // is gone.
      if (scriptMode) services.SetScriptVar("Result", kGameMenuExit);
      if (window->args[kStatusArrowWord]) StatusServices().ReleaseArrows();
      // Cleared after the release, so that a further kDestroyed for this window does not release
      // the picture again.
      window->args[kStatusArrowWord] = 0;
      ReleaseMenuIcons();
      return 0;
    default:
      return 0;
  }
}

int ReadCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window) {
  const int scriptMode = window->args[kReadScriptWord];
  const int32_t page = window->args[kReadPageWord];
  switch (code) {
    case list_notify::kDecide:
      // On the summoned page the line's value is a unit, and deciding it shows that unit in both
      // windows. The value -1 of the "なし" line does nothing.
      if (page == kReadSummonedPage) {
        const int32_t monster = MenuLineValue(list, index, -1);
        if (monster > 0 && SelectListedUnit(monster)) {
          ShowUnitStatus(monster, scriptMode);
          Services().PlaySound("se001");
        }
        return 1;
      }
      // Deciding a skill only shows its description again, as a cursor move does; the return value
      // at the end still marks the decision as handled.
      [[fallthrough]];
    case list_notify::kCursorMoved: {
      const int32_t value = MenuLineValue(list, index, -1);
      std::string help;
      if (value >= 0 && page == kReadSummonedPage) {
        help = UnitSummaryText(value);
      } else if (value >= 0) {
        const int32_t unit = window->args[kReadUnitWord];
        // A hidden unit's skills get an empty help text, which also removes the previous one.
        if (!StatusUnitHidden(GetBattleData().Detail(unit))) help = SkillDescription(value, unit);
      }
      StatusHelp(help);
      return code == list_notify::kDecide ? 1 : 0;
    }
    case list_notify::kCancel:
      Services().PlaySound("se002");
      if (scriptMode)
        CloseGameMenu(window);
      else
        StatusBackToUnitSelect();
      return 1;
    case list_notify::kLeft:
      // The mirror of StatusCallback: "Read" lies on the right, so here the right key turns to the
      // next unit and the left key brings the pointer back from the right arrow.
      if (!scriptMode || index != 1 || !StatusPointerOn(kStatusRightArrow)) return 0;
      StatusPointerToCursorLine(window);
      return 1;
    case list_notify::kRight:
      if (!scriptMode || index != 1) return 0;
      if (StatusPagingPossible()) {
        ShowUnitStatus(NextListedUnit(), scriptMode);
        StatusPointerTo(kStatusRightArrow);
      }
      return 1;
    case list_notify::kFrame:
      // Paging therefore works whichever window has the input. The list passed on belongs to
      // "Read", which does no harm because the frame case of StatusCallback uses neither the list
      // nor the index.
      if (CGameMenu* status = StatusWindow()) return status->Notify(list, code, index);
      return 0;
    case list_notify::kDestroyed:
      ReleaseMenuIcons();
      return 0;
    default:
      return 0;
  }
}

}  // namespace gamemenu
