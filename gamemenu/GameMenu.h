#pragma once
// The game-menu windows: a named window owns a background frame, header
// lists that carry its title and the item lists the player moves in. Open
// windows live in one list, form rings that Tab and the pad's shoulder
// buttons cycle, share one list callback that forwards to the window's own,
// and hand control back to the script through "Result" and "Code".

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "menu/ListMenu.h"

class CBalloon;

namespace gamemenu {

class CGameMenu;

/// A window's own event handler: (list, code, index, window) → non-zero when handled.
using GameMenuCallback = std::function<int(CListMenu* list, int code, intptr_t index, CGameMenu* window)>;
/// What a message box runs once when it closes.
using GameMenuCompletion = std::function<void()>;

/// Item flags of the game menus.
namespace game_item_flag {
inline constexpr uint32_t kNotSelectable = 0x01;
inline constexpr uint32_t kNoCursorBar = 0x02;
inline constexpr uint32_t kCentred = 0x04;
inline constexpr uint32_t kSkipped = 0x08;
inline constexpr uint32_t kRightAligned = 0x20;
}  // namespace game_item_flag

/// The value of every "-やめる-" item and "Result" when a screen is left.
inline constexpr int32_t kGameMenuExit = -100;
/// Styles of the window's own lists.
inline constexpr uint32_t kHeaderStyle = 0xB12;
inline constexpr uint32_t kFrameStyle = 0x802;
inline constexpr uint32_t kItemListStyleBits = 0x300;
/// The input-off style bit the framework sets and clears.
inline constexpr uint32_t kInputOffStyle = 0x2;
inline constexpr uint32_t kTitleColour = 0xff80ff80;
inline constexpr uint32_t kHighlightColour = 0xff00ffff;
/// The icon sheet: file kind 22, 16 × 8 cells of 24 pixels.
inline constexpr char kIconSheetName[] = "gmenu\\icon.png";

/// A window's layout description.
struct GameMenuLayout {
  const char* title = nullptr;  ///< null: a single untitled list; a leading '+' centres the title
  int column = 0, row = 0, width = 0, rows = 0;
  GameMenuCallback callback;
  uint32_t style = 0;
  int listCount = 1;
  float fontScale = 1.0f;
  float columnOffset = 0, rowOffset = 0;
};

/// A list's place in pixels (kListMenuAuto where the list menu places it).
struct GameMenuRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const GameMenuRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

/// The pixel placement of a window's lists for a description and a view.
struct GameMenuPlacement {
  int32_t rowHeight = 0;
  bool titled = false;
  bool centredTitle = false;
  int column = 0, row = 0;  ///< after centring
  GameMenuRect frame;
  std::vector<GameMenuRect> headers;
  std::vector<GameMenuRect> items;
};
struct LayoutView;
/// Where Build puts the lists.
GameMenuPlacement PlaceGameMenu(const GameMenuLayout& layout, const LayoutView& view);

class CGameMenu {
 public:
  explicit CGameMenu(CGameMenu* parent);
  ~CGameMenu();
  CGameMenu(const CGameMenu&) = delete;
  CGameMenu& operator=(const CGameMenu&) = delete;

  /// Builds the lists from a description; the first item list (null when it could not be made).
  CListMenu* Build(const GameMenuLayout& layout);
  /// The first open window of that name.
  static CGameMenu* Find(const std::string& name);

  void SelectList(int index);
  /// Replaces the title of header list index (-1: the current list's).
  void SetListTitle(const char* text, int index);
  void SetItemText(int32_t value, const char* text);
  CListMenuItem* FindItemByValue(int32_t value);
  void MoveCursorToValue(int32_t value);
  /// Paints the item of the value in the highlight colour; its index (-1 without one).
  int HighlightValue(int32_t value);
  void HighlightItem(CListMenu* list, int index);
  void ClearHighlight();
  /// Clears the highlight and activates the current item list again.
  void ReactivateList();
  void SetListEnabled(int index, bool enable, uint32_t styleBits);
  int Notify(CListMenu* list, int code, intptr_t index);
  void CreateHelpBalloon();
  void SetHelpText(const char* text);

  /// The item list of an index when it is alive, else null.
  CListMenu* ItemList(int index) const;
  CListMenu* HeaderList(int index) const;
  CListMenu* FrameList() const;

  CGameMenu* prev = nullptr;
  CGameMenu* next = nullptr;
  CGameMenu* parent = nullptr;
  CGameMenu* child = nullptr;
  int listCount = 1;
  GameMenuCallback callback;
  std::string name;
  int column = 0, row = 0, width = 0, rows = 0;
  std::shared_ptr<CListMenu> frameList;
  std::vector<std::shared_ptr<CListMenu>> headerLists;
  std::vector<std::shared_ptr<CListMenu>> itemLists;
  std::vector<std::pair<int, int>> savedCursors;
  int currentList = 0;
  std::shared_ptr<CBalloon> helpBalloon;
  std::weak_ptr<CListMenu> highlightList;
  int highlightIndex = -1;
  uint32_t savedColour = 0;
  double time = 0;
  std::array<int32_t, 6> args{};
  /// A message box's completion, run once when the box closes.
  GameMenuCompletion completion;

 private:
  void DestroyLists();
  /// Clears (enable) or sets input off on every live item and header list.
  void SetInputEnabled(bool enable);
  friend void CloseGameMenu(CGameMenu*);
  friend void CloseAllGameMenus();
  friend void SuspendGameMenus();
  friend void RestoreGameMenus();
};

/// Whether the pointer is an open window (false for null).
bool IsOpenGameMenu(const CGameMenu* window);
/// Closes a window with its ring and their children; a pointer that is not open is logged and left alone.
void CloseGameMenu(CGameMenu* window);
/// Closes every window, the newest first.
void CloseAllGameMenus();
/// Gives control back to the script, leaving the windows on screen without input.
void SuspendGameMenus();
/// The suspended windows take input again.
void RestoreGameMenus();
/// Puts added into first's ring, just before first.
void LinkGameMenuRing(CGameMenu* first, CGameMenu* added);
/// The shared callback of every item list.
int GameMenuListCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
/// A modal message box under parent; its lines are cut at CR, LF and '/'. Null without a line.
CGameMenu* OpenGameMenuMessage(CGameMenu* parent, int column, int row, const char* text,
                               GameMenuCompletion completion, bool closeParentToo);
/// The icon sheet's reference count: the first reference loads the sheet, the last one gone releases it.
void AcquireMenuIcons();
void ReleaseMenuIcons();

}  // namespace gamemenu
