#pragma once
// Standing pictures: characters in nine fixed slots, swapped in place,
// moved between slots, replaced with a cross-fade and faded in. The rules
// work on a model of the kind-1 picture layers; the layer system applies
// the model's changes (effect lists, removals, loads) through the host seam.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One slot of the slot table: fractions of the visual rectangle, scale, priority.
struct StandSlot {
  double X = 0, Y = 0, Scale = 0;
  int Priority = 0;
};
/// The slot's values; slots 0, 1 and 11 and above are all 0.
StandSlot GetStandSlot(int slot);
/// Slot 1: where the character already stands.
inline constexpr int kStandSlotInPlace = 1;
/// Where slot 1 puts a character who is not on screen.
inline constexpr int kStandSlotDefault = 3;
/// The longest alpha carry-over of a move, seconds.
inline constexpr double kStandAlphaMoveMax = 0.3;

/// Effect kinds used on standing pictures.
namespace stand_effect {
inline constexpr int kMove = 2;
inline constexpr int kAlpha = 4;
inline constexpr int kScale = 5;
inline constexpr int kRemove = 10;
}  // namespace stand_effect

/// One effect entry (a negative duration runs alongside the next).
struct StandEffect {
  int Kind = 0;
  double A = 0, B = 0;
  double Duration = 0;
  int Curve = 0;
  bool operator==(const StandEffect&) const = default;
};

/// A standing picture as the rules see it.
struct StandPicture {
  std::string Name;
  int Slot = 0;
  double X = 0, Y = 0, Scale = 1;
  int Priority = 0;
  std::vector<StandEffect> Effects;
  bool Moving = false;
};

/// Whether a layer name is a standing picture's ("s_", first letter either case).
bool IsStandName(std::string_view name);
/// Whether two picture names denote one character.
bool IsSameCharacter(std::string_view shown, std::string_view wanted);

/// What the standing pictures need of the rest of the adventure.
class StandHost {
 public:
  virtual ~StandHost() = default;
  /// Cross-fades the whole picture over a time.
  virtual void FadeScreen(double /*seconds*/) {}
  /// Whether a picture file exists (loose or packed).
  virtual bool PictureExists(const std::string& /*path*/) { return false; }
  /// Loads a picture layer; false when it cannot.
  virtual bool LoadPicture(const std::string& /*path*/, const std::string& /*name*/, int /*priority*/) {
    return false;
  }
};

/// The visual rectangle and base scale the slots are laid out in.
struct StandView {
  int Left = 0, Top = 0, Right = 1024, Bottom = 576;
  double BaseScale = 1.0;
};

/// The standing pictures on screen, in layer order.
class StandingPictures {
 public:
  explicit StandingPictures(std::shared_ptr<StandHost> host = std::make_shared<StandHost>())
      : host_(std::move(host)) {}
  /// `ShowStand`: the picture shown or moved, or null.
  StandPicture* ShowStand(const std::string& name, int slot, double time, int curve);
  /// `_stand`'s time rule and its empty-name-slot-1 case.
  StandPicture* Stand(const std::string& name, int slot, double time, int curve, bool effectsOff);

  StandView View;
  std::vector<std::unique_ptr<StandPicture>> Pictures;
  /// The file path last tried (for the log and tests).
  std::string LastPath;

 private:
  std::shared_ptr<StandHost> host_;
};

/// Where a window's face picture stands and how far it has slid out.
struct FacePlacement {
  int X = 0, Y = 0;
  int Alpha = 255;
};
/// The face's resting point: the view's right (or left) edge, the bottom for the lower
/// window and a point above the upper window's text for the upper one (pivot at the bottom corner).
FacePlacement PlaceFace(const StandView& view, int window, bool onRight, int lineHeight);
/// The face this frame: faded and slid out of the edge by the window's fade fraction f.
FacePlacement SlideFace(const FacePlacement& rest, const StandView& view, bool onRight, int width, float f);
