#pragma once
// What the field scene, the loaded field and the scene objects use of the map
// subsystem (the map model, its render passes, the run-time environment): one
// small interface whose default does nothing and answers the neutral value;
// the program installs the real map subsystem, tests install fakes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "field/EnvironmentText.h"
#include "platform/win32/Window.h"

/// One loaded map as the map subsystem holds it.
class FieldMapHandle {
 public:
  virtual ~FieldMapHandle() = default;
  /// Whether the map's model carries animations.
  virtual bool HasAnimation() const { return false; }
  /// Selects animation track 0 at time 0.
  virtual void ResetAnimation() {}
};

/// The renderer's per-pass callback: (pass, pass flags) → the draw list's result.
using FieldPassCallback = std::function<bool(int pass, unsigned long flags)>;
/// The scene objects' layer hook (named apart from the renderer's own): (group code, pass flags, shadow-map pass) → non-zero to go on.
using FieldSeamLayerHook = std::function<int(int group, uint32_t flags, bool shadowPass)>;

/// A field camera goal: target, yaw (axis), pitch (angle), distance (zoom).
struct field_camera_goal_t {
  float target[3] = {0, 0, 0};
  float axis = 0, angle = 0, zoom = 0;
};

class FieldMapSeam {
 public:
  virtual ~FieldMapSeam() = default;
  /// Reads the mesh's material text and loads the map model; null when there is no model.
  virtual std::shared_ptr<FieldMapHandle> LoadMap(const std::string& /*path*/, SFieldEnvironment& /*env*/) {
    return nullptr;
  }
  /// Advances the field clock and every map model.
  virtual void UpdateMaps(double /*step*/) {}
  /// Whether any map is listed.
  virtual bool HasMaps() { return false; }
  /// Points the renderer's pass callback (null clears it).
  virtual void SetPassCallback(FieldPassCallback /*callback*/) {}
  /// Points the renderer's layer hook (null clears it).
  virtual void SetLayerHook(FieldSeamLayerHook /*hook*/) {}
  /// Renders one map (null: the first listed) for one frame, calling the pass callback and layer hook.
  virtual void DrawMap(SFieldEnvironment* /*env*/, const win32::RECT* /*rect*/, FieldMapHandle* /*map*/) {}
  /// The environment text into a record; false leaves it for the caller to reset.
  virtual bool LoadEnvironment(const std::string& path, SFieldEnvironment& env);
  /// View, projection, light, ambient, specular and fog of a record.
  virtual void ApplyEnvironment(SFieldEnvironment& /*env*/) {}
  /// Projection, light, ambient, specular and fog without the view.
  virtual void ApplyEnvironmentWithoutView(SFieldEnvironment& /*env*/) {}
  /// One step of the shared record's camera towards a goal at its speeds.
  virtual void FollowFieldCamera(double /*elapsed*/, double /*frame*/, const field_camera_goal_t& /*goal*/) {}
  /// Holds the shared record's camera inside its ranges.
  virtual void ClampFieldCamera() {}
  /// The one process-wide environment record of the staged scene.
  virtual SFieldEnvironment& SharedEnvironment();
};

/// The seam in use (never null).
FieldMapSeam& GetFieldMapSeam();
/// Installs a seam; null puts the default back.
void SetFieldMapSeam(std::shared_ptr<FieldMapSeam> seam);
// `SharedFieldEnvironment()` (declared with the environment record) answers the seam's shared record, so the
// renderer's camera functions and the seam's users hold one record.
