#include "frontend/sysmenu/SlotScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "foundation/StringCast.h"
#include "frontend/SaveSnapshot.h"
#include "frontend/sysmenu/MessageBox.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemCommands.h"
#include "menu/Menu2Font.h"
#include "menu/MenuSettings.h"

namespace sysmenu {

namespace {

// The watched keys: 1-9, 0, minus, Delete (keyboard scan codes).
constexpr uint8_t kSlotScreenKeys[12] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0xD3};
constexpr int kSlotScreenMinusKey = 10, kSlotScreenDeleteKey = 11;

bool SlotScreenLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

int SlotScreenRound(float v) { return int(std::lround(v)); }

// A picture stretched over a rectangle, in the menus' drawing space.
void SlotScreenDrawPicture(const std::shared_ptr<D3DTexture>& picture, float left, float top, float width,
                           float height) {
  IDirect3DDevice9* d = menu2::Device();
  if (!d || !picture || !picture->texture_ || !picture->TextureWidth || !picture->TextureHeight) return;
  const uint32_t usedW = picture->ImageWidth ? picture->ImageWidth : picture->TextureWidth;
  const uint32_t usedH = picture->ImageHeight ? picture->ImageHeight : picture->TextureHeight;
  const float u = float(usedW) / float(picture->TextureWidth), v = float(usedH) / float(picture->TextureHeight);
  // Corners on pixel edges, so the picture is not blurred by half a pixel.
  const float x0 = std::floor(left) - 0.5f, y0 = std::floor(top) - 0.5f;
  const float x1 = x0 + std::floor(width), y1 = y0 + std::floor(height);
  menu2::TexVertex vertices[4] = {{x0, y0, 0, 1, 0xffffffffu, 0, 0},
                                  {x1, y0, 0, 1, 0xffffffffu, u, 0},
                                  {x1, y1, 0, 1, 0xffffffffu, u, v},
                                  {x0, y1, 0, 1, 0xffffffffu, 0, v}};
  d->SetFVF(menu2::kTexturedVertexFormat);
  d->SetTexture(0, picture->texture_);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(menu2::TexVertex));
}

// A text drawn black at each offset (its outline, and a shadow when one is given), then in its colour. Each
// draw takes the one-shot colour or the font's default, so both are set as one-shot colours.
void SlotScreenDrawOutlined(D3DFont* font, float x, float y, const std::string& text, uint32_t color,
                            const float* offsets, int count) {
  if (!font || text.empty()) return;
  font->OneShotColor = 0xff000000u;
  font->Draw(x, y, offsets, count, text.data(), text.data() + text.size());
  font->OneShotColor = color;
  const float none[2] = {0, 0};
  font->Draw(x, y, none, 1, text.data(), text.data() + text.size());
}

// A slot's text: a one-pixel outline and a shadow below right.
void SlotScreenDrawOutlined(D3DFont* font, float x, float y, const std::string& text, uint32_t color) {
  static const float kShadowAndOutline[18] = {2, 2, -1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1};
  SlotScreenDrawOutlined(font, x, y, text, color, kShadowAndOutline, 9);
}

}  // namespace

// ---- pure helpers ----

std::string CutCaptionToWidth(const std::string& caption, float width,
                              const std::function<float(const std::string&)>& measure) {
  // Character boundaries, so that a cut never splits a double-byte character.
  std::vector<size_t> ends;
  for (size_t i = 0; i < caption.size();) {
    const size_t step = SlotScreenLeadByte(static_cast<unsigned char>(caption[i])) && i + 1 < caption.size() ? 2 : 1;
    i += step;
    ends.push_back(i);
  }
  while (!ends.empty()) {
    std::string part = caption.substr(0, ends.back());
    if (!measure || measure(part) <= width) return part;
    ends.pop_back();
  }
  return {};
}

std::string FormatSlotTime(uint64_t fileTime) {
  // FILETIME counts 100 ns ticks from 1601.
  const std::time_t seconds = std::time_t(fileTime / 10000000u) - std::time_t(11644473600);
  std::tm t{};
  localtime_r(&seconds, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

int NewestSlot(const std::array<SaveSlotEntry, kSlotCount>& table, int first, int last) {
  int newest = -1;
  for (int slot = std::max(first, 0); slot <= last && slot < kSlotCount; ++slot) {
    const SaveSlotEntry& e = table[size_t(slot)];
    if (!e.valid) continue;
    if (newest < 0 || e.saveTime > table[size_t(newest)].saveTime) newest = slot;
  }
  return newest;
}

slot_screen_layout_t SlotScreenLayout(const win32::RECT& picture) {
  slot_screen_layout_t l;
  const float width = float(picture.right - picture.left), height = float(picture.bottom - picture.top);
  const float s = std::min(height / 576.0f, width / 1024.0f);
  l.scale = s;
  l.originX = float(picture.left) + (width - 1024.0f * s) * 0.5f;
  l.originY = float(picture.top) + (height - 576.0f * s) * 0.5f;
  auto len = [s](float v) { return float(SlotScreenRound(v * s)); };
  const float itemW = 360, itemH = 88, gridW = itemW * 2, gridH = itemH * 5, blockH = gridH + 24;
  const float gridLeft = (1024 - gridW) * 0.67f, blockTop = (576 - blockH) * 0.5f + 12;
  l.itemWidth = len(itemW);
  l.itemHeight = len(itemH);
  l.gridWidth = len(gridW);
  l.gridHeight = len(gridH);
  l.blockHeight = len(blockH);
  l.gridX = l.originX + len(gridLeft);
  l.blockTop = l.originY + len(blockTop);
  l.gridY = l.originY + len(blockTop + 24);
  l.tabX = l.originX + len(gridLeft + 60);
  l.tabY = l.originY + len(blockTop - 4);
  l.tabWidth = len(gridW - 60);
  l.tabHeight = len(24);
  l.pictureHeight = len(itemH * 0.85f);
  l.pictureWidth = len(itemH * 16.0f / 9.0f * 0.85f);
  l.pictureMargin = len((itemH - itemH * 0.85f) * 0.5f);
  l.textWidth = l.itemWidth - l.pictureMargin - l.pictureWidth - 2 * l.pictureMargin;
  l.binX = l.originX + len(gridLeft + gridW + 16);
  l.binY = l.originY + len(blockTop + blockH);
  l.titleX = l.originX + len(gridLeft * 0.45f);
  l.titleY = l.originY + len(16);
  l.promptX = l.originX + len(1024 * 0.55f);
  l.promptY = l.originY + len(blockTop - 56);
  return l;
}

// ---- the grid's looks ----

save_load_menu_t::frame_appearance_t::frame_appearance_t(const slot_screen_layout_t& l, uint32_t lineColor)
    : CStandardFrameAppearance(l.gridWidth, l.gridHeight), color(lineColor) {
  // Half a pixel up and left, so that each line covers one whole row or column of pixels.
  const float w = l.itemWidth, h = l.itemHeight;
  for (int row = 1; row < 5; ++row) {
    const float y = h * float(row) - 0.5f;
    separators.emplace_back(-0.5f, y, 0.0f);
    separators.emplace_back(2 * w - 0.5f, y, 0.0f);
  }
  separators.emplace_back(w - 0.5f, -0.5f, 0.0f);
  separators.emplace_back(w - 0.5f, 5 * h - 0.5f, 0.0f);
  vertices.resize(separators.size());
}

void save_load_menu_t::frame_appearance_t::DrawImpl(const menu2::AppearanceTransform& t) {
  CStandardFrameAppearance::DrawImpl(t);
  IDirect3DDevice9* d = menu2::Device();
  if (!d || separators.empty() || t.opacity <= 0) return;
  // The lines fade in and out with the screen.
  const uint32_t shown = t.opacity >= 1 ? color : menu2::ApplyAlpha(color, float(color >> 24) / 255.0f * t.opacity);
  for (size_t i = 0; i < separators.size(); ++i) {
    const D3DXVECTOR3 p = t.TransformPoint(separators[i]);
    vertices[i] = menu2::ColorVertex{p.x, p.y, 0, 1, shown};
  }
  d->SetTexture(0, nullptr);
  d->SetFVF(menu2::kColorVertexFormat);
  d->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(vertices.size() / 2), vertices.data(), sizeof(menu2::ColorVertex));
}

void save_load_menu_t::cursor_appearance_t::Rebuild() {
  const float r = menu2::RoundHalfAway(width), b = menu2::RoundHalfAway(height);
  corners[0] = D3DXVECTOR3(0, 0, 0);
  corners[1] = D3DXVECTOR3(r, 0, 0);
  corners[2] = D3DXVECTOR3(r, b, 0);
  corners[3] = D3DXVECTOR3(0, b, 0);
}

// ---- the screen ----

save_load_menu2_t::save_load_menu2_t(bool openerFlag, bool passOnFlag, int initial, int lastNormal)
    : save_load_menu_t(openerFlag),
      lastNormalPage(lastNormal),
      initialPage(initial),
      passOn(passOnFlag),
      registration_(process, [this](win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM) {
        if (message == kMenuUpdateMessage) {
          auto keep = weak_from_this().lock();
          ReadKeys();
          if (keep && !closeFlag) UpdateDrag();
        }
        return true;
      }) {}

save_load_menu2_t::~save_load_menu2_t() {
  // The widgets may outlive the screen by a frame; none of their hooks may reach it then.
  for (auto& page : pages)
    if (page)
      page->OnResult = nullptr, page->InputFilter = nullptr, page->PointerFilter = nullptr,
      page->DrawOverlay = nullptr, page->ItemDraw = nullptr;
  if (switchMenu) switchMenu->OnResult = nullptr, switchMenu->InputFilter = nullptr;
  if (commandMenu) commandMenu->OnResult = nullptr, commandMenu->InputFilter = nullptr, commandMenu->ItemDraw = nullptr;
  if (widget) widget->InputFilter = nullptr, widget->DrawOverlay = nullptr, widget->ItemDraw = nullptr;
  if (drag.overBin) menu2::GetInputPort().SetCursorState(kPlainCursorState);
}

bool save_load_menu2_t::slot_entry(int slot, SaveSlotEntry& out) const {
  if (slot < 0 || slot >= kSlotCount) {
    out = SaveSlotEntry{};
    return false;
  }
  out = SlotTable()[size_t(slot)];
  return out.valid != 0;
}

void save_load_menu2_t::FocusWidget(menu2::CMenu2* w) {
  if (!w || !w->shown) return;
  menu2::CWidgets::Instance().BringToFront(w);
  menu2::CWidgets::Instance().RefreshFocus();
}

void save_load_menu2_t::build(const menu2::Cell* cell) {
  SysMenuServices& services = Services();
  RefreshSlotMenus(nullptr);
  // A key held while the screen opens acts only after it is let go.
  for (int i = 0; i < 12; ++i) keyHeld[i] = true;
  // Likewise a button still held from the click that opened the screen presses no slot.
  drag.buttonDown = true;
  const MenuSettings& settings = GetMenuSettings();
  // On the picture, not the window: a screen of another shape keeps black margins around it.
  layout = SlotScreenLayout(settings.screenArea);
  newImage = menu2::LoadTexture("new");
  quickImage = menu2::LoadTexture("quick");
  titleImage = menu2::LoadTexture(saving() ? "save" : "load");
  binImage = menu2::LoadTexture("bin");
  emptyImage = menu2::LoadTexture("thumbnail_empty");
  // The fonts the screen draws with itself, held while it is open: a font nobody holds is made anew at each use.
  const float s = layout.scale;
  promptFont_ = menu2::GetMenuFont(std::max(10, SlotScreenRound(20 * s)), 1, false, false, 0, 0);
  itemFont_ = menu2::GetMenuFont(std::max(10, SlotScreenRound(15 * s)), 1, false, false, 0, 0);
  smallFont_ = menu2::GetMenuFont(std::max(10, SlotScreenRound(12 * s)), 1, false, false, 0, 0);

  auto filter = [this](menu2::CMenu2& w, menu2::Input_ID id, bool repeat, bool fromPointer) {
    return FilterInput(w, id, repeat, fromPointer);
  };

  // The page tabs: the screen's own widget, one column per page.
  const int tabCount = kNormalPages + 1;
  widget->SetColumnCount(uint32_t(tabCount));
  for (int i = 0; i < tabCount; ++i) {
    widget->SelectEditColumn(i);
    static const char* const kTabTexts[10] = {"１", "２", "３", "４", "５", "６", "７", "８", "９", "１０"};
    const std::string shown = i < kNormalPages ? sjis(kTabTexts[i]) : std::string("AUTO");
    widget->AddItem(MakeColorItem(0, shown.c_str(), kSlotScreenPlainColor, uint32_t(i)));
  }
  widget->SelectEditColumn(0);
  SetWidgetFont(*widget, std::max(10, SlotScreenRound(16 * layout.scale)));
  widget->SetCellSize(layout.tabWidth / float(tabCount), layout.tabHeight);
  widget->SetSize(layout.tabWidth, layout.tabHeight);
  widget->MoveTo(layout.tabX, layout.tabY);
  widget->InputFilter = filter;
  widget->DrawOverlay = [this](const menu2::CMenu2&) { Draw(); };
  widget->ItemDraw = [this](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) { DrawTab(p); };

  const float origin[2] = {layout.gridX - SlotScreenRound(140 * layout.scale), layout.blockTop};
  const float fit[2] = {menu2::FitMarker, menu2::FitMarker};
  offersSwitch = opener && services.SystemFlag(saving() ? 0 : 1);
  if (offersSwitch) {
    switchMenu = menu2::make_menu(origin, fit, [this](menu2::CMenu2& w, bool d, const menu2::Cell* c) {
      auto keep = weak_from_this().lock();
      OnSwitchChosen(w, d, c);
    });
    switchMenu->AddItem(MakeColorItem(0, sjis("セーブ").c_str(),
                                      saving() ? kSlotScreenCurrentColor : kSlotScreenPlainColor, 1));
    switchMenu->AddItem(MakeColorItem(0, sjis("ロード").c_str(),
                                      saving() ? kSlotScreenPlainColor : kSlotScreenCurrentColor, 0));
    switchMenu->SetCursorXY(0, saving() ? 0 : 1, false);
  } else if (!titleImage) {
    switchMenu = menu2::make_menu(origin, fit, [this](menu2::CMenu2& w, bool d, const menu2::Cell* c) {
      auto keep = weak_from_this().lock();
      OnSwitchChosen(w, d, c);
    });
    switchMenu->AddItem(
        MakeColorItem(0, sjis(saving() ? "セーブ" : "ロード").c_str(), kSlotScreenCurrentColor, saving() ? 1 : 0));
  }
  if (switchMenu) {
    SetWidgetFont(*switchMenu, std::max(10, SlotScreenRound(20 * layout.scale)));
    switchMenu->InputFilter = filter;
    switchMenu->JoinGroupOf(widget.get());
  }

  const float commandOrigin[2] = {origin[0], layout.blockTop + layout.blockHeight -
                                                 float(SlotScreenRound(3 * 1.2f * 20 * layout.scale)) -
                                                 float(SlotScreenRound(24 * layout.scale))};
  commandMenu = menu2::make_menu(commandOrigin, fit, [this](menu2::CMenu2& w, bool d, const menu2::Cell* c) {
    auto keep = weak_from_this().lock();
    OnCommandChosen(w, d, c);
  });
  commandMenu->AddItem(MakeColorItem(0, sjis("コピー").c_str(), kSlotScreenPlainColor, 1));
  commandMenu->AddItem(MakeColorItem(0, sjis("移動").c_str(), kSlotScreenPlainColor, 2));
  commandMenu->AddItem(MakeColorItem(0, sjis("削除").c_str(), kSlotScreenPlainColor, 3));
  SetWidgetFont(*commandMenu, std::max(10, SlotScreenRound(20 * layout.scale)));
  commandMenu->InputFilter = filter;
  commandMenu->ItemDraw = [this](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) { DrawCommand(p); };
  commandMenu->JoinGroupOf(widget.get());

  ComputeNewMarks();
  const int defaultPage = newestNormal >= 0 ? newestNormal / kSlotsPerPage : 0;
  pages.assign(size_t(PageCount()), nullptr);

  const bool asked = initialPage >= 0 && initialPage <= kAutoPage;
  int page = asked ? initialPage : defaultPage;
  page = std::clamp(page, 0, PageCount() - 1);
  SelectPage(page, false);
  if (cell && pages[size_t(page)]) pages[size_t(page)]->SetCursor(*cell, false);
  widget->SetCursorXY(page, 0, false);
  if (asked && switchMenu)
    FocusWidget(switchMenu.get());
  else
    FocusWidget(pages[size_t(page)].get());
  prompt = default_prompt();
}

void save_load_menu2_t::ComputeNewMarks() {
  const auto& table = SlotTable();
  newestNormal = NewestSlot(table, 1, kNormalSlotCount - 1);
  newestAuto = NewestSlot(table, kNormalSlotCount, kSlotCount - 1);
}

void save_load_menu2_t::FillItem(int slot) {
  slot_item_data_t d;
  SaveSlotEntry entry;
  d.slot = slot;
  d.valid = slot_entry(slot, entry);
  d.visible = true;
  if (d.valid) {
    std::string caption;
    std::shared_ptr<D3DTexture> texture;
    ReadSlotSnapshot(slot, caption, texture);
    d.picture = texture;
    const std::shared_ptr<D3DFont>& font = itemFont_;
    d.snapshotCaption = CutCaptionToWidth(caption, layout.textWidth, [&font](const std::string& text) {
      win32::SIZE size{};
      if (!font || font->MeasureText(&size, text.c_str()) < 0) return 0.0f;
      return float(size.cx);
    });
    d.time = FormatSlotTime(entry.saveTime);
    d.mainText = std::string(entry.header.caption, strnlen(entry.header.caption, sizeof entry.header.caption));
  } else {
    d.mainText = sjis("データ無し");
  }
  d.selectable = ItemSelectable(slot);
  char number[16];
  std::snprintf(number, sizeof number, "%03d", slot + 1);
  d.number = number;
  d.kind = (slot == newestNormal || slot == newestAuto) && slot != 0 ? kSlotKindNew
           : slot == 0                                                ? kSlotKindQuick
                                                                      : kSlotKindNormal;
  if (d.kind == kSlotKindQuick && !quickImage) d.label = "Quick";
  if (d.kind == kSlotKindNew && !newImage) d.label = "New";
  if (!d.picture) d.picture = emptyImage;
  items[slot] = std::move(d);
}

const slot_item_data_t& save_load_menu2_t::Item(int slot) {
  auto found = items.find(slot);
  if (found != items.end()) return found->second;
  FillItem(slot);
  return items[slot];
}

void save_load_menu2_t::MakePage(int page) {
  const float position[2] = {layout.gridX, layout.gridY};
  const float fit[2] = {menu2::FitMarker, menu2::FitMarker};
  auto menu = menu2::make_menu(position, fit, [this](menu2::CMenu2& w, bool d, const menu2::Cell* c) {
    auto keep = weak_from_this().lock();
    OnSlotChosen(w, d, c);
  });
  menu->SetColumnCount(2);
  for (int column = 0; column < 2; ++column) {
    menu->SelectEditColumn(column);
    for (int row = 0; row < 5; ++row) {
      const int slot = page * kSlotsPerPage + column * 5 + row;
      const slot_item_data_t& d = Item(slot);
      std::string text = d.number + " " + d.mainText;
      if (!d.label.empty()) text += " " + d.label;
      if (!d.time.empty()) text += "\r\n" + d.time;
      if (!d.snapshotCaption.empty()) text += "\r\n" + d.snapshotCaption;
      menu->AddItem(MakeColorItem(0, text.c_str(), d.selectable ? kSlotScreenPlainColor : kSlotScreenRefusedColor,
                                  uint32_t(slot)));
    }
  }
  menu->SelectEditColumn(0);
  menu->frameLook.look =
      std::make_shared<frame_appearance_t>(layout, saving() ? kSaveSeparatorColor : kLoadSeparatorColor);
  menu->dirty |= menu2::CMenu2::kDirtyFrame | menu2::CMenu2::kDirtyDecorations;
  menu->SetCursorAppearance(std::make_shared<cursor_appearance_t>());
  SetWidgetFont(*menu, std::max(10, SlotScreenRound(15 * layout.scale)));
  menu->SetCellSize(layout.itemWidth, layout.itemHeight);
  // The grid is exactly its ten items: fitting it to its texts would measure the item lines instead.
  menu->SetSize(layout.gridWidth, layout.gridHeight);
  menu->ItemDraw = [this](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) { DrawSlotItem(p); };
  // While a slot is dragged the grid takes no pointer input; the dragged item is drawn over it.
  menu->PointerFilter = [this](menu2::CMenu2&, const int32_t*, const menu2::Cell&) { return drag.slot < 0; };
  menu->DrawOverlay = [this](const menu2::CMenu2&) { DrawGridOverlay(); };
  menu->InputFilter = [this](menu2::CMenu2& w, menu2::Input_ID id, bool repeat, bool fromPointer) {
    return FilterInput(w, id, repeat, fromPointer);
  };
  menu->JoinGroupOf(widget.get());
  pages[size_t(page)] = std::move(menu);
}

void save_load_menu2_t::SelectPage(int page, bool keepCell) {
  if (page < 0 || page >= PageCount() || page == currentPage) return;
  menu2::Cell cell{0, 0};
  bool hadFocus = false;
  if (currentPage >= 0) {
    auto& old = pages[size_t(currentPage)];
    if (old) {
      cell = old->cursor();
      hadFocus = old->focused;
      // Hidden from input and from the frame walk alike: a grid left drawable shows through the next page.
      old->SetShown(false);
      old->drawn = false;
    }
    if (auto* tab = widget->item_at(menu2::Cell{currentPage, 0})) SetItemColor(*tab, kSlotScreenPlainColor);
  }
  currentPage = page;
  if (page < kNormalPages) lastNormalPage = page;
  if (!pages[size_t(page)]) MakePage(page);
  auto& menu = pages[size_t(page)];
  menu->SetShown(true);
  menu->drawn = true;
  if (keepCell) menu->SetCursor(cell, false);
  if (auto* tab = widget->item_at(menu2::Cell{page, 0})) SetItemColor(*tab, kSlotScreenCurrentColor);
  widget->SetCursorXY(page, 0, false);
  if (hadFocus) FocusWidget(menu.get());
}

void save_load_menu2_t::decide(menu2::CMenu2&, bool decided, const menu2::Cell* cell) {
  SysMenuServices& services = Services();
  if (!decided) {
    Cancel();
    return;
  }
  const int page = cell ? cell->x : -1;
  if (page < 0 || page >= PageCount()) {
    services.PlaySound("se003");
    return;
  }
  SelectPage(page, true);
  services.PlaySound("se001");
}

void save_load_menu2_t::OnSlotChosen(menu2::CMenu2& w, bool decided, const menu2::Cell* cell) {
  SysMenuServices& services = Services();
  if (!decided) {
    Cancel();
    return;
  }
  const menu2::CMenu2Item* item = cell ? w.item_at(*cell) : nullptr;
  if (!item || drag.slot >= 0) {
    services.PlaySound("se003");
    return;
  }
  const int slot = int(item->get_user());
  if (!ItemSelectable(slot)) {
    services.PlaySound("se003");
    return;
  }
  if (mode != kModeNone)
    ActOnSlot(slot);
  else
    execute(slot);
}

void save_load_menu2_t::OnSwitchChosen(menu2::CMenu2&, bool decided, const menu2::Cell* cell) {
  SysMenuServices& services = Services();
  if (!decided) {
    Cancel();
    return;
  }
  const menu2::CMenu2Item* item = cell && switchMenu ? switchMenu->item_at(*cell) : nullptr;
  const bool chosenSaving = item && item->get_user() == 1;
  if (item && offersSwitch && chosenSaving != saving()) {
    SwitchKind();
    return;
  }
  // The screen's own kind ends a command.
  if (item && chosenSaving == saving() && mode != kModeNone) {
    SetMode(kModeNone, true);
    services.PlaySound("se001");
    return;
  }
  services.PlaySound("se003");
}

void save_load_menu2_t::OnCommandChosen(menu2::CMenu2&, bool decided, const menu2::Cell* cell) {
  SysMenuServices& services = Services();
  if (!decided) {
    Cancel();
    return;
  }
  const menu2::CMenu2Item* item = cell && commandMenu ? commandMenu->item_at(*cell) : nullptr;
  const int chosen = item ? int(item->get_user()) : -1;
  if (chosen < kModeCopy || chosen > kModeDelete || drag.slot >= 0) {
    services.PlaySound("se003");
    return;
  }
  // The command already active (its destination step included) ends.
  const bool active = chosen == mode || (chosen == kModeCopy && mode == kModeCopyTo) ||
                      (chosen == kModeMove && mode == kModeMoveTo);
  SetMode(active ? kModeNone : chosen, true);
  services.PlaySound("se001");
}

void save_load_menu2_t::SwitchKind() {
  SysMenuServices& services = Services();
  const bool toSaving = !saving();
  if (!services.SystemFlag(toSaving ? 1 : 0)) {
    PushToplevelMenu(std::make_shared<messagebox_t>(
        opener, sjis(toSaving ? "セーブ禁止です。" : "ロード禁止です。").c_str(), NoticeCaption().c_str(),
        kNoticeBoxType, nullptr));
    services.PlaySound("se001");
    return;
  }
  // The save screen has no auto page: from there it opens on the last normal page.
  const int page = currentPage < kNormalPages || !toSaving ? currentPage : lastNormalPage;
  menu2::Cell cell{0, 0};
  if (currentPage >= 0 && pages[size_t(currentPage)]) cell = pages[size_t(currentPage)]->cursor();
  auto keep = shared_from_this();
  const bool openerFlag = opener, passOnFlag = passOn;
  const int lastNormal = lastNormalPage;
  close(false);
  PushToplevelMenu(MakeSlotScreen(toSaving, openerFlag, passOnFlag, page, lastNormal, &cell));
  services.PlaySound("se001");
}

void save_load_menu2_t::ReadKeys() {
  SysMenuServices& services = Services();
  for (int i = 0; i < 12; ++i) {
    const bool down = services.KeyDown(kSlotScreenKeys[i]);
    const bool pressed = down && !keyHeld[i];
    keyHeld[i] = down;
    if (!pressed || IsMessageBoxOpen()) continue;
    if (i < 10) {
      SelectPage(i, true);
      services.PlaySound("se001");
    } else if (i == kSlotScreenMinusKey && !saving()) {
      SelectPage(kAutoPage, true);
      services.PlaySound("se001");
    } else if (i == kSlotScreenDeleteKey) {
      PressDelete();
    }
  }
}

menu2::Input_ID save_load_menu2_t::FilterInput(menu2::CMenu2& from, menu2::Input_ID id, bool noWrap, bool) {
  using namespace menu2;
  const bool isTabs = &from == widget.get();
  const bool isSwitch = switchMenu && &from == switchMenu.get();
  const bool isCommand = commandMenu && &from == commandMenu.get();
  const bool isGrid = !isTabs && !isSwitch && !isCommand;
  CMenu2* grid = currentPage >= 0 ? pages[size_t(currentPage)].get() : nullptr;
  const int count = PageCount();
  auto pageStep = [&](int delta, bool wrapAllowed) {
    int page = currentPage + delta;
    if (page < 0 || page >= count) {
      if (!wrapAllowed) return;
      page = (page + count) % count;
    }
    SelectPage(page, true);
  };
  auto focusGrid = [&](int row) {
    if (!grid) return;
    if (row >= 0) grid->SetCursorXY(grid->cursor().x, row, false);
    FocusWidget(grid);
  };
  constexpr Input_ID kHandled = kInputPointer;
  // A drag holds the screen: the widgets take no moves until the button is let go.
  if (drag.slot >= 0) return id == kInputCancel ? id : kHandled;
  switch (id) {
    case kInputUp:
    case kInputDown:
      if (isTabs) {
        if (!noWrap) focusGrid(id == kInputUp ? 4 : 0);
        return kHandled;
      }
      if (isGrid && grid) {
        const int row = grid->cursor().y;
        if ((id == kInputUp && row == 0) || (id == kInputDown && row == 4)) {
          if (!noWrap) {
            widget->SetCursorXY(currentPage, 0, false);
            FocusWidget(widget.get());
          }
          return kHandled;
        }
      }
      return kInputNone;
    case kInputLeft:
    case kInputRight:
      if (isTabs) {
        pageStep(id == kInputLeft ? -1 : 1, !noWrap);
        return kHandled;
      }
      if (isGrid && grid) {
        const Cell c = grid->cursor();
        if (id == kInputLeft && c.x == 0) {
          const int before = currentPage;
          pageStep(-1, !noWrap);
          if (currentPage != before) pages[size_t(currentPage)]->SetCursorXY(1, c.y, false);
          return kHandled;
        }
        if (id == kInputRight && c.x == 1) {
          const int before = currentPage;
          pageStep(1, !noWrap);
          if (currentPage != before) pages[size_t(currentPage)]->SetCursorXY(0, c.y, false);
          return kHandled;
        }
      }
      return kInputNone;
    case kInputPageUp:
    case kInputPageLeft:
      pageStep(-1, !noWrap);
      return kHandled;
    case kInputPageDown:
    case kInputPageRight:
      pageStep(1, !noWrap);
      return kHandled;
    case kInputWheelUp:
      pageStep(-1, false);
      return kHandled;
    case kInputWheelDown:
      pageStep(1, false);
      return kHandled;
    case kInputFirstRow:
    case kInputFirstColumn:
      SelectPage(0, true);
      return kHandled;
    case kInputLastRow:
    case kInputLastColumn:
      SelectPage(count - 1, true);
      return kHandled;
    case kInputPrevMenu:
      if (isSwitch)
        FocusWidget(commandMenu ? commandMenu.get() : grid);
      else if (isCommand)
        FocusWidget(grid);
      else
        FocusWidget(switchMenu ? switchMenu.get() : commandMenu.get());
      return kHandled;
    case kInputNextMenu:
      if (isSwitch)
        FocusWidget(grid);
      else if (isCommand)
        FocusWidget(switchMenu ? switchMenu.get() : grid);
      else
        FocusWidget(commandMenu ? commandMenu.get() : switchMenu.get());
      return kHandled;
    default:
      return kInputNone;
  }
}

namespace {

// A translucent rectangle in the menus' drawing space.
void SlotScreenFill(float left, float top, float right, float bottom, uint32_t color) {
  IDirect3DDevice9* d = menu2::Device();
  if (!d) return;
  menu2::ColorVertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, color},
                             {right - 0.5f, top - 0.5f, 0, 1, color},
                             {right - 0.5f, bottom - 0.5f, 0, 1, color},
                             {left - 0.5f, bottom - 0.5f, 0, 1, color}};
  d->SetTexture(0, nullptr);
  d->SetFVF(menu2::kColorVertexFormat);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(menu2::ColorVertex));
}

// An item's text with a black one-pixel outline, then in its colour.
void SlotScreenOutlinedItem(const menu2::CMenu2Item::SDrawParam& p, uint32_t color) {
  static const float kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  for (const auto& offset : kNeighbours) menu2::DrawText(p, 0xff000000u, offset);
  menu2::DrawText(p, color, nullptr);
}

}  // namespace

void save_load_menu2_t::Draw() {
  const float s = layout.scale;
  // The title, moved left by half its width; without its image the switch menu's label stands instead.
  if (titleImage && titleImage->ImageWidth && titleImage->ImageHeight) {
    const float w = float(titleImage->ImageWidth) * s, h = float(titleImage->ImageHeight) * s;
    SlotScreenDrawPicture(titleImage, layout.titleX - w * 0.5f, layout.titleY, w, h);
  }
  if (!prompt.empty()) {
    if (D3DFont* font = promptFont_.get()) {
      win32::SIZE size{};
      font->MeasureText(&size, prompt.c_str());
      const float x = layout.promptX - float(size.cx) * 0.5f, y = layout.promptY;
      // Eight black neighbours make the outline, then the text itself.
      static const float kOutline[16] = {-1, -1, 0, -1, 1, -1, -1, 0, 1, 0, -1, 1, 0, 1, 1, 1};
      SlotScreenDrawOutlined(font, x, y, prompt, kSlotScreenPromptColor, kOutline, 8);
    }
  }
  if (binImage && binImage->ImageWidth && binImage->ImageHeight) {
    const menu2::FRect bin = BinRect();
    SlotScreenDrawPicture(binImage, bin.left, bin.top, bin.right - bin.left, bin.bottom - bin.top);
  }
}

void save_load_menu2_t::DrawTab(const menu2::CMenu2Item::SDrawParam& p) {
  if (!p.item) return;
  const int page = int(p.item->get_user());
  int sourcePage = -1;
  if (markedSlot >= 0) sourcePage = markedSlot / kSlotsPerPage;
  // The source's tab first, then the current page's over it.
  if (page == sourcePage) SlotScreenFill(p.left, p.top, p.left + p.width, p.top + p.height, kSlotScreenSourceTabFill);
  if (page == currentPage) {
    SlotScreenFill(p.left, p.top, p.left + p.width, p.top + p.height, kSlotScreenHighlightFill);
    SlotScreenOutlinedItem(p, p.item->colors[0]);
    return;
  }
  menu2::DrawText(p, p.item->colors[std::min<uint32_t>(p.state, 2)], nullptr);
}

void save_load_menu2_t::DrawCommand(const menu2::CMenu2Item::SDrawParam& p) {
  if (!p.item) return;
  const int value = int(p.item->get_user());
  const bool lit = value == mode || (value == kModeCopy && mode == kModeCopyTo) ||
                   (value == kModeMove && mode == kModeMoveTo);
  if (!lit) {
    menu2::DrawText(p, kSlotScreenPlainColor, nullptr);
    return;
  }
  SlotScreenFill(p.left, p.top, p.left + p.width, p.top + p.height, kSlotScreenHighlightFill);
  SlotScreenOutlinedItem(p, kSlotScreenCurrentColor);
}

void save_load_menu2_t::DrawGridOverlay() {
  // The dragged item over everything at the pointer.
  if (drag.slot < 0) return;
  auto found = items.find(drag.slot);
  if (found == items.end()) return;
  DrawSlotData(found->second, float(drag.pointerX) + drag.grabX, float(drag.pointerY) + drag.grabY);
}

void save_load_menu2_t::DrawSlotItem(const menu2::CMenu2Item::SDrawParam& p) {
  if (!p.item) return;
  auto found = items.find(int(p.item->get_user()));
  if (found == items.end()) return;
  DrawSlotData(found->second, p.left, p.top);
}

void save_load_menu2_t::DrawSlotData(const slot_item_data_t& d, float left, float top0) {
  const float s = layout.scale;
  const float margin = layout.pictureMargin;
  SlotScreenDrawPicture(d.picture, left + margin, top0 + margin, layout.pictureWidth, layout.pictureHeight);
  const auto &numberFont = itemFont_, &captionFont = smallFont_, &snapshotFont = itemFont_, &labelFont = itemFont_;
  const uint32_t color = d.selectable ? kSlotScreenPlainColor : kSlotScreenRefusedColor;
  const float x = left + layout.pictureWidth + 2 * margin, top = top0 + margin;
  SlotScreenDrawOutlined(numberFont.get(), x, top, d.number, color);
  // The label beside the number: its image, or its text when the image is missing.
  const std::shared_ptr<D3DTexture>& labelImage = d.kind == kSlotKindQuick ? quickImage
                                                   : d.kind == kSlotKindNew ? newImage
                                                                            : emptyLabel_;
  const float labelX = x + float(SlotScreenRound(40 * s));
  if (labelImage && labelImage->ImageWidth && labelImage->ImageHeight)
    SlotScreenDrawPicture(labelImage, labelX, top, float(labelImage->ImageWidth) * s,
                          float(labelImage->ImageHeight) * s);
  else
    SlotScreenDrawOutlined(labelFont.get(), labelX, top, d.label, 0xffffff80u);
  SlotScreenDrawOutlined(captionFont.get(), x, top + float(SlotScreenRound(20 * s)), d.mainText, color);
  SlotScreenDrawOutlined(snapshotFont.get(), x, top + float(SlotScreenRound(38 * s)), d.snapshotCaption, color);
  SlotScreenDrawOutlined(captionFont.get(), x, top + float(SlotScreenRound(58 * s)), d.time, color);
}

// ---- the variants ----

bool save_menu_t::selectable(int slot) const { return slot >= 0 && slot < kNormalSlotCount; }

bool load_menu_t::selectable(int slot) const {
  SaveSlotEntry entry;
  return slot_entry(slot, entry);
}

void save_menu_t::execute(int slot) {
  if (slot < 0) {
    close(false);
    return;
  }
  slotSaving = slot;
  std::weak_ptr<toplevel_menu_t> self = weak_from_this();
  const bool openerFlag = opener;
  SaveAndNotify(slot, 0, opener, 0, 0, [self, openerFlag](int32_t result) {
    auto screen = std::dynamic_pointer_cast<save_menu_t>(self.lock());
    if (!screen) return;
    if (result != 0) {
      screen->slotSaving = -1;
      return;
    }
    if (openerFlag)
      CloseSystemMenuGroup(true);
    else
      screen->close(false);
  });
}

void load_menu_t::execute(int slot) {
  if (slot < 0) {
    close(false);
    return;
  }
  slotLoading = slot;
  std::weak_ptr<toplevel_menu_t> self = weak_from_this();
  LoadAndNotify(slot, 0, opener, 0, 0, [self](int32_t result) {
    auto screen = std::dynamic_pointer_cast<load_menu_t>(self.lock());
    if (!screen) return;
    if (result != 0) {
      screen->slotLoading = -1;
      return;
    }
    CloseSystemMenuGroup(true);
  });
}

std::shared_ptr<save_load_menu2_t> MakeSlotScreen(bool saving, bool opener, bool passOn, int initialPage,
                                                   int lastNormalPage, const menu2::Cell* cell) {
  std::shared_ptr<save_load_menu2_t> screen;
  if (saving)
    screen = std::make_shared<save_menu_t>(opener, passOn, initialPage, lastNormalPage);
  else
    screen = std::make_shared<load_menu_t>(opener, passOn, initialPage, lastNormalPage);
  screen->build(cell);
  return screen;
}

}  // namespace sysmenu
