#pragma once
// The grid menu of the menu2 library: items in cells of columns and rows,
// optional column headers and row headers, a frame, scroll bars, arrow
// buttons and an animated cursor; it reports the player's choice through
// callbacks. Layout, scroll region, decorations and the cursor's look are
// recomputed lazily from dirty flags, so owners may change items, sizes and
// flags in any order.

#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "menu/Menu2Appearance.h"
#include "menu/Menu2Draw.h"
#include "menu/Menu2Widgets.h"

class D3DFont;

namespace menu2 {

/// A requested size or position that asks for fitting to the content (or centring).
inline constexpr float FitMarker = FLT_MIN;

/// A cell: column and row.
template <class X, class Y>
struct GridT {
  X x{};
  Y y{};
  bool operator==(const GridT&) const = default;
};
using Cell = GridT<int, int>;

/// alpha << 24 | red << 16 | green << 8 | blue, each clamped to 255 as unsigned.
uint32_t pack_color(int red, int green, int blue, int alpha);

/// Item flags.
namespace item_flag {
inline constexpr uint32_t kHideCursor = 0x2;
inline constexpr uint32_t kUnselectable = 0x8;
inline constexpr uint32_t kNoHover = 0x100;
inline constexpr uint32_t kHAlignMask = 0x30000, kHCentre = 0x10000, kHRight = 0x20000;
inline constexpr uint32_t kVAlignMask = 0x300000, kVTop = 0x100000, kVBottom = 0x200000;
}  // namespace item_flag

class CMenu2;
class ClipScope;

/// One entry of a grid menu (moved, never copied).
class CMenu2Item {
 public:
  /// The measured placement of an aligned text.
  struct LayoutCache {
    uint32_t version = 0;
    const D3DFont* font = nullptr;
    float width = 0, height = 0;
    float xShift = 0, yShift = 0;
  };
  /// What the item draw callback gets.
  struct SDrawParam {
    D3DFont* font = nullptr;
    const CMenu2Item* item = nullptr;
    uint32_t state = 0;  ///< 0 focused, 1 in the front group, 2 behind
    int column = 0, row = 0;
    float left = 0, top = 0, width = 0, height = 0;
    ClipScope* clip = nullptr;
  };
  /// What the item balloon callback gets.
  struct SBalloonParam {
    const CMenu2Item* item = nullptr;
    uint8_t state = 0;
    float left = 0, top = 0, width = 0, height = 0;
  };

  CMenu2Item();
  CMenu2Item(uint32_t flags, const char* text, uint32_t user = 0, const char* balloon = nullptr);
  /// An item of one colour (dimmed to half for menus behind).
  static CMenu2Item CMenu2Item_color(uint32_t flags, const char* text, uint32_t color, uint32_t user = 0,
                                     const char* balloon = nullptr);
  CMenu2Item(CMenu2Item&& other) noexcept;
  CMenu2Item& operator=(CMenu2Item&& other) noexcept;
  CMenu2Item(const CMenu2Item&) = delete;
  CMenu2Item& operator=(const CMenu2Item&) = delete;
  ~CMenu2Item();

  uint32_t get_user() const { return user; }
  /// Replaces the text (the layout is measured again).
  void SetText(const char* text);

  /// The older name of `CWidget::CancelMouseMove`.
  static void clear_tag(CWidget* widget) { CWidget::CancelMouseMove(widget); }
  /// Draws the item's text in its state's colour.
  static void CDefaultDraw(const CMenu2&, const SDrawParam& p);
  /// Requests the shared balloon for the balloon text.
  static unsigned CDefaultBalloon(const CMenu2&, const SBalloonParam& p);

  std::string text;
  std::string balloon;
  uint32_t colors[3];
  uint32_t flags = 0;
  uint32_t user = 0;
  uint32_t version = 1;
  mutable std::unique_ptr<LayoutCache> layout;
};

/// The default colours of items: white, white and the dimmed grey.
extern const uint32_t kDefaultItemColors[3];

/// Draws an item's text in its cell, aligned by its flags.
void DrawText(const CMenu2Item::SDrawParam& p, uint32_t color, const float* offset);

/// Press record of a mouse button held on a menu.
struct PressRecord;

/// The grid menu.
class CMenu2 : public CWidget, public CAdvancable {
 public:
  using ResultFn = std::function<void(CMenu2&, bool decided, const Cell* cell)>;

  /// A column: its header and one item per row.
  struct Column {
    CMenu2Item header;
    std::deque<CMenu2Item> items;
  };
  /// The layout record.
  struct Layout {
    float targetX = 0, targetY = 0;
    float appliedX = 0, appliedY = 0;
    float cellWidth = 0, cellHeight = 0;
    float bandWidth = 0, bandHeight = 0;
    uint32_t columns = 0, rows = 0;
  };
  /// An appearance with its draw record.
  template <class A>
  struct Look {
    std::shared_ptr<A> look;
    AppearanceTransform transform;
  };

  /// Dirty flags.
  static constexpr uint32_t kDirtyFrame = 0x1, kDirtyVBar = 0x10, kDirtyHBar = 0x20, kDirtyUp = 0x100,
                            kDirtyLeft = 0x200, kDirtyDown = 0x400, kDirtyRight = 0x800,
                            kDirtyDecorations = 0xf30, kDirtyPosition = 0x10000, kDirtyLayout = 0x1000000,
                            kDirtyScroll = 0x2000000, kDirtyCursor = 0x4000000, kDirtyItems = 0x7010001;

  CMenu2(const float position[2], const float size[2], ResultFn onResult);
  ~CMenu2() override;

  // ---- callbacks ----
  ResultFn OnResult;
  std::function<void(CMenu2&)> OnDestroy;
  std::function<bool(CMenu2&, const int32_t pointer[2], const Cell& hit)> PointerFilter;
  std::function<Input_ID(CMenu2&, Input_ID, bool repeat, bool fromPointer)> InputFilter;
  std::function<bool(CMenu2&, const Cell&, const FRect&, const float pointer[2])> CellHitFilter;
  std::function<void(CMenu2&, const Cell&)> OnCursorMoved;
  std::function<void(CMenu2&, const float target[2], const float applied[2])> OnScrolled;
  std::function<void(CMenu2&, bool)> OnFocus;
  std::function<void(CMenu2&, bool)> OnFrontGroup;
  std::function<void(CMenu2&, double)> OnAdvance;
  std::function<void(const CMenu2&, const CMenu2Item::SDrawParam&)> ItemDraw;
  std::function<unsigned(const CMenu2&, const CMenu2Item::SBalloonParam&)> ItemBalloon;
  std::function<bool(CMenu2&)> DrawOverride;
  std::function<void(const CMenu2&)> DrawOverlay;

  // ---- widget slots ----
  bool MoveMouseToCursor(bool forced, bool argument) override;
  void Draw() override;
  uint32_t* HandleEvent(uint32_t* result, const Event& event) override;
  void OnFrontGroupChanged(bool inFront) override;
  void OnFocusChanged(bool focused) override;
  void Advance(double seconds) override;

  // ---- items ----
  bool SetColumnCount(uint32_t count);
  bool ResizeItems(uint32_t count) { return SetColumnCount(count); }
  bool SetColumnHeader(CMenu2Item&& item, int column);
  bool SetItem(CMenu2Item&& item, int column) { return SetColumnHeader(std::move(item), column); }
  void SelectEditColumn(int index);
  void SelectIndex(int index) { SelectEditColumn(index); }
  std::deque<CMenu2Item>& current_items();
  void AddItem(CMenu2Item&& item);
  std::deque<CMenu2Item>::iterator ItemsBegin() { return current_items().begin(); }
  std::deque<CMenu2Item>::iterator ItemsEnd() { return current_items().end(); }
  CMenu2Item* CurrentItemAt(size_t index);
  CMenu2Item* item_at(const Cell& cell);
  const CMenu2Item* item_at(const Cell& cell) const;
  CMenu2Item* GetCurrentItem();
  uint32_t GetRowCount() const;
  uint32_t GetCurrentItemValue() const { return GetRowCount(); }
  void ClearAll();

  // ---- cursor, scrolling, geometry ----
  Cell cursor();
  bool SetCursor(const Cell& cell, bool scroll);
  bool SetCursorXY(int column, int row, bool scroll) { return SetCursor(Cell{column, row}, scroll); }
  bool set_cursor_index(int row, bool scroll) { return SetCursor(Cell{cursor_.x, row}, scroll); }
  bool ScrollIntoView(const Cell& cell);
  bool ScrollCursorIntoView() { return ScrollIntoView(cursor_); }
  bool current_item() { return ScrollCursorIntoView(); }
  bool SetScroll(float x, float y);
  void ApplyScroll();
  void SetCellSize(float width, float height);
  void SetPosition(float width, float height) { SetCellSize(width, height); }
  const Layout& GetLayout();
  void SetCursorAppearance(std::shared_ptr<CCursorAppearance> look);
  void SetFrameAppearance(std::shared_ptr<CCursorAppearance> look) { SetCursorAppearance(std::move(look)); }
  void SetDefaultFrame();
  void SetDefaultScrollBars();
  void SetDefaultArrows();
  void SetDefaultCursor();
  /// Sets the requested size (`FitMarker` fits the content).
  void SetSize(float width, float height);
  /// Sets the requested row-header band width and column-header band height (`FitMarker` fits the text).
  void SetBandSize(float rowHeaderWidth, float columnHeaderHeight);
  /// Moves the menu (`FitMarker` centres it on the logical screen).
  void MoveTo(float x, float y);
  /// Sets the wrap flags (marks the decorations).
  void SetWrap(bool vertical, bool horizontal);
  FRect CellRect(const Cell& cell);
  bool VisibleCellRect(const Cell& cell, FRect* out);
  bool CursorCellRect(FRect* out) { return VisibleCellRect(cursor_, out); }
  GridT<int, int> VisibleCount();
  /// Brings layout, scroll region and cursor look up to date.
  void Settle();
  void UpdateLayout();
  void UpdateScrollRange();
  void UpdateCursorAppearance();
  void AutoSize();
  void UpdateDecorations();
  std::shared_ptr<D3DFont> Font();
  /// 0 focused, 1 in the front group, 2 behind.
  uint32_t State() const;

  // ---- input ----
  Cell HitTest(const float point[2], bool outsideCode);
  void UpdateHover(const Cell& hit);
  void MoveX(int delta, bool keepScreen, bool wrapAllowed, bool movePointer);
  void MoveY(int delta, bool keepScreen, bool wrapAllowed, bool movePointer);
  bool TryMoveTo(const Cell& cell, bool movePointer, bool keepScreen);
  void MoveLeft(int n, bool movePointer, bool keepScreen);
  void MoveRight(int n, bool movePointer, bool keepScreen);
  void MoveUp(int n, bool movePointer, bool keepScreen);
  void MoveDown(int n, bool movePointer, bool keepScreen);
  void MoveLeftWrap(int n, bool movePointer, bool keepScreen);
  void MoveRightWrap(int n, bool movePointer, bool keepScreen);
  void MoveUpWrap(int n, bool movePointer, bool keepScreen);
  void MoveDownWrap(int n, bool movePointer, bool keepScreen);
  void NotifyResult(bool decided, const Cell* cell);

  // ---- state ----
  float width = 0, height = 0;
  bool horizontalWrap = false;
  bool wrap = false;
  bool decideWithoutCell = false;
  bool cancelWithoutCell = true;
  widget_ref_t balloonRef;
  double lastWheelTime = 0;
  std::deque<Column> columns;
  std::deque<CMenu2Item> rowHeaders;
  int editColumn = 0;
  Cell cursor_{0, 0};
  Cell previousCursor{0, -1};
  std::unique_ptr<PressRecord> press;
  bool showCursor = true, drawFrame = true, showScrollBars = true, vBarLeft = false, hBarTop = false,
       showArrows = true;
  bool cursorVisible = false, canScrollV = false, canScrollH = false, vBarVisible = false,
       hBarVisible = false;
  bool arrowVisible[4] = {};  ///< up, left, down, right
  bool snapH = false, snapV = true;
  Layout layout;
  float cellWidth = 0, rowHeight = 0;
  float bandWidth = 0, bandHeight = 0;  ///< derived row-header band width and column-header band height
  float viewWidth = 0, viewHeight = 0;
  float contentWidth = 0, contentHeight = 0;
  FRect cellArea;
  int firstColumn = 0, firstRow = 0;
  float originX = 0, originY = 0;
  float rightLimit = 0, bottomLimit = 0;
  ClipRect clipCells, clipRowHeaders, clipColumnHeaders;
  AppearanceTransform cursorTransform;
  float frameScale = 1;
  std::shared_ptr<D3DFont> font;
  bool focused = false;
  Look<CCursorAppearance> cursorLook;
  Look<CFrameAppearance> frameLook;
  Look<CScrollBarAppearance> bars[2];
  Look<CButtonAppearance> arrows[4];

 private:
  // Calls a callback while holding a reference to the menu.
  std::shared_ptr<CMenu2> Self();
  uint32_t* CarryOut(uint32_t* result, const Event& event, int code, bool fromPointer, bool clickActs);
  bool HasRows() const;
  float TextWidth(const std::string& text);
  // Fitting asked for by `FitMarker`, kept while the fitted values replace the marker.
  bool fitBandWidth_ = false, fitBandHeight_ = false, fitWidth_ = false, fitHeight_ = false, fitX_ = false,
       fitY_ = false;
};

/// Allocates and constructs a grid menu.
std::shared_ptr<CMenu2> make_menu(const float position[2], const float size[2], CMenu2::ResultFn onResult);

/// Hit codes of `CMenu2::HitTest`.
namespace hit {
inline constexpr int kNothing = -1, kThumb = -2, kTrackBefore = -3, kTrackAfter = -4, kArrow = -5,
                     kOutside = -6;
}

/// A mouse button held on a menu.
struct PressRecord {
  bool onCell = false;
  Cell cell{-1, -1};
  int32_t x = 0, y = 0;
  Cell hit;
  int button = 0;
  Cell cursor;
  float targetX = 0, targetY = 0;
  double firstRepeat = 0;
};

}  // namespace menu2
