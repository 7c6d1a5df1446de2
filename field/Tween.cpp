/*
 * Records timed commands for scene objects and plays them back. Begin opens a list for an object
 * and stores its transform and color as the base, the Add calls append to that open list, and End
 * closes it with a command that later removes it. Each Run advances the list's clock and replays
 * the tweens already started from the base, in recording order, so values follow from the time and
 * do not accumulate from step to step. Easing curves come from a table by name, or else from a
 * script function of that name.
 */
#include "field/Tween.h"

#include <algorithm>
#include <cmath>

#include "effect/EffectHelpers.h"
#include "field/SceneObject.h"
#include "script/LuaScript.h"

namespace halvik {

// ---- easing curves ----

namespace {

// The single-precision constants of the curves below; the ten curves the effects share are theirs.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPiF = 3.1415927f;

// The triangle under the curves that return: 0 at both ends and 1 in the middle, so t = 0.25 gives
// 0.5.
float Rise(double t) { return float(2.0 * std::min(t, 1.0 - t)); }
// Repeats the square root, so three times is the eighth root: 1/256 becomes 1/16, then 1/4, then
// 1/2.
float Sqrt(double v, int times) {
  for (int i = 0; i < times; ++i) v = std::sqrt(v);
  return float(v);
}

float Sin(double t) { return float(std::sin(t * kHalfPi)); }
float Cos(double t) { return float((std::cos((1.0 - t) * kPiF) + 1.0) * 0.5); }
float Sqrt3(double t) { return Sqrt(t, 3); }
float Pow4(double t) { return float(t * t * t * t); }
float RLerp(double t) { return Rise(t); }
// Stretches t to -1..1 before the cosine, so the curve rises smoothly from 0 to 1 at t = 0.5 and
// falls back to 0.
float RCos(double t) { return float((std::cos((2.0 * t - 1.0) * kPiF) + 1.0) * 0.5); }
float RSqrt1(double t) { return Sqrt(Rise(t), 1); }
float RSqrt2(double t) { return Sqrt(Rise(t), 2); }
float RSqrt3(double t) { return Sqrt(Rise(t), 3); }
float RSqrt4(double t) { return Sqrt(Rise(t), 4); }
float RPow2(double t) {
  const double m = Rise(t);
  return float(m * m);
}
float RPow3(double t) {
  const double m = Rise(t);
  return float(m * m * m);
}
float RPow4(double t) {
  const double m = Rise(t);
  return float(m * m * m * m);
}
float Pi1(double t) { return float(std::fabs(std::sin(t * kPiF))); }

}  // namespace

// Several names share a curve: "t_none" and "t_pow" use T_LERP, and "t_rpow" is the same as
// "t_rlerp".
const std::vector<easing_entry_t>& EasingTable() {
  static const std::vector<easing_entry_t> table = {
      {"t_none", T_LERP},   {"t_lerp", T_LERP},   {"t_sin", Sin},       {"t_cos", Cos},
      {"t_sqrt", T_SQRT},   {"t_sqrt2", T_SQRT2}, {"t_sqrt3", Sqrt3},   {"t_sqrt4", T_SQRT4},
      {"t_pow", T_LERP},    {"t_pow2", T_POW2},   {"t_pow3", T_POW3},   {"t_pow4", Pow4},
      {"t_rlerp", RLerp},   {"t_rsin", T_RSIN},   {"t_rcos", RCos},     {"t_rsqrt", RSqrt1},
      {"t_rsqrt2", RSqrt2}, {"t_rsqrt3", RSqrt3}, {"t_rsqrt4", RSqrt4}, {"t_rpow", RLerp},
      {"t_rpow2", RPow2},   {"t_rpow3", RPow3},   {"t_rpow4", RPow4},   {"t_pi", Pi1},
      {"t_pi2", T_PI2},     {"t_pi3", T_PI3},     {"t_pi4", T_PI4},
  };
  return table;
}

EasingCurve FindEasingCurve(const std::string& name) {
  for (const easing_entry_t& entry : EasingTable())
    if (name == entry.name) return entry.curve;
  return nullptr;
}

float EvaluateScriptCurve(const std::string& name, double t) {
  if (name.empty()) return float(t);
  std::vector<LuaArg> args = {LuaArg::Number(t)};
  std::vector<LuaArg> results;
  // A curve that cannot be called gives t; its failure is the tween's, not the script's that runs: the
  // program-wide error counter the call resets and counts goes back to what it was, or a scene updated
  // beside the story would stop it.
  const int32_t errorsBefore = ScriptErrorCount();
  const bool called = CallScriptFunction(name.c_str(), &results, 1, &args);
  ResetScriptErrors();
  for (int32_t i = 0; i < errorsBefore; ++i) CountScriptError();
  if (!called) return float(t);
  // A function that ran but returned no number gives 0, unlike a failed call, which gives t.
  if (results.empty() || results[0].kind != lua_arg_kind::kNumber) return 0.0f;
  const float value = float(results[0].number);
  // A NaN or an infinity would reach the object's matrices: no number, so 0.
  return std::isfinite(value) ? value : 0.0f;
}

// ---- the lists ----

std::vector<std::shared_ptr<CScdList>>& CScdList::Lists() {
  static std::vector<std::shared_ptr<CScdList>> lists;
  return lists;
}

std::shared_ptr<CScdList>& CScdList::Current() {
  static std::shared_ptr<CScdList> current;
  return current;
}

namespace {

std::shared_ptr<CScdList> ListOf(const CObject& object) {
  for (const auto& list : CScdList::Lists()) {
    auto owner = list->object.lock();
    if (owner.get() == &object) return list;
  }
  return nullptr;
}

// Without an open list the command is dropped silently, so Add calls before Begin or after End
// have no effect.
void Append(scd_command_t command) {
  auto& current = CScdList::Current();
  if (current) current->commands.push_back(std::move(command));
}

// The name is looked up once, at recording. A name that is not in the table leaves easing null,
// which Run takes as the sign to evaluate it as a script function.
scd_command_t Tween(int32_t kind, const char* curve, double start, double duration) {
  scd_command_t c;
  c.kind = kind;
  c.start = start;
  c.duration = duration;
  c.easingName = curve ? curve : "";
  c.easing = FindEasingCurve(c.easingName);
  return c;
}

scd_command_t OneShot(int32_t kind, double time) { return Tween(kind, "", time, 0); }

}  // namespace

// Erasing first keeps at most one list per object, so a new list replaces one still running. An
// unknown tag returns before anything changes.
bool CScdList::Begin(int32_t tag) {
  auto object = LookupObject(tag);
  if (!object) return false;
  Erase(*object);
  auto list = std::make_shared<CScdList>();
  list->object = object;
  list->basePos = object->GetPos();
  list->baseOffset = object->GetOffset();
  list->baseScale = object->GetScale();
  list->baseCenter = object->GetCenter();
  list->baseAngle = object->GetAngle();
  list->baseColor = object->GetColor();
  Lists().push_back(list);
  Current() = list;
  return true;
}

// The end is itself a timed command: Run removes the list on the first step whose clock passes
// this time. Only the recording handle is let go here; the list stays in Lists() to be played.
bool CScdList::End(double time) {
  if (!Current()) return false;
  Append(OneShot(kScdEnd, time));
  Current().reset();
  return true;
}

int32_t CScdList::CurrentTag() {
  if (!Current()) return 0;
  auto object = Current()->object.lock();
  return object ? object->tag : 0;
}

void CScdList::AddTimeRate(const char* curve, double start, double duration, double rate) {
  scd_command_t c = Tween(kScdTimeRate, curve, start, duration);
  c.rate = rate;
  Append(std::move(c));
}

void CScdList::AddActive(double time, bool on) {
  scd_command_t c = OneShot(kScdActive, time);
  c.flag = on;
  Append(std::move(c));
}

void CScdList::AddVisible(double time, bool on) {
  scd_command_t c = OneShot(kScdVisible, time);
  c.flag = on;
  Append(std::move(c));
}

void CScdList::AddRemove(double time, bool on) {
  scd_command_t c = OneShot(kScdRemove, time);
  c.flag = on;
  Append(std::move(c));
}

void CScdList::AddParam(double time, int32_t index, int32_t value) {
  scd_command_t c = OneShot(kScdParam, time);
  c.index = index;
  c.value = value;
  Append(std::move(c));
}

namespace {
void AddVector(int32_t kind, const char* curve, float x, float y, float z, float w, double start,
               double duration) {
  scd_command_t c = Tween(kind, curve, start, duration);
  c.values[0] = x;
  c.values[1] = y;
  c.values[2] = z;
  c.values[3] = w;
  Append(std::move(c));
}
}  // namespace

void CScdList::AddPos(const char* curve, float x, float y, float z, double start, double duration) {
  AddVector(kScdPos, curve, x, y, z, 0, start, duration);
}
void CScdList::AddOffset(const char* curve, float x, float y, float z, double start, double duration) {
  AddVector(kScdOffset, curve, x, y, z, 0, start, duration);
}
void CScdList::AddScale(const char* curve, float x, float y, float z, double start, double duration) {
  AddVector(kScdScale, curve, x, y, z, 0, start, duration);
}
void CScdList::AddCenter(const char* curve, float x, float y, float z, double start, double duration) {
  AddVector(kScdCenter, curve, x, y, z, 0, start, duration);
}
void CScdList::AddAngle(const char* curve, float pitch, float yaw, float roll, double start,
                        double duration) {
  AddVector(kScdAngle, curve, pitch, yaw, roll, 0, start, duration);
}
void CScdList::AddColor(const char* curve, float r, float g, float b, float a, double start,
                        double duration) {
  AddVector(kScdColor, curve, r, g, b, a, start, duration);
}

void CScdList::AddAnime(const char* name, bool loop, double start, double duration) {
  scd_command_t c = OneShot(kScdAnime, start);
  c.duration = duration;
  c.anime = name ? name : "";
  c.loop = loop;
  Append(std::move(c));
}

void CScdList::AddBackup(double time) { Append(OneShot(kScdBackup, time)); }
void CScdList::AddRestore(double time) { Append(OneShot(kScdRestore, time)); }

// Begin leaves at most one list per object, so the first match is enough, and returning at once
// avoids using the iterator that erase has invalidated.
void CScdList::Erase(const CObject& object) {
  auto& lists = Lists();
  for (auto it = lists.begin(); it != lists.end(); ++it) {
    if ((*it)->object.lock().get() == &object) {
      lists.erase(it);
      return;
    }
  }
}

void CScdList::Clear() {
  Lists().clear();
  Current().reset();
}

bool CScdList::Run(CObject& object, double step) {
  // Held by a local owner: a command's effect may erase the list from the array.
  std::shared_ptr<CScdList> list = ListOf(object);
  if (!list) return false;
  if (list->commands.empty()) {
    Erase(object);
    return false;
  }
  const double old = list->time;
  list->time += step;
  const double clock = list->time;

  // Running values (index 0-5: pos, offset, scale, center, angle, color) and chained values.
  float running[6][4], chained[6][4];
  auto load = [&](float(*out)[4]) {
    const D3DXVECTOR3* bases[5] = {&list->basePos, &list->baseOffset, &list->baseScale, &list->baseCenter,
                                   &list->baseAngle};
    for (int i = 0; i < 5; ++i) {
      out[i][0] = bases[i]->x;
      out[i][1] = bases[i]->y;
      out[i][2] = bases[i]->z;
      out[i][3] = 0;
    }
    out[5][0] = list->baseColor.x;
    out[5][1] = list->baseColor.y;
    out[5][2] = list->baseColor.z;
    out[5][3] = list->baseColor.w;
  };
  auto loadObject = [&](float(*out)[4]) {
    const D3DXVECTOR3 v[5] = {object.GetPos(), object.GetOffset(), object.GetScale(), object.GetCenter(),
                              object.GetAngle()};
    for (int i = 0; i < 5; ++i) {
      out[i][0] = v[i].x;
      out[i][1] = v[i].y;
      out[i][2] = v[i].z;
      out[i][3] = 0;
    }
    const D3DXVECTOR4 c = object.GetColor();
    out[5][0] = c.x;
    out[5][1] = c.y;
    out[5][2] = c.z;
    out[5][3] = c.w;
  };
  // running holds the value to show now, chained the value each track has once its commands so far
  // are complete, which is where the next tween starts. With base x = 0, a linear move to 10 over
  // 0..1 and one to 20 over 1..2, clock 1.5 gives running 10 and chained 10 after the first, then
  // 10 + (20 - 10) × 0.5 = 15 and chained 20. A tween that overlaps an earlier one therefore
  // starts from that one's end value, reached or not.
  load(running);
  load(chained);

  bool ends = false;
  // By index: a command's effect can call back into the lists (never into this one's commands).
  for (size_t i = 0; i < list->commands.size(); ++i) {
    const scd_command_t c = list->commands[i];
    if (!(clock > c.start)) continue;
    // True on the one step whose span from old up to, but not including, clock holds the start, so
    // one-shot commands fire once. With old 0.5 and clock 0.6, a start of 0.5 fires now; a start
    // of 0.6 waits for the next step.
    const bool atStart = c.start >= old;
    // A zero duration counts as complete, which also avoids dividing by it. Finished tweens clamp
    // to 1 and still take part in each replay: start 1 and duration 4 give 0.5 at clock 3 and 1
    // from clock 5 on.
    double u = c.duration > 0 ? (clock - c.start) / c.duration : 1.0;
    u = std::clamp(u, 0.0, 1.0);
    auto curve = [&](double t) { return c.easing ? c.easing(t) : EvaluateScriptCurve(c.easingName, t); };
    switch (c.kind) {
      case kScdEnd:
        // Only noted here, so the remaining commands still run and the final values reach the
        // object before the list goes.
        ends = true;
        break;
      case kScdTimeRate:
        if (atStart) object.SetTimeRate(c.rate);
        break;
      case kScdActive:
        if (atStart) object.SetFlag(kObjActive, c.flag);
        break;
      case kScdVisible:
        if (atStart) object.SetFlag(kObjVisible, c.flag);
        break;
      case kScdRemove:
        if (atStart) object.SetFlag(kObjRemove, c.flag);
        break;
      case kScdParam:
        if (atStart) object.SetParam(c.index, c.value);
        break;
      case kScdAnime:
        if (atStart) {
          object.ResetAnime();
          // The step usually passes the start time by a little; handing over that excess lets the
          // animation begin as far in as the clock already is.
          object.SetAnime(c.anime.c_str(), c.loop, clock - c.start);
        }
        break;
      case kScdBackup:
        if (atStart) object.Backup();
        break;
      case kScdRestore:
        // Not limited to the starting step: each Run begins again from the base, so the restore
        // must be repeated for later steps to build on the restored values. Both arrays are
        // reloaded, so tweens recorded after this command start from them.
        object.Restore();
        loadObject(running);
        loadObject(chained);
        break;
      case kScdPos:
      case kScdOffset:
      case kScdScale:
      case kScdCenter:
      case kScdAngle:
      case kScdColor: {
        // The six tween kinds must stay consecutive and in the order pos, offset, scale, center,
        // angle, color, since their distance from kScdPos is the row in both arrays.
        const int track = c.kind - kScdPos;
        const int components = c.kind == kScdColor ? 4 : 3;
        const float e = curve(u);
        // The curve's value at its end decides where the next tween starts. A curve ending at 1
        // hands on the target; one that returns to 0, such as "t_rlerp", hands on the value it
        // started from.
        const float f = curve(1.0);
        for (int k = 0; k < components; ++k) {
          // NaN marks a component the tween leaves alone, so x can move while y and z keep
          // following earlier commands.
          if (std::isnan(c.values[k])) continue;
          const float from = chained[track][k];
          running[track][k] = (c.values[k] - from) * e + from;
          chained[track][k] = (c.values[k] - from) * f + from;
        }
        break;
      }
      default:
        break;
    }
  }

  // All six are written on each step, tweened or not, so while the list lives, a position or color
  // set elsewhere is overwritten by the replayed one.
  object.SetPos(D3DXVECTOR3(running[0][0], running[0][1], running[0][2]));
  object.SetOffset(D3DXVECTOR3(running[1][0], running[1][1], running[1][2]));
  object.SetScale(D3DXVECTOR3(running[2][0], running[2][1], running[2][2]));
  object.SetCenter(D3DXVECTOR3(running[3][0], running[3][1], running[3][2]));
  object.SetAngle(D3DXVECTOR3(running[4][0], running[4][1], running[4][2]));
  object.SetColor(D3DXVECTOR4(running[5][0], running[5][1], running[5][2], running[5][3]));

  if (ends) Erase(object);
  return true;
}

}  // namespace halvik
