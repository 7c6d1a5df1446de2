#include "effect/AmbientScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "app/dx/D3DApplication.h"
#include "effect/BattlePieces.h"
#include "effect/EffectHelpers.h"
#include "foundation/Random.h"

namespace {

CSceneMgr* g_scene = nullptr;

/// Every particle is a billboard of blend index 3.
constexpr int32_t kParticleBlend = 3;
/// The scene's own batch: 1024 vertices, 256 quads.
constexpr uint32_t kSceneVertices = 1024;
constexpr uint32_t kSceneQuads = 256;
constexpr float kNear = 1.0f;
constexpr float kFar = 2000.0f;
/// The default field of view, π/3.
constexpr float kDefaultFov = 1.0471976f;

float R() { return RandomReal24Closed(); }
float Ropen() { return RandomReal24(); }

const uint16_t* SceneIndices() {
  static uint16_t indices[kSceneQuads * 6];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < kSceneQuads; ++i) {
      const uint16_t b = uint16_t(4 * i);
      const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                uint16_t(b + 3)};
      std::memcpy(&indices[6 * i], quad, sizeof quad);
    }
    built = true;
  }
  return indices;
}

using efEffect::WithAlpha;

/// The start point of falling kinds: anywhere across the box, at its top.
D3DXVECTOR3 TopOfBox(const D3DXVECTOR3& target, const SceneInfoRecord& info) {
  const float x = (2 * R() - 1) * info.area[0];
  const float z = (2 * R() - 1) * info.area[2];
  return D3DXVECTOR3(target.x + x, target.y + info.area[1], target.z + z);
}

/// A falling particle (swaying on its way when asked) that ends its fall
/// one unit plus its height under the floor of the box.
CBillboard Falling(const D3DXVECTOR3& start, float floorY, float v, float w, float h, D3DCOLOR color,
                   double lifeFactor, float radiusDivisor, const SceneInfoRecord& info, bool sway) {
  const float endY = floorY - (h + 1);
  const double life = std::fabs((start.y - endY) / v) * lifeFactor;
  CBillboard b(life, MakeBillboardDesc(start, w, h, 0, color), kParticleBlend);
  float end[4] = {start.x, endY, start.z, 0};
  if (!sway) {
    b.SetChannel(kChPosition, LerpVec3, T_LERP, end);
    return b;
  }
  const float rate = (kPi / 6 + (kPi / 3) * R()) * v / info.speed;
  // A particle of size 0 has no sway to scale: no radius rather than 0/0.
  const float radius = w != 0 ? info.size * info.size / (radiusDivisor * w) : 0.0f;
  float sway3[4] = {rate, radius, kTwoPi * R(), 0};
  b.SetChannel(kChPosition, SwayVec3, T_LERP, end, sway3);
  return b;
}

CBillboard MakeParticle(int32_t kind, const SceneInfoRecord& info, const D3DXVECTOR3& target) {
  const float floorY = target.y + info.bottom;
  switch (kind) {
    case kSceneFlakes: {
      const D3DXVECTOR3 start = TopOfBox(target, info);
      const float v = (0.8f + 0.2f * R()) * info.speed;
      const float s = (0.1f + 0.1f * R()) * info.size;
      const D3DCOLOR color = WithAlpha(0xFFFFFF, RandomRange(102, 204));
      return Falling(start, floorY, v, s, s, color, 0.25, 8, info, true);
    }
    case kSceneFireflies: {
      const float x = (2 * R() - 1) * info.area[0];
      const float y = info.bottom + R() * (info.area[1] - info.bottom);
      const float z = (2 * R() - 1) * info.area[2];
      const D3DXVECTOR3 start(target.x + x, target.y + y, target.z + z);
      const float m = (0.8f + 0.2f * R()) * info.speed;
      const float s = (0.3f + 0.3f * R()) * info.size;
      const D3DCOLOR color = WithAlpha(0xFFFFFF, RandomRange(160, 255));
      const double u = RandomDouble() * (1.0 / 4503599627370496.0);
      CBillboard b((2 + 2 * u) / m, MakeBillboardDesc(start, s, s, 0, color), kParticleBlend);
      auto wander = [&](float* out, float scale) {
        const float magnitude = scale * info.speed;
        const float alpha = kTwoPi * Ropen();
        const float beta = kTwoPi * Ropen();
        out[0] = magnitude * (std::cos(beta) * std::cos(alpha));
        out[1] = magnitude * std::sin(alpha);
        out[2] = magnitude * (std::sin(beta) * std::cos(alpha));
        out[3] = 0;
      };
      float velocity[4], acceleration[4];
      wander(velocity, 0.7f + 0.6f * R());
      wander(acceleration, 1.0f + 0.6f * R());
      b.SetChannel(kChPosition, BallisticVec3, T_LERP, velocity, acceleration);
      const float attack[4] = {0.3f, 0, 0, 0}, release[4] = {0.7f, 0, 0, 0};
      b.SetChannel(kChAlpha, EnvelopeFloat, T_LERP, attack, release);
      return b;
    }
    case kSceneLeaves: {
      const D3DXVECTOR3 start = TopOfBox(target, info);
      const float v = (0.8f + 0.2f * R()) * info.speed;
      const float s = (0.2f + 0.2f * R()) * info.size;
      const float h = (1.3f + 0.4f * R()) * s;
      const D3DCOLOR color = WithAlpha(0xC86428, RandomRange(128, 255));
      return Falling(start, floorY, v, s, h, color, 0.1, 6, info, true);
    }
    default: {  // rain
      const D3DXVECTOR3 start = TopOfBox(target, info);
      const float v = (0.8f + 0.2f * R()) * info.speed;
      const float w = (0.025f + 0.025f * R()) * info.size;
      const float h = (40 + 40 * R()) * w;
      const D3DCOLOR color = WithAlpha(0x6464C8, RandomRange(102, 204));
      return Falling(start, floorY, v, w, h, color, 0.01, 0, info, false);
    }
  }
}

}  // namespace

SceneInfoRecord& SceneInfo() {
  static SceneInfoRecord info;
  return info;
}

SceneCameraRecord& SceneCamera() {
  static SceneCameraRecord camera;
  return camera;
}

// ---- the script operations ----

void CSceneMgr::SetInfo(int32_t kind, float speed, float size, double density, const std::string& texture) {
  SceneInfoRecord& info = SceneInfo();
  info.kind = kind;
  info.speed = speed;
  info.size = size;
  info.density = density;
  if (kind >= kSceneFlakes && kind <= kSceneRain) {
    info.area[0] = info.area[2] = 50;
    info.area[1] = kind == kSceneFireflies ? 20.0f : 50.0f;
    info.bottom = kind == kSceneFireflies ? -20.0f : -50.0f;
  }
  if (texture.empty() || texture == "*")
    info.texture = kind == kSceneFireflies ? "firefly" : "ball_02";
  else
    info.texture = texture;
}

void CSceneMgr::SetArea(float xz, float top, float bottom) {
  SceneInfoRecord& info = SceneInfo();
  info.area[0] = info.area[2] = xz;
  info.area[1] = top;
  info.bottom = bottom;
}

void CSceneMgr::SetCamera(double duration, float yaw, float pitch, float roll) {
  SceneCameraRecord& c = SceneCamera();
  yaw *= kDegree;
  pitch *= kDegree;
  roll *= kDegree;
  if (duration == 0) {
    c.startYaw = yaw, c.startPitch = pitch, c.startRoll = roll;
  } else {
    // A new turn starts where the last one was heading, finished or not.
    c.startYaw = c.endYaw, c.startPitch = c.endPitch, c.startRoll = c.endRoll;
  }
  c.endYaw = yaw, c.endPitch = pitch, c.endRoll = roll;
  c.duration = duration;
  c.elapsed = 0;
}

void CSceneMgr::SetFov(float degrees) { SceneCamera().fov = degrees * kDegree; }

void CSceneMgr::Exec(bool prewarm) {
  if (!g_scene) new CSceneMgr;  // the effect table owns it
  if (g_scene) g_scene->Reset(prewarm);
}

void CSceneMgr::Release() { delete g_scene; }

CSceneMgr* CSceneMgr::Current() { return g_scene; }

// ---- the scene ----

CSceneMgr::CSceneMgr() : CEffect(3) {
  updateGroup_ = CEffect::CreationGroupFlag() ? kGroupCreation : kGroupAmbientScene;
  drawMask_ = kGroupAmbientScene;
  g_scene = this;
}

CSceneMgr::~CSceneMgr() {
  for (CBillboard* b : pool_) delete b;
  pool_.clear();
  texture_.reset();
  if (g_scene == this) g_scene = nullptr;
}

void CSceneMgr::Reset(bool prewarm) {
  texture_.reset();
  const SceneInfoRecord& info = SceneInfo();
  if (!info.texture.empty()) LoadEffectTexture(texture_, info.texture);
  updateEnabled_ = true;
  drawEnabled_ = true;
  if (!prewarm) return;
  int steps = 0;
  switch (info.kind) {
    case kSceneFlakes:
    case kSceneLeaves:
      steps = 150;
      break;
    case kSceneFireflies:
      steps = 50;
      break;
    case kSceneRain:
      steps = 10;
      break;
    default:
      break;  // such a kind spawns nothing, so there is nothing to fill
  }
  for (int i = 0; i < steps; ++i) {
    age_ += kPrewarmStep;  // as the table would, so the spawn periods count
    Update(kPrewarmStep);
  }
}

int32_t CSceneMgr::SpawnCount(double dt) const {
  const SceneInfoRecord& info = SceneInfo();
  // Speed 0 (its initial value) would make immortal particles and a 0/0
  // sway; a negative density has no count. Both spawn nothing.
  if (info.speed == 0 || !std::isfinite(info.speed)) return 0;
  if (!(info.density > 0)) return 0;
  double base;
  switch (info.kind) {
    case kSceneFlakes:
    case kSceneLeaves:
      base = 0.05;
      break;
    case kSceneFireflies:
      base = 0.1;
      break;
    case kSceneRain:
      base = 0.005;
      break;
    default:
      return 0;
  }
  const double period = base / info.density;
  if (!(period > 0)) return kMaxSpawnsPerUpdate;
  // Counted in double: a huge density must not overflow the conversion.
  const double ticks = std::floor(age_ / period) - std::floor((age_ - dt) / period);
  if (!(ticks > 0)) return 0;
  return ticks >= kMaxSpawnsPerUpdate ? kMaxSpawnsPerUpdate : int32_t(ticks);
}

bool CSceneMgr::Update(double dt) {
  if (!updateEnabled_ || dt == 0) return true;
  SceneCameraRecord& camera = SceneCamera();
  camera.elapsed += dt;
  if (camera.elapsed > camera.duration) camera.elapsed = camera.duration;
  if (int32_t spawns = SpawnCount(dt); spawns > 0) {
    // One pass finds the entries to fill, in the order a search per spawn
    // would find them (nothing dies while the spawns are made), so a full
    // pool costs one walk an update instead of one per spawn.
    FreeEntries free;
    for (size_t i = 0; i < pool_.size(); ++i) {
      if (!pool_[i])
        free.empty.push_back(i);
      else if (!(pool_[i]->flags_ & kAlive))
        free.dead.push_back(i);
    }
    while (spawns-- > 0 && Spawn(free)) {
    }
  }
  for (CBillboard* b : pool_) {
    if (!b || !(b->flags_ & kAlive)) continue;
    b->age_ += dt;
    if (!b->Update(dt)) b->flags_ &= ~kAlive;
  }
  return true;
}

bool CSceneMgr::Spawn(FreeEntries& free) {
  const SceneInfoRecord& info = SceneInfo();
  CBillboard** dead = free.nextDead < free.dead.size() ? &pool_[free.dead[free.nextDead]] : nullptr;
  const bool empty = free.nextEmpty < free.empty.size();
  if (!dead && !empty && pool_.size() >= kMaxParticles) return false;
  const D3DXVECTOR3 target = D3dapp ? D3dapp->At : D3DXVECTOR3(0, 0, 0);
  CBillboard particle = MakeParticle(info.kind, info, target);
  particle.flags_ |= kAlive;
  if (dead) {
    // The dead particle's object takes the new one (dropping its old texture reference).
    ++free.nextDead;
    CBillboard* object = *dead;
    object->~CBillboard();
    new (object) CBillboard(particle);
    return true;
  }
  auto* object = new (std::nothrow) CBillboard(particle);
  if (!object) return true;
  if (empty)
    pool_[free.empty[free.nextEmpty++]] = object;
  else
    pool_.push_back(object);
  return true;
}

bool CSceneMgr::Draw() {
  if (!drawEnabled_) return true;
  IDirect3DDevice9* device = EffectDevice();
  if (!device || !D3dapp) return true;

  // The camera and effect context in force before come back afterwards: the scene may be drawn in the
  // middle of another's effect layer (a battle over the story), whose later effects, marks and picks
  // project through that scene's own view.
  struct Restore {
    IDirect3DDevice9* device;
    D3DApplication& app;
    const D3DXVECTOR3 eye = app.Eye, at = app.At, up = app.Up;
    const D3DXMATRIX view = app.View, projection = app.Projection;
    const float fov = app.Fov, aspect = app.Aspect, zNear = app.Near, zFar = app.Far;
    const CEffectContext context = CEffectContext::Get();
    D3DXMATRIX deviceView, deviceProjection;
    Restore(IDirect3DDevice9* d, D3DApplication& a) : device(d), app(a) {
      device->GetTransform(D3DTS_VIEW, &deviceView);
      device->GetTransform(D3DTS_PROJECTION, &deviceProjection);
    }
    ~Restore() {
      app.Eye = eye;
      app.At = at;
      app.Up = up;
      app.View = view;
      app.Projection = projection;
      app.Fov = fov;
      app.Aspect = aspect;
      app.Near = zNear;
      app.Far = zFar;
      device->SetTransform(D3DTS_VIEW, &deviceView);
      device->SetTransform(D3DTS_PROJECTION, &deviceProjection);
      CEffectContext::Get() = context;
    }
  } restore{device, *D3dapp};

  // The scene's own camera: from the origin along the turned z axis.
  const SceneCameraRecord& c = SceneCamera();
  // Held within the turn: elapsed only ever stops at the duration from above.
  const float t = c.duration > 0 ? float(std::clamp(c.elapsed / c.duration, 0.0, 1.0)) : 1.0f;
  D3DXQUATERNION from, to, turn;
  D3DXQuaternionRotationYawPitchRoll(&from, c.startYaw, c.startPitch, c.startRoll);
  D3DXQuaternionRotationYawPitchRoll(&to, c.endYaw, c.endPitch, c.endRoll);
  D3DXQuaternionSlerp(&turn, &from, &to, t);
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &turn);
  const D3DXVECTOR3 eye(0, 0, 0), at(m._13, m._23, m._33), up(m._12, m._22, m._32);
  D3D_SetView(&eye, &at, &up);
  const D3DVIEWPORT9& vp = D3dapp->Viewport;
  const float aspect = vp.Height ? float(vp.Width) / float(vp.Height) : 1.0f;
  D3D_SetProjection(c.fov != 0 ? c.fov : kDefaultFov, aspect, kNear, kFar);
  drawnCamera_ = DrawnCamera{eye, at, up, D3dapp->Fov, D3dapp->Near, D3dapp->Far};
  // The particles project through this camera, not the one the layer began with.
  CEffectContext::Capture();

  device->SetFVF(kScreenFvf);
  D3D_SetTexture(0, texture_.get());  // logs its own failure
  alignas(16) static uint8_t vertices[kSceneVertices * kScreenStride];
  uint32_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, count / 2, SceneIndices(), D3DFMT_INDEX16,
                                   vertices, kScreenStride);
    count = 0;
  };
  for (CBillboard* b : pool_) {
    if (!b || !(b->flags_ & kAlive)) continue;
    count += b->WriteVertices(vertices + size_t(count) * kScreenStride);
    if (count > kSceneVertices - 1) flush();
  }
  flush();
  return true;
}
