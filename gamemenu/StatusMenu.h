#pragma once
// The party-monster status screen: the two-column window "Status" with a
// unit's rank, name, element, abilities and figures, and the window "Read"
// beside it with the unit's skills or the monsters it has summoned. Opened
// from the script (`GM_StatusMenu`) during a battle, where the player pages
// through the player side's units and the camera looks at each, or under
// the unit selection list, whose cursor it follows.

#include <cstdint>
#include <memory>
#include <vector>

#include "gamemenu/GameMenu.h"

namespace gamemenu {

/// Window names.
inline constexpr char kStatusWindow[] = "Status";
inline constexpr char kReadWindow[] = "Read";
inline constexpr char kUnitSelectWindow[] = "UnitSelect";
/// The pages of "Read".
inline constexpr int32_t kReadSummonedPage = 100;
inline constexpr int32_t kReadSkillPage = 101;
/// The unit query filter of the script's screen: the player side's units present in the running battle.
inline constexpr uint32_t kStatusUnitFilter = 0x401;
/// The code the screens send to "UnitSelect" to go back to its list.
inline constexpr int kUnitSelectBackCode = 23;
/// The picture of the two paging arrows (file kind 22) and where they are drawn, in layout pixels.
inline constexpr char kStatusArrowPicture[] = "frame5.png";
inline constexpr win32::RECT kStatusLeftArrow{44, 218, 116, 282};
inline constexpr win32::RECT kStatusRightArrow{908, 218, 980, 282};
inline constexpr win32::RECT kStatusLeftArrowCell{0, 0, 72, 64};
inline constexpr win32::RECT kStatusRightArrowCell{72, 0, 144, 64};
/// The pointer shape over a paging arrow.
inline constexpr int kPagingPointerShape = 2;

/// What the status screen needs beyond the game menus' services: the arrow picture and the paging inputs.
/// The defaults use the real device and input; tests put in a fake.
class StatusScreenServices {
 public:
  virtual ~StatusScreenServices() = default;
  /// Loads the arrow picture; whether it loaded.
  virtual bool LoadArrows(const char* name);
  virtual void ReleaseArrows();
  /// Draws a cell of the arrow picture into a rectangle of client pixels with point filtering.
  virtual void DrawArrow(const win32::RECT& destination, const win32::RECT& cell);
  /// PgUp or PgDn pressed or repeating this frame, or the pad's matching shoulder button.
  virtual bool PagePrevious();
  virtual bool PageNext();
  /// A decide input this frame: the left mouse button, Return or the pad's first button, pressed or repeating.
  virtual bool Decide();
};

StatusScreenServices& StatusServices();
/// Installs the services; null puts the defaults back.
void SetStatusScreenServices(std::shared_ptr<StatusScreenServices> services);

/// `GM_StatusMenu`: the screen for a unit over the running battle's player-side units; whether it opened.
bool OpenStatusFromScript(int32_t unit);
/// Opens "Status" and "Read" for a unit (script mode 1 from the script, 0 under "UnitSelect"); "Status".
CGameMenu* OpenStatusMenu(CGameMenu* parent, int scriptMode, int32_t unit);
/// Rewrites every line of "Status" (0 keeps the window's unit).
void RefreshStatus(int32_t unit);
/// Rebuilds the list of "Read" (page 0 keeps the window's page, unit 0 its unit).
void FillReadList(int32_t page, int32_t unit);
/// Shows a unit on both windows; false for unit 0.
bool ShowUnitStatus(int32_t unit, int scriptMode);
/// The window callbacks.
int StatusCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);
int ReadCallback(CListMenu* list, int code, intptr_t index, CGameMenu* window);

/// The skills of the skill page: the unit's own, then the talismans of the item stock it lacks.
std::vector<int32_t> StatusSkillList(int32_t unit);
/// A layout rectangle in client pixels (UI scale and the view's corner).
win32::RECT LayoutToClient(const win32::RECT& layout);

}  // namespace gamemenu
