/*
 * Keeps the state of a settings page for the cursor, help balloons, disguise, pausing, scenario
 * effects, texture filters and battle options. The constructor copies the current settings into
 * boxes, sliders and lists, and the dialog's events then change that copy. Cursor, balloon,
 * disguise and filter changes reach the settings as they happen, while the pause and scenario
 * boxes and the battle lists wait for the destructor. The destructor also writes the registry
 * values, except the two filters, which are written when chosen or reset. Hardware, memory, login
 * and frame access goes through a replaceable services object.
 */
#include "settings/OtherPage.h"

#include <algorithm>
#include <cstdio>

#include "app/Cursor.h"
#include "app/FrameStep.h"
#include "app/MainSettings.h"
#include "app/MainWindow.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/difficulty.h"
#include "foundation/RegistrySettings.h"
#include "foundation/StringCast.h"
#include "foundation/SystemProfile.h"

using namespace other_page;

namespace {

constexpr int kOtherPageCommand = 41014;
constexpr int kOtherButtonClicked = 0;
// The defaults of the page's values.
constexpr int kCursorSpeedDefault = 4, kBalloonTimeDefault = 500, kDisguiseDefault = 1, kFilterDefault = 1;
// As a list index this is the second entry, "次のキャラを表示".
constexpr int kBattleAutoNextDefault = 1;
// The cursor speed slider runs 1-4, its position 5 - speed.
constexpr int kCursorSpeedMirror = 5;
// The highest balloon slider position; positions run from 0 to 3, each worth kBalloonStepMs.
constexpr int kBalloonSteps = 3;

// The values the reset deletes, so that the defaults apply.
constexpr const char* kOtherPageValues[] = {
    "BalloonEnable",    "BalloonTime",       "AdvEffectEnable",   "AdvNude",          "AdvCacheStand",
    "ShadowEnable",     "GlareEnable",       "BumpEnable",        "ReflectLevel",     "CursorAutoMove",
    "CursorSpeed",      "CursorImage",       "LimitDifferenceCG", "HSceneSkip",       "WindowDisguiseType",
    "FullScreenDisguiseType", "PauseInactive", "BattleDifficulty", "BattleAutoNext",  "BattleGridLine3"};

// A function-local static is built on first use, so a caller running during static initialisation
// still finds a services object.
std::shared_ptr<other_page_services_t>& OtherServicesSlot() {
  static std::shared_ptr<other_page_services_t> services = std::make_shared<other_page_services_t>();
  return services;
}

// Settings are signed but a registry DWORD is not, so a negative setting goes out as its 32-bit
// pattern: -1 becomes 0xFFFFFFFF.
void WriteOtherIfChanged(const char* name, int value, int defaultValue) {
  RegWriteDwordIfChanged(kMainKey, name, static_cast<uint32_t>(value), static_cast<uint32_t>(defaultValue));
}

// Each entry's data equals its place in the list. The constructor and OnCommand rely on that when
// they use the stored kind as an index and the index as the kind, so a new entry belongs at the
// end.
std::vector<combo_item_t> DisguiseKinds() {
  return {{sjis("全面真っ黒にする"), 0}, {sjis("メモ帳を装う"), 1}, {sjis("タスクトレイに格納"), 2}};
}

// The size is read before the entry is added, so the first text gets data 0, the second 1, and
// data always equals the index.
std::vector<combo_item_t> IndexedItems(std::initializer_list<const char*> texts) {
  std::vector<combo_item_t> items;
  for (const char* text : texts) items.push_back({sjis(text), int(items.size())});
  return items;
}

filter_caps_t DeviceFilterCaps() {
  filter_caps_t caps;
  // The device filters every texture with point, linear or anisotropic sampling, the last when the
  // driver reports a maximum of at least 2.
  if (D3dapp) caps.maxAnisotropy = D3dapp->Caps.MaxAnisotropy;
  caps.anisotropic = caps.maxAnisotropy >= 2;
  return caps;
}

// The table starts at speed 1, the fastest, hence the minus one. Speeds outside 1-4 take the
// nearest name: 0 reads as "瞬時", 9 as "低速".
const char* CursorSpeedName(int speed) {
  static const char* const names[] = {"瞬時", "高速", "中速", "低速"};
  return names[std::clamp(speed, 1, 4) - 1];
}

}  // namespace

// ---- services ----

filter_caps_t other_page_services_t::MinFilterCaps() { return DeviceFilterCaps(); }
filter_caps_t other_page_services_t::MagFilterCaps() { return DeviceFilterCaps(); }
uint64_t other_page_services_t::PhysicalMemory() { return GetSystemProfile().totalPhysicalMemory; }
void other_page_services_t::RunFrameNow() { RunFrame(0); }
bool other_page_services_t::LoggedIn() { return IsOnlineLoggedIn(); }
// The leading :: picks the global function; without it the method would call itself without end.
void other_page_services_t::ClearTextureFileCache() { ::ClearTextureFileCache(); }

// The data is the difficulty's own value, which need not match its row, so this list is selected
// and stored by data and not by index.
std::vector<combo_item_t> other_page_services_t::BattleDifficulties() {
  std::vector<combo_item_t> rows;
  for (const auto& [value, name] : kestrin::battle::difficulty_names()) rows.push_back({name, value});
  return rows;
}

other_page_services_t& OtherPageServices() { return *OtherServicesSlot(); }
// Null puts the standard services back, so the slot is never empty. The previous object may be
// destroyed here, so don't hold a reference from OtherPageServices() across this call.
void SetOtherPageServices(std::shared_ptr<other_page_services_t> services) {
  OtherServicesSlot() = services ? std::move(services) : std::make_shared<other_page_services_t>();
}

int StandCacheDefault(uint64_t physicalMemory) { return physicalMemory >= kStandCacheMemory ? 1 : 0; }

// The data is a fixed filter kind, 0 none, 1 linear, 2-5 anisotropic x2, x4, x8 and x16. It stays
// the same when a device lacks an earlier entry, whereas the index shifts. A maximum of 8 lists
// x2, x4 and x8 as kinds 2, 3 and 4; a maximum of 6 stops at x4.
std::vector<combo_item_t> ListTextureFilters(const filter_caps_t& caps) {
  std::vector<combo_item_t> items;
  if (caps.point) items.push_back({sjis("なし"), 0});
  if (caps.linear) items.push_back({sjis("線形"), 1});
  if (caps.anisotropic) {
    int kind = 2;
    for (uint32_t level = 2; level <= 16 && level <= caps.maxAnisotropy; level *= 2, ++kind)
      items.push_back({sjis("異方性(x") + std::to_string(level) + ")", kind});
  }
  return items;
}

// ---- the page ----

other_page_t::other_page_t() {
  MainSettings& s = Settings();
  other_page_services_t& services = OtherPageServices();
  pauseEnabled_ = g_windowed != 0;
  // In full screen the box is shown ticked and disabled whatever the setting says; the destructor
  // therefore doesn't store it in that mode.
  pauseInactive_ = s.PauseInactive != 0 || !g_windowed;
  advEffect_ = s.AdvEffectEnable != 0;
  advCacheStand_ = s.AdvCacheStand != 0;

  // Remembered at opening because the reset returns to this picture and the destructor compares
  // the chosen one with it.
  cursorImageAtStart_ = g_cursorImageDefault;
  for (size_t i = 0; i < g_cursorRecords.size(); ++i)
    cursorImage_.items.push_back({g_cursorRecords[i].name, int(i)});
  // A stored index without a record selects nothing, and the setting itself keeps its value until
  // the player picks an entry.
  cursorImage_.selected = s.CursorImage >= 0 && s.CursorImage < int(cursorImage_.items.size()) ? s.CursorImage : -1;

  windowDisguise_.items = fullScreenDisguise_.items = DisguiseKinds();
  windowDisguise_.selected = s.WindowDisguiseType >= 0 && s.WindowDisguiseType <= 2 ? s.WindowDisguiseType : -1;
  fullScreenDisguise_.selected =
      s.FullScreenDisguiseType >= 0 && s.FullScreenDisguiseType <= 2 ? s.FullScreenDisguiseType : -1;

  balloon_ = s.BalloonEnable != 0;
  // The division rounds down, so a time between two steps shows as the lower one. The setting
  // keeps the exact time until the slider moves.
  balloonSlider_ = std::clamp(s.BalloonTime / kBalloonStepMs, 0, kBalloonSteps);
  cursorAutoMove_ = s.CursorAutoMove != 0;
  // The default speed 4, the slowest, gives position 1, and speed 1 gives position 4.
  cursorSlider_ = kCursorSpeedMirror - std::clamp(s.CursorSpeed, 1, 4);

  difficulty_.items = services.BattleDifficulties();
  // Needs the items filled first, since the value is looked up among them. A value not in the list
  // leaves the selection at -1, and the destructor then keeps the stored difficulty.
  SelectData(kBattleDifficulty, s.BattleDifficulty);
  autoNext_.items = IndexedItems({"何もしない", "次のキャラを表示", "次のキャラで開始"});
  autoNext_.selected = s.BattleAutoNext >= 0 && s.BattleAutoNext < 3 ? s.BattleAutoNext : -1;
  gridLine_.items = IndexedItems({"コマンド入力中", "コマンド中(全域)", "味方のターン", "常に表示"});
  gridLine_.selected = s.BattleGridLine3 >= 0 && s.BattleGridLine3 < 4 ? s.BattleGridLine3 : -1;

  // The filters as stored, which may differ from those running since start.
  s.TextureFilterMin = int(RegReadMainDword("TextureFilterMin", kFilterDefault));
  s.TextureFilterMag = int(RegReadMainDword("TextureFilterMag", kFilterDefault));
  filterMin_.items = ListTextureFilters(services.MinFilterCaps());
  filterMag_.items = ListTextureFilters(services.MagFilterCaps());
  // A stored kind that this device doesn't offer leaves the box without a selection; the setting
  // is not changed to a kind it does offer.
  SelectData(kFilterMin, s.TextureFilterMin);
  SelectData(kFilterMag, s.TextureFilterMag);
}

other_page_t::~other_page_t() {
  MainSettings& s = Settings();
  other_page_services_t& services = OtherPageServices();
  s.AdvEffectEnable = advEffect_ ? 1 : 0;
  s.AdvCacheStand = advCacheStand_ ? 1 : 0;
  s.LimitDifferenceCG = 0;
  // In full screen the box was forced on by the constructor, so taking it would overwrite the
  // player's own choice.
  if (g_windowed) s.PauseInactive = pauseInactive_ ? 1 : 0;
  // Difficulty goes through the entry's data; the two lists below store the index, which equals
  // their data. With nothing selected, the old setting stays.
  if (difficulty_.selected >= 0) s.BattleDifficulty = difficulty_.items[size_t(difficulty_.selected)].data;
  if (autoNext_.selected >= 0) s.BattleAutoNext = autoNext_.selected;
  if (gridLine_.selected >= 0) s.BattleGridLine3 = gridLine_.selected;

  WriteOtherIfChanged("BalloonEnable", s.BalloonEnable, 1);
  WriteOtherIfChanged("BalloonTime", s.BalloonTime, kBalloonTimeDefault);
  WriteOtherIfChanged("AdvEffectEnable", s.AdvEffectEnable, 1);
  // The default depends on the machine's memory, so it is worked out here by the same rule the
  // reset uses.
  WriteOtherIfChanged("AdvCacheStand", s.AdvCacheStand, StandCacheDefault(services.PhysicalMemory()));
  WriteOtherIfChanged("ShadowEnable", s.ShadowEnable, 1);
  WriteOtherIfChanged("GlareEnable", s.GlareEnable, 1);
  WriteOtherIfChanged("BumpEnable", s.BumpEnable, 1);
  WriteOtherIfChanged("ReflectLevel", s.ReflectLevel, 1);
  WriteOtherIfChanged("CursorAutoMove", s.CursorAutoMove, 1);
  WriteOtherIfChanged("CursorSpeed", s.CursorSpeed, kCursorSpeedDefault);
  WriteOtherIfChanged("CursorImage", s.CursorImage, cursorImageAtStart_);
  WriteOtherIfChanged("LimitDifferenceCG", s.LimitDifferenceCG, 0);
  WriteOtherIfChanged("HSceneSkip", s.HSceneSkip, 1);
  WriteOtherIfChanged("WindowDisguiseType", s.WindowDisguiseType, kDisguiseDefault);
  WriteOtherIfChanged("FullScreenDisguiseType", s.FullScreenDisguiseType, kDisguiseDefault);
  if (g_windowed) WriteOtherIfChanged("PauseInactive", s.PauseInactive, 1);
  s.AdvNude = 0;
  // The setting is cleared in any case, but the registry value is touched only while logged in.
  if (services.LoggedIn()) WriteOtherIfChanged("AdvNude", 0, 0);
  WriteOtherIfChanged("BattleDifficulty", s.BattleDifficulty, 0);
  WriteOtherIfChanged("BattleAutoNext", s.BattleAutoNext, kBattleAutoNextDefault);
  WriteOtherIfChanged("BattleGridLine3", s.BattleGridLine3, 0);
  // With reuse of the standing pictures switched off, the cached texture files are dropped too.
  // This reads the setting, so it must come after the box was taken above.
  if (!s.AdvCacheStand) services.ClearTextureFileCache();
  // Called last, when all settings hold their final values.
  SettingsChanged();
}

int other_page_t::command() const { return kOtherPageCommand; }

// Shares the lookup of the const overload. The object is not const here, so taking the const off
// again is legitimate.
other_page_t::combo_state_t* other_page_t::Combo(int id) {
  return const_cast<combo_state_t*>(static_cast<const other_page_t*>(this)->Combo(id));
}

const other_page_t::combo_state_t* other_page_t::Combo(int id) const {
  switch (id) {
    case kCursorImage: return &cursorImage_;
    case kWindowDisguise: return &windowDisguise_;
    case kFullScreenDisguise: return &fullScreenDisguise_;
    case kFilterMin: return &filterMin_;
    case kFilterMag: return &filterMag_;
    case kBattleDifficulty: return &difficulty_;
    case kBattleAutoNext: return &autoNext_;
    case kBattleGridLine: return &gridLine_;
    default: return nullptr;
  }
}

// Clearing first means that data not in the list ends as -1. The loop doesn't stop at a match, so
// of several entries with equal data the last is selected.
void other_page_t::SelectData(int id, int data) {
  combo_state_t* combo = Combo(id);
  if (!combo) return;
  combo->selected = -1;
  for (size_t i = 0; i < combo->items.size(); ++i)
    if (combo->items[i].data == data) combo->selected = int(i);
}

// Writing through the pointer changes only the page's copy. OnCommand must follow to carry the
// cursor and balloon boxes into the settings; the other three are taken by the destructor.
bool* other_page_t::box(int id) {
  switch (id) {
    case kCursorAutoMove: return &cursorAutoMove_;
    case kBalloon: return &balloon_;
    case kPauseInactive: return &pauseInactive_;
    case kAdvEffect: return &advEffect_;
    case kAdvCacheStand: return &advCacheStand_;
    default: return nullptr;
  }
}

// The cursor speed and balloon time controls follow the page's boxes, so their state changes as
// soon as the box does, before OnCommand runs.
bool other_page_t::enabled(int id) const {
  switch (id) {
    case kCursorSpeedLabel:
    case kCursorSpeedSlider: return cursorAutoMove_;
    case kBalloonTimeLabel:
    case kBalloonTimeSlider: return balloon_;
    case kPauseInactive: return pauseEnabled_;
    default: return true;
  }
}

int other_page_t::slider(int id) const {
  if (id == kCursorSpeedSlider) return cursorSlider_;
  if (id == kBalloonTimeSlider) return balloonSlider_;
  return 0;
}

// Both texts come from the settings and not from the slider positions, so OnScroll has to store a
// new position before the label is read.
std::string other_page_t::label(int id) const {
  char text[64];
  if (id == kCursorSpeedLabel) {
    std::snprintf(text, sizeof text, sjis("速度(%s)").c_str(), sjis(CursorSpeedName(Settings().CursorSpeed)).c_str());
    return text;
  }
  if (id == kBalloonTimeLabel) {
    const int ms = Settings().BalloonTime;
    // Tenths are cut off, not rounded: 500 ms shows 0.5 and 1750 ms shows 1.7.
    std::snprintf(text, sizeof text, sjis("表示まで %d.%d秒").c_str(), ms / 1000, ms % 1000 / 100);
    return text;
  }
  return {};
}

const std::vector<combo_item_t>& other_page_t::combo(int id) const {
  // Static, so that the reference returned for an unknown id stays valid after the call.
  static const std::vector<combo_item_t> none;
  const combo_state_t* state = Combo(id);
  return state ? state->items : none;
}

int other_page_t::selection(int id) const {
  const combo_state_t* state = Combo(id);
  return state ? state->selected : -1;
}

// Takes the same path as a choice made in the dialog, so the effects in OnCommand apply. An
// unknown id or an index outside the list changes nothing.
void other_page_t::Select(int id, int index) {
  combo_state_t* state = Combo(id);
  if (!state || index < 0 || index >= int(state->items.size())) return;
  state->selected = index;
  OnCommand(id, kSelectionChange);
}

// True means the control belongs to this page, even when the event changes nothing; false is left
// for ids and codes it doesn't know. The boxes and lists must already hold their new state,
// because it is read from there.
bool other_page_t::OnCommand(int control_id, int code) {
  MainSettings& s = Settings();
  switch (control_id) {
    case kCursorAutoMove:
      s.CursorAutoMove = cursorAutoMove_ ? 1 : 0;
      g_cursorAutoMove = s.CursorAutoMove;
      return true;
    case kBalloon:
      s.BalloonEnable = balloon_ ? 1 : 0;
      SettingsChanged();
      return true;
    case kPauseInactive:
    case kAdvEffect:
    case kAdvCacheStand:
      // Taken when the page closes.
      return true;
    case kReset:
      // The code is tested first, so the question appears only for a click.
      if (code == kOtherButtonClicked && ConfigServices().AskYesNo(ResetQuestion(), ResetCaption())) ResetPage();
      return true;
    default: break;
  }
  // Other notifications from a list, such as opening it, are claimed without acting on them.
  if (code != kSelectionChange) return Combo(control_id) != nullptr;
  const combo_state_t* state = Combo(control_id);
  // Also keeps the -1 of an empty selection from being used as an index below.
  if (!state || state->selected < 0) return state != nullptr;
  const int data = state->items[size_t(state->selected)].data;
  switch (control_id) {
    case kCursorImage:
      // The index serves as the record number because the constructor listed the cursor records in
      // order.
      s.CursorImage = state->selected;
      g_cursorImage = state->selected;
      // The pointer's picture is built again from the new record.
      SetCursorState(kCursorStateRefresh);
      return true;
    case kWindowDisguise: s.WindowDisguiseType = state->selected; return true;
    case kFullScreenDisguise: s.FullScreenDisguiseType = state->selected; return true;
    case kFilterMin:
    case kFilterMag: {
      const bool min = control_id == kFilterMin;
      (min ? s.TextureFilterMin : s.TextureFilterMag) = data;
      // Written at once because the destructor doesn't write the two filters.
      WriteOtherIfChanged(min ? "TextureFilterMin" : "TextureFilterMag", data, kFilterDefault);
      OtherPageServices().RunFrameNow();
      return true;
    }
    default: return true;  // the battle boxes are taken when the page closes
  }
}

// Positions are clamped before use. Cursor position 3 gives speed 5 - 3 = 2; balloon position 0
// gives a time of 0 ms.
bool other_page_t::OnScroll(int slider_id, int /*code*/, int position) {
  MainSettings& s = Settings();
  if (slider_id == kCursorSpeedSlider) {
    cursorSlider_ = std::clamp(position, 1, 4);
    s.CursorSpeed = kCursorSpeedMirror - cursorSlider_;
    g_cursorSpeed = s.CursorSpeed;
    return true;
  }
  if (slider_id == kBalloonTimeSlider) {
    balloonSlider_ = std::clamp(position, 0, kBalloonSteps);
    s.BalloonTime = balloonSlider_ * kBalloonStepMs;
    SettingsChanged();
    return true;
  }
  return false;
}

// Asks nothing itself; OnCommand puts the question first. Each value is set in the settings, in
// the running globals where there is one, and in the page's control state, because the destructor
// later copies control state back and would undo a reset that skipped it.
void other_page_t::ResetPage() {
  MainSettings& s = Settings();
  s.CursorAutoMove = 1;
  g_cursorAutoMove = 1;
  cursorAutoMove_ = true;
  s.CursorSpeed = kCursorSpeedDefault;
  g_cursorSpeed = kCursorSpeedDefault;
  cursorSlider_ = kCursorSpeedMirror - kCursorSpeedDefault;
  s.CursorImage = cursorImageAtStart_;
  g_cursorImage = cursorImageAtStart_;
  // The remembered picture may lie beyond the listed records; then nothing is shown as selected.
  cursorImage_.selected = cursorImageAtStart_ < int(cursorImage_.items.size()) ? cursorImageAtStart_ : -1;
  SetCursorState(kCursorStateRefresh);
  s.BalloonEnable = 1;
  balloon_ = true;
  s.BalloonTime = kBalloonTimeDefault;
  balloonSlider_ = kBalloonTimeDefault / kBalloonStepMs;
  s.WindowDisguiseType = s.FullScreenDisguiseType = kDisguiseDefault;
  windowDisguise_.selected = fullScreenDisguise_.selected = kDisguiseDefault;
  // The running filters keep their values until the next start.
  SelectData(kFilterMin, kFilterDefault);
  SelectData(kFilterMag, kFilterDefault);
  // The filters are written as explicit defaults; their names are not among the values deleted
  // below.
  RegWriteDword(kFilterDefault, kMainKey, "TextureFilterMin");
  RegWriteDword(kFilterDefault, kMainKey, "TextureFilterMag");
  s.PauseInactive = 1;
  pauseInactive_ = true;
  s.AdvEffectEnable = 1;
  advEffect_ = true;
  s.AdvNude = 0;
  // Off on a machine below the memory threshold, so the box doesn't always come back ticked.
  s.AdvCacheStand = StandCacheDefault(OtherPageServices().PhysicalMemory());
  advCacheStand_ = s.AdvCacheStand != 0;
  s.LimitDifferenceCG = 0;
  s.HSceneSkip = 1;
  s.BattleDifficulty = 0;
  SelectData(kBattleDifficulty, 0);
  s.BattleAutoNext = kBattleAutoNextDefault;
  autoNext_.selected = kBattleAutoNextDefault;
  s.BattleGridLine3 = 0;
  gridLine_.selected = 0;
  for (const char* name : kOtherPageValues) RegDeleteSetting(win32::HKEY_CURRENT_USER, kMainKey, name);
  SettingsChanged();
}

std::string other_page_t::ResetQuestion() { return sjis("このページの設定を全て初期設定に戻しますか？"); }
std::string other_page_t::ResetCaption() { return sjis("確認"); }

std::vector<tool_tip_t> other_page_t::ToolTipTable() {
  // Shared by both filter lists, which offer the same kinds of choice.
  const std::string filter = sjis("画像を表示するときの補間の種類を選びます。\r\n基本的に下のものほど滑らかになります。");
  return {
      {kBalloon, sjis("特定のメニューで説明が吹き出しで表示されます。")},
      {kBalloonTimeSlider, sjis("説明ウィンドウを表示するまでの時間を調整します。")},
      {kCursorAutoMove, sjis("メニューが表示されたときに自動的にマウスカーソルが移動します。")},
      {kCursorSpeedSlider, sjis("自動的に移動するときのマウスカーソルの速度を調整します。")},
      {kCursorImage, sjis("マウスカーソルの見た目を変更します。")},
      {kAdvEffect, sjis("シナリオパートのエフェクトを有効にします。")},
      {kAdvCacheStand,
       sjis("立ち絵を再利用し、高速に早送りできるようにします。\r\nメモリが少ない環境では効果が弱い場合があります。")},
      {kFilterMin, filter},
      {kFilterMag, filter},
      {kWindowDisguise, sjis("ウィンドウモード時の偽装の種類です。\r\nゲーム中にF1を押すと偽装します。")},
      {kFullScreenDisguise, sjis("フルスクリーン時の偽装の種類です。\r\nゲーム中にF1を押すと偽装します。")},
      {kPauseInactive, sjis("デスクトップやほかのウィンドウをクリックするなどして\r\nゲームを非アクティブにしたときに、ゲーム"
                            "の進行を一時停止します。")},
      {kBattleDifficulty, sjis("戦闘の難しさを指定します。")},
      {kBattleAutoNext, sjis("キャラクターの行動後、どうするかを指定します。\r\n下のものほど自動で処理し、手間を省きます。")},
      {kBattleGridLine, sjis("グリッドラインを自動で表示するタイミングです。\r\n下のものほど多くの局面で表示します。")},
  };
}
