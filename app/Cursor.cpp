/*
 * Chooses, builds and places the program's mouse pointer picture, and moves the pointer by itself
 * towards a requested point. Records parsed from a data file give the sheet image, cell size, hot
 * spots and animations. Callers only request a state; UpdateCursor compares it with the state,
 * record and frame last applied and copies a new cell from the sheet when one of them changed. The
 * copy goes to a device cursor surface or to a texture that DrawSoftwareCursor puts on the frame.
 * The shared state is in the globals of the header, and ReleaseCursor marks the applied state as
 * stale so that the next update builds again.
 */
#include "app/Cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "platform/win32/Pointer.h"

namespace {

// ---- record reading ----

int32_t ReadInt32(const uint8_t* p) {
  // Assembles a little-endian value whatever the alignment of the data: the bytes 00 04 00 00 give
  // 1024. The unsigned casts keep the top byte from being shifted into a sign bit.
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A zero-terminated text of a fixed field (the whole field when it has no terminator).
std::string ReadText(const uint8_t* p, size_t size) {
  size_t length = 0;
  while (length < size && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

// These offsets must fill the record exactly. The hot spots take 16 states of 8 bytes, 104 to 231,
// and the animations another 128 bytes from 232, ending at kCursorRecordBytes, 360.
constexpr size_t kNameOffset = 0, kNameBytes = 64;
constexpr size_t kImageOffset = 64, kImageBytes = 32;
constexpr size_t kCellWidthOffset = 96, kCellHeightOffset = 100;
constexpr size_t kHotSpotsOffset = 104, kAnimationsOffset = 232;

// ---- the cursor's pictures ----

// One program reference to a listed wrapper, dropped when replaced or destroyed.
template <typename T>
class ListedRef {
 public:
  ~ListedRef() { reset(); }
  // Takes over the reference the caller holds without adding one, so the caller must not release
  // it afterwards.
  void reset(T* object = nullptr) {
    if (object_) object_->Release();
    object_ = object;
  }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

// The sheet is the source in system memory; the other two each hold a single cell copied from it,
// for the device cursor or the software cursor.
struct CursorPictures {
  ListedRef<D3DPlane> sheet;
  ListedRef<D3DPlane> hwSurface;
  D3DTextureHolder swTexture;
};

CursorPictures& Pictures() {
  static CursorPictures pictures;
  return pictures;
}

// A picture that failed is not tried again every frame (which would log
// every frame) but on the next refresh, state request or change of image.
struct PictureFailure {
  bool failed = false;
  int image = -1;
};

PictureFailure& LastFailure() {
  static PictureFailure failure;
  return failure;
}

std::shared_ptr<CursorPointer>& PointerSlot() {
  static std::shared_ptr<CursorPointer> pointer = std::make_shared<CursorPointer>();
  return pointer;
}

// The record in use, or null when the system cursor rules apply for want of one.
const CursorRecord* RecordInUse() {
  // The index can point past the records, for example at its start value 2 while no file is
  // loaded, so it is checked on each use.
  if (g_cursorImage < 0 || size_t(g_cursorImage) >= g_cursorRecords.size()) return nullptr;
  return &g_cursorRecords[size_t(g_cursorImage)];
}

bool UsesSystemCursor() {
  const CursorRecord* record = RecordInUse();
  return !record || record->SystemCursor();
}

// The animation frame at a clock time; a zero frame time stays on the first
// frame instead of dividing by zero.
int FrameAt(const CursorRecord::Animation& animation, double clock) {
  if (animation.frames < 2 || animation.milliseconds == 0) return 0;
  // With 4 frames of 100 ms, a clock of 0.95 s gives step 9 and so frame 1. The remainder is taken
  // before the conversion to int, so a clock that has run for long cannot overflow it.
  double frame = std::floor(clock / (animation.milliseconds / 1000.0));
  return int(std::fmod(frame, double(animation.frames)));
}

IDirect3DDevice9* Device() { return D3dapp && D3dapp->D3D ? D3dapp->Device.get() : nullptr; }

bool Windowed() { return GetFrameServices().window->Windowed(); }

// Drops the pictures only. The states, the clock and the system pointer stay as they are, unlike
// in ReleaseCursor.
void ReleasePictures() {
  Pictures().swTexture.reset();
  Pictures().hwSurface.reset();
  Pictures().sheet.reset();
}

// Logs a picture failure by its error name and starts over.
bool PictureFailed(HRESULT hr) {
  LogLine("%s", DXGetErrorString(hr));
  ReleaseCursor();
  // The image index is stored with the failure so that UpdateCursor skips this record only;
  // choosing another one lifts the block. The result is false so that callers can return it
  // directly.
  LastFailure() = PictureFailure{true, g_cursorImage};
  return false;
}

// Builds the picture of a column and frame for the record; false after a failure.
bool BuildPicture(const CursorRecord& record, int column, int frame, bool* keepAsItWas) {
  IDirect3DDevice9* device = Device();
  // Having no device does not count as a failure, so nothing is logged or blocked.
  if (!device) return true;
  // Direct3D 9 takes a device cursor only from an A8R8G8B8 surface; the software cursor asks for
  // one bit of alpha.
  const D3DFORMAT format = g_hwCursor ? D3DFMT_A8R8G8B8 : D3DFMT_A1R5G5B5;
  CursorPictures& pictures = Pictures();
  // The sheet is loaded once and serves all states and frames of the record until the pictures are
  // released.
  if (!pictures.sheet.get()) {
    char path[kMaxPathBytes];
    FormatFilePath(path, file_kind::kBitmap, record.image.c_str());
    D3DPlane* sheet = nullptr;
    HRESULT hr = CreatePlaneFromFile(path, &sheet, false, 0, format, D3DPOOL_SYSTEMMEM);
    if (FAILED(hr) || !sheet || !sheet->Surface) {
      if (sheet) sheet->Release();
      return PictureFailed(FAILED(hr) ? hr : E_FAIL);
    }
    pictures.sheet.reset(sheet);
  }
  IDirect3DSurface9* sheetSurface = pictures.sheet.get()->Surface.get();
  D3DSURFACE_DESC sheetDesc;
  sheetSurface->GetDesc(&sheetDesc);
  // The format the sheet really has is used for the targets below, since UpdateSurface requires
  // source and target to match.
  const D3DFORMAT sheetFormat = sheetDesc.Format;
  // A cell size that ParseCursorRecords set to zero ends here as a picture failure.
  if (record.cellWidth <= 0 || record.cellHeight <= 0) return PictureFailed(D3DERR_INVALIDCALL);
  // Columns are states and rows are animation frames. For cells of 32 by 48, column 2 and frame 3
  // give the rectangle 64, 144 to 96, 192. The products are formed in 64 bits so that a large
  // frame number is caught by the check instead of wrapping.
  const int64_t left = int64_t(column) * record.cellWidth, top = int64_t(frame) * record.cellHeight;
  if (left + record.cellWidth > INT32_MAX || top + record.cellHeight > INT32_MAX)
    return PictureFailed(D3DERR_INVALIDCALL);
  RECT cell{int32_t(left), int32_t(top), int32_t(left + record.cellWidth), int32_t(top + record.cellHeight)};
  const uint32_t width = uint32_t(record.cellWidth), height = uint32_t(record.cellHeight);

  if (g_hwCursor) {
    if (!pictures.hwSurface.get()) {
      D3DPlane* surface = nullptr;
      HRESULT hr = CreateCursorSurfacePlane(width, height, sheetFormat, &surface);
      if (FAILED(hr) || !surface) return PictureFailed(FAILED(hr) ? hr : E_FAIL);
      pictures.hwSurface.reset(surface);
      surface->SetName("HW Cursor");
    }
    IDirect3DSurface9* target = pictures.hwSurface.get()->Surface.get();
    HRESULT hr = device->UpdateSurface(sheetSurface, &cell, target, nullptr);
    if (FAILED(hr)) return PictureFailed(hr);
    // The hot spot belongs to the column, so all frames of a state share it. Parsing left it
    // non-negative, which the unsigned casts below rely on.
    const win32::POINT hot = record.hotSpots[column];
    hr = device->SetCursorProperties(uint32_t(hot.x), uint32_t(hot.y), target);
    if (FAILED(hr)) return PictureFailed(hr);
    return true;
  }

  if (!pictures.swTexture) {
    D3DTexture* texture = nullptr;
    // A texture that cannot be created does not go through PictureFailed: nothing is released and
    // no failure is noted, so a later update can try again.
    HRESULT hr = CreateTexture(&texture, width, height, 0, sheetFormat, D3DPOOL_DEFAULT);
    if (FAILED(hr) || !texture) {
      *keepAsItWas = true;
      return false;
    }
    pictures.swTexture.reset(texture);
    texture->SetName("SW Cursor");
  }
  std::shared_ptr<IDirect3DSurface9> level;
  auto texture2D = pictures.swTexture->Texture2D();
  HRESULT hr = texture2D ? texture2D->GetSurfaceLevel(0, &level) : E_FAIL;
  if (SUCCEEDED(hr)) hr = device->UpdateSurface(sheetSurface, &cell, level.get(), nullptr);
  if (FAILED(hr)) return PictureFailed(hr);
  return true;
}

}  // namespace

// ---- records ----

std::vector<CursorRecord> ParseCursorRecords(const uint8_t* data, size_t size) {
  std::vector<CursorRecord> records;
  if (!data) return records;
  // Only whole records are read: 800 bytes give records at 0 and 360, and the last 80 bytes are
  // left.
  for (size_t at = 0; at + kCursorRecordBytes <= size; at += kCursorRecordBytes) {
    const uint8_t* p = data + at;
    CursorRecord record;
    record.name = ReadText(p + kNameOffset, kNameBytes);
    record.image = ReadText(p + kImageOffset, kImageBytes);
    record.cellWidth = ReadInt32(p + kCellWidthOffset);
    record.cellHeight = ReadInt32(p + kCellHeightOffset);
    // Both tables hold pairs of 4-byte values per state. State 5 has its hot spot at 144 and 148,
    // and its frame count and frame time at 272 and 276.
    for (int s = 0; s < kCursorStateCount; ++s) {
      record.hotSpots[s].x = ReadInt32(p + kHotSpotsOffset + size_t(s) * 8);
      record.hotSpots[s].y = ReadInt32(p + kHotSpotsOffset + size_t(s) * 8 + 4);
      record.animations[s].frames = ReadInt32(p + kAnimationsOffset + size_t(s) * 8);
      record.animations[s].milliseconds = uint32_t(ReadInt32(p + kAnimationsOffset + size_t(s) * 8 + 4));
    }
    // Drawing adds and subtracts these from screen positions: bounded here, a
    // cell to at most kCursorCellLimit (beyond it: none, so no picture is
    // made) and a hot spot to inside its cell.
    bool bounded = false;
    auto bound = [&bounded](int32_t& value, int32_t low, int32_t high) {
      int32_t kept = std::clamp(value, low, high);
      if (kept != value) bounded = true;
      value = kept;
    };
    // The cell sides come before the hot spots because they are the hot spots' upper limits. A
    // width of 2000 becomes 0, and that in turn pulls each hot spot's x to 0.
    for (int32_t* cell : {&record.cellWidth, &record.cellHeight}) {
      if (*cell < 0 || *cell > kCursorCellLimit) {
        *cell = 0;
        bounded = true;
      }
    }
    for (win32::POINT& hot : record.hotSpots) {
      bound(hot.x, 0, record.cellWidth);
      bound(hot.y, 0, record.cellHeight);
    }
    if (bounded)
      LogPrintf("mainCursor.dat: record %u has a cell size or hot spot out of range.",
                unsigned(records.size()));
    records.push_back(std::move(record));
  }
  return records;
}

bool CursorPointer::InsideWindow() {
  win32::RECT rect;
  win32::POINT at;
  // When the position cannot be told, the answer is true, so UpdateCursor goes on instead of
  // pausing. Both readings are in screen coordinates and need no conversion.
  if (!g_mainWindow || !win32::GetWindowRect(g_mainWindow, &rect) || !win32::GetCursorPos(&at)) return true;
  return win32::PtInRect(&rect, at);
}

win32::POINT CursorPointer::Position() {
  win32::POINT at;
  if (!win32::GetCursorPos(&at)) return position_;
  if (Windowed() && g_mainWindow && !win32::ScreenToClient(g_mainWindow, &at)) return position_;
  // Each good reading is kept as the fallback for the next one that fails.
  position_ = at;
  return at;
}

void CursorPointer::MoveTo(win32::POINT position) {
  // Stored before the conversion, which overwrites the parameter with screen coordinates; Position
  // must hand back the caller's coordinates.
  position_ = position;
  if (Windowed() && (!g_mainWindow || !win32::ClientToScreen(g_mainWindow, &position))) return;
  win32::SetCursorPos(position.x, position.y);
}

bool CursorPointer::PlacedByProgram() { return win32::PointerPlacedByProgram(); }

void CursorPointer::ShowSystemArrow(bool show) {
  if (show) win32::SetArrowCursor();
  win32::ShowPointer(show);
}

D3DPlane* CursorSheet() { return Pictures().sheet.get(); }
D3DPlane* HardwareCursorSurface() { return Pictures().hwSurface.get(); }
D3DTexture* SoftwareCursorTexture() { return Pictures().swTexture.get(); }

CursorPointer& GetCursorPointer() { return *PointerSlot(); }

void SetCursorPointer(std::shared_ptr<CursorPointer> pointer) {
  PointerSlot() = pointer ? std::move(pointer) : std::make_shared<CursorPointer>();
}

bool LoadCursorFile() {
  uint32_t size = 0;
  FileBuffer file = LoadFile(GetFilePath(file_kind::kData, "mainCursor.dat"), &size);
  if (!file) {
    // Without records the system cursor rules apply, while the chosen image index is left alone
    // for a later load.
    g_cursorRecords.clear();
    return false;
  }
  g_cursorRecords = ParseCursorRecords(file.data(), size);
  // With 2 records an index of 2 becomes 1. With none it becomes -1 and the next line raises it to
  // 0, which RecordInUse still answers with null.
  if (g_cursorImage >= int(g_cursorRecords.size())) g_cursorImage = int(g_cursorRecords.size()) - 1;
  if (g_cursorImage < 0) g_cursorImage = 0;
  g_cursorImageDefault = g_cursorImage;
  return true;
}

void SetCursorState(int state) {
  // Any request, even one out of range, lets a failed picture be tried again.
  LastFailure() = PictureFailure{};
  if (state == kCursorStateRefresh) {
    // Marking the applied state as stale defeats the early return in UpdateCursor. The elapsed
    // time of zero rebuilds the picture without advancing the animation, and g_cursorState is not
    // touched.
    g_appliedState = kCursorStateRefresh;
    UpdateCursor(0.0);
    return;
  }
  // A state beyond the sheet's columns has no hot spot or animation to read.
  if (state < 0 || state >= kCursorStateCount) {
    LogPrintf("SetCursorState: state %d out of range", state);
    return;
  }
  // Only noted here; the next UpdateCursor builds the picture.
  g_cursorState = state;
}

bool UpdateCursor(double elapsed) {
  // While the pointer is outside a framed window nothing is updated, so the animation clock stands
  // still as well.
  if (Windowed() && !GetCursorPointer().InsideWindow()) return false;
  if (LastFailure().failed && LastFailure().image == g_cursorImage) return false;
  LastFailure() = PictureFailure{};
  if (g_cursorImage != g_appliedImage) {
    // ReleaseCursor sets the requested state back to the refresh marker, so the caller's request
    // is saved around it. The applied state stays at the marker, which forces the build below.
    const int keep = g_cursorState;
    ReleaseCursor();
    g_cursorState = keep;
  }
  // An active disguise hides the cursor without overwriting the requested state, which therefore
  // returns when the disguise ends.
  const int state = GetFrameServices().disguise->Active() ? kCursorStateNone : g_cursorState;
  const int column = state == kCursorStateRefresh ? 0 : state;
  const CursorRecord* record = RecordInUse();
  const bool system = UsesSystemCursor();

  int frameBefore = 0, frameNow = 0;
  // The record may be null under the system cursor rules, so its animation is read only here.
  if (!system) {
    const CursorRecord::Animation& animation = record->animations[column];
    // The frame is taken before and after the clock moves. At 100 ms per frame, going from 0.09 s
    // to 0.11 s changes frame 0 to 1 and calls for a new picture.
    frameBefore = FrameAt(animation, g_cursorClock);
    g_cursorClock += elapsed;
    frameNow = FrameAt(animation, g_cursorClock);
  }
  // The applied refresh marker never counts as up to date, even when the requested state is the
  // marker too.
  if (g_cursorImage == g_appliedImage && state == g_appliedState && g_appliedState != kCursorStateRefresh &&
      frameBefore == frameNow)
    return true;

  if (system) {
    GetCursorPointer().ShowSystemArrow(state != kCursorStateNone && state != kCursorStateRefresh);
  } else {
    bool keepAsItWas = false;
    if (!BuildPicture(*record, column, frameNow, &keepAsItWas)) return false;
  }
  // Recorded only after a successful build, and before ShowDeviceCursor, which reads the applied
  // state to decide on visibility.
  g_appliedImage = g_cursorImage;
  g_appliedState = state;
  ShowDeviceCursor(g_hwCursorWanted, false);
  return true;
}

void ShowDeviceCursor(bool wanted, bool force) {
  // The wish is kept even when the cursor has to stay hidden, so UpdateCursor can pass it in again
  // once a visible state is applied.
  g_hwCursorWanted = wanted;
  bool visible = wanted;
  if (UsesSystemCursor() || g_appliedState == kCursorStateNone) visible = false;
  // Forcing calls the device even when the remembered visibility already agrees.
  if (visible != g_hwCursorShown || force) {
    if (IDirect3DDevice9* device = Device()) device->ShowCursor(visible);
    g_hwCursorShown = visible;
  }
}

void ReleaseCursor() {
  ReleasePictures();
  g_cursorState = kCursorStateRefresh;
  g_appliedState = kCursorStateRefresh;
  // Cleared without a call to the device, so the next ShowDeviceCursor that finds the cursor
  // visible calls it again. The wanted flag is kept for that.
  g_hwCursorShown = false;
  g_cursorClock = 0.0;
  GetCursorPointer().ShowSystemArrow(false);
}

void CursorGlide(double elapsed) {
  CursorPointer& pointer = GetCursorPointer();
  // Records a position that was read, not made by the glide, so the next step compares coordinates
  // instead of asking PlacedByProgram.
  auto note = [&](win32::POINT at) {
    g_cursorGlideX = at.x;
    g_cursorGlideY = at.y;
    g_cursorGlideStepped = false;
  };
  auto gliding = [] { return IsCursorAutoMove() != 0 && g_cursorTargetX >= 0 && g_cursorTargetY >= 0; };
  if (!gliding()) {
    // Without a target the glide position follows the pointer, so a new glide can tell whether the
    // pointer moved before its first step.
    note(pointer.Position());
    return;
  }
  // A speed below 1 would overshoot (or divide by zero): it lands at once.
  const double speed = g_cursorSpeed >= 1 ? double(g_cursorSpeed) : 1.0;
  // Each step covers a fixed share of what is left: from 100 to 200 at speed 4 it goes to 125,
  // then 143.75. Once a step would be shorter than one pixel it lands on the target, so the
  // approach ends.
  auto advance = [speed](double from, int target) {
    double step = (target - from) / speed;
    return std::fabs(step) < 1.0 ? double(target) : from + step;
  };
  g_cursorGlideTime += elapsed;
  // Fixed steps make the glide independent of the frame rate. An elapsed 0.04 s runs two steps of
  // 1/60 s and carries the remaining 0.0067 s over.
  while (g_cursorGlideTime >= kCursorGlideStep) {
    g_cursorGlideTime -= kCursorGlideStep;
    const win32::POINT at = pointer.Position();
    // Checked in each round because a step below can clear the target; the time still due is then
    // used up without moving.
    if (!gliding()) {
      note(at);
      continue;
    }
    const bool noted = g_cursorGlideX >= 0 && g_cursorGlideY >= 0;
    // The glide stops at the first reading it did not make. After a step of its own that is any move of the
    // player's since (even one the step took over), whatever the reading shows, which is the step's point
    // taken to the screen and back; before its first step, the pointer away from where it was last seen.
    const bool own = g_cursorGlideStepped ? pointer.PlacedByProgram()
                                          : at.x == int32_t(g_cursorGlideX) && at.y == int32_t(g_cursorGlideY);
    // The glide continues from its own fractional position, not the whole-pixel reading. After
    // 143.75 was placed at 143, the next step still starts from 143.75.
    const double x = noted ? g_cursorGlideX : at.x, y = noted ? g_cursorGlideY : at.y;
    if ((noted && !own) || (int32_t(x) == g_cursorTargetX && int32_t(y) == g_cursorTargetY)) {
      // Both a move by the player and the arrival end the glide by clearing the target, so it does
      // not resume by itself.
      g_cursorTargetX = g_cursorTargetY = -1;
      continue;
    }
    g_cursorGlideX = advance(x, g_cursorTargetX);
    g_cursorGlideY = advance(y, g_cursorTargetY);
    pointer.MoveTo(win32::POINT{int32_t(g_cursorGlideX), int32_t(g_cursorGlideY)});
    g_cursorGlideStepped = true;
  }
}

void DrawSoftwareCursor() {
  D3DTexture* texture = Pictures().swTexture.get();
  const CursorRecord* record = RecordInUse();
  // The texture is missing while a device cursor or the system arrow is in use, and then nothing
  // is drawn.
  if (!texture || !record) return;
  const int column = g_appliedState == kCursorStateRefresh ? 0 : g_appliedState;
  if (column < 0 || column >= kCursorStateCount) return;
  const win32::POINT at = GetCursorPointer().Position();
  // A pointer that is not on the screen has no cursor to draw.
  if (at.x < 0 || at.y < 0) return;
  const win32::POINT hot = record->hotSpots[column];
  // Shifts the cell so that its hot spot lies on the pointer. A pointer at 300, 200 with hot spot
  // 4, 2 and a 32 by 32 cell gives 296, 198 to 328, 230.
  RECT dest{at.x - hot.x, at.y - hot.y, at.x - hot.x + record->cellWidth, at.y - hot.y + record->cellHeight};
  IDirect3DDevice9* device = D3dapp ? D3dapp->Device.get() : nullptr;
  if (!device) return;
  // The cursor's transparent texels are blended away, whatever blending the frame left set.
  constexpr D3DRENDERSTATETYPE kStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND};
  uint32_t saved[3] = {};
  bool have[3] = {};
  // Remembers which states could be read, so that the restore at the end writes no value that was
  // never obtained.
  for (int i = 0; i < 3; ++i) have[i] = SUCCEEDED(device->GetRenderState(kStates[i], &saved[i]));
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  texture->Draw(&dest, nullptr, 0xFFFFFFFF);
  for (int i = 0; i < 3; ++i)
    if (have[i]) device->SetRenderState(kStates[i], saved[i]);
}

void ResetCursorState() {
  // Releases the pictures directly, not through ReleaseCursor, so the system pointer is not
  // touched. The pointer object set by SetCursorPointer also stays.
  ReleasePictures();
  LastFailure() = PictureFailure{};
  g_cursorRecords.clear();
  // The values from here on repeat the initial values in the header and have to be changed
  // together with them.
  g_cursorImage = g_cursorImageDefault = 2;
  g_cursorState = g_appliedState = kCursorStateRefresh;
  // No valid record has this index, so the next UpdateCursor that gets past its early checks
  // treats the image as changed.
  g_appliedImage = -1;
  g_cursorClock = 0.0;
  g_hwCursorWanted = g_hwCursorShown = false;
  g_cursorTargetX = g_cursorTargetY = -1;
  g_cursorGlideX = g_cursorGlideY = -1.0;
  g_cursorGlideStepped = false;
  g_cursorGlideTime = 0.0;
  g_hwCursor = 0;
  g_cursorSpeed = 4;
}
