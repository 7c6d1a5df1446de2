/*
 * Keeps the shared list of scene objects and moves, animates and draws the sprites and the field
 * map in it. A sprite must be loaded, then updated, then drawn: the update picks the animation
 * facing the camera and copies position, scale and colour into the engine sprite, which the draw
 * then uses. Drawing the field installs a hook on the map renderer, and at each group the hook
 * interleaves the listed objects with the effect layers. Most device code is skipped when there is
 * no device, so objects can still be updated without one.
 */
#include "field/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "effect/Effect.h"
#include "effect/EffectLight.h"
#include "engine/RenderStateScope.h"
#include "engine/Sprite.h"
#include "field/CameraObject.h"
#include "field/FieldDevice.h"
#include "field/FieldMap.h"
#include "field/FieldMapSeam.h"
#include "field/Tween.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "platform/d3d9/Result.h"

namespace halvik {

namespace {

constexpr float kDegPerRad = 57.29578f;
constexpr double kTwoPiD = 6.283185307179586;

/// The eight yaws of the direction ids (single-precision multiples of π/4).
constexpr float kDirYaw[8] = {0.0f,       0.78539819f, 1.5707964f, 2.3561945f,
                              3.1415927f, 3.9269907f,  4.712389f,  5.4977875f};

// The last hit of FindByTag. It is a plain pointer that owns nothing, so the destructor has to
// clear it.
CObject* g_currentObject = nullptr;

// The shadow texture, shared by every object with a count.
D3DTexture* g_shadowTexture = nullptr;
int g_shadowUsers = 0;

void AcquireShadowTexture() {
  // The count rises even when the load fails or there is no device, because every destructor
  // lowers it. The next object made tries the load again.
  ++g_shadowUsers;
  if (g_shadowTexture || !D3dapp || !D3dapp->Device) return;
  D3DTexture* texture = nullptr;
  if (SUCCEEDED(LoadTexture(GetFilePath(file_kind::kBitmap, "shadow"), &texture, 0, 0, D3DFMT_UNKNOWN,
                            D3DPOOL_MANAGED, 1, 0)))
    g_shadowTexture = texture;
}

void ReleaseShadowTexture() {
  if (g_shadowUsers > 0 && --g_shadowUsers == 0 && g_shadowTexture) {
    g_shadowTexture->Release();
    g_shadowTexture = nullptr;
  }
}

// Degrees brought into [0, 360) the way the direction helpers do it.
float WrapDegrees(float degrees) {
  // Adds one turn more than needed and lets fmod take it off: -90 becomes 270, and -360 becomes
  // 360, then 0.
  if (degrees < 0) degrees += (1.0f - std::trunc(degrees / 360.0f)) * 360.0f;
  return std::fmod(degrees, 360.0f);
}

bool CaseEqualPrefix(const std::string& a, const std::string& b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  return EqualIgnoringAsciiCase(std::string_view(a).substr(0, n), std::string_view(b).substr(0, n));
}

}  // namespace

// ---- the common object ----

CObject::CObject() { AcquireShadowTexture(); }

CObject::~CObject() {
  if (g_currentObject == this) g_currentObject = nullptr;
  ReleaseShadowTexture();
}

bool CObject::Load(const char* /*name*/) {
  LogPrintf("%s Loading.", TypeName());
  return true;
}

D3DXVECTOR3 CObject::GetSize() const {
  // The foot offset is added after scaling, so it is the same at any scale.
  return D3DXVECTOR3(look.shadowRadius * look.scale, look.height * look.scale + look.footOffset, 0);
}

void CObject::SetDirID(int32_t d) {
  // DIR_NONE (-1) and other negative ids have no direction: the yaw stays.
  if (d < 0) return;
  // Ids of 8 and more wrap round: 10 gives entry 2, a quarter turn.
  SetYaw(kDirYaw[d % 8]);
}

int32_t CObject::GetDirID() const {
  const float degrees = WrapDegrees(GetYaw() * kDegPerRad);
  // Half a sector is added so that each id covers 22.5 degrees on both sides of its yaw. At 350
  // degrees, 372.5 / 45 gives 8, which the remainder turns into id 0.
  return int32_t((degrees + 22.5f) / 45.0f) % 8;
}

void CObject::SetParam(int32_t index, int32_t value) {
  // A negative index from a script names no slot, and neither does one past the cap (an index of
  // two thousand million would otherwise ask for 8 GB of slots).
  if (index < 0 || index >= kMaxObjectParams) return;
  // Slots are made on demand and filled with 0, the same value GetParam gives for a slot that was
  // never set.
  if (size_t(index) >= params.size()) params.resize(size_t(index) + 1, 0);
  params[size_t(index)] = value;
}

int32_t CObject::GetParam(int32_t index) const {
  if (index < 0 || size_t(index) >= params.size()) return 0;
  return params[size_t(index)];
}

void CObject::ReplayDirector(double dt) {
  const double step = timeRate * dt;
  if (step > 0) CScdList::Run(*this, step);
}

void CObject::Update(double dt) {
  if (!Active()) return;
  ReplayDirector(dt);
}

// Draws a flat square at the fixed kShadowHeight, whatever the object's own height is. The corners
// are projected here on the CPU, and scale.x sizes both sides.
void CObject::DrawShadow() {
  if (!g_shadowTexture || look.shadowRadius == 0 || !D3dapp || !D3dapp->Device) return;
  const float h = look.scale * look.shadowRadius * scale.x;
  const float cx = pos.x + offset.x, cz = pos.z + offset.z;
  const D3DXVECTOR3 corners[4] = {{cx - h, kShadowHeight, cz + h},
                                  {cx + h, kShadowHeight, cz + h},
                                  {cx - h, kShadowHeight, cz - h},
                                  {cx + h, kShadowHeight, cz - h}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
  } vertices[4];
  // This matrix already includes the viewport, so dividing by w gives screen pixels directly.
  const D3DXMATRIX& m = D3dapp->ViewProjectionViewport;
  const D3DVIEWPORT9& vp = D3dapp->Viewport;
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3& p = corners[i];
    const float x = p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0);
    const float y = p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1);
    const float z = p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2);
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    if (w == 0) return;
    const float depth = z / w;
    // There is no clipping: one corner outside the depth range drops the whole shadow. The negated
    // form also rejects a depth that is not a number.
    if (!(depth >= vp.MinZ && depth <= vp.MaxZ)) return;
    vertices[i] = {x / w, y / w, depth, 1.0f / w, 0xFFFFFFFFu, uv[i][0], uv[i][1]};
  }
  const HRESULT hr = D3D_SetTexture(0, g_shadowTexture);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3D_SetTexture", DXGetErrorString(hr));
  // The format must list the fields of Vertex in their order: position with 1/w, diffuse colour,
  // one texture coordinate pair.
  D3dapp->Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  D3dapp->Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(Vertex));
}

CObject* CObject::FindByTag(int32_t tag) {
  // The last hit is tried before the list, so when two objects share a tag the one found last
  // stays the answer. A search without a hit clears it and returns null.
  if (g_currentObject && g_currentObject->tag == tag) return g_currentObject;
  g_currentObject = nullptr;
  for (const auto& object : SceneObjects()) {
    if (object && object->tag == tag) {
      g_currentObject = object.get();
      break;
    }
  }
  return g_currentObject;
}

// ---- direction helpers ----

float WrapAngle(float radians) {
  double x = radians;
  if (x < 0) x += (1.0 - std::trunc(x / kTwoPiD)) * kTwoPiD;
  return float(std::fmod(x, kTwoPiD));
}

// Expects n in degrees within [0, 360). Positive modes save drawings by mirroring one side, while
// negative modes have a digit for each side and never mirror.
direction_choice_t ChooseDirection(int32_t mode, float n) {
  // Sectors are centred on multiples of 45 degrees: 350 + 22.5 wraps to 12.5, which is sector 0.
  const int s = int(WrapDegrees(n + 22.5f) / 45.0f) % 8;
  const bool front = n < 180.0f;
  switch (mode) {
    case 1:
      return {1, false};
    case 2:
      return {1, front};
    case 4: {
      // The two middle quarters, 90 to 270, share digit 1 and the rest use 3. So 100 gives digit 1
      // mirrored and 200 gives digit 1 unmirrored.
      const int q = int(n / 90.0f);
      return {(q == 1 || q == 2) ? 1 : 3, front};
    }
    case 8: {
      // Sectors on opposite sides fold onto one digit: 90 degrees is sector 2 and 270 is sector 6,
      // and both give digit 2, mirrored only for the first. Digits 0 and 4 are never mirrored,
      // since the 0 and 180 degree lines run through the middle of their sectors and the picture
      // would flip there.
      const int digit = s <= 4 ? 4 - s : s - 4;
      return {digit, front && digit != 0 && digit != 4};
    }
    case -1:
      return {0, false};
    case -2:
      return {int(n / 180.0f) == 1 ? 7 : 1, false};
    case -4: {
      static constexpr int kDigits[4] = {5, 7, 1, 3};
      // The clamp keeps the index inside the table even if n lies outside [0, 360).
      return {kDigits[std::clamp(int(n / 90.0f), 0, 3)], false};
    }
    case -8:
      return {(s + 4) % 8, false};
    default:
      return {0, false};
  }
}

// Stops a sprite from flickering between two drawings when the view is close to a boundary. Near
// an axis or a diagonal the angle is replaced by a fixed one just beside it, mostly on the side
// the previous result was on. With the view at 185 degrees, a previous 100 gives 179 and a
// previous 250 gives 181. Angles between the bands, such as 22 or 67, come back unchanged. Both
// angles are in radians, and the caller must pass the last result as `previous`.
float SnapViewAngle(float previous, float angle) {
  const int c = int(angle * kDegPerRad);
  const int d = int(previous * kDegPerRad);
  int result;
  if (c < 21 || c > 339)
    result = d > 179 ? 359 : 1;
  else if (c >= 70 && c <= 110)
    result = 91;
  else if (c >= 160 && c <= 200)
    result = d < 180 ? 179 : 181;
  else if (c >= 250 && c <= 290)
    result = 269;
  else if (c >= 25 && c <= 65)
    result = (d < 45 || d > 224) ? 44 : 46;
  else if (c >= 115 && c <= 155)
    result = (d < 135 || d > 314) ? 134 : 136;
  else if (c >= 205 && c <= 245)
    result = (d < 45 || d > 224) ? 226 : 224;
  else if (c >= 295 && c <= 335)
    result = (d < 135 || d > 314) ? 316 : 314;
  else
    return angle;
  return float(result) / kDegPerRad;
}

// On false `out` is left untouched, so the caller has to supply the name itself.
bool FormatAnimePattern(const std::string& pattern, int digit, std::string* out) {
  // Only a trailing "%d" is a pattern; a name is never used as a format, so
  // any other '%' is a plain character of it.
  if (pattern.size() < 2 || pattern[pattern.size() - 2] != '%' || pattern.back() != 'd') return false;
  *out = pattern.substr(0, pattern.size() - 2) + std::to_string(digit);
  return true;
}

bool IsPathName(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  // A relative name with folders, such as "ab\c", does not count as a path.
  return name.size() >= 2 && (name[1] == ':' || name[1] == '\\');
}

uint32_t PackObjectColor(const D3DXVECTOR4& c) {
  auto channel = [](float v) -> uint32_t {
    if (v >= 1.0f) return 255;
    // Written as a negation so that a value that is not a number becomes 0 too.
    if (!(v > 0.0f)) return 0;
    return uint32_t(v * 255.0f + 0.5f);
  };
  // The order is alpha, red, green, blue from the top byte down, with alpha taken from w. A
  // component of 0.5 becomes 128.
  return channel(c.w) << 24 | channel(c.x) << 16 | channel(c.y) << 8 | channel(c.z);
}

// ---- the sprite object ----

CSpriteObj::~CSpriteObj() { sprite.reset(); }

void CSpriteObj::Unload() { sprite.reset(); }

bool CSpriteObj::Load(const char* name) {
  // The old sprite goes first, so after a failed load the object has none, and Update and Draw do
  // nothing.
  Unload();
  {
    // Scene sprites shrink their textures by the user's "CharReduce" while they load.
    TextureReductionScope reduce(GetFieldRenderSettings().charReduce);
    sprite = CreateSprite(name ? name : "", 1);
  }
  if (!sprite) return false;
  sprite->PixelsPerUnit = kScenePixelsPerUnit;
  // Managed: the object advances and draws it, not the global sprite pass.
  sprite->Managed = 1;
  return true;
}

void CSpriteObj::SetAnime(const char* name, bool loop, double start) {
  requested = name ? name : "";
  // The flags must be set before Update, which hands them to SetAnimation when the name changes.
  if (sprite) sprite->Flags = loop ? kAnimeFlagsLoop : kAnimeFlagsOnce;
  // A negative elapsed time advances nothing but starts a new animation at `start`.
  Update(-start);
}

double CSpriteObj::GetAnimeTime(const char* name) {
  return sprite ? sprite->GetAnimationLength(name && *name ? name : nullptr) : 0.0;
}

float CSpriteObj::CameraYaw() { return SharedFieldEnvironment().cameraAxis; }

void CSpriteObj::Update(double dt) {
  if (!Active() || !sprite) return;
  // The size of dt is the start time for a new animation, while the step is never below 0.
  // SetAnime with start 0.5 arrives as -0.5: the animation starts at 0.5 and the step is 0.
  const double a = std::fabs(dt);
  const double step = timeRate * std::max(dt, 0.0);
  if (step > 0) CScdList::Run(*this, step);
  if (!sprite) return;  // the list may have unloaded nothing, but stay safe

  // The object's yaw as seen from the camera. The difference of two wrapped angles can be
  // negative, so it is wrapped once more.
  const float rel = WrapAngle(WrapAngle(GetYaw()) - WrapAngle(CameraYaw()));
  std::string name;
  size_t k = 0;
  bool mirror;
  // The digit 0 only tests whether the name is a pattern; the real digit is filled in once the
  // direction is known.
  const bool isPattern = FormatAnimePattern(requested, 0, &name);
  if (isPattern) {
    snapped = SnapViewAngle(snapped, rel);
    const float n = WrapDegrees(snapped * kDegPerRad);
    const direction_choice_t choice = ChooseDirection(look.directionMode, n);
    mirror = choice.mirror;
    FormatAnimePattern(requested, choice.digit, &name);
    k = 2;
  } else {
    snapped = rel;
    // A plain name has no drawings per direction, so it is only mirrored, without snapping.
    mirror = WrapDegrees(rel * kDegPerRad) < 180.0f;
    name = requested;
  }

  if (!requested.empty()) {
    // SetAnimation is called only when the name changes, so asking for the running animation again
    // does not restart it.
    if (playing.empty() || !EqualIgnoringAsciiCase(playing, name)) {
      double startTime = a;
      const size_t prefix = name.size() >= k ? name.size() - k : 0;
      // For a pattern the last two characters are left out of the comparison. Going from "walk_3"
      // to "walk_5" compares "walk", so the turned drawing carries on from the current time and
      // does not start over.
      if (!playing.empty() && CaseEqualPrefix(playing, name, prefix)) startTime = sprite->TotalTime;
      sprite->SetAnimation(startTime, name.c_str(), sprite->Flags);
      playing = name;
    }
  }

  sprite->EventCallback = [](ISprite&, int) { return true; };
  sprite->EndCallback = [](ISprite&, double) { return true; };
  // The flip bit is decided anew on each update, and the loop flags stay as SetAnime left them.
  sprite->Flags = mirror ? (sprite->Flags | SPRITE_FLIP_X) : (sprite->Flags & ~SPRITE_FLIP_X);
  sprite->Update(step);

  // The engine sprite gets the object's values only here, so a change to pos, scale or color shows
  // after the next Update.
  sprite->Position = D3DXVECTOR3(pos.x + offset.x, pos.y + offset.y + look.footOffset, pos.z + offset.z);
  sprite->ScaleX = scale.x * look.scale;
  sprite->ScaleY = scale.y * look.scale;
  sprite->DepthScale = scale.z * look.scale;
  sprite->Color = PackObjectColor(color);
  sprite->Rotation = angle.z;
}

// `layer` must match Managed, which Load sets to 1. A fully opaque sprite uses the passes as they
// come. A translucent one skips pass 0 and draws both its parts in pass 1, after the opaque
// sprites.
void CSpriteObj::Draw(int pass, int layer) {
  if (!Visible() || !sprite || int(sprite->Managed) != layer) return;
  if ((sprite->Color >> 24) == 0xFF) {
    sprite->DrawBillboard(pass);
  } else if (pass == 0) {
    // Translucent sprites stay out of the opaque pass.
  } else if (pass == 1) {
    sprite->DrawBillboard(0);
    sprite->DrawBillboard(1);
  } else {
    sprite->DrawBillboard(pass);
  }
}

// ---- the field object ----

CFieldObj::~CFieldObj() { map.reset(); }

void CFieldObj::Unload() { map.reset(); }

bool CFieldObj::Load(const char* name) {
  Unload();
  std::string path = name ? name : "";
  // A name with a drive or a leading separator is a path already.
  if (!IsPathName(path)) path = GetFilePath(file_kind::kMesh, path.c_str());
  map = GetFieldMapSeam().LoadMap(path, SharedFieldEnvironment());
  if (!map) return false;
  if (map->HasAnimation()) map->ResetAnimation();
  return true;
}

void CFieldObj::Update(double dt) {
  if (!Active() || !map) return;
  const double step = timeRate * dt;
  // The list runs before the shake amplitude is copied, so a change it makes to this object counts
  // in the same frame.
  if (step > 0) CScdList::Run(*this, step);
  SharedFieldEnvironment().SetShakeAmplitude(shakeAmplitude);
  GetFieldMapSeam().UpdateMaps(step);
  CEffectContext::Capture();
  efEffect::CLight::SetAll();
  CEffect::UpdateAll(step);
  // The next capture (a draw, another scene) starts from fresh change flags.
  CEffectContext::ClearChangeFlags();
}

namespace {

using ScopedState = kestrin::graphic::render_state_scope_t;

void SetState(D3DRENDERSTATETYPE which, uint32_t value) {
  if (D3dapp && D3dapp->Device) D3dapp->Device->SetRenderState(which, value);
}

/// The alpha reference of the opaque sprite parts in the alpha group.
constexpr uint32_t kSpriteAlphaRef = 96;

}  // namespace

void CFieldObj::DrawField(const win32::RECT* rect) {
  if (!Visible() || !map) return;
  FieldMapSeam& seam = GetFieldMapSeam();
  SFieldEnvironment& env = SharedFieldEnvironment();
  const bool device = D3dapp && D3dapp->Device;
  D3DVIEWPORT9 vp{};
  if (device) {
    kestrin::graphic::set_texture_filters(0);
    if (rect) {
      vp.X = uint32_t(rect->left);
      vp.Y = uint32_t(rect->top);
      vp.Width = uint32_t(rect->right - rect->left);
      vp.Height = uint32_t(rect->bottom - rect->top);
      vp.MinZ = 0;
      vp.MaxZ = 1;
      D3D_SetViewport(&vp);
    } else {
      SetViewportRect(nullptr, 0, 1);
      vp = D3dapp->Viewport;
    }
    // A viewport of zero height keeps the previous aspect and avoids a division by zero. The
    // aspect must be set before ApplyEnvironment below receives the environment.
    if (vp.Height > 0) env.aspect = float(vp.Width) / float(vp.Height);
  }
  seam.ApplyEnvironment(env);
  if (device) D3D_UpdateViewVectors();
  UpdateSprites(0);  // clears every sprite's drawn mark
  if (device && rect && (rect->left != 0 || rect->top != 0))
    D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  if (seam.HasMaps()) {
    CEffectContext::Capture();
    efEffect::CLight::SetAll();
    // The hook holds `this`, so it must be taken off again as soon as the map is drawn.
    seam.SetLayerHook(
        [this](int group, uint32_t flags, bool shadowPass) { return OnFieldPass(group, flags, shadowPass); });
    seam.DrawMap(&env, rect, nullptr);
    seam.SetLayerHook(nullptr);
    CEffectContext::ClearChangeFlags();
  } else if (device) {
    D3D_SetRenderTarget(nullptr);
    // Without a map, colour and depth are still cleared, so the previous frame does not stay
    // visible.
    D3dapp->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  if (!device) return;
  // The screen overlay drawn after the scene.
  SetState(D3DRS_ALPHATESTENABLE, 0);
  SetState(D3DRS_ALPHABLENDENABLE, 1);
  SetState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  SetState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  SetState(D3DRS_FOGENABLE, 0);
  SetState(D3DRS_LIGHTING, 0);
  SetState(D3DRS_SPECULARENABLE, 0);
  SetState(D3DRS_ZENABLE, 0);
  SetState(D3DRS_ZWRITEENABLE, 0);
  // Drawing the map may have left another viewport set, so the one chosen at the start is set
  // again for the overlay.
  if (rect) D3D_SetViewport(&vp);
  else SetViewportRect(nullptr, 0, 1);
}

// Called back by the map renderer; `group` chooses which sprite passes and effect layers are drawn
// at that point. Shadow passes draw nothing here, and the result is always 1.
int CFieldObj::OnFieldPass(int group, uint32_t flags, bool shadowPass) {
  if (shadowPass) return 1;
  const bool device = D3dapp && D3dapp->Device;
  if (device) {
    D3DXMATRIX identity(kIdentityMatrix);
    // Only the device gets the identity here; the application's World is left alone.
    D3dapp->Device->SetTransform(D3DTS_WORLD, &identity);
  }
  AcceptPass(group, flags, nullptr);
  ScopedState fog(D3DRS_FOGENABLE, 0);
  auto& objects = SceneObjects();
  auto drawAll = [&](int pass) {
    // Indexing with a fresh size() stays valid if a Draw adds an object, where an iterator could
    // dangle.
    for (size_t i = 0; i < objects.size(); ++i)
      if (objects[i]) objects[i]->Draw(pass, 1);
  };
  auto drawLayer = [device](int layer) {
    if (CEffect::LayerCount(layer) <= 0 || CEffect::TableCount() == 0) return;
    CEffectContext::Capture();
    D3DXMATRIX world(kIdentityMatrix);
    if (device) D3dapp->Device->GetTransform(D3DTS_WORLD, &world);
    CEffect::CurrentLayer() = layer;
    CEffect::DrawCurrentLayer();
    if (device) {
      // Drawing a layer may change the world matrix, so the one read before it goes back to both
      // the application and the device.
      D3dapp->World = world;
      D3dapp->Device->SetTransform(D3DTS_WORLD, &world);
    }
  };
  switch (group) {
    case 4:
      for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]) continue;
        objects[i]->Draw(3, 1);
        objects[i]->DrawShadow();
      }
      drawLayer(4);
      break;
    case 1: {
      // These stay 0 only when there is no device, and then SetState does nothing with them.
      uint32_t z = 0, zwrite = 0, test = 0, ref = 0;
      if (device) {
        D3dapp->Device->GetRenderState(D3DRS_ZENABLE, &z);
        D3dapp->Device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
        D3dapp->Device->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
        D3dapp->Device->GetRenderState(D3DRS_ALPHAREF, &ref);
      }
      SetState(D3DRS_ZENABLE, 1);
      SetState(D3DRS_ZWRITEENABLE, 1);
      SetState(D3DRS_ALPHATESTENABLE, 0);
      CEffect::DrawLayer(0, 0xFFFFFFFFu);
      SetState(D3DRS_ALPHATESTENABLE, 1);
      SetState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      // Pass 0 is set up to keep pixels with an alpha of 96 or more and to write their depth, so
      // that what is drawn later can be hidden behind them.
      SetState(D3DRS_ALPHAREF, kSpriteAlphaRef);
      drawAll(0);
      SetState(D3DRS_ZWRITEENABLE, 0);
      SetState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
      // The four states read above go back before the translucent pass. The alpha function is not
      // one of them, so LESS stays set for pass 1.
      SetState(D3DRS_ZENABLE, z);
      SetState(D3DRS_ZWRITEENABLE, zwrite);
      SetState(D3DRS_ALPHATESTENABLE, test);
      SetState(D3DRS_ALPHAREF, ref);
      drawAll(1);
      drawLayer(1);
      drawLayer(2);
      break;
    }
    case 3: {
      drawAll(2);
      {
        // The braces end the guard before layer 2 is drawn.
        kestrin::graphic::render_states_scope_t guard;
        drawLayer(3);
      }
      drawLayer(2);
      break;
    }
    case 5:
      SetState(D3DRS_ALPHATESTENABLE, 0);
      SetState(D3DRS_ALPHABLENDENABLE, 1);
      SetState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      SetState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      SetState(D3DRS_LIGHTING, 0);
      SetState(D3DRS_SPECULARENABLE, 0);
      // With the depth test off, layer 6 covers what is already drawn, whatever its distance.
      SetState(D3DRS_ZENABLE, 0);
      SetState(D3DRS_ZWRITEENABLE, 0);
      drawLayer(6);
      break;
    default:
      break;
  }
  // Brings the device back in line with the application's World after the identity set at the
  // start.
  if (device) D3dapp->Device->SetTransform(D3DTS_WORLD, &D3dapp->World);
  return 1;
}

// ---- the list ----

std::vector<std::shared_ptr<CObject>>& SceneObjects() {
  static std::vector<std::shared_ptr<CObject>> objects;
  return objects;
}

// Unlike FindByTag it searches the list each time and returns a share in the object, so the caller
// keeps it alive. The first match wins.
std::shared_ptr<CObject> LookupObject(int32_t tag) {
  for (const auto& object : SceneObjects())
    if (object && object->tag == tag) return object;
  return nullptr;
}

// Turns a plain pointer into a shared one. The result is null when the object is not in the list.
std::shared_ptr<CObject> FindOwner(const CObject* object) {
  for (const auto& owner : SceneObjects())
    if (owner.get() == object) return owner;
  return nullptr;
}

std::shared_ptr<CSpriteObj> CreateSpriteObj(const char* name) {
  auto object = std::make_shared<CSpriteObj>();
  // Only a loaded sprite enters the list; on failure the list is unchanged.
  if (!object->Load(name)) return nullptr;
  SceneObjects().push_back(object);
  return object;
}

std::shared_ptr<CCameraObj> CreateCameraObj() {
  auto object = std::make_shared<CCameraObj>();
  SceneObjects().push_back(object);
  return object;
}

void AddSceneObject(const std::shared_ptr<CObject>& object) {
  // Duplicates are not checked: an object added twice is drawn twice in each pass.
  if (object) SceneObjects().push_back(object);
}

size_t RemoveFlaggedObjects() {
  auto& objects = SceneObjects();
  const size_t before = objects.size();
  // The remaining objects keep their order, which is also their drawing order. Empty entries stay,
  // and a removed object lives on while someone else holds it.
  objects.erase(
      std::remove_if(objects.begin(), objects.end(),
                     [](const std::shared_ptr<CObject>& o) { return o && (o->flags & kObjRemove); }),
      objects.end());
  return before - objects.size();
}

void ClearSceneObjects() {
  // Moved out first: destructors may look at the list.
  auto doomed = std::move(SceneObjects());
  // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
  SceneObjects().clear();
  doomed.clear();
}

bool LoadFieldEnv(const char* path) {
  std::string full = path ? path : "";
  const size_t slash = full.find_last_of("\\/");
  const size_t dot = full.find_last_of('.');
  // The dot counts only after the last separator: "map\town.x" gives "map\town_env.txt", while
  // "a.b\town" has no extension to cut and gives "a.b\town_env.txt".
  std::string stem =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? full.substr(0, dot) : full;
  std::string envName = stem + "_env.txt";
  SFieldEnvironment& env = SharedFieldEnvironment();
  // The environment goes back to its defaults before loading, so no value of the previous field is
  // carried over.
  env = SFieldEnvironment();
  if (!IsPathName(envName)) envName = GetFilePath(file_kind::kMesh, envName.c_str());
  if (!GetFieldMapSeam().LoadEnvironment(envName, env)) {
    // A failed load may have filled in some values, so the defaults are set again.
    env = SFieldEnvironment();
    return false;
  }
  return true;
}

}  // namespace halvik
