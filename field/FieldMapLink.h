#pragma once
// The program's map subsystem behind the field seam: field maps, their render
// passes and the run-time environment, as the field scene, the loaded field
// and the scene objects reach them.

#include <memory>

#include "field/FieldMapSeam.h"

class CFieldMap;

/// One loaded map held for the seam's users.
class FieldMapLinkHandle : public FieldMapHandle {
 public:
  explicit FieldMapLinkHandle(std::unique_ptr<CFieldMap> map);
  ~FieldMapLinkHandle() override;
  bool HasAnimation() const override;
  void ResetAnimation() override;
  CFieldMap* Map() const { return map_.get(); }

 private:
  std::unique_ptr<CFieldMap> map_;
};

class FieldMapLink : public FieldMapSeam {
 public:
  std::shared_ptr<FieldMapHandle> LoadMap(const std::string& path, SFieldEnvironment& env) override;
  void UpdateMaps(double step) override;
  bool HasMaps() override;
  void SetPassCallback(FieldPassCallback callback) override;
  void SetLayerHook(FieldSeamLayerHook hook) override;
  void DrawMap(SFieldEnvironment* env, const win32::RECT* rect, FieldMapHandle* map) override;
  bool LoadEnvironment(const std::string& path, SFieldEnvironment& env) override;
  void ApplyEnvironment(SFieldEnvironment& env) override;
  void ApplyEnvironmentWithoutView(SFieldEnvironment& env) override;
  void FollowFieldCamera(double elapsed, double frame, const field_camera_goal_t& goal) override;
  void ClampFieldCamera() override;

 private:
  // The renderer has one hook; the scene objects' layer hook, while set, goes before the field's pass callback.
  void InstallHook();

  FieldPassCallback passCallback_;
  FieldSeamLayerHook layerHook_;
};

/// Copies "FieldReduce", "CharReduce", "ReflectLevel", "BumpEnable", "GlareEnable" and "ShadowEnable" into the renderer's settings.
void FillFieldRenderSettings();
/// Copies the four switches again from the settings as they are now (each frame drawn through the link);
/// "FieldReduce", the launcher's setting, keeps the value read at start.
void FollowFieldRenderSettings();
/// Fills the renderer's settings and installs the map subsystem as the field seam.
void InstallFieldMapLink();
