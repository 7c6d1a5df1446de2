/*
 * Turns a credits file into timed text lines and pictures and draws them as a clock runs.
 * LoadBytes walks the records twice, first to add up the roll's height in pixels, then to time
 * each entry through TimeAt, so the font measures must be in place before it. Each frame Advance
 * sets the clock from music or frame time, and Step takes that clock, moves entries between the
 * queues and draws the active ones. Scroll positions are computed anew from the clock, so no entry
 * stores how far it has moved.
 */
#include "frontend/staffroll/StaffRoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adv/AdventureServices.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/FileLoad.h"
#include "foundation/Log.h"
#include "foundation/NamePath.h"
#include "frontend/title/TitleItem.h"

namespace {

// Reads little-endian byte by byte, since 265-byte records put their numbers at unaligned
// addresses.
int32_t StaffReadI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A whole number of a double that may lie outside the int range (data can push positions that far).
int32_t StaffToInt(double value) {
  // NaN is the one value unequal to itself. It and out-of-range values must be caught before the
  // cast, whose result would be undefined.
  if (!(value == value)) return 0;
  return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

bool StaffTextType(int32_t type) { return type >= staff_record::kTextFirst && type <= staff_record::kTextLast; }

bool StaffFixedType(int32_t type) {
  return type >= staff_record::kFixedCentre && type <= staff_record::kFixedRight;
}

bool StaffPictureType(int32_t type) {
  return type >= staff_record::kScrollCentre && type <= staff_record::kFixedRight;
}

// The message style: the adventure's when it runs, else the style it starts from.
FontStyle StaffMessageStyle() {
  if (AdventureServices* services = AdvServices()) return services->MessageStyle.Style;
  FontStyle style = g_fontTable[kFaceMsGothic][kVariantNormal];
  style.Flags = font_flag::kDecideFromFont;
  return style;
}

// The resolved path of a picture named by a record; empty when the name leaves the picture folder.
std::string StaffPicturePath(const std::string& name) {
  std::string relative;
  if (name.empty() || !JoinNameUnderFolder("", name, relative, "_BeginStaffroll")) return {};
  const char* path = GetFilePath(file_kind::kBitmap, relative.c_str());
  return path ? path : "";
}

// The sizes are compared first because std::equal takes its length from a alone and could read
// past b. The unsigned char casts are needed because tolower is undefined for most negative
// values.
bool StaffSamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool ParseStaffRecords(const uint8_t* data, size_t size, std::vector<SSRDataRecord>& out) {
  out.clear();
  if (!data || size == 0 || size % kStaffRecordBytes != 0) {
    LogLine("SSRData load error(size:%lu %lu)", static_cast<unsigned long>(size),
            static_cast<unsigned long>(kStaffRecordBytes));
    return false;
  }
  out.reserve(size / kStaffRecordBytes);
  for (size_t at = 0; at < size; at += kStaffRecordBytes) {
    const uint8_t* p = data + at;
    SSRDataRecord r;
    r.type = StaffReadI32(p);
    r.value = StaffReadI32(p + 4);
    r.align = char(p[8]);
    const char* text = reinterpret_cast<const char*>(p + 9);
    // A text without its NUL ends with the field.
    r.text.assign(text, strnlen(text, kStaffRecordTextBytes));
    out.push_back(std::move(r));
  }
  return true;
}

// Falls linearly from H at start to -H at end. With H 576, start 0 and end 4000, clock 1000 gives
// 0.75 * 1152 - 576 = 288. Equal times would divide by zero, so such an entry is put above the
// screen.
double StaffScrollY(double start, double end, double clock, int32_t screenHeight) {
  if (start == end) return -double(screenHeight);
  return (clock - end) / (start - end) * 2.0 * screenHeight - screenHeight;
}

StaffPicturePlacement PlaceStaffPicture(const StaffPictureEntry& picture, double clock,
                                        const StaffGeometry& geometry) {
  StaffPicturePlacement at;
  const float w = float(int32_t(picture.width * geometry.scale));
  const float h = float(int32_t(picture.height * geometry.scale));
  if (!StaffFixedType(picture.type)) {
    const double y = StaffScrollY(picture.start, picture.end, clock, geometry.screenHeight);
    at.left = float(picture.x), at.top = float(y);
    at.right = at.left + float(picture.width * geometry.scale);
    at.bottom = at.top + float(picture.height * geometry.scale);
    return at;
  }
  // With a fadeIn of 500, 125 ms after the start give 125 / 500 * 255, cut to 63. A fade of 0
  // fails its test while the picture's time runs, so it is not divided by.
  double alpha = 255;
  if (clock - picture.start < picture.fadeIn)
    alpha = (clock - picture.start) / picture.fadeIn * 255.0;
  else if (picture.end - clock < picture.fadeOut)
    alpha = (picture.end - clock) / picture.fadeOut * 255.0;
  // Step retires pictures only from the front, so an expired one can stay active behind a
  // longer-lived one. Its fade-out quotient is then negative, and the clamp makes it invisible.
  at.alpha = StaffToInt(std::clamp(alpha, 0.0, 255.0));
  // Inset by one pixel on each side to match the source rectangle in DrawPicture: a picture 200
  // pixels wide at scale 1 maps 198 source pixels onto 198 screen pixels.
  at.left = float(picture.x + 1), at.top = float(geometry.visual.top + 1);
  at.right = float(picture.x) + w - 1, at.bottom = float(geometry.visual.top) + h - 1;
  return at;
}

// ---- the roll ----

CStaffRoll::CStaffRoll(const StaffGeometry& geometry, uint32_t start) : musicStart(start), geometry_(geometry) {
  const FontStyle message = StaffMessageStyle();
  for (int i = 0; i < kStaffFontCount; ++i) {
    FontStyle style = message;
    style.LogFont.lfHeight = int32_t(kStaffFontHeights[i] * geometry_.scale);
    D3DFont* font = nullptr;
    // A height that truncates to 0 or a font that cannot be made leaves the slot empty; its lines
    // then have height 0 and DrawText skips them.
    if (style.LogFont.lfHeight <= 0 || FAILED(GetFont(&font, &style, kStaffFontSheetSizes[i])) || !font) continue;
    fonts_[size_t(i)].reset(font);
    win32::SIZE size{};
    font->MeasureText(&size, "A");
    lineHeights_[size_t(i)] = size.cy > 0 ? double(size.cy) : double(font->LogFont.lfHeight);
  }
}

double CStaffRoll::LineHeight(int font) const {
  return font >= 0 && font < kStaffFontCount ? lineHeights_[size_t(font)] : 0.0;
}

int32_t CStaffRoll::TextWidth(int font, const std::string& text) const {
  if (font < 0 || font >= kStaffFontCount) return 0;
  if (fixedWidths_[size_t(font)] > 0) return fixedWidths_[size_t(font)] * int32_t(text.size());
  D3DFont* f = fonts_[size_t(font)].get();
  if (!f) return 0;
  win32::SIZE size{};
  f->MeasureText(&size, text.c_str());
  return size.cx;
}

void CStaffRoll::SetFontMeasures(int font, double lineHeight, int32_t widthPerByte) {
  if (font < 0 || font >= kStaffFontCount) return;
  lineHeights_[size_t(font)] = lineHeight;
  fixedWidths_[size_t(font)] = widthPerByte;
}

double CStaffRoll::TimeAt(double position) const {
  // Without a scrolling part every entry starts at G and the roll lasts D.
  if (length <= 0) return startOffset;
  // Maps pixels to milliseconds: offset 1000, duration 60000 and length 3000 put position 1500 at
  // 1000 + 30000 = 31000.
  return startOffset + duration * position / length;
}

bool CStaffRoll::Load(const std::string& name) {
  std::string relative;
  const char* path = nullptr;
  if (JoinNameUnderFolder("", name, relative, "_BeginStaffroll")) path = GetFilePath(file_kind::kData, relative.c_str());
  uint32_t size = 0;
  FileBuffer file = path ? LoadFile(path, &size) : FileBuffer{};
  // A missing file becomes size 0, which ParseStaffRecords logs and rejects, so load failures
  // share one path.
  if (!file) size = 0;
  return LoadBytes(file.data(), size);
}

bool CStaffRoll::LoadBytes(const uint8_t* data, size_t size) {
  std::vector<SSRDataRecord> records;
  if (!ParseStaffRecords(data, size, records)) return false;
  const double scale = geometry_.scale;
  const double h = geometry_.screenHeight;
  const win32::RECT& area = geometry_.visual;
  const int32_t margin = int32_t(scale * kStaffMargin);

  // First pass: the roll length B.
  length = 0;
  // The sum must be complete before any entry is made, because TimeAt divides by it. Pictures add
  // no height; a file makes room for them with kGap records.
  for (const SSRDataRecord& r : records) {
    if (StaffTextType(r.type)) {
      length += LineHeight(r.type - staff_record::kTextFirst);
    } else if (r.type == staff_record::kGap) {
      length += r.value * scale;
    } else if (r.type == staff_record::kEnd) {
      length += r.value * scale;
      break;
    }
  }

  // Second pass: the entries.
  startOffset = 0, duration = 0;
  double position = 0;
  // A bad align character keeps the x of the previous text line; before the first one there is none, and the
  // line is centred.
  int32_t x = 0;
  bool placed = false;
  for (const SSRDataRecord& r : records) {
    if (r.type == staff_record::kStart) {
      startOffset = double(r.value) - double(musicStart);
    } else if (r.type == staff_record::kDuration) {
      duration = r.value;
      // Clock 0 is musicStart, so an earlier start is folded into the duration: kStart 1000 with
      // musicStart 3000 gives -2000, and a duration of 60000 becomes 58000, which keeps the end at
      // music time 61000. This needs kStart before kDuration, and both before the entries they
      // time.
      if (startOffset < 0) {
        duration += startOffset;
        startOffset = 0;
      }
    } else if (StaffTextType(r.type)) {
      const int font = r.type - staff_record::kTextFirst;
      StaffTextEntry e;
      e.start = TimeAt(position);
      // An entry travels 2H pixels, from the bottom edge to H above the top. Lines whose positions
      // differ by one line height therefore stay that far apart on screen.
      e.end = TimeAt(position + 2 * h);
      e.font = font;
      e.text = r.text;
      const int32_t width = TextWidth(font, r.text);
      if (r.align == 'C') {
        x = area.left + (area.right - area.left - width) / 2;
      } else if (r.align == 'L') {
        x = area.left + margin;
      } else if (r.align == 'R') {
        x = area.right - width - margin;
      } else {
        LogLine("font pos err(%c)", r.align);
        if (!placed) x = area.left + (area.right - area.left - width) / 2;
      }
      placed = true;
      e.x = fonts_[size_t(font)] || fixedWidths_[size_t(font)] > 0 ? x : 0;
      position += LineHeight(font);
      pendingTexts.push_back(std::move(e));
    } else if (StaffPictureType(r.type)) {
      const std::string path = StaffPicturePath(r.text);
      D3DTexture* texture = nullptr;
      if (path.empty() || FindFile(path.c_str()) != 1 ||
          FAILED(LoadTexture(path.c_str(), &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                             0)) ||
          !texture) {
        LogLine("staffroll visual load error(%s)", r.text.c_str());
        continue;
      }
      StaffPictureEntry e;
      e.picture = std::make_shared<D3DTextureHolder>(texture);
      e.width = texture->UsedWidth, e.height = texture->UsedHeight;
      e.type = r.type;
      // The resolved path is kept, not the record's text, because the kFixedEnd branch compares
      // resolved paths.
      e.name = path;
      const int32_t w = int32_t(e.width * scale);
      switch (r.type) {
        case staff_record::kScrollCentre:
        case staff_record::kFixedCentre: e.x = area.left + (area.right - area.left - w) / 2; break;
        case staff_record::kScrollLeft: e.x = area.left + margin; break;
        case staff_record::kScrollRight: e.x = area.right - w - margin; break;
        case staff_record::kFixedLeft: e.x = area.left; break;
        default: e.x = area.right - w; break;
      }
      e.start = TimeAt(position);
      // A fixed picture gets no end here; it keeps kStaffNoEnd until a kFixedEnd record names it.
      if (StaffFixedType(r.type)) {
        e.fadeIn = r.value;
      } else {
        e.end = TimeAt(position + 2 * h);
      }
      pendingPictures.push_back(std::move(e));
    } else if (r.type == staff_record::kFixedEnd) {
      const std::string path = StaffPicturePath(r.text);
      for (StaffPictureEntry& e : pendingPictures) {
        if (!StaffFixedType(e.type) || path.empty() || !StaffSamePath(e.name, path)) continue;
        e.end = TimeAt(position);
        e.fadeOut = r.value;
        break;
      }
    } else if (r.type == staff_record::kGap) {
      position += r.value * scale;
    } else if (r.type == staff_record::kEnd) {
      // The closing value decides how far the last line gets. With H 576, a 28-pixel line followed
      // by 576 pixels ends at y = 576 - 604 = -28, just off the screen.
      position += r.value * scale;
      // The exact comparison works because both passes add the same values in the same order; a
      // change to one sum must be made in the other too.
      if (position == length)
        endTime = TimeAt(position);
      else
        LogLine("font time error(%d - %d)", StaffToInt(position), StaffToInt(length));
    } else {
      LogLine("EndingData Error!");
    }
  }
  // Without a scrolling part (B = 0) there is nothing to divide by: the roll ends at G + D.
  if (length <= 0) endTime = startOffset + duration;
  return true;
}

double CStaffRoll::Advance(uint32_t musicNow, double frameMilliseconds) {
  // No sound device, the music off or stopped mid-roll all read 0: the roll goes on by the frame time
  // rather than waiting for ever, jumping to its end or running back.
  const bool playing = musicNow != 0 && musicNow >= musicStart;
  // With musicStart 2000, musicNow 5000 and extraTime 160 this is 3160. If the clock already
  // stands at 3200, frame time carries it on instead.
  const double byMusic = playing ? double(musicNow - musicStart) + extraTime : 0;
  const double next = playing && byMusic >= clock ? byMusic : clock + std::max(0.0, frameMilliseconds);
  clock = std::min(next, endTime);
  return clock;
}

bool CStaffRoll::Step(double clock, bool dark) {
  // Testing only the front relies on entries being queued in order of start time. A large
  // fast-forward step can bring in several at once.
  while (!pendingPictures.empty() && pendingPictures.front().start <= clock) {
    activePictures.push_back(std::move(pendingPictures.front()));
    pendingPictures.pop_front();
  }
  while (!activePictures.empty() && activePictures.front().end <= clock) activePictures.pop_front();
  // Pictures are drawn before the texts, so texts lie on top.
  for (const StaffPictureEntry& p : activePictures) DrawPicture(p, clock);
  while (!pendingTexts.empty() && pendingTexts.front().start <= clock) {
    activeTexts.push_back(std::move(pendingTexts.front()));
    pendingTexts.pop_front();
  }
  while (!activeTexts.empty() && activeTexts.front().end <= clock) activeTexts.pop_front();
  for (const StaffTextEntry& t : activeTexts) DrawText(t, clock, dark);
  // Time alone decides; entries may still be active at the end.
  return clock >= endTime;
}

void CStaffRoll::DrawPicture(const StaffPictureEntry& picture, double clock) const {
  if (!picture.picture || !*picture.picture || !D3dapp || !D3dapp->Device) return;
  const StaffPicturePlacement at = PlaceStaffPicture(picture, clock, geometry_);
  const TitleQuadRect rect{at.left, at.top, at.right, at.bottom};
  if (!StaffFixedType(picture.type)) {
    DrawTitleQuad(picture.picture->get(), rect, nullptr, 0xFFFFFFFFu, 1, 1, 0);
    return;
  }
  // The fixed pictures leave out their outer pixel row.
  const win32::RECT source{1, 1, int32_t(picture.width) - 1, int32_t(picture.height) - 1};
  // The alpha goes into the top byte over white, which leaves the picture's own colours: 63 gives
  // 0x3FFFFFFF.
  DrawTitleQuad(picture.picture->get(), rect, &source, uint32_t(at.alpha) << 24 | 0xFFFFFFu, 1, 1, 0);
}

void CStaffRoll::DrawText(const StaffTextEntry& text, double clock, bool dark) const {
  D3DFont* font = fonts_[size_t(text.font)].get();
  if (!font || text.text.empty() || !D3dapp || !D3dapp->Device) return;
  const double y = StaffScrollY(text.start, text.end, clock, geometry_.screenHeight);
  if (y < kStaffTextTopLimit * geometry_.scale) return;
  const char* begin = text.text.c_str();
  const char* end = begin + text.text.size();
  // Text sits on whole pixels, while scrolling pictures keep their fraction. The shadow goes
  // first, one pixel down and right, so that the text covers it.
  const int32_t iy = StaffToInt(y);
  font->OneShotColor = kStaffShadowColour;
  font->Draw(float(text.x + 1), float(iy + 1), nullptr, 0, begin, end);
  font->OneShotColor = dark ? kStaffDarkTextColour : kStaffLightTextColour;
  font->Draw(float(text.x), float(iy), nullptr, 0, begin, end);
}
