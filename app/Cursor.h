#pragma once
// The mouse pointer the program draws: a device (hardware) cursor, a
// software cursor texture drawn last in each frame, or the system arrow,
// with pictures, hot spots and animations from "mainCursor.dat"; and the
// pointer's glide towards a point that menus ask for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "platform/win32/Window.h"

class D3DPlane;
class D3DTexture;

/// Bytes of one "mainCursor.dat" record.
inline constexpr size_t kCursorRecordBytes = 360;
/// Cursor states, one column of the sheet each.
inline constexpr int kCursorStateCount = 16;
/// The largest cell side a record may state; a larger one reads as none.
inline constexpr int32_t kCursorCellLimit = 1024;
/// The state that shows no cursor.
inline constexpr int kCursorStateNone = 0;
/// The refresh marker: draws as state 0 and forces a rebuild.
inline constexpr int kCursorStateRefresh = 3;
/// The length of one glide step.
inline constexpr double kCursorGlideStep = 1.0 / 60.0;

/// One record of "mainCursor.dat".
struct CursorRecord {
  /// One state's animation.
  struct Animation {
    int32_t frames = 0;         ///< frame count (below 2: still)
    uint32_t milliseconds = 0;  ///< per frame
  };
  std::string name;   ///< display name (CP932)
  std::string image;  ///< picture name; '*' first selects the system arrow
  int32_t cellWidth = 0, cellHeight = 0;
  win32::POINT hotSpots[kCursorStateCount]{};
  Animation animations[kCursorStateCount]{};

  /// The record stands for the system arrow cursor.
  bool SystemCursor() const { return !image.empty() && image[0] == '*'; }
};

/// Parses the records of a "mainCursor.dat" image; a trailing part shorter
/// than a record is ignored. Cell sizes and hot spots out of range are
/// bounded (with a log line).
std::vector<CursorRecord> ParseCursorRecords(const uint8_t* data, size_t size);

/// What the cursor needs of the window system's pointer (the main window's
/// by default; tests put in their own). Positions are in the coordinates
/// the glide works in: client coordinates in a framed window, screen
/// coordinates in full screen.
class CursorPointer {
 public:
  virtual ~CursorPointer() = default;
  /// The pointer lies inside the main window's rectangle (true without a window).
  virtual bool InsideWindow();
  /// The pointer's position (the last one put, when the system can't tell).
  virtual win32::POINT Position();
  /// Puts the pointer at a position.
  virtual void MoveTo(win32::POINT position);
  /// The system arrow (true) or no system cursor (false).
  virtual void ShowSystemArrow(bool show);
  /// The pointer rests where MoveTo put it: its reading is the program's own move, shown late or not, and no
  /// move of the player's came since (not even one that a later MoveTo took over).
  virtual bool PlacedByProgram();

 private:
  win32::POINT position_;
};

/// Settings the cursor reads, as start-up loads them.
inline int g_hwCursor = 0;    ///< "HWCursor": use the device cursor
inline int g_cursorSpeed = 4;  ///< "CursorSpeed": a glide step covers 1/speed of the way

/// The records of the file, in file order.
inline std::vector<CursorRecord> g_cursorRecords;
/// The record in use ("CursorImage", clamped at load).
inline int g_cursorImage = 2;
/// "CursorImage" after the load's clamp.
inline int g_cursorImageDefault = 2;
/// The requested state, 0..15.
inline int g_cursorState = kCursorStateRefresh;
/// The record and state whose picture is built.
inline int g_appliedImage = -1;
inline int g_appliedState = kCursorStateRefresh;
/// Animation clock, seconds.
inline double g_cursorClock = 0.0;
/// Requested and current visibility of the device cursor.
inline bool g_hwCursorWanted = false;
inline bool g_hwCursorShown = false;
/// The point the pointer glides to; -1 when none.
inline int g_cursorTargetX = -1, g_cursorTargetY = -1;
/// The glide's position; negative when not yet noted.
inline double g_cursorGlideX = -1.0, g_cursorGlideY = -1.0;
/// The glide's position is where its own last step put the pointer (not a reading).
inline bool g_cursorGlideStepped = false;
/// Leftover time of the glide's steps.
inline double g_cursorGlideTime = 0.0;

/// The loaded sheet, the hardware cursor surface plane and the software cursor texture (null when not made).
D3DPlane* CursorSheet();
D3DPlane* HardwareCursorSurface();
D3DTexture* SoftwareCursorTexture();

/// The pointer the cursor drives (never null).
CursorPointer& GetCursorPointer();
/// Replaces the pointer (null: the default one).
void SetCursorPointer(std::shared_ptr<CursorPointer> pointer);

/// Reads "mainCursor.dat": replaces the records, clamps `g_cursorImage`, sets `g_cursorImageDefault`.
bool LoadCursorFile();
/// Asks for a state; 3 rebuilds the picture at once and keeps the state.
void SetCursorState(int state);
/// Advances and, when needed, rebuilds the cursor picture.
bool UpdateCursor(double elapsed);
/// Sets the wanted device cursor visibility and applies it when it changed (or when forced).
void ShowDeviceCursor(bool wanted, bool force);
/// Releases the cursor's pictures and starts over at state 3.
void ReleaseCursor();
/// Moves the pointer towards the glide target.
void CursorGlide(double elapsed);
/// Draws the software cursor at the pointer (when it exists).
void DrawSoftwareCursor();
/// Puts every cursor value back to its start value and releases the pictures (tests, shut-down).
void ResetCursorState();

/// The frame step's cursor seam over the functions above.
class CursorFrameService : public FrameCursor {
 public:
  void SetState(int state) override { SetCursorState(state); }
  void Update(double seconds) override { UpdateCursor(seconds); }
  void AutoMove(double seconds) override { CursorGlide(seconds); }
  void DrawSoftware() override { DrawSoftwareCursor(); }
};
