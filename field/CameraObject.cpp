/*
 * Turns a scene object's centre, angles, scale and colour into a goal for the shared field camera,
 * and back. Update writes the speeds to the shared record and passes the goal to the field map
 * seam, which does the following. Restore and SyncFromField change only this object's attributes;
 * the field camera itself is left to a later Update.
 */
#include "field/CameraObject.h"

#include <algorithm>
#include <cmath>

#include "field/FieldMapSeam.h"

namespace halvik {

namespace {
/// The frame time the field camera's follow is measured against.
constexpr double kFollowFrame = 1.0 / 60;
}  // namespace

CCameraObj::CCameraObj() { look.kind = kLookKindCamera; }

D3DXVECTOR3 CCameraObj::GetEye() const {
  D3DXMATRIX t, rx, ry, at;
  D3DXMatrixTranslation(&t, 0, 0, -scale.z);
  D3DXMatrixRotationX(&rx, angle.x);
  D3DXMatrixRotationY(&ry, angle.y);
  D3DXMatrixTranslation(&at, center.x, center.y, center.z);
  // Row vectors apply the leftmost matrix first, and row 3 is where the origin lands: distance 10
  // with zero angles and a zero centre gives (0, 0, -10).
  const D3DXMATRIX m = t * rx * ry * at;
  return D3DXVECTOR3(m(3, 0), m(3, 1), m(3, 2));
}

void CCameraObj::SetEye(const D3DXVECTOR3& eye) {
  const D3DXVECTOR3 d = GetCenter() - eye;
  const float distance = D3DXVec3Length(&d);
  SetZoom(distance);
  // The eye on the target has no direction: the pitch and yaw stay as they were.
  if (!(distance > 0) || !std::isfinite(distance)) {
    SetAngle(angle.y, angle.x, 0);
    return;
  }
  // The clamp keeps rounding from pushing asin out of its domain. An eye 10 straight above the
  // target gives -d.y / distance = 1, a pitch of a quarter turn.
  const float pitch = std::asin(std::clamp(-d.y / distance, -1.0f, 1.0f));
  const float yaw = std::atan2(d.x, d.z);
  SetAngle(yaw, pitch, 0);
}

void CCameraObj::Update(double dt) {
  if (!Active()) return;
  const double step = timeRate * dt;
  ReplayDirector(dt);
  SFieldEnvironment& env = SharedFieldEnvironment();
  field_camera_goal_t goal;
  const D3DXVECTOR3 target = GetAt() + atOffset;
  goal.target[0] = target.x;
  goal.target[1] = target.y;
  goal.target[2] = target.z;
  goal.axis = angle.y;
  goal.angle = angle.x;
  goal.zoom = GetZoom();
  const D3DXVECTOR4 s = GetSpeed();
  // One follow speed serves all three target axes, so four values fill six slots; reading back
  // takes slots 0, 3, 4 and 5.
  const float speeds[6] = {s.x, s.x, s.x, s.y, s.z, s.w};
  for (int i = 0; i < 6; ++i) env.cameraSpeed[i] = speeds[i];
  GetFieldMapSeam().FollowFieldCamera(step, kFollowFrame, goal);
}

void CCameraObj::Backup() {
  const SFieldEnvironment& env = SharedFieldEnvironment();
  for (int i = 0; i < 3; ++i) backupTarget[i] = env.cameraTarget[i];
  backupYaw = env.cameraAxis;
  backupPitch = env.cameraAngle;
  backupDistance = env.cameraZoom;
  for (int i = 0; i < 6; ++i) backupSpeeds[i] = env.cameraSpeed[i];
}

void CCameraObj::Restore() {
  SetAt(D3DXVECTOR3(backupTarget[0], backupTarget[1], backupTarget[2]));
  SetAngle(backupYaw, backupPitch, 0);
  SetZoom(backupDistance);
  SetSpeed(backupSpeeds[0], backupSpeeds[3], backupSpeeds[4], backupSpeeds[5]);
}

void CCameraObj::SyncFromField() {
  const SFieldEnvironment& env = SharedFieldEnvironment();
  SetAt(D3DXVECTOR3(env.cameraTarget[0], env.cameraTarget[1], env.cameraTarget[2]));
  SetAngle(env.cameraAxis, env.cameraAngle, 0);
  SetZoom(env.cameraZoom);
  SetSpeed(env.cameraSpeed[0], env.cameraSpeed[3], env.cameraSpeed[4], env.cameraSpeed[5]);
}

}  // namespace halvik
