#pragma once
// The save and load slot screen: 110 slots in pages of ten with their
// snapshots, page tabs, the save/load switch and the command menu. A chosen
// slot goes to SaveAndNotify or LoadAndNotify; the screen closes when the
// save or load succeeded and stays on its page otherwise.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/sysmenu/Toplevel.h"
#include "menu/Menu2Appearance.h"
#include "script/SaveFile.h"

class D3DTexture;
class D3DFont;

namespace sysmenu {

/// Slots per page, pages of normal slots, and the auto page's index.
inline constexpr int kSlotsPerPage = 10, kNormalPages = 10, kAutoPage = 10;
/// Colour of the current tab's and the screen's own kind's text, of plain texts, of refused slots.
inline constexpr uint32_t kSlotScreenCurrentColor = 0xff7ff4ffu, kSlotScreenPlainColor = 0xffffffffu,
                          kSlotScreenRefusedColor = 0xff808080u;
/// Separator lines of the save and the load screen.
inline constexpr uint32_t kSaveSeparatorColor = 0xff72869eu, kLoadSeparatorColor = 0xff9b7979u;
/// Slot item kinds.
inline constexpr int kSlotKindNormal = 1, kSlotKindQuick = 4, kSlotKindNew = 5;

/// The command modes: none, copy source, move source, delete, copy destination, move destination.
inline constexpr int kModeNone = 0, kModeCopy = 1, kModeMove = 2, kModeDelete = 3, kModeCopyTo = 4,
                     kModeMoveTo = 5;
/// No return mode: the operation was started from the command menu.
inline constexpr int kNoReturnMode = -1;
/// Fill of the highlighted command and of the current page's tab; fill of the source's tab.
inline constexpr uint32_t kSlotScreenHighlightFill = 0x6400ffa0u, kSlotScreenSourceTabFill = 0x64c0ff00u;
/// The prompt's colour.
inline constexpr uint32_t kSlotScreenPromptColor = 0xffc8ffffu;
/// The questions' message-box type: Yes and No, silent.
inline constexpr unsigned kSlotQuestionType = 0x10000004u;
/// A drag starts this many pixels (straight-line) from the press.
inline constexpr float kSlotDragDistance = 16.0f;
/// The cursor shape over the bin, and the plain one.
inline constexpr int kBinCursorState = 2, kPlainCursorState = 1;

/// The prompt of a mode (CP932); the default prompt's place for mode 0 is empty.
std::string SlotModePrompt(int mode);
/// The return mode an operation started in a mode comes back to.
int SlotReturnMode(int mode);

/// What one slot item shows.
struct slot_item_data_t {
  bool valid = false, selectable = false, visible = true;
  int kind = kSlotKindNormal;
  int slot = 0;
  std::string number, mainText, time, snapshotCaption, label;
  std::shared_ptr<D3DTexture> picture;
};

/// The first part of a caption (CP932) that is no wider than the width, never cut inside a double-byte
/// character; measure gives a text's width.
std::string CutCaptionToWidth(const std::string& caption, float width,
                              const std::function<float(const std::string&)>& measure);
/// "%04d/%02d/%02d %02d:%02d:%02d" of a FILETIME in local time.
std::string FormatSlotTime(uint64_t fileTime);
/// The newest valid slot in [first, last] by save time (the first of equal times wins), or -1.
int NewestSlot(const std::array<SaveSlotEntry, kSlotCount>& table, int first, int last);

/// The layout of the screen in logical pixels.
struct slot_screen_layout_t {
  float scale = 1, originX = 0, originY = 0;
  float itemWidth = 0, itemHeight = 0;
  float gridX = 0, gridY = 0, gridWidth = 0, gridHeight = 0;
  float blockTop = 0, blockHeight = 0;
  float tabX = 0, tabY = 0, tabWidth = 0, tabHeight = 0;
  float pictureWidth = 0, pictureHeight = 0, pictureMargin = 0;
  /// The room of a slot's texts beside its picture: the item less the picture with its margins left and
  /// right of it, and less a margin as wide at the item's right edge.
  float textWidth = 0;
  float binX = 0, binY = 0, titleX = 0, titleY = 0, promptX = 0, promptY = 0;
};
/// The layout on the picture (its rectangle on the back buffer): the design screen scaled into it and
/// centred.
slot_screen_layout_t SlotScreenLayout(const win32::RECT& picture);

/// The slot grid's frame: the standard frame, then the lines between the grid's rows and columns in the
/// kind's colour, made once from the layout (relative to the grid's top left) and drawn as one line list.
class save_load_menu_t::frame_appearance_t : public menu2::CStandardFrameAppearance {
 public:
  frame_appearance_t(const slot_screen_layout_t& layout, uint32_t color);
  void DrawImpl(const menu2::AppearanceTransform& t) override;

  uint32_t color;
  std::vector<D3DXVECTOR3> separators;  ///< pairs of end points
  std::vector<menu2::ColorVertex> vertices;
};

/// The slot grid's cursor: the standard bar with its corners on pixel centres, so that it covers whole
/// pixels at any UI scale.
class save_load_menu_t::cursor_appearance_t : public menu2::CStandardCursorAppearance {
 public:
  void Rebuild() override;
};

/// The slot screen with its data; the variants decide what execute does and what can be chosen.
class save_load_menu2_t : public save_load_menu_t {
 public:
  save_load_menu2_t(bool opener, bool passOn, int initialPage, int lastNormalPage);
  ~save_load_menu2_t() override;

  /// Makes the widgets and opens the first page; an optional cursor cell.
  void build(const menu2::Cell* cell);

  /// A page tab was chosen (or the tabs were cancelled).
  void decide(menu2::CMenu2& widget, bool decided, const menu2::Cell* cell) override;
  /// A slot was chosen; -1 closes the screen.
  virtual void execute(int slot) = 0;
  /// The prompt when no command is active.
  virtual std::string default_prompt() const { return {}; }
  /// Copies the slot's table entry; its valid byte (false and an empty entry outside 0-109).
  bool slot_entry(int slot, SaveSlotEntry& out) const;
  /// Whether the slot may be chosen.
  virtual bool selectable(int slot) const = 0;

  /// Shows a page (made on first use); keepCell keeps the slot grid's cursor cell.
  void SelectPage(int page, bool keepCell = true);
  /// The number of pages: 10 saving, 11 loading.
  int PageCount() const { return saving() ? kNormalPages : kNormalPages + 1; }
  /// Switches to the other kind, or tells why not.
  void SwitchKind();
  /// The frame's key reading (numbers, minus).
  void ReadKeys();
  /// The input filter of every widget of the screen: moves between tabs, grid, switch and commands.
  menu2::Input_ID FilterInput(menu2::CMenu2& from, menu2::Input_ID id, bool noWrap, bool fromPointer);

  // ---- slot commands ----
  /// Sets the mode, marks a slot (-1 none), clears the slot in question, sets the prompt and the highlight;
  /// with rebuild the items are made anew. The same mode without rebuild and mark reports false.
  bool SetMode(int mode, bool rebuild, int mark = -1);
  /// Whether a slot can be chosen in the current mode.
  bool ItemSelectable(int slot) const;
  /// Acts on a chosen slot in modes 1-5 (a return mode from the Delete key or a drop).
  void ActOnSlot(int slot, int returnMode = kNoReturnMode);
  /// The answers of the questions (Windows answer codes).
  void AnswerDelete(int answer, int returnMode);
  void AnswerCopy(int answer, int returnMode);
  /// The Delete key.
  void PressDelete();
  /// The screen's cancel.
  void Cancel();
  /// Forgets every slot item, computes the New marks again and makes the current page anew.
  void RebuildItems();
  /// Follows the left button and the pointer: presses, drags and drops.
  void UpdateDrag();
  /// The bin's rectangle on the screen.
  menu2::FRect BinRect() const;

  int mode = kModeNone;
  int markedSlot = -1, slotInQuestion = -1;
  /// The drag and drop state.
  struct drag_state_t {
    int slot = -1;  ///< the dragged slot, -1 none
    int mode = kModeMoveTo, returnMode = kModeNone;
    bool pressed = false, buttonDown = false, overBin = false;
    int32_t pressX = 0, pressY = 0, pointerX = 0, pointerY = 0;
    menu2::Cell pressCell{-1, -1};
    float grabX = 0, grabY = 0;
  } drag;

  int currentPage = -1, lastNormalPage = 0, initialPage = -1;
  bool passOn = false;
  bool offersSwitch = false;
  int newestNormal = -1, newestAuto = -1;
  int slotSaving = -1, slotLoading = -1;
  std::string prompt;
  std::shared_ptr<menu2::CMenu2> switchMenu, commandMenu;
  std::vector<std::shared_ptr<menu2::CMenu2>> pages;
  /// The items of the pages made so far: a slot's snapshot is read only when its page is first shown.
  std::map<int, slot_item_data_t> items;
  /// A slot's item, made when it is not there yet.
  const slot_item_data_t& Item(int slot);
  std::shared_ptr<D3DTexture> newImage, quickImage, titleImage, binImage, emptyImage;
  slot_screen_layout_t layout;
  /// The watched keys as last read (1-0, "-", Delete).
  bool keyHeld[12] = {};

 protected:
  void FillItem(int slot);
  void MakePage(int page);
  void FocusWidget(menu2::CMenu2* w);
  void OnSlotChosen(menu2::CMenu2& w, bool decided, const menu2::Cell* cell);
  void OnSwitchChosen(menu2::CMenu2& w, bool decided, const menu2::Cell* cell);
  void OnCommandChosen(menu2::CMenu2& w, bool decided, const menu2::Cell* cell);
  void Draw();
  void DrawSlotItem(const menu2::CMenu2Item::SDrawParam& p);
  void DrawSlotData(const slot_item_data_t& d, float left, float top);
  void DrawTab(const menu2::CMenu2Item::SDrawParam& p);
  void DrawCommand(const menu2::CMenu2Item::SDrawParam& p);
  /// The dragged item at the pointer.
  void DrawGridOverlay();
  void UpdateHighlight();
  void RefreshSelectable();
  void ComputeNewMarks();
  void Copy(int destination, int returnMode);
  void Move(int destination, int returnMode);
  void Drop(int32_t x, int32_t y);
  void Ask(const std::string& text, int slot, std::function<void(int)> answer);
  std::shared_ptr<D3DTexture> emptyLabel_;
  /// The prompt's font (20), the slot items' (15: number, snapshot caption, label) and their small one (12).
  std::shared_ptr<D3DFont> promptFont_, itemFont_, smallFont_;
  menu_registration_t registration_;
};

/// The save screen: every slot 0-99 may be chosen.
class save_menu_t : public save_load_menu2_t {
 public:
  using save_load_menu2_t::save_load_menu2_t;
  bool saving() const override { return true; }
  void execute(int slot) override;
  bool selectable(int slot) const override;
};

/// The load screen: every slot that holds a save may be chosen.
class load_menu_t : public save_load_menu2_t {
 public:
  using save_load_menu2_t::save_load_menu2_t;
  bool saving() const override { return false; }
  void execute(int slot) override;
  bool selectable(int slot) const override;
};

/// Makes and builds a slot screen (not pushed).
std::shared_ptr<save_load_menu2_t> MakeSlotScreen(bool saving, bool opener, bool passOn, int initialPage,
                                                   int lastNormalPage, const menu2::Cell* cell);

}  // namespace sysmenu
