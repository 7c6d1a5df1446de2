#pragma once
// The ambient particle weather of the story scenes (flakes, fireflies,
// leaves, rain) seen through a camera of its own: one effect on layer 3 in
// the ambient update group, so it keeps running while the adventure pauses
// every other effect. It owns its pool of billboards, spawns them at a steady
// rate in a box around the camera target, and draws them itself in batches.
// Scripts drive it through the settings and camera records below.

#include <cstdint>
#include <string>
#include <vector>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectAssets.h"

/// Particle kinds of the scene; any other kind spawns nothing.
enum SceneKind : int32_t { kSceneFlakes = 0, kSceneFireflies = 1, kSceneLeaves = 2, kSceneRain = 3 };

/// The scene settings (one record, kept across scenes).
struct SceneInfoRecord {
  int32_t kind = 4;
  float speed = 0;
  float size = 0;
  double density = 0;
  std::string texture;
  /// Half extents of the spawn box around the camera target; y is its top.
  float area[3] = {0, 0, 0};
  /// The box's floor relative to the camera target.
  float bottom = 0;
};

/// The scene camera (one record, kept across scenes); angles in radians.
struct SceneCameraRecord {
  float startYaw = 0, startPitch = 0, startRoll = 0;
  float endYaw = 0, endPitch = 0, endRoll = 0;
  double duration = 0;
  double elapsed = 0;
  /// Field of view; 0 means π/3.
  float fov = 0;
};

SceneInfoRecord& SceneInfo();
SceneCameraRecord& SceneCamera();

class CSceneMgr : public CEffect {
 public:
  /// Degrees to radians as the scene converts them.
  static constexpr float kDegree = 0.017453292f;
  /// Spawns of one update at most: a huge density cannot flood the pool in one frame.
  static constexpr int32_t kMaxSpawnsPerUpdate = 512;
  /// Particles held at most; a spawn with every entry alive and the pool full is skipped.
  static constexpr size_t kMaxParticles = 16384;
  /// The step of a prewarm update.
  static constexpr double kPrewarmStep = 0.05;
  /// Flag bit 0 of a pool entry: the particle is alive.
  static constexpr uint32_t kAlive = 0x1;

  CSceneMgr();
  ~CSceneMgr() override;
  bool Update(double dt) override;
  bool Draw() override;

  /// Kind, speed, size and density; the box for kinds 0-3; the texture name ("*" or empty: the kind's own).
  static void SetInfo(int32_t kind, float speed, float size, double density, const std::string& texture);
  /// The box: x and z half extent, top, bottom.
  static void SetArea(float xz, float top, float bottom);
  /// A jump (duration 0) or a turn from the last turn's end angles; angles in degrees.
  static void SetCamera(double duration, float yaw, float pitch, float roll);
  /// The field of view in degrees (0: 60°).
  static void SetFov(float degrees);
  /// Makes the scene when there is none and resets it, running the prewarm updates when asked.
  static void Exec(bool prewarm);
  /// Deletes the scene when there is one.
  static void Release();
  /// The scene, or null.
  static CSceneMgr* Current();

  EffectTexture texture_;
  /// Entries without `kAlive` are dead particles whose objects are reused.
  std::vector<CBillboard*> pool_;
  bool updateEnabled_ = false;
  bool drawEnabled_ = false;
  /// The camera the last drawing projected its particles through (the device's is given back after it).
  struct DrawnCamera {
    D3DXVECTOR3 eye{0, 0, 0}, at{0, 0, 0}, up{0, 0, 0};
    float fov = 0, zNear = 0, zFar = 0;
  };
  DrawnCamera drawnCamera_;

 private:
  void Reset(bool prewarm);
  /// Where the spawns of one update go: the dead entries and the empty ones,
  /// each in pool order, taken from the front.
  struct FreeEntries {
    std::vector<size_t> dead, empty;
    size_t nextDead = 0, nextEmpty = 0;
  };
  /// One particle into the next free entry; false when the pool is full.
  bool Spawn(FreeEntries& free);
  int32_t SpawnCount(double dt) const;
};
