#pragma once
// The title's picture items: the item and animation records of the data
// files, the items built from them (cells of a grid, filtered by page and
// by the seen flags), their animations, and the title screen object that
// holds them while a title is up.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DTexture.h"
#include "frontend/title/TitleCursor.h"
#include "platform/win32/Window.h"

class CBalloon;

/// Bytes of one item record and of one animation record.
inline constexpr size_t kTitleItemRecordBytes = 252;
inline constexpr size_t kTitleAnimRecordBytes = 48;
/// Bytes of the record's fixed texts (pictures, script, label).
inline constexpr size_t kTitleRecordNameBytes = 32;
/// The looks of an item: normal, highlighted, pressed.
inline constexpr int kTitleLookCount = 3;
/// Draw layers 0-15; the effects are drawn before this one.
inline constexpr int32_t kTitleLayerCount = 16;
inline constexpr int32_t kTitleEffectLayer = 8;
/// The folder of the title's pictures under the picture kind.
inline constexpr char kTitlePictureFolder[] = "title\\";
/// The script an item names with "*".
inline constexpr char kTitleDefaultScript[] = "title";
/// Cells one record may produce at most: a guard against counts that would never end.
inline constexpr int64_t kTitleCellLimit = 4096;

/// Item flag bits.
namespace title_item_flag {
inline constexpr int32_t kShadow = 0x1;
inline constexpr int32_t kOverlay = 0x2;
inline constexpr int32_t kHalfBright = 0x4;
}  // namespace title_item_flag

/// Cell layouts.
namespace title_layout {
inline constexpr int32_t kSameSpot = 0;
inline constexpr int32_t kRows = 1;
inline constexpr int32_t kColumns = 2;
inline constexpr int32_t kDiagonal = 3;
}  // namespace title_layout

/// Animation kinds and flag bits.
namespace title_anim {
inline constexpr int32_t kMove = 1, kScale = 2, kRotate = 3, kColor = 4, kNoEffect = 5;
inline constexpr uint32_t kNormalLooks = 0x1;
inline constexpr uint32_t kPressedLook = 0x2;
}  // namespace title_anim

/// One item record of an item data file.
struct TitleItemRecord {
  int32_t id = 0;
  std::string pictures[kTitleLookCount];
  int32_t layer = 0;
  int32_t flags = 0;
  int32_t columns = 0, rows = 0, maxCells = 0;
  int32_t layout = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t columnStep = 0, rowStep = 0;
  int32_t x = 0, y = 0;
  int32_t sourceX[kTitleLookCount] = {}, sourceY[kTitleLookCount] = {};
  std::string script, label;
  int32_t firstCode = -1, firstRightCode = -1;
  int32_t seenFilter = -1;
  int32_t pageFilter = 0;
};

/// One animation record.
struct TitleAnimRecord {
  int32_t itemId = 0;
  uint32_t flags = 0;
  float start = 0, duration = 0, time = 0;
  int32_t kind = 0, curve = 0, reverse = 0;
  float p[4] = {};
};

/// The records of the files; a tail shorter than a record is ignored. Animation curves outside 0-22
/// become 0 (with a log line); durations that are negative or not a number become 0 (inactive).
std::vector<TitleItemRecord> ParseTitleItemRecords(const uint8_t* bytes, size_t size);
std::vector<TitleAnimRecord> ParseTitleAnimRecords(const uint8_t* bytes, size_t size);

/// One item on the title.
struct CTitleItem {
  int32_t id = 0;
  D3DTextureHolder pictures[kTitleLookCount];
  std::string pictureNames[kTitleLookCount];
  int32_t layer = 0;
  int32_t flags = 0;
  /// The hit and drawing rectangle in screen pixels.
  win32::RECT rect;
  win32::RECT sources[kTitleLookCount];
  std::string script, label;
  int32_t code = -1, rightCode = -1, nameIndex = -1;
  std::vector<TitleAnimRecord> animations;
};

/// The factors the animations give an item's look at this moment.
struct TitleItemLook {
  float moveX = 0, moveY = 0;
  float scaleX = 1, scaleY = 1;
  /// Radians; 0 = no turn.
  float angle = 0;
  float red = 1, green = 1, blue = 1, alpha = 1;
};
/// Applies the animations of an item for a look (the same-kind skip rule included).
TitleItemLook ComputeTitleItemLook(const CTitleItem& item, int look);

/// The title screen object: its items and what the drawing needs of the pointer.
struct CTitleScreen {
  std::vector<std::unique_ptr<CTitleItem>> items;
  int32_t keepCount = 0;
  /// Seconds; drives the highlight's pulse and the balloon delay.
  double clock = 0;
  int32_t hovered = -1, pressed = -1, decided = -1, pending = -1, lastCalled = -1;
  bool exitRequest = false;
  /// An item read for this title failed (`AddItem`): what it left may give the player nothing to choose.
  bool readFailed = false;
  /// Set when the item menu is cancelled; a right press is ignored until the right button goes up.
  bool rightLatch = false;
  /// The keyboard and pad cursor over the clickable items.
  CCursor cursor;
  /// The title's balloon (the hovered item's text), or none.
  std::shared_ptr<CBalloon> balloon;
};

/// The title screen object, or null.
CTitleScreen* TitleScreen();
/// Replaces the object with a new, empty one (closing the old one's balloon).
CTitleScreen& NewTitleScreen();
/// Drops the object (its items, their pictures and the balloon).
void ReleaseTitleScreen();

/// Where the title draws: the display scale, the visual area and the balloon delay, taken from the
/// adventure's screen and the settings whenever items are built or drawn.
struct TitleView {
  double scale = 1.0;
  win32::RECT visual{0, 0, 1024, 576};
  /// "BalloonTime" in milliseconds.
  int32_t balloonTime = 500;
  /// The shadow colour, taken at the first shadow drawn in the run.
  uint32_t shadowColor = 0;
  bool shadowColorTaken = false;
};
TitleView& GetTitleView();
/// Takes the screen's scale and visual area and the "BalloonTime" setting into the view.
void RefreshTitleView();

/// Formats the two patterns with the number (when it is 0 or more) and loads the items; logs
/// "Title: AddItem error." on failure. Nothing without a title screen object.
void AddItem(const char* itemPattern, int32_t number, const char* animationPattern);
/// Appends the items of an item data file and their animations (both names of the data kind).
bool LoadTitleItems(const std::string& itemName, const std::string& animationName);
/// Advances the clock, the animations and the effects.
void AdvanceTitle(double dt);
/// Draws the title: its items layer by layer, the effects before layer 8, the hovered and decided
/// items in their looks.
void DrawTitle();
/// Draws one item in a look with an alpha (0-255) and the time the pointer has been on it.
void DrawTitleItem(CTitleItem& item, int look, int32_t alpha, double hoverTime);
/// A rectangle in screen pixels with fractional edges.
struct TitleQuadRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
/// Draws one quad of a picture (or flat without one), scaled about its centre and turned.
void DrawTitleQuad(D3DTexture* picture, const TitleQuadRect& rect, const win32::RECT* source, uint32_t color,
                   float scaleX, float scaleY, float angle);
/// Draws the title once outside the frame and captures it into the picture layer "title".
void CaptureTitle();
/// The balloon text of a name index, or null when none is shown for it.
const char* TitleBalloonText(int32_t nameIndex);
/// Deletes the items kept from before `BeginAddTitleItem` when new ones were added, rebuilds the
/// cursor; the indices become -1.
void EndAddTitleItems();
/// The hover pulse's alpha at a clock.
int32_t TitleHoverAlpha(double clock);
