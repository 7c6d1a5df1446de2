#pragma once
// The scene object that steers the staged scene's field camera: its target
// is the centre, its pitch and yaw the angles, its distance the scale's z and
// its four follow speeds the colour; each update hands them to the shared
// environment record's camera, which follows smoothly.

#include "field/SceneObject.h"

namespace halvik {

class CCameraObj : public CObject {
 public:
  CCameraObj();

  void SetPos(const D3DXVECTOR3& eye) override { SetEye(eye); }
  D3DXVECTOR3 GetPos() const override { return GetEye(); }
  void Update(double dt) override;
  /// Saves the field camera's target, angles, distance and six speeds.
  void Backup() override;
  /// Sets this object's attributes from the saved field camera.
  void Restore() override;
  const char* TypeName() const override { return "CCameraObj"; }

  virtual void SetLock(int32_t tag) { SetParam(0, tag); }
  virtual int32_t GetLock() const { return params.empty() ? 0 : params[0]; }
  void SetEye(float x, float y, float z) { SetEye(D3DXVECTOR3(x, y, z)); }
  /// Keeps the target; derives distance, pitch and yaw (the eye on the target keeps the pitch and yaw).
  virtual void SetEye(const D3DXVECTOR3& eye);
  void SetAt(float x, float y, float z) { SetAt(D3DXVECTOR3(x, y, z)); }
  virtual void SetAt(const D3DXVECTOR3& at) { SetCenter(at); }
  virtual void SetZoom(float distance) { SetScale(D3DXVECTOR3(scale.x, scale.y, distance)); }
  void SetSpeed(float s0, float s1, float s2, float s3) { SetSpeed(D3DXVECTOR4(s0, s1, s2, s3)); }
  virtual void SetSpeed(const D3DXVECTOR4& speeds) { SetColor(speeds); }
  /// T(0, 0, −distance) × Rx(pitch) × Ry(yaw) × T(target) applied to the origin.
  virtual D3DXVECTOR3 GetEye() const;
  virtual D3DXVECTOR3 GetAt() const { return GetCenter(); }
  virtual float GetZoom() const { return scale.z; }
  virtual D3DXVECTOR4 GetSpeed() const { return GetColor(); }
  void SetAtOffset(float x, float y, float z) { SetAtOffset(D3DXVECTOR3(x, y, z)); }
  virtual void SetAtOffset(const D3DXVECTOR3& v) { atOffset = v; }
  virtual D3DXVECTOR3 GetAtOffset() const { return atOffset; }
  /// Takes target, angles, distance and speeds from the field camera.
  virtual void SyncFromField();

  float backupTarget[3] = {0, 0, 0};
  float backupYaw = 0, backupPitch = 0, backupDistance = 0;
  float backupSpeeds[6] = {0, 0, 0, 0, 0, 0};
  D3DXVECTOR3 atOffset{0, 0, 0};
};

}  // namespace halvik
