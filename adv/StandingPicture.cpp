/*
 * Decides which character pictures are on screen and where, by changing a list of pictures and
 * asking the host to fade and load. Stand settles the duration and the case that clears
 * everything, then ShowStand moves, replaces, removes or adds a picture. Slots are fractions of
 * View, so a changed View affects later calls but not pictures already placed. PlaceFace and
 * SlideFace work apart from that list: the first finds where a window's face rests, the second
 * shifts and fades that result.
 */
#include "adv/StandingPicture.h"

#include <algorithm>

namespace {
// The first entry is slot 2, so slot n is entry n - 2 and the order must not change.
constexpr StandSlot kSlots[] = {
    {0.5, 0.5, 1.0, 120},  {0.5, 0.45, 0.8, 110}, {0.25, 0.45, 0.8, 108}, {0.75, 0.45, 0.8, 109}, {0.5, 0.5, 0.6, 100},
    {0.2, 0.5, 0.6, 98},   {0.8, 0.5, 0.6, 99},   {0.2, 0.45, 0.8, 106},  {0.8, 0.45, 0.8, 107},
};
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

StandSlot GetStandSlot(int slot) { return (slot >= 2 && slot <= 10) ? kSlots[slot - 2] : StandSlot{}; }

bool IsStandName(std::string_view name) { return name.size() >= 2 && (name[0] == 's' || name[0] == 'S') && name[1] == '_'; }

bool IsSameCharacter(std::string_view shown, std::string_view wanted) {
  size_t common = 0;
  while (common < shown.size() && common < wanted.size() && shown[common] == wanted[common]) ++common;
  if (common == 0) return false;
  if (common == shown.size() && common == wanted.size()) return true;
  // Names that part at a letter are different characters unless a digit comes just before it.
  // Shown "s_mia1" matches wanted "s_mia2", and "s_mia1a" matches "s_mia1b", but "s_mia" does not
  // match "s_miako".
  const bool newIsLetter = common < wanted.size() && IsLetter(wanted[common]);
  return !newIsLetter || IsDigit(shown[common - 1]);
}

StandPicture* StandingPictures::Stand(const std::string& name, int slot, double time, int curve, bool effectsOff) {
  // Effects switched off win over any time; otherwise a negative time means the default of 0.3
  // seconds.
  if (effectsOff) time = 0;
  else if (time < 0) time = 0.3;
  if (name.empty() && slot == kStandSlotInPlace) {
    host_->FadeScreen(time);
    Pictures.clear();
    return nullptr;
  }
  return ShowStand(name, slot, time, curve);
}

StandPicture* StandingPictures::ShowStand(const std::string& name, int slot, double time, int curve) {
  // 1. The character on screen: the same picture, or (slot 1) one to replace.
  StandPicture* replace = nullptr;
  if (!name.empty()) {
    for (auto& picture : Pictures) {
      if (!IsStandName(picture->Name)) continue;
      // Only the beginning has to agree, so asking for "s_mia" also finds "s_mia1" and keeps that
      // picture.
      if (picture->Name.compare(0, name.size(), name) == 0) {
        // 2. The same picture: stay, or move to the new slot.
        if (slot == kStandSlotInPlace || slot == picture->Slot) return picture.get();
        const StandSlot to = GetStandSlot(slot);
        const double x = View.Left + to.X * (View.Right - View.Left);
        const double y = View.Top + to.Y * (View.Bottom - View.Top);
        // The negative duration lets the move run together with the scaling that follows it.
        std::vector<StandEffect> list = {{stand_effect::kMove, x, y, -time, curve},
                                         {stand_effect::kScale, to.Scale * View.BaseScale, to.Scale * View.BaseScale,
                                          time, curve}};
        // The new list would drop a fade still under way, so the last alpha target is carried
        // over, in at most 0.3 seconds.
        for (auto it = picture->Effects.rbegin(); it != picture->Effects.rend(); ++it)
          if (it->Kind == stand_effect::kAlpha) {
            list.push_back({stand_effect::kAlpha, it->A, 0, std::min(time, kStandAlphaMoveMax), 0});
            break;
          }
        picture->Effects = std::move(list);
        picture->Moving = true;
        picture->Slot = slot;
        picture->Priority = to.Priority;
        return picture.get();
      }
      // The first match is kept while the search goes on, since a later picture may be the very
      // one asked for.
      if (slot == kStandSlotInPlace && !replace && IsSameCharacter(picture->Name, name)) replace = picture.get();
    }
    if (!replace && slot == kStandSlotInPlace) slot = kStandSlotDefault;
  }
  // 3. Whoever stands in the slot asked for.
  if (!replace)
    for (auto& picture : Pictures)
      if (picture->Slot == slot) {
        replace = picture.get();
        break;
      }
  // 4. Where the new picture goes.
  const StandSlot to = GetStandSlot(slot);
  double x = View.Left + to.X * (View.Right - View.Left), y = View.Top + to.Y * (View.Bottom - View.Top);
  double scale = to.Scale * View.BaseScale;
  int priority = to.Priority;
  if (replace && slot == kStandSlotInPlace) {
    // Copied now because the old picture may be erased below, after which the pointer can no
    // longer be read.
    x = replace->X, y = replace->Y, scale = replace->Scale, priority = replace->Priority, slot = replace->Slot;
  }
  // 5. The old picture goes first, so a missing file leaves the slot empty.
  if (replace) {
    if (!name.empty() || time <= 0) {
      if (!name.empty()) host_->FadeScreen(time);
      Pictures.erase(std::find_if(Pictures.begin(), Pictures.end(), [&](auto& p) { return p.get() == replace; }));
    } else {
      // With no new name and some time left, the picture stays in the list and fades out; the
      // remove effect then ends it.
      replace->Effects = {{stand_effect::kAlpha, 0, 0, time, 0}, {stand_effect::kRemove, 0, 0, 0, 0}};
      return nullptr;
    }
  }
  // 6.
  if (name.empty()) return nullptr;
  // 7. The file, with a per-side fallback.
  std::string path = "stand\\" + name;
  // The middle counts as right: in a view from 0 to 1024, x 512 adds "r" and x 256 adds "l".
  if (!host_->PictureExists(path)) path += (x >= (View.Left + View.Right) / 2) ? "r" : "l";
  LastPath = path;
  // 8. Load and place.
  if (!host_->LoadPicture(path, name, priority)) return nullptr;
  auto picture = std::make_unique<StandPicture>();
  picture->Name = name;
  picture->Slot = slot;
  picture->X = x, picture->Y = y, picture->Scale = scale;
  picture->Priority = priority;
  // The first effect makes the picture transparent at once, the second brings it to 255 over the
  // time.
  if (time > 0)
    picture->Effects = {{stand_effect::kAlpha, 0, 0, 0, 0}, {stand_effect::kAlpha, 255, 0, time, 0}};
  Pictures.push_back(std::move(picture));
  return Pictures.back().get();
}

FacePlacement PlaceFace(const StandView& view, int window, bool onRight, int lineHeight) {
  FacePlacement face;
  face.X = onRight ? view.Right : view.Left;
  if (window == 0) {
    face.Y = view.Bottom;
  } else {
    // Both casts cut towards zero. A line height of 20 gives o = -22 and r = -30, so Y is Top +
    // 120 + 15 - 11 + 66, or Top + 190.
    const int o = static_cast<int>(lineHeight * -1.1);
    const int r = static_cast<int>(o * 1.4);
    face.Y = view.Top - 4 * r - r / 2 + o / 2 - 3 * o;
  }
  return face;
}

FacePlacement SlideFace(const FacePlacement& rest, const StandView& view, bool onRight, int width, float f) {
  f = std::clamp(f, 0.0f, 1.0f);
  FacePlacement face = rest;
  // At f 0.5 the alpha is 255 - 127 = 128, and a face 200 wide at base scale 1 stands 100 beyond
  // its edge. X is worked out from the view again; only Y comes from the resting place.
  face.Alpha = 255 - static_cast<int>(f * 255);
  const double out = width * f * view.BaseScale;
  face.X = static_cast<int>(onRight ? view.Right + out : view.Left - out);
  return face;
}
