#pragma once
// The environment text of a field map: background, sky, camera ranges,
// perspective, light, ambient, fog, shadows, glare.

#include <cstdint>
#include <functional>
#include <string>

#include "field/TextLoader.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3dx9/D3DXMath.h"

/// A camera of the environment: target, axis (yaw), angle (pitch, positive looks down), zoom (distance).
struct SFieldCamera {
  float target[3] = {0, 0, 0};
  float axis = 0;
  float angle = 0;
  float zoom = 0;
  /// The eye: target + (−zoom·cos(angle)·sin(axis), zoom·sin(angle), −zoom·cos(angle)·cos(axis)).
  D3DXVECTOR3* GetEye(D3DXVECTOR3* out) const;
};

struct SFieldEnvironment {
  SFieldEnvironment();
  explicit SFieldEnvironment(float aspect);

  /// Loads an environment text into this record; false (record untouched) when the file is not found.
  bool Load(const char* path);
  /// The device view from the camera, its offset and the shake.
  void SetView() const;
  void SetLight() const;
  void SetAmbient() const;
  void SetFog() const;
  /// View, projection, light, ambient, specular switch and fog.
  void Apply() const;
  /// The camera as a camera record.
  SFieldCamera Camera() const;
  void SetCamera(const SFieldCamera& camera);
  /// The camera shake amplitude kept in the reserved word after the glare values (0 = no shake).
  float ShakeAmplitude() const;
  void SetShakeAmplitude(float amplitude);

  std::string bgImage;
  float bgImageValue1 = 1.0f, bgImageValue2 = 1.0f;
  uint32_t bgColor = 0;
  int32_t bgForm = 0;
  float bgFormValue = 0;
  std::string skyImage;
  float fourValues[4] = {1000, 100, 1000, 9};
  float skyValue1 = 0, skyValue2 = 0;
  int32_t glareCount1 = 0, glareCount2 = 0;
  float glareValue3 = 0, glareValue1 = 0, glareValue2 = 0;
  uint32_t reserved1 = 0;
  float cameraPosMin[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  float cameraAxisMin = 0;
  float cameraAngleMin = 0.34906584f;
  float cameraZoomMin = 80;
  float cameraPosMax[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  float cameraAxisMax = 6.2831855f;
  float cameraAngleMax = 0.69813168f;
  float cameraZoomMax = 240;
  float cameraSpeed[6] = {1, 1, 1, 1, 1, 1};
  float cameraOffset[3] = {0, 0, 0};
  float cameraTarget[3] = {0, 0, 0};
  float cameraAxis = 0;
  float cameraAngle = 0.34906584f;
  float cameraZoom = 80;
  float fov = 0.19634955f;
  float aspect = 1024.0f / 576.0f;
  float nearPlane = 1.0f, farPlane = 2000.0f;
  int32_t lightOn = 0;
  D3DLIGHT9 light;
  uint32_t ambient = 0xFF000000u;
  int32_t specularOn = 0;
  int32_t fogOn = 0;
  uint32_t fogColor = 0;
  float fogStart = 0, fogEnd = 0;
  uint32_t reserved2 = 0;
  float shadowValue1 = 0, shadowValue2 = 0, shadowValue3 = 0.1f;
  float shadowMapValue1 = 0, shadowMapValue2 = 0;
  float lastValue = 1.0f;
};

class CFieldExtend : public CTextLoader {
 public:
  /// screenAspect gives the ScreenWidth ÷ ScreenHeight settings when a
  /// @perspective leaves the aspect ratio out.
  CFieldExtend(SFieldEnvironment* env, std::function<float()> screenAspect)
      : CTextLoader("CFieldExtend"), env_(env), screenAspect_(std::move(screenAspect)) {}
  bool Parse(const char* first) override;

 private:
  bool ParseKeyword(int keyword);
  bool ReadColor(uint32_t* out);
  bool ReadLightColor(D3DCOLORVALUE* out, int32_t rgb[3]);

  SFieldEnvironment* env_;
  std::function<float()> screenAspect_;
};

/// The one process-wide environment record of the staged scenes and the camera services.
SFieldEnvironment& SharedFieldEnvironment();
/// Clamps a camera to the shared record's camera minimum and maximum.
void ClampFieldCamera(SFieldCamera* camera);
/// The axis part of `ClampFieldCamera`.
void ClampFieldCameraYaw(SFieldCamera* camera);
/// Moves the shared record's camera one step towards a goal (h elapsed seconds, F the frame time).
void FollowFieldCamera(double h, double F, const SFieldCamera& goal);
