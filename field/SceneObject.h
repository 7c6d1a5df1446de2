#pragma once
// The scripted cast of a staged scene: a common object with position,
// offset, scale, centre, angles, colour, time rate, flags and parameter
// slots behind virtual accessors; a sprite object that picks a directional
// variant of its animation from the camera; a field object that shows a map
// through the map subsystem's passes. All live in one process-wide list and
// scripts reach them by tag.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "field/EnvironmentText.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/win32/Window.h"

class ISprite;
class FieldMapHandle;

namespace halvik {

/// Tags of the effect test viewer's own objects.
inline constexpr int32_t TAG_Map = -1;
inline constexpr int32_t TAG_Player = -10;
inline constexpr int32_t TAG_Camera = -20;

/// Flag bits of an object.
inline constexpr uint8_t kObjActive = 0x1;
inline constexpr uint8_t kObjVisible = 0x2;
inline constexpr uint8_t kObjRemove = 0x4;

/// Look kind of camera objects (kept out of the viewer's general update loop).
inline constexpr int32_t kLookKindCamera = 6;

/// The longest animation name the sprite update forms (its buffer held 31 characters and the zero).
inline constexpr size_t kAnimeNameField = 31;
/// Pixels per world unit of a scene sprite.
inline constexpr float kScenePixelsPerUnit = 40.0f;
/// Play flags of a sprite animation request (visible, playing, plus loop).
inline constexpr uint32_t kAnimeFlagsOnce = 9;
inline constexpr uint32_t kAnimeFlagsLoop = 25;
/// The fixed height of the ground shadow quad.
inline constexpr float kShadowHeight = 0.2f;

/// The look record every object carries.
struct SObjLook {
  int32_t reserved[2] = {0, 0};
  int32_t kind = 0;
  char name[64] = {};
  char subName[32] = {};
  int32_t directionMode = 0;
  float scale = 1.0f;
  float shadowRadius = 0;
  float footOffset = 0;
  float height = 0;
};

/// A scripted scene object.
class CObject {
 public:
  CObject();
  virtual ~CObject();
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  virtual void Unload() {}
  /// Logs "%s Loading." with the type name; true.
  virtual bool Load(const char* name);
  virtual D3DXVECTOR3 GetSize() const;
  void SetPos(float x, float y, float z) { SetPos(D3DXVECTOR3(x, y, z)); }
  virtual void SetPos(const D3DXVECTOR3& v) { pos = v; }
  void SetOffset(float x, float y, float z) { SetOffset(D3DXVECTOR3(x, y, z)); }
  virtual void SetOffset(const D3DXVECTOR3& v) { offset = v; }
  void SetScale(float x, float y, float z) { SetScale(D3DXVECTOR3(x, y, z)); }
  virtual void SetScale(const D3DXVECTOR3& v) { scale = v; }
  void SetCenter(float x, float y, float z) { SetCenter(D3DXVECTOR3(x, y, z)); }
  virtual void SetCenter(const D3DXVECTOR3& v) { center = v; }
  /// Takes yaw first and stores (pitch, yaw, roll).
  void SetAngle(float yaw, float pitch, float roll) { SetAngle(D3DXVECTOR3(pitch, yaw, roll)); }
  virtual void SetAngle(const D3DXVECTOR3& v) { angle = v; }
  void SetColor(float r, float g, float b, float a) { SetColor(D3DXVECTOR4(r, g, b, a)); }
  virtual void SetColor(const D3DXVECTOR4& v) { color = v; }
  virtual D3DXVECTOR3 GetPos() const { return pos; }
  virtual D3DXVECTOR3 GetOffset() const { return offset; }
  virtual D3DXVECTOR3 GetScale() const { return scale; }
  virtual D3DXVECTOR3 GetCenter() const { return center; }
  virtual D3DXVECTOR3 GetAngle() const { return angle; }
  virtual D3DXVECTOR4 GetColor() const { return color; }
  virtual void SetYaw(float yaw) { SetAngle(yaw, angle.x, angle.z); }
  /// d × 45°; a negative d leaves the yaw as it is.
  virtual void SetDirID(int32_t d);
  virtual float GetYaw() const { return angle.y; }
  virtual int32_t GetDirID() const;
  virtual void ResetAnime() {}
  virtual void SetAnime(const char* /*name*/, bool /*loop*/, double /*start*/) {}
  virtual double GetAnimeTime(const char* /*name*/) { return 0.0; }
  virtual void SetTimeRate(double rate) { timeRate = rate; }
  virtual double GetTimeRate() const { return timeRate; }
  virtual void Update(double dt);
  virtual void Draw(int /*pass*/, int /*layer*/) {}
  virtual void DrawShadow();
  virtual void Backup() {}
  virtual void Restore() {}

  /// Slots an object may hold: indexes from here on are ignored like negative ones.
  static constexpr int32_t kMaxObjectParams = 1024;
  /// Grows the slots as needed; a negative index or one from kMaxObjectParams on is ignored.
  void SetParam(int32_t index, int32_t value);
  /// The slot, or 0 outside the slots (a negative index included).
  int32_t GetParam(int32_t index) const;
  size_t ParamCount() const { return params.size(); }

  bool Active() const { return (flags & kObjActive) != 0; }
  bool Visible() const { return (flags & kObjVisible) != 0; }
  void SetFlag(uint8_t bit, bool on) { flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit); }

  /// The type name of the load line.
  virtual const char* TypeName() const { return "CObject"; }

  SObjLook look;
  int32_t tag = 0;
  std::vector<int32_t> params;
  uint8_t flags = kObjActive | kObjVisible;
  D3DXVECTOR3 pos{0, 0, 0}, offset{0, 0, 0}, scale{1, 1, 1}, center{0, 0, 0}, angle{0, 0, 0};
  D3DXVECTOR4 color{1, 1, 1, 1};
  double timeRate = 1.0;

  /// Finds by tag through the current-object cache.
  static CObject* FindByTag(int32_t tag);

 protected:
  /// Replays the object's director list with time rate × dt when that is above 0.
  void ReplayDirector(double dt);
};

/// The direction digit and mirror flag of a direction mode at a view angle N in degrees [0, 360).
struct direction_choice_t {
  int digit = 0;
  bool mirror = false;
};
direction_choice_t ChooseDirection(int32_t mode, float degrees);
/// Snaps a view angle (radians) with hysteresis against the previous snapped angle.
float SnapViewAngle(float previous, float angle);
/// An angle in radians brought into [0, 2π).
float WrapAngle(float radians);
/// Replaces a trailing "%d" of a pattern by the digit; true when the name is such a pattern.
bool FormatAnimePattern(const std::string& pattern, int digit, std::string* out);
/// Whether a name is a path already (a leading separator, a drive, or a backslash second).
bool IsPathName(const std::string& name);
/// Packs a colour with each channel 255 at ≥ 1, 0 at ≤ 0, else trunc(c × 255 + 0.5).
uint32_t PackObjectColor(const D3DXVECTOR4& c);

/// A sprite standing in the 3D scene.
class CSpriteObj : public CObject {
 public:
  CSpriteObj() = default;
  ~CSpriteObj() override;
  void Unload() override;
  bool Load(const char* name) override;
  void ResetAnime() override { playing.clear(); }
  void SetAnime(const char* name, bool loop, double start) override;
  double GetAnimeTime(const char* name) override;
  void Update(double dt) override;
  void Draw(int pass, int layer) override;
  const char* TypeName() const override { return "CSpriteObj"; }

  std::shared_ptr<ISprite> sprite;
  float snapped = 0;
  std::string playing;
  std::string requested;
  /// The camera yaw the view angle is measured against (the shared record's camera axis).
  static float CameraYaw();
};

/// An object that shows a field map.
class CFieldObj : public CObject {
 public:
  CFieldObj() = default;
  ~CFieldObj() override;
  void Unload() override;
  bool Load(const char* name) override;
  void Update(double dt) override;
  virtual bool AcceptPass(int /*group*/, uint32_t /*flags*/, void* /*context*/) { return true; }
  /// Draws the map (and the other objects in its passes) into a rectangle or the back buffer.
  virtual void DrawField(const win32::RECT* rect);
  /// The layer hook: the other objects and the effect layers after each draw group.
  int OnFieldPass(int group, uint32_t flags, bool shadowPass);
  const char* TypeName() const override { return "CFieldObj"; }
  bool HasMap() const { return map != nullptr; }

  std::shared_ptr<FieldMapHandle> map;
  SFieldEnvironment environment;
  /// Written into the shared environment record at every update; nothing here changes it.
  float shakeAmplitude = 0;
};

/// The field object the effect test viewer makes.
class CEffFieldObj : public CFieldObj {
 public:
  const char* TypeName() const override { return "CEffFieldObj"; }
};

/// The scene-object list.
std::vector<std::shared_ptr<CObject>>& SceneObjects();
/// The first listed object with the tag; does not touch the cache.
std::shared_ptr<CObject> LookupObject(int32_t tag);
/// The list's owner of an object, or empty.
std::shared_ptr<CObject> FindOwner(const CObject* object);
/// Loads and lists a sprite object; empty when it cannot be loaded.
std::shared_ptr<CSpriteObj> CreateSpriteObj(const char* name);
/// Makes and lists a camera object.
std::shared_ptr<class CCameraObj> CreateCameraObj();
/// Appends an object to the list.
void AddSceneObject(const std::shared_ptr<CObject>& object);
/// Takes out every object with the remove flag; returns how many.
size_t RemoveFlaggedObjects();
/// Empties the list (the viewer's shut-down).
void ClearSceneObjects();
/// Loads the environment text beside a map path into the shared record; false keeps the defaults.
bool LoadFieldEnv(const char* path);

}  // namespace halvik
