/*
 * Draws one frame of a field map, with its mirrored and under-water side views, background picture
 * and glare. PrepareFieldTargets first makes or drops the render targets and effects in the shared
 * FieldRenderState, and DrawFieldMap then tests those holders, so a released target switches its
 * pass off. The side views are drawn before the main view. With glare on, the main view goes into
 * a scene texture, which is shrunk and then added back over the caller's target as stretched
 * copies. Drawing changes device state and the camera kept in D3dapp, so the order of saves,
 * restores and target switches matters throughout.
 */
#include "field/RenderPasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "field/FieldDevice.h"
#include "field/LayeredDraw.h"
#include "field/ShadowMap.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"

namespace {

constexpr float kPi = 3.14159265f;

// Dereferences without a check. PrepareFieldTargets and DrawFieldMap return early when there is no
// device; the helpers rely on that.
IDirect3DDevice9& Dev() { return *D3dapp->Device; }

// The base size found by the last PrepareFieldTargets call. A different value makes the shadow
// target be rebuilt; the initial 0 makes the first call count as a change.
uint32_t g_lastTextureSize = 0;

uint32_t Channel(float v) {
  if (v >= 1) return 255;
  if (v <= 0) return 0;
  return uint32_t(v * 255 + 0.5f);
}

// A render target of the back buffer's format, remade only when its size changed.
bool MakeTarget(D3DTextureHolder& holder, uint32_t width, uint32_t height, const char* name) {
  // The requested size is compared with the used size, not the texture size, because the texture
  // behind a target can be larger than the part drawn into.
  if (holder && holder->UsedWidth == width && holder->UsedHeight == height) return true;
  // The old target is let go before the new one is created, so a failure leaves the holder empty.
  // Callers and the draw code read an empty holder as a pass that is off.
  holder.reset();
  D3DTexture* t = nullptr;
  HRESULT hr = CreateTexture(&t, width, height, D3DUSAGE_RENDERTARGET, D3dapp->PresentParameters.BackBufferFormat,
                             D3DPOOL_DEFAULT);
  // Success with a null pointer counts as a failure too, and is logged as E_FAIL because hr itself
  // would read as success.
  if (FAILED(hr) || !t) {
    LogPrintf("%s: %s \"%s\"", "CreateTexture", DXGetErrorString(FAILED(hr) ? hr : E_FAIL), name);
    return false;
  }
  t->SetName(name);
  holder.reset(t);
  return true;
}

// Loads a map picture once. A filled holder returns at once without looking at the name, so
// another picture is loaded only after the holder has been reset. Failure leaves the holder empty,
// and the callers answer it by dropping the feature bit.
bool LoadImage(D3DTextureHolder& holder, const std::string& name) {
  if (holder) return true;
  if (name.empty()) return false;
  D3DTexture* t = nullptr;
  HRESULT hr = LoadTexture(GetFilePath(file_kind::kMapMesh, name.c_str()), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                           D3DX_FILTER_NONE, 0);
  if (FAILED(hr) || !t) return false;
  holder.reset(t);
  return true;
}

// Makes mip level 0 of the texture the render target. Direct3D 9 resets the viewport to the whole
// target on a switch, so the copy in D3dapp is read back here to stay in step. The local surface
// reference can go at the end because the device holds its own.
HRESULT SetTarget(D3DTexture* texture) {
  auto t = texture ? texture->Texture2D() : nullptr;
  if (!t) return E_FAIL;
  std::shared_ptr<IDirect3DSurface9> surface;
  HRESULT hr = t->GetSurfaceLevel(0, &surface);
  if (SUCCEEDED(hr)) hr = Dev().SetRenderTarget(0, surface);
  Dev().GetViewport(&D3dapp->Viewport);
  return hr;
}

// Clears depth to 1 and stencil to 0. When the depth format has stencil bits, they are cleared
// along with the depth, so stencil values from an earlier pass do not carry over into the next
// one.
void Clear(uint32_t flags, uint32_t color) {
  if (HasStencilDepthFormat() && (flags & D3DCLEAR_ZBUFFER)) flags |= D3DCLEAR_STENCIL;
  Dev().Clear(0, nullptr, flags, color, 1.0f, 0);
}

// A textured rectangle in pixels (pre-transformed, corners shifted by half a pixel).
void DrawQuad(D3DTexture* texture, float l, float t, float r, float b, uint32_t color, float u0 = 0, float v0 = 0,
              float u1 = 1, float v1 = 1) {
  struct V {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };
  // The corners run top left, top right, bottom left, bottom right, the order a two-triangle strip
  // needs. The picture code below keeps the same order.
  const V quad[4] = {{l - 0.5f, t - 0.5f, 0, 1, color, u0, v0},
                     {r - 0.5f, t - 0.5f, 0, 1, color, u1, v0},
                     {l - 0.5f, b - 0.5f, 0, 1, color, u0, v1},
                     {r - 0.5f, b - 0.5f, 0, 1, color, u1, v1}};
  Dev().SetTexture(0, texture ? texture->texture_ : nullptr);
  Dev().SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  Dev().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
}

// Direct3D hands float render states back as raw 32-bit words, so the bits are copied; a numeric
// cast would give a wrong value.
float AsFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Draws the sky as one large quad lying parallel to the water. Lighting, ambient and fog are left
// changed on return; DrawFieldMap sets them back before it draws the layers.
void DrawSky(FieldRenderState& state, const SFieldEnvironment& env, CFieldMap* map, uint32_t ambient,
             uint32_t lightColor, uint32_t fog, uint32_t fogColor) {
  auto& d = Dev();
  uint32_t color = 0;
  // Averages ambient and light colour byte by byte, alpha included. The sum is taken outside the
  // packed word so that no carry reaches the next channel: 0x40 and 0xC0 give 0x80.
  for (int shift = 0; shift < 32; shift += 8)
    color |= ((((ambient >> shift) & 0xFF) + ((lightColor >> shift) & 0xFF)) / 2) << shift;
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetRenderState(D3DRS_LIGHTING, 0);
  d.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
  d.SetRenderState(D3DRS_FOGENABLE, 0);
  d.SetRenderState(D3DRS_ZENABLE, 0);
  d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
  const D3DXVECTOR3 y(0, 1, 0);
  D3DXVECTOR3 axis;
  // The cross product of straight up and the water normal is the axis that tips the flat quad onto
  // the water plane, and the arc cosine of the normal's y is the angle, which takes the normal to
  // be of unit length. For level water the axis has no length, so the rotation stays the identity.
  // The clamp keeps rounding from pushing the value outside the range of acos.
  D3DXVec3Cross(&axis, &y, &state.waterNormal);
  D3DXMATRIX rotation = kIdentityMatrix, translation, world;
  if (D3DXVec3Length(&axis) > 1e-6f)
    D3DXMatrixRotationAxis(&rotation, &axis, std::acos(std::clamp(state.waterNormal.y, -1.0f, 1.0f)));
  D3DXMatrixTranslation(&translation, state.waterPoint.x, state.waterPoint.y, state.waterPoint.z);
  // Matrices apply left to right to row vectors here, so the quad is turned about its own centre
  // first and then moved to the water point.
  world = rotation * translation;
  d.SetTransform(D3DTS_WORLD, &world);
  const float X = env.fourValues[0], H = env.fourValues[1], Z = env.fourValues[2], r = env.fourValues[3];
  // The model's clock scrolls the picture; without a model it stands still. The product is formed
  // in double and narrowed afterwards, which keeps more precision when the clock is large.
  const double t = map && map->model ? map->model->clock : 0;
  const float u0 = float(env.skyValue1 * t), v0 = float(env.skyValue2 * t);
  struct V {
    float x, y, z;
    uint32_t color;
    float u, v;
  };
  V quad[4] = {{-X, H, -Z, color, u0, v0}, {X, H, -Z, color, u0 + r, v0}, {-X, H, Z, color, u0, v0 + r},
               {X, H, Z, color, u0 + r, v0 + r}};
  d.SetTexture(0, state.sky->texture_);
  d.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  // Fog was switched off for the textured draw, so a second, untextured draw lays the fog colour
  // over the sky at alpha 0x80, about half. The blend states are read first and put back
  // afterwards because the layers are drawn next.
  if (fog) {
    for (auto& v : quad) v.color = (fogColor & 0x00FFFFFF) | 0x80000000u;
    uint32_t blend = 0, src = 0, dst = 0;
    d.GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    d.GetRenderState(D3DRS_SRCBLEND, &src);
    d.GetRenderState(D3DRS_DESTBLEND, &dst);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d.SetTexture(0, nullptr);
    d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    d.SetRenderState(D3DRS_SRCBLEND, src);
    d.SetRenderState(D3DRS_DESTBLEND, dst);
  }
  d.SetTransform(D3DTS_WORLD, &D3dapp->World);
  d.SetRenderState(D3DRS_ZENABLE, 1);
}

// Maps the view direction onto part of a panorama and stretches that part over the viewport.
// Turning the camera shifts u, and the field of view sets how wide a slice shows; the sphere form
// also follows the pitch through v.
void DrawPipeOrSphere(D3DTexture* image, const D3DVIEWPORT9& vp, const SFieldEnvironment& env, bool sphere) {
  D3DXVECTOR3 eye, at, up;
  D3D_GetView(&eye, &at, &up);
  // Heading in radians: 0 when looking along +z and a quarter turn when looking along +x.
  const float h = std::atan2(at.x - eye.x, at.z - eye.z);
  const float tw = image->TextureWidth ? float(image->TextureWidth) : 1.0f;
  const float th = image->TextureHeight ? float(image->TextureHeight) : 1.0f;
  // The picture may fill only part of its texture, so the span of a full turn is the filled
  // fraction times the environment's factor. The zero tests above keep the division defined.
  const float w = float(image->ImageWidth) / tw * env.bgImageValue1;
  const float fov = D3dapp->Fov;
  float u0, u1, v0 = 0, v1 = 1;
  if (!sphere) {
    // The heading gives the left edge here. With w = 1 and a field of view of an eighth of a turn,
    // the slice is 0.125 wide.
    u0 = h / (2 * kPi) * w;
    u1 = u0 + fov / (2 * kPi) * w;
  } else {
    // Here the heading is the middle of the slice, which reaches a whole field of view to both
    // sides. The same eighth of a turn with w = 1 therefore shows 0.25 of the picture.
    u0 = w * h / (2 * kPi) - w * fov / (2 * kPi);
    u1 = w * h / (2 * kPi) + w * fov / (2 * kPi);
    D3DXVECTOR3 dir = at - eye;
    D3DXVec3Normalize(&dir, &dir);
    const float f = float(image->ImageHeight) / th * env.bgImageValue2;
    // Pitch becomes the row at the middle of the screen. Looking straight up gives asin(-1) and so
    // 0, a level view gives f / 2, and straight down gives f. The clamp protects asin from a y
    // slightly beyond 1 after normalizing.
    const float centre = f * (std::asin(std::clamp(-dir.y, -1.0f, 1.0f)) / (kPi / 2) + 1) / 2;
    const float half = f * D3dapp->Aspect * fov / (2 * kPi);
    v0 = centre - half;
    v1 = centre + half;
  }
  DrawQuad(image, float(vp.X), float(vp.Y), float(vp.X + vp.Width), float(vp.Y + vp.Height), 0xFFFFFFFF, u0, v0, u1,
           v1);
}

// Covers the viewport from the horizon down with the picture and leaves the part above untouched,
// so the caller clears the colour buffer first for this form. The picture is stretched between the
// horizon and the bottom edge in screen space; the ground plane serves to find the horizon and the
// fog distances.
void DrawLandscape(D3DTexture* image, const D3DVIEWPORT9& vp, const SFieldEnvironment& env) {
  // The ground plane at the landscape height; the viewport's corners are cast through it.
  D3DXPLANE ground;
  const D3DXVECTOR3 point(0, env.bgFormValue, 0), normal(0, 1, 0);
  D3DXPlaneFromPointNormal(&ground, &point, &normal);
  D3DXMATRIX world = kIdentityMatrix;
  D3DXVECTOR3 eye, at, up;
  D3D_GetView(&eye, &at, &up);
  uint32_t mode = 0, fogColor = 0;
  // Table fog is asked for first, and vertex fog is used when the table mode is off. With both
  // off, FogVertexAlpha returns the colour unchanged.
  Dev().GetRenderState(D3DRS_FOGTABLEMODE, &mode);
  if (mode == D3DFOG_NONE) Dev().GetRenderState(D3DRS_FOGVERTEXMODE, &mode);
  // Casts a ray through a screen point by unprojecting it at depth 0 and depth 1. The plane test
  // works on an endless line, so the sign check rejects hits behind the camera. With the ground at
  // 0, a.y = 10 and b.y = -90 give (-10) * (-100), which is accepted; b.y = 110 gives (-10) * 100,
  // which is rejected.
  auto cast = [&](float sx, float sy, D3DXVECTOR3* hit) {
    const D3DXVECTOR3 nearPoint(sx, sy, 0), farPoint(sx, sy, 1);
    D3DXVECTOR3 a, b;
    D3DXVec3Unproject(&a, &nearPoint, &vp, &D3dapp->Projection, &D3dapp->View, &world);
    D3DXVec3Unproject(&b, &farPoint, &vp, &D3dapp->Projection, &D3dapp->View, &world);
    return D3DXPlaneIntersectLine(hit, &ground, &a, &b) != nullptr && (hit->y - a.y) * (b.y - a.y) >= 0;
  };
  // The horizon: the highest screen row whose ray still meets the ground ahead.
  const float left = float(vp.X), right = float(vp.X + vp.Width), bottom = float(vp.Y + vp.Height);
  float top = float(vp.Y);
  D3DXVECTOR3 hit;
  // Walks the middle column downwards in steps of 1/64 of the height, so the horizon is found to
  // within one step, 9 pixels in a 576-pixel viewport. If no row meets the ground, top ends at the
  // bottom edge and the quad has no height.
  for (int step = 0; step < 64 && !cast(left + vp.Width * 0.5f, top, &hit); ++step) top += vp.Height / 64.0f;
  const float tw = image->TextureWidth ? float(image->TextureWidth) : 1.0f;
  const float th = image->TextureHeight ? float(image->TextureHeight) : 1.0f;
  const float us = float(image->ImageWidth) / tw, vs = float(image->ImageHeight) / th;
  struct V {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
  };
  const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  V quad[4];
  for (int i = 0; i < 4; ++i) {
    D3DXVECTOR3 p(0, 0, 0);
    float distance = 0;
    // A corner whose ray misses the ground keeps distance 0 and takes the fog value of that
    // distance. This can happen at the upper corners when the camera is rolled, since the horizon
    // was searched in the middle column.
    if (cast(corners[i][0], corners[i][1], &p)) {
      const D3DXVECTOR3 d = p - eye;
      distance = D3DXVec3Length(&d);
    }
    quad[i] = {corners[i][0] - 0.5f, corners[i][1] - 0.5f, 0, 1, FogVertexAlpha(mode, distance, 0xFFFFFFFF),
               (i & 1) ? us * env.bgImageValue1 : 0.0f, (i & 2) ? vs * env.bgImageValue2 : 0.0f};
  }
  (void)fogColor;
  Dev().SetTexture(0, image->texture_);
  Dev().SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  Dev().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
}

// One glare streak: the rectangle the glare picture is stretched over.
struct GlareStreak {
  float l, t, r, b;
};

// Kept between frames, so the streak list costs no allocation per frame.
std::vector<GlareStreak>& GlareStreaks() {
  static std::vector<GlareStreak> streaks;
  return streaks;
}

/// The most streaks the one-draw composition takes; more are drawn one by one.
constexpr size_t kMaxComposedStreaks = 16;
/// The tint of the scene under its glare (0xD9 of 0xFF).
constexpr uint32_t kGlareSceneTint = 0xD9;

// The technique of a family that takes n streaks (4, 8 or 16), or null.
D3DXHANDLE GlareTechnique(ID3DXEffect& fx, const char* family, size_t n) {
  // Rounds the count up to a technique size: 3 streaks take the name ending in 4, and 5 take the
  // one ending in 8. Counts above 16 would also end in 16, so callers must refuse them beforehand.
  const std::string name = std::string(family) + (n <= 4 ? "4" : n <= 8 ? "8" : "16");
  return fx.GetTechniqueByName(name.c_str());
}

// One pass of the glare effect over a rectangle in pixels, the corners shifted by half a pixel.
bool DrawGlarePass(D3DEffect& holder, D3DXHANDLE technique, float l, float t, float r, float b) {
  // The holder's effect must not be null; both callers test it. The vertices carry no colour
  // because tint and weights are effect parameters, which have to be set before this call.
  ID3DXEffect& fx = *holder.Effect;
  if (FAILED(fx.SetTechnique(technique))) return false;
  bool drawn = false;
  if (SUCCEEDED(holder.Begin())) {
    if (SUCCEEDED(fx.BeginPass(0))) {
      struct V {
        float x, y, z, rhw;
        float u, v;
      };
      const V quad[4] = {{l - 0.5f, t - 0.5f, 0, 1, 0, 0},
                         {r - 0.5f, t - 0.5f, 0, 1, 1, 0},
                         {l - 0.5f, b - 0.5f, 0, 1, 0, 1},
                         {r - 0.5f, b - 0.5f, 0, 1, 1, 1}};
      Dev().SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
      drawn = SUCCEEDED(Dev().DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)));
      fx.EndPass();
    }
    // End and EndPass run whenever their matching begin succeeded, even if the draw failed, so the
    // effect is not left open. The result is true only when the draw call itself succeeded.
    holder.End();
  }
  return drawn;
}

// The scene tinted and every streak added, in one draw of the glare effect: the same picture as the
// scene's draw followed by one added draw per streak, for a fraction of the fill. "GLARE" must already
// hold the streaks' grey level (see the shrinking draw). False when the effect is missing or the
// streaks are too many; nothing is drawn then.
bool ComposeGlare(FieldRenderState& state, float l, float t, float r, float b, float su, float sv,
                  const std::vector<GlareStreak>& streaks) {
  D3DEffect* holder = state.glareEffect;
  if (!holder || !holder->Effect || streaks.empty() || streaks.size() > kMaxComposedStreaks || r <= l || b <= t)
    return false;
  ID3DXEffect& fx = *holder->Effect;
  // The smallest technique that takes every streak; the taps it has beyond them weigh 0.
  const D3DXHANDLE technique = GlareTechnique(fx, "Compose", streaks.size());
  if (!technique || FAILED(fx.SetTechnique(technique))) return false;
  D3DXVECTOR4 mapping[kMaxComposedStreaks];
  float weights[kMaxComposedStreaks] = {};
  for (size_t k = 0; k < kMaxComposedStreaks; ++k) {
    // Unused slots repeat the first streak with weight 0, so the arrays hold valid numbers at full
    // length whichever technique was chosen.
    const GlareStreak& s = streaks[k < streaks.size() ? k : 0];
    const float w = s.r - s.l, h = s.b - s.t;
    if (w <= 0 || h <= 0) return false;
    // Scale and offset that turn a 0 to 1 position in the viewport into the streak's own 0 to 1
    // position. For a viewport from 0 to 1000 and a streak from -200 to 1000, the scale is 1000 /
    // 1200 = 0.833 and the offset 200 / 1200 = 0.167, so the left edge reads 0.167 and the right
    // edge 1.
    mapping[k] = D3DXVECTOR4((r - l) / w, (b - t) / h, (l - s.l) / w, (t - s.t) / h);
    weights[k] = k < streaks.size() ? 1.0f : 0.0f;
  }
  auto& d = Dev();
  // The glare is read through stage 1 with the filters and addressing stage 0 has for the scene.
  constexpr D3DSAMPLERSTATETYPE kCopied[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                             D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
  uint32_t saved[std::size(kCopied)] = {};
  for (size_t i = 0; i < std::size(kCopied); ++i) {
    uint32_t value = 0;
    d.GetSamplerState(1, kCopied[i], &saved[i]);
    d.GetSamplerState(0, kCopied[i], &value);
    d.SetSamplerState(1, kCopied[i], value);
  }
  fx.SetTexture("SceneTex", state.scene->texture_);
  fx.SetTexture("GlareTex", state.glare->texture_);
  // The first two numbers limit the read to the filled part of the scene texture; the third is the
  // tint, 0xD9 / 255, about 0.85.
  const D3DXVECTOR4 scene(su, sv, kGlareSceneTint / 255.0f, 0);
  fx.SetVector("SceneScale", &scene);
  fx.SetVectorArray("Streaks", mapping, uint32_t(kMaxComposedStreaks));
  fx.SetFloatArray("StreakWeights", weights, uint32_t(kMaxComposedStreaks));
  const bool drawn = DrawGlarePass(*holder, technique, l, t, r, b);
  // The effect holds no targets between frames: they are drawn into next frame.
  fx.SetTexture("SceneTex", nullptr);
  fx.SetTexture("GlareTex", nullptr);
  for (size_t i = 0; i < std::size(kCopied); ++i) d.SetSamplerState(1, kCopied[i], saved[i]);
  return drawn;
}

// The same picture as ComposeGlare in two draws, when streaks share their horizontal stretch (four
// directions share it in pairs): each group's taps are summed down every column of "GLARE" into a band
// of "GLARE COLUMNS" (a row per viewport row), then one tap per band is added to the tinted scene.
// Exact only for unfiltered reads, so only then; fewer taps per screen pixel only when the groups are
// at most half the streaks. False (nothing drawn on the screen) when it does not apply; the columns
// target is drawn then, and `backToScreen` has put the screen target and viewport back.
bool ComposeGlareInBands(FieldRenderState& state, float l, float t, float r, float b, float su, float sv,
                         const std::vector<GlareStreak>& streaks, const std::function<void()>& backToScreen) {
  D3DEffect* holder = state.glareEffect;
  // One streak has nothing to share a stretch with, so at least two are needed. The upper limit
  // matches the fixed arrays below.
  if (!holder || !holder->Effect || !state.glare || streaks.size() < 2 || streaks.size() > kMaxComposedStreaks ||
      r <= l || b <= t)
    return false;
  auto& d = Dev();
  uint32_t minFilter = 0, magFilter = 0;
  d.GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  d.GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
  // The filter values are ordered none, point, linear and so on, so anything above point means
  // texels are blended.
  if (minFilter > D3DTEXF_POINT || magFilter > D3DTEXF_POINT) return false;
  struct Band {
    float a = 0, b = 0;  // the horizontal stretch: u = t * a + b
    size_t count = 0;
    D3DXVECTOR4 rows[kMaxComposedStreaks];  // each streak's vertical stretch in y and w
  };
  std::array<Band, kMaxComposedStreaks> bands;
  size_t used = 0;
  // Sorts the streaks into bands with equal horizontal scale and offset. With at most 16 streaks
  // there are at most 16 bands and 16 rows in a band, so the fixed arrays cannot overflow.
  for (const GlareStreak& s : streaks) {
    const float w = s.r - s.l, h = s.b - s.t;
    if (w <= 0 || h <= 0) return false;
    const float a = (r - l) / w, o = (l - s.l) / w;
    size_t k = 0;
    // Mirrored directions meet their stretch through a cosine each, so equal within rounding.
    while (k < used && !(std::fabs(bands[k].a - a) <= 1e-6f && std::fabs(bands[k].b - o) <= 1e-6f)) ++k;
    if (k == used) {
      bands[used].a = a;
      bands[used].b = o;
      ++used;
    }
    // The horizontal parts stay 0 because this draw sums straight down a column; the stretch kept
    // in the band is applied by the second draw.
    bands[k].rows[bands[k].count++] = D3DXVECTOR4(0, (b - t) / h, 0, (t - s.t) / h);
  }
  // Four directions with one step lie at 45, 135, 225 and 315 degrees. Their cosines have two
  // values, so 4 streaks form 2 bands and 2 * 2 <= 4 passes. Streaks that each have their own
  // stretch fail here and are left to ComposeGlare.
  if (used * 2 > streaks.size()) return false;
  ID3DXEffect& fx = *holder->Effect;
  D3DXHANDLE rowsTechnique = GlareTechnique(fx, "Rows", used);
  if (!rowsTechnique) return false;
  // Each technique is looked up before any target or sampler is touched, so refusing at this point
  // has nothing to undo.
  for (size_t k = 0; k < used; ++k)
    if (!GlareTechnique(fx, "Columns", bands[k].count)) return false;
  // The bands lie side by side, each as wide as the glare texture and one row high per viewport
  // row. A 128-wide glare with 2 bands and a 576-row viewport needs a target of 256 by 576. A
  // changed band count or viewport height remakes it.
  const uint32_t columns = state.glare->TextureWidth, rows = uint32_t(b - t);
  if (columns == 0 || !MakeTarget(state.glareColumns, columns * uint32_t(used), rows, "GLARE COLUMNS")) return false;
  D3DTexture* bandTexture = state.glareColumns.get();
  // Both sizes are divisors when the layout vector is built for the second draw.
  if (!bandTexture->TextureWidth || !bandTexture->TextureHeight) return false;

  // The glare is read through stage 1 with the filters and addressing stage 0 has for the scene.
  constexpr D3DSAMPLERSTATETYPE kCopied[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                             D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
  uint32_t saved[std::size(kCopied)] = {};
  for (size_t i = 0; i < std::size(kCopied); ++i) {
    uint32_t value = 0;
    d.GetSamplerState(1, kCopied[i], &saved[i]);
    d.GetSamplerState(0, kCopied[i], &value);
    d.SetSamplerState(1, kCopied[i], value);
  }
  // A failed switch skips the band draws but still runs through the restoring code below, so the
  // samplers and the screen target come back either way.
  bool drawn = SUCCEEDED(SetTarget(bandTexture));
  fx.SetTexture("SceneTex", state.scene->texture_);
  fx.SetTexture("GlareTex", state.glare->texture_);
  for (size_t k = 0; drawn && k < used; ++k) {
    float weights[kMaxComposedStreaks] = {};
    D3DXVECTOR4 stretch[kMaxComposedStreaks];
    for (size_t i = 0; i < kMaxComposedStreaks; ++i) {
      // As in ComposeGlare, slots past the band's count repeat its first row and weigh nothing.
      stretch[i] = bands[k].rows[i < bands[k].count ? i : 0];
      weights[i] = i < bands[k].count ? 1.0f : 0.0f;
    }
    fx.SetVectorArray("Streaks", stretch, uint32_t(kMaxComposedStreaks));
    fx.SetFloatArray("StreakWeights", weights, uint32_t(kMaxComposedStreaks));
    // Band k fills the strip from columns * k up to the start of the next band, so the draws do
    // not overlap.
    const float left = float(columns * k);
    drawn = DrawGlarePass(*holder, GlareTechnique(fx, "Columns", bands[k].count), left, 0, left + float(columns),
                          float(rows));
  }
  // Called whether or not the bands were drawn, because on failure the caller goes straight on to
  // ComposeGlare, which draws to the current target.
  backToScreen();
  if (drawn) {
    float weights[kMaxComposedStreaks] = {};
    D3DXVECTOR4 stretch[kMaxComposedStreaks];
    for (size_t k = 0; k < kMaxComposedStreaks; ++k) {
      const Band& band = bands[k < used ? k : 0];
      // The arrays now hold one entry per band instead of one per streak, with just the horizontal
      // scale and offset; the vertical part is already summed into the band rows.
      stretch[k] = D3DXVECTOR4(band.a, 0, band.b, 0);
      weights[k] = k < used ? 1.0f : 0.0f;
    }
    // The second draw reads the finished bands in place of the small glare picture.
    fx.SetTexture("GlareTex", bandTexture->texture_);
    const D3DXVECTOR4 scene(su, sv, kGlareSceneTint / 255.0f, 0);
    fx.SetVector("SceneScale", &scene);
    fx.SetVectorArray("Streaks", stretch, uint32_t(kMaxComposedStreaks));
    fx.SetFloatArray("StreakWeights", weights, uint32_t(kMaxComposedStreaks));
    // Tells the effect how to find a band: the strip width in texels, the size of one texel
    // across, and the share of the texture height that holds rows.
    const D3DXVECTOR4 layout(float(columns), 1.0f / float(bandTexture->TextureWidth),
                             float(rows) / float(bandTexture->TextureHeight), 0);
    fx.SetVector("Columns", &layout);
    drawn = DrawGlarePass(*holder, rowsTechnique, l, t, r, b);
  }
  // The effect holds no targets between frames: they are drawn into next frame.
  fx.SetTexture("SceneTex", nullptr);
  fx.SetTexture("GlareTex", nullptr);
  for (size_t i = 0; i < std::size(kCopied); ++i) d.SetSamplerState(1, kCopied[i], saved[i]);
  return drawn;
}

}  // namespace

// Works out the fog factor from the device's own fog settings and stores it as the colour's alpha,
// where 255 means no fog and 0 full fog. The colour bytes are kept. A mode other than the three
// fog curves returns the colour untouched, alpha included.
uint32_t FogVertexAlpha(uint32_t fogMode, float distance, uint32_t color) {
  uint32_t densityBits = 0, startBits = 0, endBits = 0;
  Dev().GetRenderState(D3DRS_FOGDENSITY, &densityBits);
  Dev().GetRenderState(D3DRS_FOGSTART, &startBits);
  Dev().GetRenderState(D3DRS_FOGEND, &endBits);
  // These states hold floats, so their words are reinterpreted rather than converted.
  const float density = AsFloat(densityBits), start = AsFloat(startBits), end = AsFloat(endBits);
  float f;
  switch (fogMode) {
    case D3DFOG_EXP: f = std::exp(-(density * distance)); break;
    case D3DFOG_EXP2: f = std::exp(-((density * distance) * (density * distance))); break;
    case D3DFOG_LINEAR:
      // A band without width has no inside: everything past its start is fogged.
      f = end != start ? (end - distance) / (end - start) : (distance < start ? 1.0f : 0.0f);
      break;
    default: return color;
  }
  uint32_t alpha;
  // Written as a negated test so that a factor that is not a number also ends up unfogged instead
  // of reaching the integer cast. In between, the value is cut down, not rounded: linear fog from
  // 100 to 300 at distance 150 gives 0.75 and alpha 191.
  if (!(f < 1)) alpha = 0xFF;
  else if (f < 0) alpha = 0;
  else alpha = uint32_t(f * 255);
  return (color & 0x00FFFFFF) | (alpha << 24);
}

// Scales the four bytes separately, alpha too, and stops at 255. Scale 1.5 turns 0x80 into 0xC0,
// and scale 0.5 turns an opaque alpha of 0xFF into 0x80.
uint32_t ScaleColor(uint32_t color, float scale) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= Channel(((color >> shift) & 0xFF) / 255.0f * scale) << shift;
  return out;
}

// The smallest power of two that is at least 256 and not below the shorter side: 1024 by 576 gives
// 1024, 1920 by 1080 gives 2048. The other targets are sized as fractions of it. The upper bound
// in the loop stops the shift before it could overflow to 0 and loop forever.
uint32_t FieldTextureSize(uint32_t width, uint32_t height) {
  const uint32_t shorter = std::min(width, height);
  uint32_t t = 256;
  while (t < shorter && t < 0x80000000u) t <<= 1;
  return t;
}

// Mirrors eye and target point through the plane and works out an up vector for the mirrored
// camera. The outputs make an ordinary camera, not a mirror image, so the caller must also flip
// the projection vertically to complete the reflection.
void ReflectCamera(const D3DXPLANE& plane, const D3DXVECTOR3& normal, const D3DXVECTOR3& eye, const D3DXVECTOR3& at,
                   D3DXVECTOR3* eyeOut, D3DXVECTOR3* atOut, D3DXVECTOR3* upOut) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &normal);
  auto reflect = [&](const D3DXVECTOR3& p) {
    const D3DXVECTOR3 pn(plane.a, plane.b, plane.c);
    const float len2 = D3DXVec3Dot(&pn, &pn);
    if (len2 == 0) return p;
    // Dividing by the squared length lets the plane be given without unit length. For the plane y
    // = 10 and a point at y = 14 the distance is 4, the foot point lies at 10 and the mirrored
    // point at 6. A plane without a direction leaves the point where it was.
    const float dist = (D3DXVec3Dot(&pn, &p) + plane.d) / len2;
    const D3DXVECTOR3 q = p - pn * dist;
    return q * 2.0f - p;
  };
  *eyeOut = reflect(eye);
  *atOut = reflect(at);
  const D3DXVECTOR3 y(0, 1, 0);
  // A normal that could not be normalized has a length near 0, while a usable one has 1; straight
  // up is then taken instead.
  if (D3DXVec3Length(&n) < 0.5f) {
    *upOut = y;
    return;
  }
  *upOut = n * (2 * D3DXVec3Dot(&n, &y)) - y;
}

// Brings targets and effects in line with the settings, the device and the environment. Called for
// each frame drawn with an environment, so it creates only what is missing or has changed size.
// Feature bits are only cleared here, not set, so a feature that failed is not tried again until
// its bit is set elsewhere.
void PrepareFieldTargets(SFieldEnvironment* env, CFieldMap* map) {
  if (!D3dapp || !D3dapp->Device || !env) return;
  FieldRenderState& state = GetFieldRenderState();
  const FieldRenderSettings& settings = GetFieldRenderSettings();
  // The reduction setting is a power of two that divides target sizes: 0 keeps them, 2 divides by
  // 4. The clamp keeps the shift in range.
  const uint32_t R = 1u << std::clamp(settings.fieldReduce, 0, 8);
  const uint32_t bw = D3dapp->PresentParameters.BackBufferWidth, bh = D3dapp->PresentParameters.BackBufferHeight;
  const uint32_t T = FieldTextureSize(bw, bh);
  const bool tChanged = T != g_lastTextureSize;
  g_lastTextureSize = T;
  using namespace material_flag;
  if (!CanUsePixelShader2()) state.features &= ~(kReflect | kNormalMap | kCubeMap | kUnderWater | field_feature::kShadow);
  if (!CanUseVertexShader2()) state.features &= ~(kReflect | kNormalMap | kCubeMap | kUnderWater);
  if (!HasStencilDepthFormat()) state.features &= ~(kPoket | kClip);

  const int32_t level = settings.reflectLevel;
  if (settings.bumpEnable && level > 0) {
    // Level 1 doubles nothing, level 2 doubles once and level 3 twice. With T = 1024 and no
    // reduction the reflection is 256, 512 or 1024 texels wide. The max with 1 below keeps a
    // strong reduction from asking for an empty target.
    const uint32_t scale = 1u << std::clamp(level - 1, 0, 8);
    if (state.features & kReflect) {
      if ((state.features & field_feature::kSky) && !LoadImage(state.sky, env->skyImage))
        state.features &= ~field_feature::kSky;
      if (!MakeTarget(state.reflect, std::max(1u, T / 4 * scale / R), std::max(1u, T / 4 * scale / R), "REFLECT"))
        state.features &= ~kReflect;
    } else {
      state.reflect.reset();
    }
    if (state.features & kUnderWater) {
      if (!MakeTarget(state.under, std::max(1u, T / 2 * scale / R), std::max(1u, T / 2 * scale / R), "UNDER"))
        state.features &= ~kUnderWater;
    } else {
      state.under.reset();
    }
  } else {
    // Releasing the holders is what turns these passes off, as DrawFieldMap looks at the pointers
    // and not at the feature bits.
    state.sky.reset();
    state.reflect.reset();
    state.under.reset();
  }

  if (env->glareCount1 != 0 && env->glareCount2 != 0 && settings.glareEnable && (state.features & field_feature::kGlare)) {
    // Scene and glare come as a pair. If either fails, both are released, so that the main view
    // goes straight to the caller's target.
    if (!MakeTarget(state.scene, bw, bh, "SCENE") ||
        !MakeTarget(state.glare, std::max(1u, T / 8 / R), std::max(1u, T / 8 / R), "GLARE")) {
      state.scene.reset();
      state.glare.reset();
      state.glareColumns.reset();
      state.features &= ~field_feature::kGlare;
    }
  } else {
    state.scene.reset();
    state.glare.reset();
    state.glareColumns.reset();
    state.features &= ~field_feature::kGlare;
  }
  // The one-draw glare composition, loaded once; without it the streaks are drawn one by one.
  if (state.glare && !state.glareEffect && !state.glareEffectFailed &&
      FAILED(CreateEffect(&state.glareEffect, GetFilePath(file_kind::kShader, "FieldGlare")))) {
    // The failure is remembered so that the shader file is not opened again on every frame.
    state.glareEffect = nullptr;
    state.glareEffectFailed = true;
  }

  if ((state.features & field_feature::kBackground) && !env->bgImage.empty() && !state.background &&
      !LoadImage(state.background, env->bgImage))
    state.features &= ~field_feature::kBackground;

  // A strength of 0 would show no shadow, so the bit is dropped before any shadow target is made.
  if (env->shadowMapValue1 == 0) state.features &= ~field_feature::kShadow;
  if (settings.shadowEnable && (state.features & field_feature::kShadow) == field_feature::kShadow) {
    // The effect and the box are costly, so they are rebuilt only when missing or when the base
    // size has changed. The old state goes first, freeing its target before the new one is
    // created.
    if (!state.shadow || tChanged) {
      state.shadow.reset();
      auto s = std::make_unique<ShadowMapState>();
      HRESULT hr = s->LoadEffect(GetFilePath(file_kind::kShader, "ShadowMap"));
      if (SUCCEEDED(hr)) hr = s->CreateTarget(T / R, T / R);
      if (SUCCEEDED(hr)) {
        // The receivers' box: the vertices of opaque @receiver materials.
        D3DXVECTOR3 mn(FLT_MAX, FLT_MAX, FLT_MAX), mx(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        CModel* model = map ? map->model : (FieldMapList().empty() ? nullptr : FieldMapList().front()->model);
        if (model) {
          model->WalkFrames(
              [&](CModel*, D3DFrame*, D3DMesh* mc, SMeshMaterialSlot* slot, void*) {
                if (!slot) return 1;
                const int32_t b = slot->blend;
                if (!slot->extension || !(slot->flags & kReceiver) ||
                    !(b == blend_code::kCopy || b == blend_code::kMask || b == blend_code::kCopym ||
                      b == blend_code::kCopya || b == blend_code::kAnti))
                  return 1;
                // A skinned mesh is measured on its source mesh when it has one, other meshes on
                // the mesh they hold.
                const XMesh* mesh = mc->SkinInfo && mc->SourceMesh ? mc->SourceMesh.get() : mc->Mesh.get();
                if (!mesh) return 1;
                for (uint32_t v : slot->vertices) {
                  // Indices beyond the vertex array are skipped, not trusted.
                  if (v >= mesh->vertices.size()) continue;
                  const D3DXVECTOR3& p = mesh->vertices[v].position;
                  mn = D3DXVECTOR3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
                  mx = D3DXVECTOR3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
                }
                return 1;
              },
              nullptr);
        }
        // The box starts inverted, so it is still inverted if no receiver vertex was found. It
        // then shrinks to the origin instead of passing on the huge start values.
        if (mn.x > mx.x) mn = mx = D3DXVECTOR3(0, 0, 0);
        s->boxMin = mn;
        s->boxMax = mx;
        // Handed over only after effect, target and box are ready, so the draw code does not meet
        // a half-built shadow state.
        state.shadow = std::move(s);
      } else {
        // No float target or no effect: no shadows until a map merges its features again.
        state.features &= ~field_feature::kShadow;
      }
    }
    if (state.shadow) {
      // Copied on each call, not just on creation, so a change of these environment values takes
      // effect without rebuilding the shadow target.
      state.shadow->strength = env->shadowMapValue1;
      state.shadow->bias = env->shadowMapValue2;
    }
  } else {
    state.shadow.reset();
  }

  // The effect is needed by normal-mapped materials and also by shadows, so it stays loaded while
  // either of them wants it.
  const bool wanted = (settings.bumpEnable && (state.features & kNormalMap)) || state.shadow;
  if (wanted && !state.normalMap.effect) {
    if (FAILED(LoadNormalMapEffect(GetFilePath(file_kind::kShader, "NormalMap")))) {
      state.features &= ~kNormalMap;
      state.normalMap.effect = nullptr;
    }
  } else if (!wanted && state.normalMap.effect) {
    state.normalMap.effect->Release();
    state.normalMap.effect = nullptr;
  }
  if (state.normalMap.effect && state.normalMap.effect->Effect) {
    D3DXMATRIX projection;
    // Taken from the device, so the caller must have set the projection transform before this
    // runs.
    Dev().GetTransform(D3DTS_PROJECTION, &projection);
    state.normalMap.effect->Effect->SetMatrix("mP", &projection);
  }
}

// Draws the side views, the main view and the glare, and ends on the render target that was set on
// entry. A null map means the first one in the list. A null environment leaves the targets as the
// last preparation made them and uses default values. The result is 0 even when nothing is drawn.
int DrawFieldMap(SFieldEnvironment* env, const win32::RECT* rect, CFieldMap* map) {
  if (!D3dapp || !D3dapp->Device) return 0;
  if (!map && !FieldMapList().empty()) map = FieldMapList().front();
  auto& d = Dev();
  FieldRenderState& state = GetFieldRenderState();
  if (env) PrepareFieldTargets(env, map);
  static const SFieldEnvironment kDefaults(1024.0f / 576.0f);
  const SFieldEnvironment& e = env ? *env : kDefaults;
  // Holding this reference keeps the caller's surface alive while other targets are set.
  std::shared_ptr<IDirect3DSurface9> remembered;
  d.GetRenderTarget(0, &remembered);

  d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  // Whenever the alpha test is switched on, texels with an alpha below 0x60, that is 96 of 255,
  // are dropped.
  d.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  d.SetRenderState(D3DRS_ALPHAREF, 0x60);
  d.SetRenderState(D3DRS_ZENABLE, 1);
  d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  for (uint32_t s = 0; s < 2; ++s) {
    d.SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // At stage 0 the current colour is the vertex diffuse colour, so one setting serves both
    // stages.
    d.SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d.SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  }

  // Read before any pass changes them; the sky and the background switch them off, and these
  // copies put them back.
  uint32_t lighting = 0, ambient = 0, fog = 0, fogColor = 0;
  d.GetRenderState(D3DRS_LIGHTING, &lighting);
  d.GetRenderState(D3DRS_AMBIENT, &ambient);
  d.GetRenderState(D3DRS_FOGENABLE, &fog);
  d.GetRenderState(D3DRS_FOGCOLOR, &fogColor);
  // Stays white if lighting is off, or if light 0 is disabled or cannot be read, so the sky is not
  // darkened by a missing light.
  uint32_t lightColor = 0xFFFFFFFF;
  int32_t light0 = 0;
  D3DLIGHT9 light;
  if (lighting && SUCCEEDED(d.GetLightEnable(0, &light0)) && light0 && SUCCEEDED(d.GetLight(0, &light)))
    lightColor = (Channel(light.Diffuse.a) << 24) | (Channel(light.Diffuse.r) << 16) | (Channel(light.Diffuse.g) << 8) |
                 Channel(light.Diffuse.b);
  // A background colour other than 0 wins, then the fog colour while fog is on, then opaque black.
  // Using the fog colour lets distant, fully fogged geometry merge with the empty background.
  uint32_t clearColor = e.bgColor ? e.bgColor : (fog ? fogColor : 0xFF000000u);
  if (e.lastValue != 1.0f) clearColor = ScaleColor(clearColor, e.lastValue);

  // The mirrored view into "REFLECT".
  if (state.reflect) {
    SetTarget(state.reflect.get());
    Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColor);
    D3DXVECTOR3 eye, at, up, reye, rat, rup;
    D3D_GetView(&eye, &at, &up);
    const D3DXMATRIX savedProjection = D3dapp->Projection;
    ReflectCamera(state.waterPlane, state.waterNormal, eye, at, &reye, &rat, &rup);
    D3D_SetView(&reye, &rat, &rup);
    // ReflectCamera returns an upright camera where a true mirror image would have its up vector
    // reversed. Negating the vertical scale supplies that reversal, so the picture lines up with
    // the original camera's view of the mirrored scene. Both the kept projection and the device's
    // must change, since different code reads each.
    D3DXMATRIX flipped = savedProjection;
    flipped._22 = -flipped._22;
    D3dapp->Projection = flipped;
    d.SetTransform(D3DTS_PROJECTION, &flipped);
    // What projects through the kept camera (the scene objects' sprites) sees the mirrored one, on this target.
    D3D_UpdateViewVectors();
    // The sky is drawn first and without depth, so the map layers cover it. The clip plane is set
    // afterwards and does not cut it.
    if (state.sky) DrawSky(state, e, map, ambient, lightColor, fog, fogColor);
    d.SetRenderState(D3DRS_LIGHTING, lighting);
    d.SetRenderState(D3DRS_AMBIENT, ambient);
    d.SetRenderState(D3DRS_FOGENABLE, fog);
    // Drops what lies on the negative side of the water plane, so geometry beyond the surface does
    // not show up in the reflection. The pointer to a works because the four plane numbers lie
    // next to each other.
    d.SetClipPlane(0, &state.waterPlane.a);
    d.SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    state.passFlags = field_pass::kReflect;
    DrawFieldLayers(map);
    // View, projection and clip plane must be back before the next pass, which draws with the
    // normal camera.
    D3D_SetView(&eye, &at, &up);
    D3dapp->Projection = savedProjection;
    d.SetTransform(D3DTS_PROJECTION, &savedProjection);
    d.SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  // The under-water view into "UNDER".
  if (state.under) {
    SetTarget(state.under.get());
    D3D_UpdateViewVectors();
    Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF);
    state.passFlags = field_pass::kUnderWater;
    DrawFieldLayers(map);
  }

  // The main view.
  if (state.scene) SetTarget(state.scene.get());
  else {
    d.SetRenderTarget(0, remembered);
    d.GetViewport(&D3dapp->Viewport);
  }
  // A given rectangle comes first. Otherwise the viewport is limited to the used part of the scene
  // texture, which may be larger than the back buffer, or covers the whole target when drawing
  // directly.
  if (rect) {
    SetViewportRect(rect, 0, 1);
  } else if (state.scene) {
    D3DVIEWPORT9 vp{0, 0, state.scene->UsedWidth, state.scene->UsedHeight, 0, 1};
    D3D_SetViewport(&vp);
  } else {
    SetViewportRect(nullptr, 0, 1);
  }
  D3DVIEWPORT9 viewport;
  d.GetViewport(&viewport);
  // The main camera and viewport again for what projects through the kept ones.
  D3D_UpdateViewVectors();
  if (state.background) {
    D3DTexture* image = state.background.get();
    // The landscape leaves the area above its horizon undrawn, so the colour is cleared for that
    // form. The other forms cover the whole viewport, and clearing depth is enough.
    Clear(e.bgForm == 3 ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_ZBUFFER, clearColor);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    d.SetRenderState(D3DRS_LIGHTING, 0);
    d.SetRenderState(D3DRS_FOGENABLE, 0);
    d.SetRenderState(D3DRS_ZENABLE, 0);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    switch (e.bgForm) {
      case 1:
        // The heading can be negative and the slice can pass the picture's edge, so mirrored
        // addressing continues it without a hard cut. In this form v stays between 0 and 1 and
        // needs no change.
        d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        DrawPipeOrSphere(image, viewport, e, false);
        break;
      case 2:
        d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
        DrawPipeOrSphere(image, viewport, e, true);
        break;
      case 3:
        d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
        d.SetRenderState(D3DRS_FOGENABLE, fog);
        DrawLandscape(image, viewport, e);
        break;
      // A picture fixed to the screen. An 800-texel picture in a 1024-texel texture with factor 1
      // reads u up to 0.78, which leaves the unused rest of the texture out.
      default: {
        d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        const float tw = image->TextureWidth ? float(image->TextureWidth) : 1.0f;
        const float th = image->TextureHeight ? float(image->TextureHeight) : 1.0f;
        DrawQuad(image, float(viewport.X), float(viewport.Y), float(viewport.X + viewport.Width),
                 float(viewport.Y + viewport.Height), 0xFFFFFFFF, 0, 0, image->ImageWidth * e.bgImageValue1 / tw,
                 image->ImageHeight * e.bgImageValue2 / th);
        break;
      }
    }
    d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d.SetRenderState(D3DRS_LIGHTING, lighting);
    d.SetRenderState(D3DRS_FOGENABLE, fog);
    d.SetRenderState(D3DRS_ZENABLE, 1);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 1);
  } else {
    Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColor);
  }
  // Clears the pass flag of the side views, so the layers are drawn as the normal view.
  state.passFlags = 0;
  DrawFieldLayers(map);

  // The glare: the scene shrunk into "GLARE", drawn back streaked along its directions.
  if (state.scene) {
    d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    d.SetRenderState(D3DRS_FOGENABLE, 0);
    d.SetRenderState(D3DRS_LIGHTING, 0);
    d.SetRenderState(D3DRS_SPECULARENABLE, 0);
    d.SetRenderState(D3DRS_ZENABLE, 0);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    const bool glare = (state.features & field_feature::kGlare) && state.glare;
    // The scene fills the top-left part of its square texture.
    const float su = state.scene->TextureWidth ? float(state.scene->UsedWidth) / state.scene->TextureWidth : 1.0f;
    const float sv = state.scene->TextureHeight ? float(state.scene->UsedHeight) / state.scene->TextureHeight : 1.0f;
    // Counts from the text are bounded, so a wild value costs a frame, not the program.
    const int32_t directions = std::min<int32_t>(e.glareCount1, 256);
    // At least one step, so the divisions below are defined. Directions need no lower bound, as
    // anything under 2 takes the branch without directions.
    const int32_t steps = std::clamp<int32_t>(e.glareCount2, 1, 256);
    const size_t streakCount = directions >= 2 ? size_t(directions) * size_t(steps) : size_t(steps);
    // The strength is shared out evenly, so the streaks together add up to it: strength 1 over 4
    // directions and 1 step gives 0.25 each, a grey level of 64.
    const uint32_t level =
        Channel(directions >= 2 ? e.glareValue1 / float(steps * directions) : e.glareValue1 / float(steps));
    const uint32_t grey = 0xFF000000u | (level << 16) | (level << 8) | level;
    // When the streaks will be composed in one draw, the shrinking draw already multiplies by their grey
    // level: each texel is then rounded once, as each streak's own draw would, instead of once per tap.
    const bool preScaled = glare && state.glareEffect && streakCount <= kMaxComposedStreaks;
    if (glare) {
      // Shrinking has to happen before the switch back to the caller's target. The quad covers the
      // whole small target, so no clear is needed.
      SetTarget(state.glare.get());
      DrawQuad(state.scene.get(), 0, 0, float(state.glare->UsedWidth), float(state.glare->UsedHeight),
               preScaled ? grey : 0xFFFFFFFFu, 0, 0, su, sv);
    }
    d.SetRenderTarget(0, remembered);
    // The target switch has reset the viewport, so the rectangle is applied again before the
    // corner coordinates are read from it.
    SetViewportRect(rect, 0, 1);
    d.GetViewport(&viewport);
    const float l = float(viewport.X), t = float(viewport.Y), r = float(viewport.X + viewport.Width),
                b = float(viewport.Y + viewport.Height);
    if (!glare) {
      DrawQuad(state.scene.get(), l, t, r, b, 0xFFFFFFFFu, 0, 0, su, sv);
    } else {
      const float L = e.glareValue3;
      const float bw = float(D3dapp->PresentParameters.BackBufferWidth),
                  bh = float(D3dapp->PresentParameters.BackBufferHeight);
      // Every streak: a rectangle the glare picture is stretched over, drawn added.
      std::vector<GlareStreak>& streaks = GlareStreaks();
      streaks.clear();
      if (directions >= 2) {
        for (int32_t k = 0; k < directions; ++k) {
          // The half step keeps directions off the horizontal axis and places them in mirrored
          // pairs with equal cosines, which is what ComposeGlareInBands groups by.
          const float angle = (k + 0.5f) * 2 * kPi / directions;
          for (int32_t j = 1; j <= steps; ++j) {
            // The reach grows with the step: with a width of 1024, L = 0.1 and 2 steps, the
            // offsets before the cosine are 51.2 and 102.4 pixels.
            const float dx = bw * L * j / steps * std::cos(angle), dy = bh * L * j / steps * std::sin(angle);
            // Only the edges on the streak's own side move outwards. The opposite edges stay on
            // the viewport, so the rectangle still covers it and the picture is smeared one way.
            streaks.push_back({l + std::min(dx, 0.0f), t + std::min(dy, 0.0f), r + std::max(dx, 0.0f), b + std::max(dy, 0.0f)});
          }
        }
      } else {
        for (int32_t j = 1; j <= steps; ++j) {
          // Without directions the rectangle grows by half the reach on each side, which gives a
          // zoom about the centre.
          const float dx = bw * L * j / steps * 0.5f, dy = bh * L * j / steps * 0.5f;
          streaks.push_back({l - dx, t - dy, r + dx, b + dy});
        }
      }
      const auto backToScreen = [&] {
        d.SetRenderTarget(0, remembered);
        SetViewportRect(rect, 0, 1);
      };
      // The cheaper band form is tried first, and the second runs only if it refuses. Both refuse
      // a missing effect or more than 16 streaks, the same limits as preScaled, so neither works
      // on a glare picture that lacks the grey level.
      if (ComposeGlareInBands(state, l, t, r, b, su, sv, streaks, backToScreen) ||
          ComposeGlare(state, l, t, r, b, su, sv, streaks)) {
        // Leave the device as the streak draws would.
        d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        d.SetTexture(0, state.glare->texture_);
      } else {
        // The same tint as kGlareSceneTint; the two must be changed together, or the picture would
        // shift in brightness between the two ways of drawing.
        DrawQuad(state.scene.get(), l, t, r, b, 0xFFD9D9D9u, 0, 0, su, sv);
        d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        // A pre-scaled "GLARE" already holds the grey level.
        const uint32_t color = preScaled ? 0xFFFFFFFFu : grey;
        for (const GlareStreak& s : streaks) DrawQuad(state.glare.get(), s.l, s.t, s.r, s.b, color, 0, 0, 1, 1);
      }
    }
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Lays the untinted scene over the result once more with this opacity: 0.5 gives alpha 0x80,
    // so about half of the glare and tint remains visible. It also applies when the glare itself
    // was not drawn.
    if (e.glareValue2 > 0) {
      d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      DrawQuad(state.scene.get(), l, t, r, b, (Channel(std::min(1.0f, e.glareValue2)) << 24) | 0x00FFFFFFu, 0, 0, su,
               sv);
    }
    d.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  // Runs after the glare with the caller's target set, so what the hook draws there is not
  // streaked.
  if (state.layerHook) state.layerHook(5, 0, nullptr);
  // Set once more in case the hook changed the target. The switch also resets the viewport, which
  // is why the kept copy is refreshed below.
  d.SetRenderTarget(0, remembered);
  // What the scene draws after the map stays on the picture the map was drawn in.
  if (rect) d.GetViewport(&D3dapp->Viewport);
  else SetViewportRect(nullptr, 0, 1);
  return 0;
}
