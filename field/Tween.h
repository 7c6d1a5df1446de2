#pragma once
// Director lists: timed commands that switch an object's flags, set its
// parameters, start animations, back up or restore, and tween its vector
// attributes along named easing curves. Each object's update replays its
// whole list from the values captured when the list was opened.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"

namespace halvik {

class CObject;

/// An easing curve: progress 0..1 to a single-precision factor.
using EasingCurve = float (*)(double t);

/// One entry of the easing table.
struct easing_entry_t {
  const char* name;
  EasingCurve curve;
};

/// The 27 named curves, searched in order.
const std::vector<easing_entry_t>& EasingTable();
/// The curve of exactly that name (case-sensitive), or null.
EasingCurve FindEasingCurve(const std::string& name);
/// The curve computed by the global script function of that name; t when it cannot be called.
float EvaluateScriptCurve(const std::string& name, double t);

/// Command kinds.
enum scd_kind_t : int32_t {
  kScdEnd = 1,
  kScdTimeRate = 2,
  kScdActive = 3,
  kScdVisible = 4,
  kScdRemove = 5,
  kScdParam = 6,
  kScdPos = 7,
  kScdOffset = 8,
  kScdScale = 9,
  kScdCenter = 10,
  kScdAngle = 11,
  kScdColor = 12,
  kScdAnime = 13,
  kScdBackup = 14,
  kScdRestore = 15,
};

/// One director command.
struct scd_command_t {
  int32_t kind = 0;
  double start = 0;
  double duration = 0;
  EasingCurve easing = nullptr;
  /// Kept whole, whatever its length.
  std::string easingName;
  float values[4] = {0, 0, 0, 0};
  int32_t index = 0, value = 0;
  double rate = 0;
  bool flag = false;
  /// Kept whole, whatever its length.
  std::string anime;
  bool loop = false;
};

/// One director list.
class CScdList {
 public:
  std::weak_ptr<CObject> object;
  double time = 0;
  D3DXVECTOR3 basePos{0, 0, 0}, baseOffset{0, 0, 0}, baseScale{1, 1, 1}, baseCenter{0, 0, 0},
      baseAngle{0, 0, 0};
  D3DXVECTOR4 baseColor{1, 1, 1, 1};
  std::vector<scd_command_t> commands;

  /// Opens a list for the first listed object with the tag; false (nothing changed) when none.
  static bool Begin(int32_t tag);
  /// Appends the end command to the current list and closes it; false without one.
  static bool End(double time);
  /// The tag of the current list's object; 0 without one or when the object is gone.
  static int32_t CurrentTag();
  static void AddTimeRate(const char* curve, double start, double duration, double rate);
  static void AddActive(double time, bool on);
  static void AddVisible(double time, bool on);
  static void AddRemove(double time, bool on);
  static void AddParam(double time, int32_t index, int32_t value);
  static void AddPos(const char* curve, float x, float y, float z, double start, double duration);
  static void AddOffset(const char* curve, float x, float y, float z, double start, double duration);
  static void AddScale(const char* curve, float x, float y, float z, double start, double duration);
  static void AddCenter(const char* curve, float x, float y, float z, double start, double duration);
  /// The values are stored as given (pitch, yaw, roll); the script binding swaps.
  static void AddAngle(const char* curve, float pitch, float yaw, float roll, double start, double duration);
  static void AddColor(const char* curve, float r, float g, float b, float a, double start, double duration);
  static void AddAnime(const char* name, bool loop, double start, double duration);
  static void AddBackup(double time);
  static void AddRestore(double time);

  /// Replays the object's list with a clock step; false when the object had no list.
  static bool Run(CObject& object, double step);
  /// Removes the object's list, if any.
  static void Erase(const CObject& object);
  /// Drops every list and the current one (the viewer's shut-down).
  static void Clear();
  /// The list array and the current list.
  static std::vector<std::shared_ptr<CScdList>>& Lists();
  static std::shared_ptr<CScdList>& Current();
};

}  // namespace halvik
