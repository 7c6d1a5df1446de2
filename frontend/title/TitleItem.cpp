/*
 * Turns the title's item and animation data files into a list of drawable, clickable cells and
 * keeps their animations running. AddItem fills a number into the file patterns and hands the
 * names to LoadTitleItems, which parses fixed-size records, filters them by page and seen state,
 * and appends one item per remaining cell to the shared screen object. NewTitleScreen has to come
 * first, since loading needs that object. EndAddTitleItems follows the loads and fixes the list
 * that the cursor and the item indices refer to. AdvanceTitle then moves the clocks that
 * ComputeTitleItemLook turns into drawing factors.
 */
#include "frontend/title/TitleItem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "adv/AdventureState.h"
#include "app/MainSettings.h"
#include "effect/Effect.h"
#include "effect/EffectLight.h"
#include "field/TweenCurves.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/LittleEndian.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/NamePath.h"
#include "frontend/title/TitleData.h"
#include "menu/Balloon.h"

namespace {

// Owns the title screen. TitleScreen hands out the bare pointer, so a caller has to fetch it again
// after anything that may replace or release the title.
std::unique_ptr<CTitleScreen> g_titleScreen;
TitleView g_titleView;

int32_t TitleItemI32(const uint8_t* record, size_t offset) { return int32_t(ReadLe32(record + offset)); }

// A text that fills all 32 bytes has no terminating zero, so the length is bounded by the field
// instead of running on into the next one.
std::string TitleItemName(const uint8_t* record, size_t offset) {
  const char* text = reinterpret_cast<const char*>(record + offset);
  return std::string(text, strnlen(text, kTitleRecordNameBytes));
}

// A value of the data that must not reach an integer conversion unbounded.
float TitleFinite(float value) { return std::isfinite(value) ? value : 0.0f; }

// Maps NaN to 0 and limits the rest to +-16777216, because converting an out-of-range double to an
// integer is undefined. The limit also leaves room to add a width or a screen offset to the
// result.
int32_t TitleClampToInt(double value) {
  constexpr double kLimit = 1 << 24;  // far beyond any screen, well inside int
  if (!(value == value)) return 0;
  return int32_t(std::clamp(value, -kLimit, kLimit));
}

bool TitlePictureNamed(const std::string& name) { return !name.empty() && name[0] != kTitlePlaceholderMark; }

// The one "%d"-like conversion a file pattern may hold; a pattern with another conversion, or more
// than one, is refused so that a script's text never steers the formatting.
bool FormatTitlePattern(const std::string& pattern, int32_t number, std::string& out) {
  // Built up piece by piece: after a refusal it holds the part formatted so far, so callers must
  // use it only when the result is true.
  out.clear();
  bool used = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out.push_back(pattern[i]);
      continue;
    }
    // A doubled percent sign gives one literal percent sign and does not count as the one
    // conversion.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < pattern.size() && std::strchr("0123456789-+ ", pattern[j])) ++j;
    // At most three flag or width characters may stand between the percent sign and the letter.
    // With "item%03d" and 7, i is 4 and j is 7, so the conversion is "%03d" and the output
    // "item007".
    if (used || j >= pattern.size() || !std::strchr("diuxX", pattern[j]) || j - i > 4) return false;
    const std::string conversion = pattern.substr(i, j - i + 1);
    char buffer[64];
    // The conversion was checked to take one integer, which matches the single argument; a width
    // beyond the buffer is cut by snprintf.
    std::snprintf(buffer, sizeof buffer, conversion.c_str(), number);
    out += buffer;
    used = true;
    i = j;
  }
  return true;
}

// The remainder in C++ takes the sign of the value, so a negative one is lifted by the size: -10
// in 256 gives 246. A size of 0 or less returns the value unchanged, which avoids a division by
// zero.
int64_t PositiveModulo(int64_t value, int64_t size) {
  if (size <= 0) return value;
  const int64_t r = value % size;
  return r < 0 ? r + size : r;
}

// An empty or placeholder name counts as success with no picture, as a look may be left out. False
// means that a named picture could not be found or loaded.
bool LoadTitlePicture(CTitleItem& item, int look) {
  const std::string& name = item.pictureNames[look];
  if (!TitlePictureNamed(name)) return true;
  std::string relative;
  if (!JoinNameUnderFolder(kTitlePictureFolder, name, relative, "_AddTitleItem")) return false;
  const char* path = GetFilePath(file_kind::kBitmap, relative.c_str());
  D3DTexture* texture = nullptr;
  if (!path || FindFile(path) != 1 ||
      FAILED(LoadTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0)) ||
      !texture)
    return false;
  item.pictures[look].reset(texture);
  // The cell grid wraps around the picture.
  win32::RECT& source = item.sources[look];
  // Taken before the origin is wrapped, so that the cell keeps its size. A cell 64 wide at 300 in
  // a picture 256 wide moves to 44 and ends at 108; its right edge is not wrapped and may lie past
  // the picture.
  const int64_t width = source.right - source.left, height = source.bottom - source.top;
  source.left = int32_t(PositiveModulo(source.left, int64_t(texture->UsedWidth)));
  source.top = int32_t(PositiveModulo(source.top, int64_t(texture->UsedHeight)));
  source.right = int32_t(source.left + width);
  source.bottom = int32_t(source.top + height);
  return true;
}

// The seen state of a name index: 2 seen, 1 unseen, -1 no such name or a placeholder.
int32_t TitleSeenState(int32_t nameIndex) {
  const TitleData& data = GetTitleData();
  if (nameIndex < 0 || size_t(nameIndex) >= data.names.size()) return -1;
  const std::string& name = data.names[size_t(nameIndex)];
  if (name.empty() || name[0] == kTitlePlaceholderMark) return -1;
  // These values are compared directly with a record's seenFilter, so 1 selects unseen names and 2
  // seen ones.
  return GetSave99Flag(nameIndex) != 0 ? 2 : 1;
}

}  // namespace

// ---- records ----

std::vector<TitleItemRecord> ParseTitleItemRecords(const uint8_t* bytes, size_t size) {
  // Values are taken over as they stand, whatever the counts, layout or sizes say; LoadTitleItems
  // does the bounding when it builds the cells.
  std::vector<TitleItemRecord> records;
  if (!bytes) return records;
  for (size_t at = 0; at + kTitleItemRecordBytes <= size; at += kTitleItemRecordBytes) {
    const uint8_t* r = bytes + at;
    TitleItemRecord record;
    record.id = TitleItemI32(r, 0);
    // The three names stand one after another, at offsets 4, 36 and 68.
    for (int k = 0; k < kTitleLookCount; ++k) record.pictures[k] = TitleItemName(r, 4 + 32 * size_t(k));
    record.layer = TitleItemI32(r, 100);
    record.flags = TitleItemI32(r, 104);
    record.columns = TitleItemI32(r, 108);
    record.rows = TitleItemI32(r, 112);
    record.maxCells = TitleItemI32(r, 116);
    record.layout = TitleItemI32(r, 120);
    record.cellWidth = TitleItemI32(r, 124);
    record.cellHeight = TitleItemI32(r, 128);
    record.columnStep = TitleItemI32(r, 132);
    record.rowStep = TitleItemI32(r, 136);
    record.x = TitleItemI32(r, 140);
    record.y = TitleItemI32(r, 144);
    for (int k = 0; k < kTitleLookCount; ++k) {
      // X and Y are stored in pairs, eight bytes per look: X at 148, 156 and 164, Y four bytes
      // after each.
      record.sourceX[k] = TitleItemI32(r, 148 + 8 * size_t(k));
      record.sourceY[k] = TitleItemI32(r, 152 + 8 * size_t(k));
    }
    record.script = TitleItemName(r, 172);
    record.label = TitleItemName(r, 204);
    record.firstCode = TitleItemI32(r, 236);
    record.firstRightCode = TitleItemI32(r, 240);
    record.seenFilter = TitleItemI32(r, 244);
    record.pageFilter = TitleItemI32(r, 248);
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<TitleAnimRecord> ParseTitleAnimRecords(const uint8_t* bytes, size_t size) {
  std::vector<TitleAnimRecord> records;
  if (!bytes) return records;
  for (size_t at = 0; at + kTitleAnimRecordBytes <= size; at += kTitleAnimRecordBytes) {
    const uint8_t* r = bytes + at;
    TitleAnimRecord a;
    a.itemId = TitleItemI32(r, 0);
    a.flags = ReadLe32(r + 4);
    a.start = TitleFinite(ReadLeFloat(r + 8));
    const float duration = ReadLeFloat(r + 12);
    // Zero is the mark of an inactive animation throughout, and it also keeps the division in
    // ComputeTitleItemLook from meeting a zero, negative or NaN duration.
    a.duration = std::isfinite(duration) && duration > 0 ? duration : 0.0f;  // otherwise inactive
    a.time = TitleFinite(ReadLeFloat(r + 16));
    a.kind = TitleItemI32(r, 20);
    a.curve = TitleItemI32(r, 24);
    // Brought into range here so that the lookup at drawing time gets a known curve number.
    if (a.curve < halvik::kTweenCurveNone || a.curve > halvik::kTweenCurveLast) {
      LogPrintf("Title: animation of item %d has curve %d; curve 0 used.", int(a.itemId), int(a.curve));
      a.curve = halvik::kTweenCurveNone;
    }
    a.reverse = TitleItemI32(r, 28);
    for (int i = 0; i < 4; ++i) a.p[i] = TitleFinite(ReadLeFloat(r + 32 + 4 * size_t(i)));
    records.push_back(a);
  }
  return records;
}

// ---- animations ----

TitleItemLook ComputeTitleItemLook(const CTitleItem& item, int look) {
  // Starts from the neutral look, so an item without a running animation is drawn unmoved,
  // unscaled and in its own colours.
  TitleItemLook out;
  int32_t skipKind = 0;
  for (const TitleAnimRecord& a : item.animations) {
    // Once an animation has been applied, the records of the same kind directly after it are
    // passed over. Two running moves in a row apply the first; when that one ends, the second
    // takes its place. A record of another kind ends the run, and a later move would then
    // overwrite the earlier one.
    if (skipKind != 0 && a.kind == skipKind) continue;
    skipKind = 0;
    if (a.duration == 0) continue;
    // Looks 0 and 1 share one bit and the pressed look has its own, so a record can animate either
    // group or both.
    const uint32_t bit = look == 2 ? title_anim::kPressedLook : title_anim::kNormalLooks;
    if (!(a.flags & bit)) continue;
    const halvik::TweenCurve curve = halvik::FindTweenCurve(a.curve);
    if (!curve) continue;
    const double raw = std::clamp(double(a.time) - double(a.start), 0.0, 1.0) / double(a.duration);
    const double p = a.reverse ? 1.0 - raw : raw;
    const float e = curve(p);
    switch (a.kind) {
      case title_anim::kMove:
        out.moveX = a.p[0] * e;
        out.moveY = a.p[1] * e;
        break;
      case title_anim::kScale:
        // The parameter is the factor reached at curve value 1: with 3 and a curve value of 0.5
        // the scale is 1 + 2 * 0.5 = 2.
        out.scaleX = 1 + (a.p[0] - 1) * e;
        out.scaleY = 1 + (a.p[1] - 1) * e;
        break;
      case title_anim::kRotate: {
        // A reversed rotation feeds the curve the negated progress instead of running back from 1,
        // unlike the other kinds.
        const double q = a.reverse ? -raw : raw;
        // Counts in whole turns on top of one full turn: a parameter of 0.5 at curve value 1 gives
        // 1.5 turns, which looks like half a turn. An exact 0 maps to the "no turn" angle.
        const float turns = 1 + a.p[0] * curve(q);
        out.angle = turns != 0 ? float(turns * 2 * M_PI) : 0.0f;
        break;
      }
      case title_anim::kColor:
        out.red = 1 + (a.p[0] - 1) * e;
        out.green = 1 + (a.p[1] - 1) * e;
        out.blue = 1 + (a.p[2] - 1) * e;
        out.alpha = 1 + (a.p[3] - 1) * e;
        break;
      default:  // kind 5 and unknown kinds change nothing
        break;
    }
    // Set only for an animation that was applied; inactive ones leave the way free for the next of
    // their kind.
    skipKind = a.kind;
  }
  return out;
}

// ---- the title screen object ----

CTitleScreen* TitleScreen() { return g_titleScreen.get(); }

// The returned reference holds until the next call of this function or of ReleaseTitleScreen.
CTitleScreen& NewTitleScreen() {
  ReleaseTitleScreen();
  g_titleScreen = std::make_unique<CTitleScreen>();
  return *g_titleScreen;
}

// The balloon is deleted through its own class while the screen still holds it, and only then does
// the screen go with its items and pictures.
void ReleaseTitleScreen() {
  if (!g_titleScreen) return;
  if (g_titleScreen->balloon) CBalloon::Delete(g_titleScreen->balloon.get());
  g_titleScreen.reset();
}

TitleView& GetTitleView() { return g_titleView; }

// Leaves the shadow colour and its taken flag alone, so they survive every refresh.
void RefreshTitleView() {
  const AdventureScreen& screen = AdvScreen();
  g_titleView.scale = screen.baseScale;
  g_titleView.visual = screen.visual;
  g_titleView.balloonTime = Settings().BalloonTime;
}

// ---- building ----

void AddItem(const char* itemPattern, int32_t number, const char* animationPattern) {
  if (!g_titleScreen) return;
  std::string itemName = itemPattern ? itemPattern : "",
              animationName = animationPattern ? animationPattern : "";
  // A negative number means that the names are final: they are used as they are, percent signs
  // included.
  if (number >= 0) {
    std::string formattedItem, formattedAnimation;
    if (!FormatTitlePattern(itemName, number, formattedItem) ||
        !FormatTitlePattern(animationName, number, formattedAnimation)) {
      LogPrintf("Title: the item file pattern \"%s\" takes one number only.", itemName.c_str());
      LogPrintf("Title: AddItem error.");
      return;
    }
    itemName = formattedItem;
    animationName = formattedAnimation;
  }
  if (!LoadTitleItems(itemName, animationName)) {
    LogPrintf("Title: AddItem error.");
    // Remembered on the screen because the caller gets no result; the title process checks it and
    // ends the game if nothing can be chosen.
    g_titleScreen->readFailed = true;
  }
}

// Items are appended as they are built, so a false result does not mean that the list is
// unchanged: cells made before a picture failed to load stay in it.
bool LoadTitleItems(const std::string& itemName, const std::string& animationName) {
  CTitleScreen* screen = g_titleScreen.get();
  if (!screen) return false;
  std::string relative;
  if (!JoinNameUnderFolder("", itemName, relative, "_AddTitleItem")) return false;
  uint32_t itemSize = 0;
  const std::string itemPath = GetFilePath(file_kind::kData, relative.c_str());
  FileBuffer itemFile = LoadFile(itemPath.c_str(), &itemSize);
  if (!itemFile || itemSize == 0) return false;
  // A table cut short still gives its whole records, but the read has failed: what it left may offer the
  // player nothing (the title then tells so).
  bool read = true;
  std::vector<TitleAnimRecord> animations;
  if (!animationName.empty()) {
    if (!JoinNameUnderFolder("", animationName, relative, "_AddTitleItem")) return false;
    const char* path = GetFilePath(file_kind::kData, relative.c_str());
    // An animation file that does not exist is no error, and the items simply stand still. One
    // that exists but is empty or unreadable fails the load.
    if (FindFile(path) == 1) {
      uint32_t size = 0;
      FileBuffer file = LoadFile(path, &size);
      if (!file || size == 0) return false;
      const size_t whole = WholeTitleRecords(path, size, kTitleAnimRecordBytes);
      animations = ParseTitleAnimRecords(file.data(), whole);
      read = read && whole == size;
    }
  }
  // The scale and visual area have to be current before the rectangles are computed, since items
  // store finished screen pixels.
  RefreshTitleView();
  const TitleView& view = g_titleView;
  const int32_t page = CurrentTitlePage();
  const size_t wholeItems = WholeTitleRecords(itemPath, itemSize, kTitleItemRecordBytes);
  read = read && wholeItems == itemSize;
  const std::vector<TitleItemRecord> records = ParseTitleItemRecords(itemFile.data(), wholeItems);
  // Whether some item of the table shows a picture or takes a click: a table that gives neither (records of
  // garbage, every one filtered out or empty) has failed as a cut one has.
  bool offers = false;
  for (const TitleItemRecord& r : records) {
    if (r.layout < title_layout::kSameSpot || r.layout > title_layout::kDiagonal)
      LogPrintf("Title: %s: item %d has layout %d; its cells all stand at the first place.",
                LoggedPath(itemPath), int(r.id), int(r.layout));
    // A positive filter shows the record on that page alone, a negative one on every page but
    // that: 3 means page 3 only, -3 all except page 3.
    if (r.pageFilter > 0 && page != r.pageFilter) continue;
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart.
    if (r.pageFilter < 0 && page == -int64_t(r.pageFilter)) continue;
    // Decides the order in which codes are given out: row by row for this layout, column by column
    // for all others.
    const bool rowsOuter = r.layout == title_layout::kRows;
    const int64_t outerCount = std::max<int64_t>(0, rowsOuter ? r.rows : r.columns);
    const int64_t innerCount = std::max<int64_t>(0, rowsOuter ? r.columns : r.rows);
    int64_t cellLimit = std::min<int64_t>(std::max<int32_t>(0, r.maxCells), outerCount * innerCount);
    if (cellLimit > kTitleCellLimit) {
      LogPrintf("Title: %s: item %d asks for %lld cells; %lld are made.", LoggedPath(itemPath), int(r.id),
                (long long)cellLimit, (long long)kTitleCellLimit);
      cellLimit = kTitleCellLimit;
    }
    int32_t code = r.firstCode, rightCode = r.firstRightCode;
    // On page 0 a filtered record gets no name, so its cells have the state -1, match no filter
    // and are all left out.
    int32_t nameIndex = r.seenFilter != -1 ? (page == 0 ? -1 : r.firstCode) : -1;
    int64_t considered = 0;
    for (int64_t outer = 0; outer < outerCount && considered < cellLimit; ++outer) {
      for (int64_t inner = 0; inner < innerCount && considered < cellLimit; ++inner) {
        // Counted before the seen filter, so cells that are filtered out use up the limit too.
        // With maxCells 10, ten names are looked at even if two of them are shown.
        ++considered;
        const int32_t cellName = nameIndex;
        const int32_t cellCode = code, cellRightCode = rightCode;
        // Names, codes and right codes move on for every cell considered, shown or not.
        if (r.seenFilter != -1 && nameIndex != -1) nameIndex = nameIndex == INT32_MAX ? -1 : nameIndex + 1;
        // -1 means "no code" and stays so; a code at the integer maximum ends there instead of
        // overflowing.
        if (code != -1) code = code == INT32_MAX ? -1 : code + 1;
        if (rightCode != -1) rightCode = rightCode == INT32_MAX ? -1 : rightCode + 1;
        if (r.seenFilter != -1 && TitleSeenState(cellName) != r.seenFilter) continue;
        // These zeros are the result for the same-spot layout and for unknown ones.
        int64_t row = 0, column = 0;
        if (r.layout == title_layout::kRows) {
          row = outer, column = inner;
        } else if (r.layout == title_layout::kColumns) {
          column = outer, row = inner;
        } else if (r.layout == title_layout::kDiagonal) {
          row = column = std::max(outer, inner);
        }
        auto item = std::make_unique<CTitleItem>();
        item->id = r.id;
        item->layer = r.layer;
        item->flags = r.flags;
        const double left = double(r.x) + double(column) * r.columnStep;
        const double top = double(r.y) + double(row) * r.rowStep;
        // Scaled first, then moved by the visual area. With x 100, step 50, column 2, scale 1.5
        // and a visual left of 10, the edge is 200 * 1.5 + 10 = 310.
        item->rect.left = TitleClampToInt(std::trunc(left * view.scale)) + view.visual.left;
        item->rect.top = TitleClampToInt(std::trunc(top * view.scale)) + view.visual.top;
        item->rect.right = item->rect.left + TitleClampToInt(std::trunc(r.cellWidth * view.scale));
        item->rect.bottom = item->rect.top + TitleClampToInt(std::trunc(r.cellHeight * view.scale));
        for (int k = 0; k < kTitleLookCount; ++k) {
          item->pictureNames[k] = r.pictures[k];
          win32::RECT& s = item->sources[k];
          // The picture is cut in steps of the cell size, not of the on-screen step, so cells may
          // stand apart on screen while touching in the picture.
          s.left = TitleClampToInt(double(r.sourceX[k]) + double(column) * r.cellWidth);
          s.top = TitleClampToInt(double(r.sourceY[k]) + double(row) * r.cellHeight);
          s.right = TitleClampToInt(double(s.left) + r.cellWidth);
          s.bottom = TitleClampToInt(double(s.top) + r.cellHeight);
        }
        item->script = TitlePictureNamed(r.script) ? r.script : kTitleDefaultScript;
        item->label = TitlePictureNamed(r.label) ? r.label : "";
        // Cells that show unseen names are drawn but take no left click; their right code stays.
        item->code = r.seenFilter == 1 ? -1 : cellCode;
        item->rightCode = cellRightCode;
        item->nameIndex = r.seenFilter != -1 ? cellName : -1;
        // Needs the sources set above, because loading wraps them around the picture's size.
        for (int k = 0; k < kTitleLookCount; ++k)
          if (!LoadTitlePicture(*item, k)) return false;
        for (const TitleAnimRecord& a : animations)
          if (a.itemId == r.id) item->animations.push_back(a);
        offers = offers || item->code != -1 || item->rightCode != -1 ||
                 std::any_of(std::begin(item->pictures), std::end(item->pictures),
                             [](const D3DTextureHolder& p) { return bool(p); });
        screen->items.push_back(std::move(item));
      }
    }
  }
  if (read && !offers) {
    LogPrintf("Title: %s: its records give nothing to draw or choose.", LoggedPath(itemPath));
    return false;
  }
  return read;
}

// Has to run after the last load: it removes old items from the front, which shifts the indices,
// and only then builds the cursor and clears everything that holds an index.
void EndAddTitleItems() {
  CTitleScreen* screen = g_titleScreen.get();
  if (!screen) return;
  // The kept items go only when something was added behind them; otherwise the old ones stay as
  // the title's content.
  if (screen->keepCount > 0 && size_t(screen->keepCount) < screen->items.size())
    screen->items.erase(screen->items.begin(), screen->items.begin() + screen->keepCount);
  screen->keepCount = 0;
  std::vector<CursorTarget> targets;
  targets.reserve(screen->items.size());
  // One target per item, in list order, even for those without a code, so target and item
  // positions agree.
  for (const auto& item : screen->items) targets.push_back({item->rect, item->code});
  screen->cursor.Rebuild(targets);
  screen->hovered = screen->pressed = screen->decided = screen->pending = screen->lastCalled = -1;
}

// ---- the clock ----

void AdvanceTitle(double dt) {
  if (CTitleScreen* screen = g_titleScreen.get()) {
    screen->clock += dt;
    for (auto& item : screen->items) {
      for (TitleAnimRecord& a : item->animations) {
        if (a.duration == 0) continue;
        // The sum is made in double and stored as float. An animation with start 1 and duration 2
        // ends once its time reaches 3, and from then on it no longer affects the look.
        a.time = float(a.time + dt);
        if (a.time >= a.start + a.duration) a.duration = 0;  // over; it never restarts
      }
    }
  }
  // The effects move on even when there is no title screen. The context is captured and the lights
  // are set before the effects are updated.
  CEffectContext::Capture();
  efEffect::CLight::SetAll();
  CEffect::UpdateAll(dt);
}

// Full at clock 0, gone at about 0.52 seconds and full again at about 1.05. The absolute value
// turns each negative half wave into another pulse.
int32_t TitleHoverAlpha(double clock) { return int32_t(std::fabs(std::cos(3 * clock)) * 255); }

// The pointer leads into the title data's own string, so it must not be kept beyond a change of
// that data.
const char* TitleBalloonText(int32_t nameIndex) {
  const TitleData& data = GetTitleData();
  if (nameIndex < 0 || size_t(nameIndex) >= data.balloons.size()) return nullptr;
  const std::string& text = data.balloons[size_t(nameIndex)];
  if (text.empty() || text[0] == kTitlePlaceholderMark) return nullptr;
  return text.c_str();
}
