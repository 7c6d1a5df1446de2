#pragma once
// The effect base and the one global effect table: every visual or sound
// effect registers itself when built, is advanced once a frame by
// `CEffect::UpdateAll` (start delays, update groups, pause mask) and drawn
// layer by layer by the scenes with the layer's render states. Also the
// per-frame effect context (fog and camera snapshot) that effects read.

#include <cstdint>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

/// Effect layer numbers.
inline constexpr int32_t kEffectLayerCount = 17;
/// The layer of effects that never draw (logic and sound effects).
inline constexpr int32_t kLogicLayer = 16;

/// Effect flag bits.
inline constexpr uint32_t kEffectRegistered = 0x1;
inline constexpr uint32_t kEffectUpdated = 0x2;
inline constexpr uint32_t kEffectSurviveEnding = 0x4;

/// Update groups.
inline constexpr uint32_t kGroupOrdinary = 1;
inline constexpr uint32_t kGroupCreation = 2;
inline constexpr uint32_t kGroupAmbientScene = 0x80000000u;

/// A reference to an effect that goes stale when the effect leaves the table:
/// the slot and the serial the effect was registered with. Owners that keep
/// effects they did not make (battle spots) hold these, never bare pointers.
struct EffectHandle {
  int32_t slot = -1;
  uint32_t serial = 0;
  explicit operator bool() const { return serial != 0; }
};

/// The base of every effect.
class CEffect {
 public:
  /// Registers the effect in the table (`atEnd`: always append) on `layer`.
  explicit CEffect(int32_t layer, bool atEnd = false);
  CEffect(const CEffect&) = delete;
  CEffect& operator=(const CEffect&) = delete;
  /// Unregisters the effect when it is still registered.
  virtual ~CEffect();

  virtual void SetPosition(const D3DXVECTOR3&) {}
  virtual void SetSize(float) {}
  virtual void SetMode(int) {}
  virtual void SetParam(int) {}
  virtual bool SetEnable(bool, int) { return false; }
  virtual void Hook2(int, int) {}
  /// Advances the effect by `dt`; false ends it.
  virtual bool Update(double dt) = 0;
  /// Draws the effect; the base draws nothing.
  virtual bool Draw() { return true; }
  virtual int Query(int) { return 1; }
  virtual void Hook1(int) {}

  // ---- the table ----
  /// Puts an effect in the table: the most recently freed slot, else a new one.
  static int32_t Register(CEffect* effect);
  /// Always appends.
  static int32_t RegisterAtEnd(CEffect* effect);
  /// Empties a slot and pushes it on the free list.
  static void Unregister(int32_t slot);
  /// Advances every effect by the frame time; answers true.
  static bool UpdateAll(double dt);
  /// Draws one layer with its render states.
  static void DrawLayer(int32_t layer, uint32_t mask);
  /// Draws the effects of the current layer under the current draw mask.
  static void DrawCurrentLayer();
  /// Deletes every effect and resets the table; every handle goes stale.
  static void DeleteAll();

  /// The handle of this effect (empty while not registered).
  EffectHandle Handle() const;
  /// The effect a handle names, or null when it has left the table.
  static CEffect* Resolve(const EffectHandle& handle);
  /// Deletes the effect a handle names when it is still in the table; clears the handle.
  static void DeleteLive(EffectHandle& handle);
  /// Takes the effect out of the table: its owner updates, draws and deletes it from now on.
  void LeaveTable() { Leave(); }

  // ---- table state, read by tests and effects ----
  static size_t TableCount();
  static size_t LiveCount();
  static CEffect* At(size_t slot);
  static int32_t LayerCount(int32_t layer);
  static int32_t& CurrentLayer();
  static uint32_t& CurrentDrawMask();
  static uint32_t& PauseMask();
  static double FrameTime();
  static bool& CreationGroupFlag();

  int32_t slot_ = -1;
  int32_t layer_ = kLogicLayer;
  uint32_t flags_ = 0;
  uint32_t updateGroup_ = kGroupOrdinary;
  uint32_t drawMask_ = 1;
  double age_ = 0;
  uint32_t serial_ = 0;

 private:
  static void UpdateOne(CEffect* effect, double dt);
  void Leave();
};

/// The per-frame snapshot of fog, viewport and camera.
struct CEffectContext {
  bool captured = false;
  bool spare = false;
  bool fogEnabled = false;
  int32_t fogModeState = 0;
  int32_t fogMode = 0;
  float fogDensityOrStart = 0;
  float fogEnd = 0;
  D3DCOLOR fogColor = 0;
  float yaw = 0, pitch = 0, roll = 0;
  D3DXVECTOR3 forward{0, 0, 1};
  D3DXVECTOR3 right{1, 0, 0};
  float distance = 0;
  D3DXMATRIX viewProjection;
  float pixelScale = 0;
  float halfWidth = 0, halfHeight = 0;
  float xOffset = 0, yOffset = 0;
  /// The eye the camera values came from (face-camera primitives read it).
  D3DXVECTOR3 eye;
  /// Whether the camera values were ever taken.
  bool cameraKnown = false;

  /// Fills the context from the device and the kept camera.
  static void Capture();
  /// The colour with its alpha replaced by the fog factor at a view depth.
  static D3DCOLOR FogFactor(float depth, D3DCOLOR color);
  /// The one instance.
  static CEffectContext& Get();
  /// Clears the change flags (captured, spare) once a scene is done with this capture.
  static void ClearChangeFlags() {
    Get().captured = false;
    Get().spare = false;
  }
  /// Forgets the camera values (a new scene starts from the defaults).
  static void Reset();
};

/// The device effects draw on (the application's), or null.
IDirect3DDevice9* EffectDevice();

/// The guard step and reset of delayed sounds (set by the sound module).
namespace effect_detail {
void SoundGuardStep(double dt);
void SoundGuardClear();
}  // namespace effect_detail
