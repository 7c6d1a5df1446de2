// The script functions of the staged scene: scene objects by tag, their
// director lists, and the effect test viewer.

#include "field/CameraObject.h"
#include "field/EffectTestViewer.h"
#include "field/SceneObject.h"
#include "field/Tween.h"
#include "script_api/GameScriptApi.h"

namespace {

using halvik::CObject;
using halvik::CScdList;

// The object is looked up again on each call and no pointer is kept between calls. An unknown tag
// gives null: the setters below then do nothing, and the getters answer zero, so a script can name
// a missing object without an error.
CObject* Find(int32_t tag) { return CObject::FindByTag(tag); }

// A camera object's own operations apply only to camera objects.
halvik::CCameraObj* FindCamera(int32_t tag) { return dynamic_cast<halvik::CCameraObj*>(Find(tag)); }

// Only null is replaced; any other text is the caller's own pointer, not a copy, and lives no
// longer than the caller's string.
const char* Text(const char* text) { return text ? text : ""; }

}  // namespace

// ---- scene objects ----

void GameScriptApi::OBJ_SetActive(int32_t tag, bool on) {
  if (CObject* o = Find(tag)) o->SetFlag(halvik::kObjActive, on);
}
void GameScriptApi::OBJ_SetVisible(int32_t tag, bool on) {
  if (CObject* o = Find(tag)) o->SetFlag(halvik::kObjVisible, on);
}
void GameScriptApi::OBJ_SetParam(int32_t tag, int32_t index, int32_t value) {
  if (CObject* o = Find(tag)) o->SetParam(index, value);
}
void GameScriptApi::OBJ_SetPos(int32_t tag, float x, float y, float z) {
  if (CObject* o = Find(tag)) o->SetPos(D3DXVECTOR3(x, y, z));
}
void GameScriptApi::OBJ_SetOffset(int32_t tag, float x, float y, float z) {
  if (CObject* o = Find(tag)) o->SetOffset(D3DXVECTOR3(x, y, z));
}
void GameScriptApi::OBJ_SetScale(int32_t tag, float x, float y, float z) {
  if (CObject* o = Find(tag)) o->SetScale(D3DXVECTOR3(x, y, z));
}
void GameScriptApi::OBJ_SetCenter(int32_t tag, float x, float y, float z) {
  if (CObject* o = Find(tag)) o->SetCenter(D3DXVECTOR3(x, y, z));
}
void GameScriptApi::OBJ_SetAngle(int32_t tag, float yaw, float pitch, float roll) {
  // The script's order is yaw, pitch, roll, and SetAngle takes the same. The vector from GetAngle
  // and the director lists have pitch first, so the order must be watched when values move between
  // them.
  if (CObject* o = Find(tag)) o->SetAngle(yaw, pitch, roll);
}
void GameScriptApi::OBJ_SetColor(int32_t tag, float r, float g, float b, float a) {
  if (CObject* o = Find(tag)) o->SetColor(r, g, b, a);
}
void GameScriptApi::OBJ_SetDirID(int32_t tag, int32_t dir) {
  if (CObject* o = Find(tag)) o->SetDirID(dir);
}
void GameScriptApi::OBJ_SetAnime(int32_t tag, const char* name, bool loop) {
  CObject* o = Find(tag);
  if (!o) return;
  // The reset must come before SetAnime; the other way round it would act on the animation just
  // chosen.
  o->ResetAnime();
  o->SetAnime(Text(name), loop, 0);
}
void GameScriptApi::OBJ_SetTimeRate(int32_t tag, double rate) {
  if (CObject* o = Find(tag)) o->SetTimeRate(rate);
}
void GameScriptApi::OBJ_Backup(int32_t tag) {
  // The cast gives null both for an unknown tag and for an object that is not a camera, so either
  // case is passed over silently.
  if (auto* camera = FindCamera(tag)) camera->Backup();
}
void GameScriptApi::OBJ_Restore(int32_t tag) {
  if (auto* camera = FindCamera(tag)) camera->Restore();
}
int32_t GameScriptApi::OBJ_GetParam(int32_t tag, int32_t index) {
  CObject* o = Find(tag);
  // A missing object answers 0, which a script cannot tell from a parameter that holds 0.
  return o ? o->GetParam(index) : 0;
}

// Each use defines one getter. The expression refers to the macro's local o and is evaluated only
// when the object was found, so it may dereference o freely. A missing object gives 0.0f for each
// value, the scale included, where 0 is not the neutral value.
#define VELMO_OBJ_GETTER(name, expr)       \
  float GameScriptApi::name(int32_t tag) { \
    CObject* o = Find(tag);                \
    return o ? (expr) : 0.0f;              \
  }
// The angle vector holds pitch in x, yaw in y and roll in z, so the yaw getter reads y and the
// pitch getter x. The colour vector holds red, green, blue and alpha in x, y, z and w.
VELMO_OBJ_GETTER(OBJ_GetPosX, o->GetPos().x)
VELMO_OBJ_GETTER(OBJ_GetPosY, o->GetPos().y)
VELMO_OBJ_GETTER(OBJ_GetPosZ, o->GetPos().z)
VELMO_OBJ_GETTER(OBJ_GetOffsetX, o->GetOffset().x)
VELMO_OBJ_GETTER(OBJ_GetOffsetY, o->GetOffset().y)
VELMO_OBJ_GETTER(OBJ_GetOffsetZ, o->GetOffset().z)
VELMO_OBJ_GETTER(OBJ_GetScaleX, o->GetScale().x)
VELMO_OBJ_GETTER(OBJ_GetScaleY, o->GetScale().y)
VELMO_OBJ_GETTER(OBJ_GetScaleZ, o->GetScale().z)
VELMO_OBJ_GETTER(OBJ_GetCenterX, o->GetCenter().x)
VELMO_OBJ_GETTER(OBJ_GetCenterY, o->GetCenter().y)
VELMO_OBJ_GETTER(OBJ_GetCenterZ, o->GetCenter().z)
VELMO_OBJ_GETTER(OBJ_GetYaw, o->GetAngle().y)
VELMO_OBJ_GETTER(OBJ_GetPitch, o->GetAngle().x)
VELMO_OBJ_GETTER(OBJ_GetRoll, o->GetAngle().z)
VELMO_OBJ_GETTER(OBJ_GetColorR, o->GetColor().x)
VELMO_OBJ_GETTER(OBJ_GetColorG, o->GetColor().y)
VELMO_OBJ_GETTER(OBJ_GetColorB, o->GetColor().z)
VELMO_OBJ_GETTER(OBJ_GetColorA, o->GetColor().w)
#undef VELMO_OBJ_GETTER

int32_t GameScriptApi::OBJ_GetDirID(int32_t tag) {
  CObject* o = Find(tag);
  return o ? o->GetDirID() : 0;
}
double GameScriptApi::OBJ_GetAnimeTime(int32_t tag, const char* name) {
  CObject* o = Find(tag);
  // nil and "" both ask for the current animation.
  return o ? o->GetAnimeTime(name && *name ? name : nullptr) : 0.0;
}
double GameScriptApi::OBJ_GetTimeRate(int32_t tag) {
  CObject* o = Find(tag);
  return o ? o->GetTimeRate() : 0.0;
}

// ---- director lists ----

bool GameScriptApi::SCD_Begin(int32_t tag) { return CScdList::Begin(tag); }
// Only SCD_Begin names a tag. The SCD_Set calls carry none and go to the class's static functions,
// so they depend on the order of calls: begin with a tag, add the entries, then end with a time.
void GameScriptApi::SCD_End(double time) { CScdList::End(time); }
int32_t GameScriptApi::SCD_GetTag() { return CScdList::CurrentTag(); }
void GameScriptApi::SCD_SetTimeRate(double start, double duration, const char* curve, double rate) {
  // The rate comes last here, after start and duration, while position, scale, angle and colour
  // entries take their values before the times. The numbers convert into each other silently, so
  // the compiler does not report a swapped order.
  CScdList::AddTimeRate(Text(curve), start, duration, rate);
}
// Switches and parameters take a single time, without a duration or a curve, since they have
// nothing to blend between.
void GameScriptApi::SCD_SetActive(double time, bool on) { CScdList::AddActive(time, on); }
void GameScriptApi::SCD_SetVisible(double time, bool on) { CScdList::AddVisible(time, on); }
void GameScriptApi::SCD_SetRemove(double time, bool on) { CScdList::AddRemove(time, on); }
void GameScriptApi::SCD_SetParam(double time, int32_t index, int32_t value) {
  CScdList::AddParam(time, index, value);
}
void GameScriptApi::SCD_SetPos(double start, double duration, const char* curve, float x, float y, float z) {
  // The script gives the times first, the list takes them last. With start 2, duration 3 and the
  // point (10, 20, 30), the call passes the curve, then 10, 20, 30, 2, 3.
  CScdList::AddPos(Text(curve), x, y, z, start, duration);
}
void GameScriptApi::SCD_SetOffset(double start, double duration, const char* curve, float x, float y,
                                  float z) {
  CScdList::AddOffset(Text(curve), x, y, z, start, duration);
}
void GameScriptApi::SCD_SetScale(double start, double duration, const char* curve, float x, float y,
                                 float z) {
  CScdList::AddScale(Text(curve), x, y, z, start, duration);
}
void GameScriptApi::SCD_SetCenter(double start, double duration, const char* curve, float x, float y,
                                  float z) {
  CScdList::AddCenter(Text(curve), x, y, z, start, duration);
}
void GameScriptApi::SCD_SetAngle(double start, double duration, const char* curve, float yaw, float pitch,
                                 float roll) {
  // Stored as the object keeps its angles: pitch, yaw, roll.
  CScdList::AddAngle(Text(curve), pitch, yaw, roll, start, duration);
}
void GameScriptApi::SCD_SetColor(double start, double duration, const char* curve, float r, float g, float b,
                                 float a) {
  CScdList::AddColor(Text(curve), r, g, b, a, start, duration);
}
void GameScriptApi::SCD_SetAnime(double start, double duration, const char* name, bool loop) {
  // An animation entry has a duration but no curve; the first text is the animation's name, in the
  // place where other entries have their curve.
  CScdList::AddAnime(Text(name), loop, start, duration);
}
void GameScriptApi::SCD_SetBackup(double time) { CScdList::AddBackup(time); }
void GameScriptApi::SCD_SetRestore(double time) { CScdList::AddRestore(time); }
void GameScriptApi::SCD_SetCameraEye(double start, double duration, const char* curve, float x, float y,
                                     float z) {
  // The camera's eye is its position, so this adds the same kind of entry as SCD_SetPos. The other
  // camera calls below likewise reuse the tracks of ordinary objects, and a script that uses both
  // forms on one camera writes to the same track.
  CScdList::AddPos(Text(curve), x, y, z, start, duration);
}
void GameScriptApi::SCD_SetCameraAt(double start, double duration, const char* curve, float x, float y,
                                    float z) {
  // The point the camera looks at is kept as the object's centre.
  CScdList::AddCenter(Text(curve), x, y, z, start, duration);
}
void GameScriptApi::SCD_SetCameraAngle(double start, double duration, const char* curve, float yaw,
                                       float pitch, float roll) {
  // Yaw and pitch change places as in SCD_SetAngle: yaw 90, pitch 10, roll 0 is passed as 10, 90,
  // 0.
  CScdList::AddAngle(Text(curve), pitch, yaw, roll, start, duration);
}
void GameScriptApi::SCD_SetCameraZoom(double start, double duration, const char* curve, float zoom) {
  // The zoom is the z part of the scale, and x and y are fixed at 1: a zoom of 2 adds the scale
  // (1, 1, 2).
  CScdList::AddScale(Text(curve), 1, 1, zoom, start, duration);
}
void GameScriptApi::SCD_SetCameraSpeed(double start, double duration, const char* curve, float s1, float s2,
                                       float s3, float s4) {
  // The four speeds travel in the colour entry, s1 to s4 in the places of red, green, blue and
  // alpha.
  CScdList::AddColor(Text(curve), s1, s2, s3, s4, start, duration);
}
// The lock is parameter 0, so SCD_SetParam with index 0 writes to the same place.
void GameScriptApi::SCD_SetCameraLock(double time, int32_t lock) { CScdList::AddParam(time, 0, lock); }

// ---- the effect test viewer ----

void GameScriptApi::EFFTEST_SetEnable(bool on) { halvik::SetEffTestEnable(on); }
void GameScriptApi::EFFTEST_Release() { halvik::ReleaseEffTest(); }
bool GameScriptApi::EFFTEST_Create(const char* map, const char* sprite) {
  // A nil map or sprite name arrives as the empty text, and the script gets the viewer's own
  // answer on whether the creation worked.
  return halvik::CreateEffTest(Text(map), Text(sprite));
}
void GameScriptApi::EFFTEST_Capture() { halvik::CaptureEffTest(); }
bool GameScriptApi::EFFTEST_Begin() { return halvik::BeginEffTest(); }
