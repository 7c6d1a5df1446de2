#pragma once
// The window-style list menus: a framed vertical list of text rows with a
// pulsing cursor bar, scroll marks and a scroll thumb, driven by keyboard,
// pad, mouse and wheel. Every menu lives in one list; at most one is the
// active menu, which alone takes keys and buttons. A menu reports to its
// owner through one callback with numbered notifications.
//
// Menus are shared objects: the list holds one reference and owners may
// keep more. Destroying a menu takes it out of the list and releases its
// items and resources at once; a pointer kept by an owner then stays valid
// memory but `Exists` answers false, so a callback that destroys a menu
// leaves nothing dangling behind the code that called it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DFont.h"
#include "app/dx/D3DTexture.h"
#include "app/dx/FontStyle.h"

class CBalloon;
class CListMenu;

/// Item flags.
namespace list_item_flag {
inline constexpr uint32_t kNoCursorBar = 0x02;   ///< no cursor bar is drawn on this item
inline constexpr uint32_t kCentred = 0x04;       ///< text centred in the row
inline constexpr uint32_t kUnselectable = 0x08;  ///< skipped by the cursor and the pointer, never decided
inline constexpr uint32_t kNoDecide = 0x10;      ///< cannot be decided (the cursor may rest on it)
inline constexpr uint32_t kRightAligned = 0x20;  ///< text right-aligned
}  // namespace list_item_flag

/// Style flags of a menu.
namespace list_style {
inline constexpr uint32_t kDrawn = 0x0001;         ///< drawn this frame
inline constexpr uint32_t kNoCursor = 0x0002;      ///< no cursor, bar, thumb or marks; the pointer ignores it
inline constexpr uint32_t kHidden = 0x0004;        ///< not drawn, never given the activation, no hint
inline constexpr uint32_t kFreeScroll = 0x0008;    ///< the scroll offset is not snapped to rows
inline constexpr uint32_t kNoMarks = 0x0010;       ///< no scroll marks
inline constexpr uint32_t kNoThumb = 0x0020;       ///< no scroll thumb
inline constexpr uint32_t kWrap = 0x0040;          ///< the cursor wraps around
inline constexpr uint32_t kModal = 0x0080;         ///< the pointer cannot move the activation away
inline constexpr uint32_t kNoEdges = 0x0100;       ///< no frame edges and corners
inline constexpr uint32_t kNoBackground = 0x0200;  ///< no background pattern
inline constexpr uint32_t kPlacePointer = 0x0400;  ///< pointer placement pending
inline constexpr uint32_t kNoInputBlock = 0x0800;  ///< creating it does not block input
inline constexpr uint32_t kPointerJumps = 0x1000;  ///< the pointer jumps onto the cursor row
inline constexpr uint32_t kVerticalMove = 0x2000;  ///< a key, pad or wheel move happened: jump once
inline constexpr uint32_t kScrollMode = 0x4000;    ///< Up and Down scroll the list by a row
inline constexpr uint32_t kInert = 0x8000;         ///< not drawn, no decide or cancel, cursor frozen
}  // namespace list_style

/// Notification codes of the callback.
namespace list_notify {
inline constexpr int kCreated = 0;
inline constexpr int kDecide = 1;
inline constexpr int kCancel = 2;
inline constexpr int kPointerOver = 3;
inline constexpr int kPointerOverScrollPart = 4;
inline constexpr int kPageUp = 5;
inline constexpr int kPageDown = 6;
inline constexpr int kLeft = 7;
inline constexpr int kRight = 8;
inline constexpr int kUp = 9;
inline constexpr int kDown = 10;
inline constexpr int kUpMarkHeld = 11;
inline constexpr int kDownMarkHeld = 12;
inline constexpr int kWheel = 13;
inline constexpr int kCursorMoved = 14;
inline constexpr int kBeforeDraw = 15;
inline constexpr int kBeforeItemDraw = 16;
inline constexpr int kFrame = 17;
inline constexpr int kAfterDraw = 18;
inline constexpr int kAfterAllDrawn = 19;
inline constexpr int kDestroyed = 20;
inline constexpr int kLosingActivation = 21;
inline constexpr int kActivated = 22;
}  // namespace list_notify

/// The value of a position or size setting that asks for the automatic one.
inline constexpr int32_t kListMenuAuto = INT32_MIN;
/// The pointer position when the main window is not active.
inline constexpr int32_t kListMenuNoPointer = INT32_MIN;
/// An item's height that `AddItem` uses for an item of two or more lines: (lines + this) × text height.
inline constexpr double kListMenuExtraLines = 0.8;
/// Item height at which the frame pieces are drawn at their texture size.
inline constexpr float kListMenuUnitItemHeight = 24.0f;

/// The callback: (menu, code, argument, user value) → non-zero when handled.
using ListMenuCallback = std::function<int(CListMenu* menu, int code, intptr_t argument, void* user)>;

/// The record callers fill and pass to `CListMenu::AddItem` (copied).
struct CListMenuItem {
  uint32_t flags = 0;
  std::string text;  ///< CP932, may hold bracketed colour codes
  uint32_t color = 0xFFFFFFFF;
  std::string annotation;  ///< the hint shown in a balloon; empty: none
  int32_t value = 0;       ///< the owner's
  win32::RECT rect{};      ///< filled by the menu: (0, 0, text width, item height)
  uint64_t key = 0;        ///< given by `AddItem`, never twice in a run: finds the item again by identity

  /// Replaces the text (null clears it); nothing is measured again.
  void SetText(const char* newText);
};

/// What notification 16 passes: the item about to be drawn.
struct CListMenuItemDraw {
  int index = 0;
  /// left = inner left, top = row top, width = the item's text width, height = the item height.
  int32_t left = 0, top = 0, width = 0, height = 0;
  CListMenuItem* item = nullptr;
};

/// The frame metrics of "mainFrame.dat": sixteen little-endian signed 32-bit pixel values.
struct ListMenuFrameMetrics {
  /// The file's exact size.
  static constexpr size_t kFileBytes = 64;
  int32_t borderWidth = 0;   ///< non-zero: replaces half the width of texture 1
  int32_t borderHeight = 0;  ///< non-zero: replaces half the height of texture 2
  int32_t insetLeft = 0;     ///< trimmed from the background's source and destination
  int32_t insetTop = 0;
  int32_t insetRight = 0;
  int32_t insetBottom = 0;
  int32_t thumbOffsetX = 0;  ///< added to the thumb's x (rounded after scaling)
  int32_t thumbOffsetY = 0;
  int32_t upMarkOffsetX = 0;  ///< added to the up mark (truncated after scaling)
  int32_t upMarkOffsetY = 0;
  int32_t downMarkOffsetX = 0;
  int32_t downMarkOffsetY = 0;
  int32_t leftArrowOffsetX = 0;  ///< read by the grid menus only
  int32_t leftArrowOffsetY = 0;
  int32_t rightArrowOffsetX = 0;
  int32_t rightArrowOffsetY = 0;

  /// Reads the record; false (record untouched) unless the bytes are exactly 64.
  bool Read(const uint8_t* bytes, size_t size);
};

/// The metrics shared by every list menu (zero until the first menu finds the file).
ListMenuFrameMetrics& GetListMenuFrameMetrics();

/// The list menus' default font: "ＭＳ ゴシック" bold, antialiased, height 20; start-up sets the height to
/// `StandardFontHeight`.
extern FontStyle g_listMenuFont;

/// A list menu.
class CListMenu {
 public:
  /// Texture slots of the frame.
  enum FrameSlot { kBackground = 0, kSideEdges, kTopBottomEdges, kCorners, kScrollParts, kFrameSlots };

  // ---- creation and destruction ----
  /// Makes, sets up and lays out a menu; null when the callback refuses notification 0.
  static std::shared_ptr<CListMenu> Create(int32_t x, int32_t y, int32_t width, int32_t height,
                                           int32_t itemHeight, ListMenuCallback callback, void* user,
                                           uint32_t style);
  /// Destroys a menu of the list (nothing for another pointer).
  static void Delete(CListMenu* menu);
  /// True when the menu was in the list and has been destroyed.
  static bool DestroyIfLive(CListMenu* menu);
  /// Whether the pointer is a menu of the list (false for null).
  static bool Exists(const CListMenu* menu);
  /// Destroys every menu.
  static void DestroyAll();
  /// True when every menu is hidden (true when there is none).
  static bool AllHidden();
  /// Empties the list at exit.
  static void ClearList();
  /// The frame metrics back to zero (start).
  static void ClearFrameMetrics();
  /// The menus, oldest first.
  static std::vector<std::shared_ptr<CListMenu>> Menus();
  /// The active menu, or null.
  static CListMenu* Active();
  /// The menus are the top screen: the active menu is live, shown and not inert, so keys and clicks are its.
  static bool TakesInput();

  // ---- items and looks ----
  /// Appends a copy of the item; its index, or -1 after "AddItem error." when no font can be made.
  int AddItem(const CListMenuItem& item);
  /// Frees every item and lays out; cursor and scroll offset are kept.
  void ClearItems();
  /// The item of an index (negative: the cursor's); std::out_of_range outside the list.
  CListMenuItem& GetItem(int index);
  /// The row of an item (negative: the cursor's), clipped into the inner rectangle; false past the items.
  bool GetItemRect(win32::RECT* out, int index) const;
  /// Copies the style and makes a new menu font (items are not measured again).
  void SetFont(const FontStyle& style);
  /// Loads "stem0.ext" to "stem4.ext" for the name given (null: no frame); lays out; 1.
  int SetFrame(const char* imageName);
  /// Loads the five default frame textures for the name given; 1.
  static int SetDefaultFrame(const char* imageName);
  /// Lays the menu out after a change of items, frame or settings.
  void Layout();

  // ---- cursor and activation ----
  /// Moves the cursor; false without effect for a cursorless or inert menu.
  bool MoveCursor(int delta);
  /// Moves the cursor onto a row clamped into the list, as `MoveCursor` moves it; nothing for an empty
  /// list or the row it is on (no notification).
  void MoveCursorTo(int row);
  /// Gives the menu the activation.
  void Activate();
  /// Takes the activation away and passes it on.
  void Deactivate();
  /// Activates a menu of the list again and starts the hint timer over; false for another pointer.
  static bool Reactivate(CListMenu* menu);
  /// Sends a notification; the callback's answer (0 without one).
  int Notify(int code, intptr_t argument);
  /// Deletes the hint balloon and starts the hint countdown over.
  static void ResetHint();

  // ---- per frame (input and drawing) ----
  /// Lets the active menu take input and advance.
  static void UpdateAll(double elapsed);
  /// Follows window messages; always 0.
  static int WindowMessageHook(uint32_t message);
  /// The same hook under the name the frame's seams use.
  static int OnWindowMessage(uint32_t message) { return WindowMessageHook(message); }
  /// The pointer step of WM_MOUSEMOVE.
  static void OnMouseMove();
  /// Draws one menu: 0 when its font cannot be made, else 1.
  int Draw();
  /// Draws every menu, the active one in front.
  static void DrawAll();

  // ---- fields ----
  D3DTextureHolder frame[kFrameSlots];
  uint32_t frameColor = 0xFFFFFFFF;
  FontStyle fontStyle;
  std::vector<CListMenuItem> items;
  D3DFontHolder font;
  std::vector<D3DFontHolder> fittedFonts;
  int fitText = 0;
  win32::RECT upMarkRect{}, downMarkRect{}, thumbRect{};
  int cursor = 0;
  ListMenuCallback callback;
  void* user = nullptr;
  int32_t borderWidth = 0, borderHeight = 0, cornerWidth = 0, cornerHeight = 0;
  int level = 0;
  win32::POINT upMarkOffset{}, downMarkOffset{};
  uint32_t style = 0;
  int32_t xSetting = kListMenuAuto, ySetting = kListMenuAuto, widthSetting = kListMenuAuto,
          heightSetting = kListMenuAuto;
  int32_t measuredWidth = 0, measuredHeight = 0;
  int32_t itemHeight = 0;
  int lineCount = 1;
  int32_t scrollOffset = 0;
  win32::RECT outer{}, inner{};
  int drawGroup = 0;
  double frameTime = 0;
  int32_t wheelAccumulator = 0;

  CListMenu();
  ~CListMenu();
  CListMenu(const CListMenu&) = delete;
  CListMenu& operator=(const CListMenu&) = delete;

 private:
  void Setup(int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowHeight, ListMenuCallback cb,
             void* u, uint32_t s);
  void Destroy();
  void ReleaseFontsAndItems();
  bool EnsureFont();
  int32_t InnerWidth() const { return inner.right - inner.left; }
  int32_t InnerHeight() const { return inner.bottom - inner.top; }
  void ClampScroll();
  // Drawing helpers (ListMenuDraw.cpp).
  void DrawBackground(float k);
  void DrawEdges(float k);
  void DrawScrollParts(float k);
  void DrawItems();
  D3DFont* FittedFont(int index, int32_t rowHeight);

  bool live_ = false;
};

/// Names of the five frame images for an image name: "frame.png" gives "frame0.png" … "frame4.png".
std::vector<std::string> ListMenuFrameNames(const std::string& imageName);
/// Text with every single-byte bracketed span ("[" to "]") removed, double-byte characters kept whole.
std::string StripBracketSpans(const std::string& text);
