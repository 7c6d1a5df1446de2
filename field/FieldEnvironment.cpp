// The environment record at run time: its camera as the device view, its
// projection, light, ambient colour, specular switch and fog on the device,
// and the clamp and follow services of the shared record's camera.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "app/MainSettings.h"
#include "field/EnvironmentText.h"
#include "field/FieldMapSeam.h"
#include "foundation/FileKind.h"
#include "foundation/Random.h"

namespace {

// Null until both the application and its device exist, so callers must test it. The pointer is
// borrowed, not owned.
IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

SFieldCamera MakeCamera(const float* target, float axis, float angle, float zoom) {
  SFieldCamera c;
  std::copy(target, target + 3, c.target);
  c.axis = axis;
  c.angle = angle;
  c.zoom = zoom;
  return c;
}

// If lo exceeds hi the result is lo, a case that std::clamp leaves undefined.
float ClampPlain(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

D3DXVECTOR3* SFieldCamera::GetEye(D3DXVECTOR3* out) const {
  D3DXMATRIX t0, rx, ry, t1;
  D3DXMatrixTranslation(&t0, 0, 0, -zoom);
  D3DXMatrixRotationX(&rx, angle);
  D3DXMatrixRotationY(&ry, axis);
  D3DXMatrixTranslation(&t1, target[0], target[1], target[2]);
  // Row vectors apply the matrices from left to right: back by zoom, pitch, yaw, then out to the
  // target. Zoom 100 and an angle of 30 degrees at axis 0 put the eye 50 above and 86.6 behind the
  // target.
  const D3DXMATRIX m = t0 * rx * ry * t1;
  const D3DXVECTOR3 origin(0, 0, 0);
  D3DXVec3TransformCoord(out, &origin, &m);
  return out;
}

SFieldCamera SFieldEnvironment::Camera() const { return MakeCamera(cameraTarget, cameraAxis, cameraAngle, cameraZoom); }
// Stores the camera as given; limits apply only where ClampFieldCamera is called.
void SFieldEnvironment::SetCamera(const SFieldCamera& c) {
  std::copy(c.target, c.target + 3, cameraTarget);
  cameraAxis = c.axis;
  cameraAngle = c.angle;
  cameraZoom = c.zoom;
}

// The record's layout keeps the amplitude as the raw bits of a reserved word.
float SFieldEnvironment::ShakeAmplitude() const {
  float amplitude;
  std::memcpy(&amplitude, &reserved1, sizeof amplitude);
  return amplitude;
}

void SFieldEnvironment::SetShakeAmplitude(float amplitude) {
  std::memcpy(&reserved1, &amplitude, sizeof amplitude);
}

bool SFieldEnvironment::Load(const char* path) {
  if (!path || !FindFile(path)) return false;
  // The callback reads the screen settings only when a perspective rule needs them, and a zero
  // height falls back to a fixed ratio instead of dividing by zero.
  CFieldExtend loader(this, [] {
    const MainSettings& s = Settings();
    return s.ScreenHeight ? float(s.ScreenWidth) / float(s.ScreenHeight) : 1024.0f / 576.0f;
  });
  return loader.Load(path);
}

void SFieldEnvironment::SetView() const {
  D3DXVECTOR3 eye;
  Camera().GetEye(&eye);
  // Offset and shake move only the point looked at. The eye stays where GetEye put it, so they
  // turn the view rather than shift it.
  D3DXVECTOR3 at(cameraTarget[0] + cameraOffset[0], cameraTarget[1] + cameraOffset[1],
                 cameraTarget[2] + cameraOffset[2]);
  const float shake = ShakeAmplitude();
  if (shake != 0) {
    at.x += -shake + 2 * shake * RandomReal24();
    at.y += -shake + 2 * shake * RandomReal24();
    at.z += -shake + 2 * shake * RandomReal24();
  }
  const D3DXVECTOR3 up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
}

void SFieldEnvironment::SetLight() const {
  IDirect3DDevice9* d = Device();
  if (!d) return;
  // Sent even when the light is off, otherwise lighting enabled earlier would stay on.
  d->SetRenderState(D3DRS_LIGHTING, uint32_t(lightOn));
  if (!lightOn) return;
  // Scales a copy, so repeated calls do not dim the record further. The specular colour is not
  // scaled.
  D3DLIGHT9 l = light;
  const float c = lastValue;
  if (c != 1.0f) {
    l.Diffuse = D3DCOLORVALUE{l.Diffuse.r * c, l.Diffuse.g * c, l.Diffuse.b * c, l.Diffuse.a * c};
    l.Ambient = D3DCOLORVALUE{l.Ambient.r * c, l.Ambient.g * c, l.Ambient.b * c, l.Ambient.a * c};
  }
  d->SetLight(0, &l);
  d->LightEnable(0, lightOn);
}

void SFieldEnvironment::SetAmbient() const {
  IDirect3DDevice9* d = Device();
  if (!d) return;
  uint32_t color = ambient;
  const float c = lastValue;
  if (c != 1.0f) {
    color = 0;
    // Scales each byte, alpha included, with rounding and limits of 0 and 255: 0x80 at a factor of
    // 0.5 becomes 0x40.
    for (int shift = 24; shift >= 0; shift -= 8) {
      const float v = float((ambient >> shift) & 0xFF) * 0.003921569f * c;
      const uint32_t b = v >= 1 ? 255u : (v <= 0 ? 0u : uint32_t(v * 255 + 0.5f));
      color |= b << shift;
    }
  }
  d->SetRenderState(D3DRS_AMBIENT, color);
}

void SFieldEnvironment::SetFog() const {
  IDirect3DDevice9* d = Device();
  if (!d) return;
  d->SetRenderState(D3DRS_FOGENABLE, uint32_t(fogOn));
  if (!fogOn) return;
  // Vertex fog is tried first and table fog is the fallback. The other mode is set to none so that
  // only one of them applies.
  if (FAILED(d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR))) {
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  } else {
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  }
  d->SetRenderState(D3DRS_FOGCOLOR, fogColor);
  d->SetRenderState(D3DRS_RANGEFOGENABLE, 1);
  float start = fogStart, end = fogEnd;
  float reference;
  std::memcpy(&reference, &reserved2, 4);
  // A nonzero reference is a zoom distance, and the fog moves with the camera relative to it. With
  // reference 80 and zoom 100, a range of 100 to 300 becomes 120 to 320; neither end drops below
  // 0.
  if (reference != 0) {
    const float delta = cameraZoom - reference;
    start = std::max(0.0f, start + delta);
    end = std::max(0.0f, end + delta);
  }
  // Render states take a 32-bit integer, so the float is passed as its bits.
  d->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
  d->SetRenderState(D3DRS_FOGEND, FloatBits(end));
}

void SFieldEnvironment::Apply() const {
  SetView();
  D3D_SetProjection(fov, aspect, nearPlane, farPlane);
  SetLight();
  SetAmbient();
  if (IDirect3DDevice9* d = Device()) d->SetRenderState(D3DRS_SPECULARENABLE, uint32_t(specularOn));
  SetFog();
}

SFieldEnvironment& SharedFieldEnvironment() { return GetFieldMapSeam().SharedEnvironment(); }

void ClampFieldCameraYaw(SFieldCamera* camera) {
  const SFieldEnvironment& e = SharedFieldEnvironment();
  const float a0 = e.cameraAxisMin, a1 = e.cameraAxisMax;
  constexpr float kTwoPi = 6.2831855f;
  float& axis = camera->axis;
  // A range of a full turn or more, as in the defaults, allows any axis, so the value is left
  // alone.
  if (!(a1 - a0 < kTwoPi)) return;
  // Bounded loops: a huge axis is brought near the range in whole turns, never walked turn by turn forever.
  for (int i = 0; i < 64 && axis < a0; ++i) {
    // A turn is added only if the result stays below the maximum. For a range of 350 to 370
    // degrees, 5 becomes 365, but 20 would become 380, so it stays and is clamped to 350.
    if (!(axis + kTwoPi < a1)) break;
    axis += kTwoPi;
  }
  for (int i = 0; i < 64 && axis > a1; ++i) {
    if (!(axis - kTwoPi > a0)) break;
    axis -= kTwoPi;
  }
  axis = std::max(a0, std::min(axis, a1));
}

void ClampFieldCamera(SFieldCamera* camera) {
  const SFieldEnvironment& e = SharedFieldEnvironment();
  for (int k = 0; k < 3; ++k) camera->target[k] = ClampPlain(camera->target[k], e.cameraPosMin[k], e.cameraPosMax[k]);
  ClampFieldCameraYaw(camera);
  camera->angle = ClampPlain(camera->angle, e.cameraAngleMin, e.cameraAngleMax);
  camera->zoom = ClampPlain(camera->zoom, e.cameraZoomMin, e.cameraZoomMax);
}

void FollowFieldCamera(double h, double F, const SFieldCamera& goal) {
  SFieldEnvironment& e = SharedFieldEnvironment();
  SFieldCamera v = e.Camera();
  // Must keep the same order as goals and cameraSpeed, which share the index.
  float* values[6] = {&v.target[0], &v.target[1], &v.target[2], &v.axis, &v.angle, &v.zoom};
  const float goals[6] = {goal.target[0], goal.target[1], goal.target[2], goal.axis, goal.angle, goal.zoom};
  // With no frame time the camera jumps to the goal, which also avoids the division below.
  if (F == 0) {
    for (int i = 0; i < 6; ++i) *values[i] = goals[i];
  } else {
    const double c = h / F;
    for (int i = 0; i < 6; ++i) {
      const float k = e.cameraSpeed[i];
      // A speed of 1 or less jumps at once. Above that, the step is the gap divided by speed / c +
      // 1: speed 8 covers a ninth of it after one frame time and a fifth after two. If h is not
      // positive the value stays, so c is never 0 in that division.
      if (k <= 1) *values[i] = goals[i];
      else if (h > 0) *values[i] = *values[i] + (goals[i] - *values[i]) / float(double(k) / c + 1);
    }
  }
  e.SetCamera(v);
}
