/*
 * Draws shadows through a light-space perspective shadow map and feeds a material effect from the
 * device's fixed-function state. FitLightSpace turns camera, light and scene box into a light view
 * and a warped projection. A shadow frame runs ComputeLightView, BeginCaster, EndCaster,
 * BeginReceiver, EndReceiver and RestoreStates in that order, because the first saves render
 * states and opens the effect and the last undoes both. Within a pass, SetObjectMatrices combines
 * the current world matrix with the slots that pass filled. The material functions use a separate
 * effect holder: begin the technique, set its parameters, draw, end it.
 */
#include "field/ShadowMap.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "field/FieldMap.h"
#include "foundation/Log.h"

namespace {

// Entry i belongs to saved_[i], so a new state needs a larger saved_ and both loops of 11
// extended. These are the ten states the two passes set, plus the cull mode.
constexpr D3DRENDERSTATETYPE kSavedStates[11] = {D3DRS_FOGENABLE,        D3DRS_SPECULARENABLE, D3DRS_LIGHTING,
                                                 D3DRS_DITHERENABLE,     D3DRS_ZENABLE,        D3DRS_ZWRITEENABLE,
                                                 D3DRS_ALPHATESTENABLE,  D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                                 D3DRS_DESTBLEND,        D3DRS_CULLMODE};

// Null while there is no application or device; the callers then fail or skip their work.
IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

// One NaN or infinite element rejects the matrix; FitLightSpace relies on this to discard a
// degenerate fit.
bool Finite(const D3DXMATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

using Polygon = std::vector<D3DXVECTOR3>;

// Clips a convex polygon to the side n·p − d ≤ 0.
Polygon ClipPolygon(const Polygon& poly, const D3DXVECTOR3& n, float d) {
  Polygon out;
  const size_t count = poly.size();
  for (size_t i = 0; i < count; ++i) {
    const D3DXVECTOR3& a = poly[i];
    const D3DXVECTOR3& b = poly[(i + 1) % count];
    const float da = D3DXVec3Dot(&n, &a) - d, db = D3DXVec3Dot(&n, &b) - d;
    if (da <= 0) out.push_back(a);
    // An edge is cut where its ends lie on different sides: distances 2 and −2 give the factor 2 /
    // 4, its middle. Since a distance of 0 counts as inside, da and db differ whenever this
    // divides.
    if ((da > 0) != (db > 0)) out.push_back(a + (b - a) * (da / (da - db)));
  }
  return out;
}

// Where the ray from p along dir leaves the box (double precision slabs); false when it misses.
bool RayExit(const D3DXVECTOR3& p, const D3DXVECTOR3& dir, const D3DXVECTOR3& mn, const D3DXVECTOR3& mx,
             D3DXVECTOR3* out) {
  // The interval of ray parameters inside the box starts unbounded and each axis narrows it. For y
  // from 0 to 10, a start at y = 4 and direction (0, 1, 0), the y slab gives −4 to 6, so the ray
  // leaves at y = 10.
  double tNear = -DBL_MAX, tFar = DBL_MAX;
  const double o[3] = {p.x, p.y, p.z}, v[3] = {dir.x, dir.y, dir.z}, lo[3] = {mn.x, mn.y, mn.z},
               hi[3] = {mx.x, mx.y, mx.z};
  for (int k = 0; k < 3; ++k) {
    // A ray parallel to this slab would divide by zero; it either misses outright or leaves the
    // interval as it is.
    if (v[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    double t1 = (lo[k] - o[k]) / v[k], t2 = (hi[k] - o[k]) / v[k];
    // A negative direction component meets the high plane first.
    if (t1 > t2) std::swap(t1, t2);
    tNear = std::max(tNear, t1);
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return false;
  }
  double t;
  if (tFar >= 0) t = tFar;
  else if (tNear >= 0) t = tNear;
  else return false;
  *out = D3DXVECTOR3(float(o[0] + v[0] * t), float(o[1] + v[1] * t), float(o[2] + v[2] * t));
  return true;
}

// The limits start inverted so that the first point replaces both; an empty list would leave them
// inverted, which is why the caller tests for points first. D3DXVec3TransformCoord divides by w,
// so the bounds also hold after a perspective warp.
void Bounds(const std::vector<D3DXVECTOR3>& pts, const D3DXMATRIX& m, D3DXVECTOR3* mn, D3DXVECTOR3* mx) {
  *mn = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
  *mx = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const auto& p : pts) {
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &p, &m);
    mn->x = std::min(mn->x, q.x), mn->y = std::min(mn->y, q.y), mn->z = std::min(mn->z, q.z);
    mx->x = std::max(mx->x, q.x), mx->y = std::max(mx->y, q.y), mx->z = std::max(mx->z, q.z);
  }
}

}  // namespace

D3DXVECTOR3 AnyPerpendicular(const D3DXVECTOR3& v) {
  // Cross with the axis least along v.
  const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  // The smallest component keeps the cross product well away from zero length. For v = (0, −1, 0)
  // the x axis is taken and the result is (0, 0, 1).
  const D3DXVECTOR3 axis = ax <= ay && ax <= az ? D3DXVECTOR3(1, 0, 0) : (ay <= az ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1));
  D3DXVECTOR3 p, u;
  D3DXVec3Cross(&p, &v, &axis);
  D3DXVec3Normalize(&u, &p);
  return u;
}

// Collects the points that matter for shadows, looks at them along the light, warps that view when
// the angle allows it and encloses the result in an orthographic box. Matrices multiply row
// vectors, so the order is view, warp, box. Degenerate input ends in a plainer fit or in identity
// matrices, not in an error.
LightSpaceFit FitLightSpace(const D3DXVECTOR3& eye, const D3DXVECTOR3& viewDirection, const D3DXVECTOR3& lightDirection,
                            const D3DXMATRIX& viewProjection, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax) {
  LightSpaceFit fit;
  D3DXVECTOR3 V, L;
  D3DXVec3Normalize(&V, &viewDirection);
  D3DXVec3Normalize(&L, &lightDirection);
  // Normalising a zero vector leaves it zero and bad input may give NaN; both tests are needed to
  // catch the two cases. The light then falls straight down.
  if (!std::isfinite(L.x) || D3DXVec3Length(&L) < 0.5f) L = D3DXVECTOR3(0, -1, 0);
  if (!std::isfinite(V.x) || D3DXVec3Length(&V) < 0.5f) V = D3DXVECTOR3(0, 0, 1);

  // The focus body: the view frustum inside the scene box.
  D3DXMATRIX inverse;
  std::vector<D3DXVECTOR3>& points = fit.points;
  // A singular view-projection yields no points, and the bounds below stay at zero until they are
  // widened.
  if (D3DXMatrixInverse(&inverse, nullptr, &viewProjection)) {
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i) {
      // The bits of i select x, y and z, with depth running from 0 to 1 as Direct3D has it: corner
      // 5 is (1, −1, 1).
      const D3DXVECTOR3 ndc(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f);
      D3DXVec3TransformCoord(&c[i], &ndc, &inverse);
    }
    // Corners are listed around each face, neighbours differing in one bit. Another order would
    // make a self-crossing outline, which ClipPolygon cannot treat as convex.
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    const D3DXVECTOR3 normals[6] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(0, 1, 0),
                                    D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1)};
    // Paired with the normals as n·p ≤ d; the second pair, −x ≤ −boxMin.x, means x ≥ boxMin.x.
    const float ds[6] = {boxMax.x, -boxMin.x, boxMax.y, -boxMin.y, boxMax.z, -boxMin.z};
    for (const auto& f : faces) {
      Polygon poly = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
      for (int k = 0; k < 6 && !poly.empty(); ++k) poly = ClipPolygon(poly, normals[k], ds[k]);
      points.insert(points.end(), poly.begin(), poly.end());
    }
    // Box corners inside the frustum are corners of the body too.
    for (int i = 0; i < 8; ++i) {
      const D3DXVECTOR3 p(i & 1 ? boxMax.x : boxMin.x, i & 2 ? boxMax.y : boxMin.y, i & 4 ? boxMax.z : boxMin.z);
      D3DXVECTOR4 q;
      D3DXVec3Transform(&q, &p, &viewProjection);
      // Tested before the division by w, so that a corner behind the eye cannot be mirrored into
      // the frustum.
      if (q.w > 0 && std::fabs(q.x) <= q.w && std::fabs(q.y) <= q.w && q.z >= 0 && q.z <= q.w) points.push_back(p);
    }
    // The count is fixed here because the loop appends to the same vector; without it the new exit
    // points would be extended again.
    const size_t body = points.size();
    // Each point is also carried towards the light to the edge of the box, which brings in casters
    // that stand outside the view but shade something within it.
    const D3DXVECTOR3 back = -L;
    for (size_t i = 0; i < body; ++i) {
      D3DXVECTOR3 exit;
      if (RayExit(points[i], back, boxMin, boxMax, &exit)) points.push_back(exit);
    }
  }

  // The up vector: perpendicular to the light, towards the view; any perpendicular when they are parallel.
  D3DXVECTOR3 a, up;
  D3DXVec3Cross(&a, &L, &V);
  D3DXVECTOR3 raw;
  // (L × V) × L equals V − L(L·V), the part of the view direction across the light. Its length is
  // the sine of the angle between them, so a tiny value means they are parallel.
  D3DXVec3Cross(&raw, &a, &L);
  if (D3DXVec3Length(&raw) < 1e-6f) up = AnyPerpendicular(L);
  else D3DXVec3Normalize(&up, &raw);
  D3DXVECTOR3 target = eye + L;
  D3DXMatrixLookAtLH(&fit.view, &eye, &target, &up);

  D3DXVECTOR3 mn(0, 0, 0), mx(0, 0, 0);
  if (!points.empty()) {
    Bounds(points, fit.view, &mn, &mx);
    // Rounding can push the dot product of two unit vectors slightly past 1, and the square root
    // below would then be NaN.
    const float c = std::clamp(D3DXVec3Dot(&L, &V), -1.0f, 1.0f);
    const float s = std::sqrt(1 - c * c);
    bool warped = false;
    // Looking almost along the light, the divisions by s would blow up, so the unwarped view is
    // kept.
    if (s > 1e-6f) {
      const float z0 = 10 / s;
      const float d = std::fabs(mx.y - mn.y);
      // With s = 1 and an extent d = 30, z0 is 10, the root is √(40 × 10) = 20, n is 30 and f is
      // 60. The warp's centre C then lies 20 behind the eye along up.
      const float n = (z0 + std::sqrt((d * s + z0) * z0)) / s;
      const float f = n + d;
      const D3DXVECTOR3 C = eye + up * (10 - n);
      D3DXMATRIX view;
      const D3DXVECTOR3 at = C + L;
      D3DXMatrixLookAtLH(&view, &C, &at, &up);
      // A perspective along y instead of z: w becomes y, and y = n maps to −1 and y = f to 1. With
      // n = 30 and f = 60 the terms are 3 and −120, so y = 60 gives (180 − 120) / 60 = 1. A zero
      // depth keeps the identity.
      D3DXMATRIX W = kIdentityMatrix;
      if (f - n != 0) {
        W._22 = (f + n) / (f - n);
        W._42 = -2 * f * n / (f - n);
        W._24 = 1;
        W._44 = 0;
      }
      D3DXVECTOR3 wmn, wmx;
      Bounds(points, view * W, &wmn, &wmx);
      const bool finite = Finite(view) && Finite(W) && std::isfinite(wmn.x) && std::isfinite(wmn.y) &&
                          std::isfinite(wmn.z) && std::isfinite(wmx.x) && std::isfinite(wmx.y) && std::isfinite(wmx.z);
      // View, warp and bounds change together or not at all; bounds measured in one space would
      // not fit the matrices of the other.
      if (finite) {
        fit.view = view;
        fit.warp = W;
        mn = wmn;
        mx = wmx;
        warped = true;
      }
    }
    if (!warped) fit.warp = kIdentityMatrix;
  }
  // A flat extent would make the projection singular.
  if (mx.x - mn.x < 1e-4f) mx.x = mn.x + 1e-4f;
  if (mx.y - mn.y < 1e-4f) mx.y = mn.y + 1e-4f;
  if (mx.z - mn.z < 1e-4f) mx.z = mn.z + 1e-4f;
  D3DXMATRIX ortho;
  D3DXMatrixOrthoOffCenterLH(&ortho, mn.x, mx.x, mn.y, mx.y, mn.z, mx.z);
  fit.projection = fit.warp * ortho;
  // The last fallback replaces all three matrices, so the effect does not receive a half-valid
  // pair.
  if (!Finite(fit.projection) || !Finite(fit.view)) {
    fit.warp = kIdentityMatrix;
    fit.view = kIdentityMatrix;
    fit.projection = kIdentityMatrix;
  }
  return fit;
}

ShadowMapState::ShadowMapState() = default;

// Depth surface and effect are reference counted, and this gives back the references held here.
ShadowMapState::~ShadowMapState() {
  texture.reset();
  if (depth) depth->Release();
  depth = nullptr;
  if (effect) effect->Release();
  effect = nullptr;
}

// Builds the colour target and its depth surface as a pair. If the colour texture cannot be made,
// the earlier pair stays in use; if the depth surface fails, the new texture is dropped as well
// and BeginCaster refuses to run.
HRESULT ShadowMapState::CreateTarget(uint32_t width, uint32_t height) {
  if (!D3dapp || !D3dapp->D3D || !Device()) return D3DERR_INVALIDCALL;
  D3DDISPLAYMODE mode{};
  D3dapp->D3D->GetAdapterDisplayMode(D3dapp->Adapter, &mode);
  D3DFORMAT format = D3DFMT_UNKNOWN;
  HRESULT hr = D3DERR_NOTAVAILABLE;
  // The 16-bit float format is preferred and the 32-bit one is tried only when the adapter rejects
  // it as a render target. When both fail, hr holds the second answer.
  for (D3DFORMAT f : {D3DFMT_R16F, D3DFMT_R32F}) {
    hr = D3dapp->D3D->CheckDeviceFormat(D3dapp->Adapter, D3dapp->DeviceType, mode.Format, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, f);
    if (SUCCEEDED(hr)) {
      format = f;
      break;
    }
  }
  if (format == D3DFMT_UNKNOWN) return hr;
  D3DTexture* t = nullptr;
  hr = CreateTexture(&t, width, height, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT);
  if (FAILED(hr) || !t) {
    LogPrintf("%s: %s \"%s\"", "CreateTexture", DXGetErrorString(hr), "SHADOWMAP");
    // A success code with a null pointer becomes E_FAIL, so that success here means a usable
    // target.
    return FAILED(hr) ? hr : E_FAIL;
  }
  t->SetName("SHADOWMAP");
  texture.reset(t);
  // Kept in the surface list, which lets it go before a device reset and makes it anew after; a failure is
  // logged by the maker.
  if (depth) depth->Release();
  depth = nullptr;
  hr = CreateDepthSurface(width, height, &depth);
  if (FAILED(hr) || !depth) {
    depth = nullptr;
    texture.reset();
    return FAILED(hr) ? hr : E_FAIL;
  }
  depth->SetName("SHADOWDEPTH");
  return S_OK;
}

HRESULT ShadowMapState::LoadEffect(const char* path) {
  if (effect) effect->Release();
  effect = FindEffect(path);
  if (effect) {
    // An effect found already loaded is shared, and this reference balances the Release in the
    // destructor or in the next load.
    effect->AddRef();
    return S_OK;
  }
  HRESULT hr = CreateEffect(&effect, path);
  if (FAILED(hr)) effect = nullptr;
  return hr;
}

// Expects the camera's view and projection on the device and the light and scene box in the
// members. It leaves the effect begun, so a successful call must be matched by RestoreStates.
HRESULT ShadowMapState::ComputeLightView() {
  IDirect3DDevice9* device = Device();
  ID3DXEffect* fx = Effect();
  if (!device || !fx) return E_FAIL;
  for (int i = 0; i < 11; ++i) device->GetRenderState(kSavedStates[i], &saved_[i]);
  savedValid_ = true;
  technique = fx->GetTechniqueByName("RenderShadowScene");
  if (technique) fx->SetTechnique(technique);
  D3DXVECTOR3 eye, at, up;
  D3D_GetView(&eye, &at, &up);
  // Widening the box to the eye keeps the space between camera and scene from being clipped away.
  // The members themselves change, so the box stays widened until it is set again.
  boxMin = D3DXVECTOR3(std::min(boxMin.x, eye.x), std::min(boxMin.y, eye.y), std::min(boxMin.z, eye.z));
  boxMax = D3DXVECTOR3(std::max(boxMax.x, eye.x), std::max(boxMax.y, eye.y), std::max(boxMax.z, eye.z));
  D3DXMATRIX view, projection;
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  const LightSpaceFit fit = FitLightSpace(eye, at - eye, D3DXVECTOR3(light.Direction.x, light.Direction.y, light.Direction.z),
                                          view * projection, boxMin, boxMax);
  lightView = fit.view;
  lightProjection = fit.projection;
  const D3DXMATRIX lvp = lightView * lightProjection;
  fx->SetMatrix("mLVP", &lvp);
  return effect->Begin();
}

HRESULT ShadowMapState::BeginCaster() {
  IDirect3DDevice9* device = Device();
  ID3DXEffect* fx = Effect();
  if (!texture || !texture->Texture2D() || !device || !fx) return E_FAIL;
  // Starting again with a pass open would save the shadow map itself as the target to return to.
  if (casterOpen_) EndCaster();
  // Read before the target changes, since SetRenderTarget resets the viewport to the whole new
  // surface.
  device->GetViewport(&savedViewport_);
  device->GetRenderTarget(0, &savedTarget_);
  device->GetDepthStencilSurface(&savedDepth_);
  std::shared_ptr<IDirect3DSurface9> surface;
  texture->Texture2D()->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface);
  device->SetDepthStencilSurface(depth ? depth->Surface : nullptr);
  // The target must not be read while it is drawn into.
  fx->SetTexture("ShadowTex", nullptr);
  D3DVIEWPORT9 vp{0, 0, texture->TextureWidth, texture->TextureHeight, 0.0f, 1.0f};
  device->SetViewport(&vp);
  // Texels that no caster covers keep 1.0 in the red channel and the far depth 1.0.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  device->SetRenderState(D3DRS_SPECULARENABLE, 0);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_DITHERENABLE, 0);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The slots take the light's matrices here and the camera's in BeginReceiver, so
  // SetObjectMatrices serves both passes with the same code.
  projectionSlot = lightProjection;
  fx->SetMatrix("mP", &projectionSlot);
  viewSlot = lightView;
  viewProjectionSlot = viewSlot * projectionSlot;
  casterOpen_ = true;
  return fx->BeginPass(0);
}

HRESULT ShadowMapState::EndCaster() {
  IDirect3DDevice9* device = Device();
  ID3DXEffect* fx = Effect();
  if (device && savedTarget_) {
    // The target goes back first because setting it resets the viewport, which is then restored
    // last.
    device->SetRenderTarget(0, savedTarget_);
    device->SetDepthStencilSurface(savedDepth_);
    device->SetViewport(&savedViewport_);
    // Surfaces still referenced here would make a later device reset fail.
    savedTarget_.reset();
    savedDepth_.reset();
  }
  casterOpen_ = false;
  return fx ? fx->EndPass() : E_FAIL;
}

// Runs after EndCaster, because the shadow texture cannot be read while it is still the render
// target. The scene is drawn again to darken what is already in the back buffer.
HRESULT ShadowMapState::BeginReceiver() {
  IDirect3DDevice9* device = Device();
  ID3DXEffect* fx = Effect();
  if (!texture || !device || !fx) return E_FAIL;
  device->SetRenderState(D3DRS_FOGENABLE, 0);
  device->SetRenderState(D3DRS_SPECULARENABLE, 0);
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_DITHERENABLE, 0);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  // Depth is tested but not written: this pass changes colour only.
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Zero and source colour multiply the picture by the pass's output: 0.6 over a channel of 200
  // leaves 120.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
  fx->SetTexture("ShadowTex", texture->texture_);
  fx->SetFloat("TexSize", float(texture->TextureWidth));
  // Replaces the light's matrices left by the caster pass, so the camera transforms must be on the
  // device by now.
  device->GetTransform(D3DTS_VIEW, &viewSlot);
  const D3DXMATRIX lvp = lightView * lightProjection;
  fx->SetMatrix("mLVP", &lvp);
  device->GetTransform(D3DTS_PROJECTION, &projectionSlot);
  fx->SetMatrix("mP", &projectionSlot);
  viewProjectionSlot = viewSlot * projectionSlot;
  fx->SetFloat("Bias", bias);
  return fx->BeginPass(1);
}

HRESULT ShadowMapState::EndReceiver() {
  ID3DXEffect* fx = Effect();
  return fx ? fx->EndPass() : E_FAIL;
}

HRESULT ShadowMapState::RestoreStates() {
  IDirect3DDevice9* device = Device();
  // The flag keeps a call without a preceding ComputeLightView from writing stale or unset values
  // to the device.
  if (device && savedValid_)
    for (int i = 0; i < 11; ++i) device->SetRenderState(kSavedStates[i], saved_[i]);
  savedValid_ = false;
  return effect ? effect->End() : E_FAIL;
}

// Call it after the world transform is set and again whenever that changes. wvpForm chooses
// between the full product and world × view alone; withLight overwrites mLVP with a product that
// includes the world matrix. Inside an open pass the caller must still commit the changes.
void ShadowMapState::SetObjectMatrices(bool wvpForm, bool withLight) {
  IDirect3DDevice9* device = Device();
  ID3DXEffect* fx = Effect();
  if (!device || !fx) return;
  D3DXMATRIX world;
  device->GetTransform(D3DTS_WORLD, &world);
  if (withLight) {
    const D3DXMATRIX m = world * lightView * lightProjection;
    fx->SetMatrix("mLVP", &m);
  }
  if (wvpForm) {
    const D3DXMATRIX m = world * viewProjectionSlot;
    fx->SetMatrix("mWVP", &m);
  } else {
    const D3DXMATRIX m = world * viewSlot;
    fx->SetMatrix("mWV", &m);
  }
  uint32_t flags = 0;
  device->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
  D3DXMATRIX tex = kIdentityMatrix;
  // With the transform disabled, the device may still hold an old texture matrix, so the identity
  // is sent instead.
  if (flags != D3DTTFF_DISABLE) device->GetTransform(D3DTS_TEXTURE0, &tex);
  fx->SetMatrix("mTex0", &tex);
}

void SetShadowReceiverMaterial(D3DTexture* texture, float alpha) {
  ShadowMapState* s = GetFieldRenderState().shadow.get();
  if (!s || !s->Effect()) return;
  ID3DXEffect* fx = s->Effect();
  fx->SetTexture("SceneTex", texture ? texture->texture_ : nullptr);
  s->SetObjectMatrices(false, true);
  // A strength of 0.4 and an alpha of 0.5 give 1 − 0.2 = 0.8; a fully transparent material gives
  // 1.
  fx->SetFloat("LightAmbient", 1 - s->strength * alpha);
  // Parameters set between BeginPass and EndPass do not reach the device without this.
  fx->CommitChanges();
}

// ---- the NormalMap effect ----

const char* NormalMapTechniqueName(int index) {
  // The order is part of the interface: the index is also kept as h.technique, and
  // SetMaterialEffectParams sends the extra maps from index 2 on.
  static const char* const kNames[8] = {"DefaultMap", "DefaultMap2", "NormalMap",    "ParallaxMap",
                                        "ReflectMap", "WaterMap",    "UnderMap",     "WaterUnderMap"};
  return index >= 0 && index < 8 ? kNames[index] : nullptr;
}

// Shares an already loaded effect by reference count in the same way as
// ShadowMapState::LoadEffect.
HRESULT LoadNormalMapEffect(const char* path) {
  NormalMapHolder& h = GetFieldRenderState().normalMap;
  if (h.effect) h.effect->Release();
  h.effect = FindEffect(path);
  if (h.effect) {
    h.effect->AddRef();
    return S_OK;
  }
  HRESULT hr = CreateEffect(&h.effect, path);
  if (FAILED(hr)) h.effect = nullptr;
  return hr;
}

HRESULT BeginMaterialTechnique(int index) {
  NormalMapHolder& h = GetFieldRenderState().normalMap;
  if (!h.effect || !h.effect->Effect) return E_FAIL;
  const char* name = NormalMapTechniqueName(index);
  D3DXHANDLE t = name ? h.effect->Effect->GetTechniqueByName(name) : nullptr;
  // Nothing has been begun at this point, so this failure needs no EndMaterialTechnique.
  if (!t) return E_FAIL;
  h.effect->Effect->SetTechnique(t);
  h.technique = index;
  HRESULT hr = h.effect->Begin();
  if (FAILED(hr)) return hr;
  return h.effect->Effect->BeginPass(0);
}

// Rebuilds for the shader what the fixed-function pipeline would use: transforms, lights, material
// and fog are read back from the device. It must therefore follow the device calls for the object
// and come after BeginMaterialTechnique, whose stored index decides which maps are sent.
HRESULT SetMaterialEffectParams(D3DTexture* texture, D3DTexture* normalMap, D3DTexture* reflect, D3DTexture* cube,
                                D3DTexture* under, float water1, float water2, float normalMapValue) {
  NormalMapHolder& h = GetFieldRenderState().normalMap;
  IDirect3DDevice9* device = Device();
  if (!h.effect || !h.effect->Effect || !device) return E_FAIL;
  ID3DXEffect& fx = *h.effect->Effect;
  D3DXMATRIX world, view;
  device->GetTransform(D3DTS_WORLD, &world);
  device->GetTransform(D3DTS_VIEW, &view);
  const D3DXMATRIX wv = world * view;
  fx.SetMatrix("mWV", &wv);
  D3DXMATRIX inv;
  D3DXVECTOR4 eye(0, 0, 0, 1);
  // The view-space origin taken back through world × view is the eye in object space, the space
  // the lights are given in too. A singular matrix leaves the eye at the object's origin.
  if (D3DXMatrixInverse(&inv, nullptr, &wv)) {
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3Transform(&eye, &origin, &inv);
  }
  fx.SetVector("vEyePos", &eye);
  uint32_t lighting = 0, ambient = 0, fog = 0;
  device->GetRenderState(D3DRS_LIGHTING, &lighting);
  device->GetRenderState(D3DRS_AMBIENT, &ambient);
  device->GetRenderState(D3DRS_FOGENABLE, &fog);
  const D3DXVECTOR4 zero(0, 0, 0, 0);
  // The packed colour is split into channels from 0 to 1: 0x00804020 gives about 0.50, 0.25 and
  // 0.13.
  const D3DXVECTOR4 ambientColor = lighting ? D3DXVECTOR4(((ambient >> 16) & 0xFF) / 255.0f,
                                                          ((ambient >> 8) & 0xFF) / 255.0f, (ambient & 0xFF) / 255.0f, 0)
                                            : zero;
  fx.SetVector("AmbientColor", &ambientColor);
  // Eight light records (type, diffuse, specular, ambient, position, direction, range, falloff,
  // attenuation 0-2, theta, phi) in object space.
  std::array<float, 8 * 24> lights{};  // filled for every draw: kept off the heap
  D3DXMATRIX objectFromWorld;
  const bool invertible = D3DXMatrixInverse(&objectFromWorld, nullptr, &world) != nullptr;
  // A reported limit of 0 is taken as 8, the number of records the array holds.
  uint32_t maxLights = D3dapp->Caps.MaxActiveLights ? D3dapp->Caps.MaxActiveLights : 8;
  for (uint32_t i = 0; i < 8 && i < maxLights; ++i) {
    int32_t on = 0;
    D3DLIGHT9 l;
    // A light that is off or cannot be read leaves its 24 floats zero. Records keep their light's
    // index, so light 2 starts at float 48 whether or not light 1 is on.
    if (FAILED(device->GetLightEnable(i, &on)) || !on || FAILED(device->GetLight(i, &l))) continue;
    D3DXVECTOR3 pos(l.Position.x, l.Position.y, l.Position.z), dir(l.Direction.x, l.Direction.y, l.Direction.z);
    if (invertible) {
      // Positions take the translation of the inverse world matrix and directions do not. A scaled
      // world changes the direction's length, hence the normalising afterwards.
      D3DXVec3TransformCoord(&pos, &pos, &objectFromWorld);
      D3DXVec3TransformNormal(&dir, &dir, &objectFromWorld);
    }
    D3DXVec3Normalize(&dir, &dir);
    float* r = &lights[i * 24];
    const float rec[24] = {float(l.Type), l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a, l.Specular.r,
                           l.Specular.g,  l.Specular.b, l.Specular.a, l.Ambient.r, l.Ambient.g, l.Ambient.b,
                           l.Ambient.a,   pos.x, pos.y, pos.z, dir.x, dir.y, dir.z, l.Range, l.Falloff,
                           l.Attenuation0, l.Attenuation1, l.Attenuation2};
    std::copy(rec, rec + 24, r);
  }
  fx.SetFloatArray("LightObj", lights.data(), uint32_t(lights.size()));
  D3DMATERIAL9 material{};
  device->GetMaterial(&material);
  const float mat[17] = {material.Diffuse.r,  material.Diffuse.g,  material.Diffuse.b,  material.Diffuse.a,
                         material.Ambient.r,  material.Ambient.g,  material.Ambient.b,  material.Ambient.a,
                         material.Specular.r, material.Specular.g, material.Specular.b, material.Specular.a,
                         material.Emissive.r, material.Emissive.g, material.Emissive.b, material.Emissive.a,
                         material.Power};
  fx.SetFloatArray("Material", mat, 17);
  const D3DXVECTOR4 specular =
      lighting ? D3DXVECTOR4(material.Specular.r, material.Specular.g, material.Specular.b, 0) : zero;
  fx.SetVector("LightSpecular", &specular);
  fx.SetFloat("Power", lighting ? material.Power : 0.0f);
  D3DXVECTOR4 fogVector = zero;
  if (fog) {
    uint32_t s = 0, e = 0;
    device->GetRenderState(D3DRS_FOGSTART, &s);
    device->GetRenderState(D3DRS_FOGEND, &e);
    float start, end;
    // Direct3D keeps these float distances as raw bits in an integer state, so they are copied,
    // not converted.
    std::memcpy(&start, &s, 4);
    std::memcpy(&end, &e, 4);
    // Arranged so that x + y × depth falls linearly from 1 to 0: start 100 and end 300 give 1.5
    // and −0.005, which is 0.5 at depth 200. Equal distances would divide by zero and leave the
    // vector zero.
    if (end != start) fogVector = D3DXVECTOR4(end / (end - start), -1 / (end - start), 0, 0);
  }
  fx.SetVector("vFog", &fogVector);
  fx.SetTexture("DecaleTex", texture ? texture->texture_ : nullptr);
  for (int s = 0; s < 2; ++s) {
    uint32_t flags = 0;
    device->GetTextureStageState(uint32_t(s), D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
    D3DXMATRIX t = kIdentityMatrix;
    if (flags != D3DTTFF_DISABLE) device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + s), &t);
    fx.SetMatrix(s == 0 ? "mTex0" : "mTex1", &t);
  }
  if (h.technique >= 2) {
    if (normalMap) fx.SetTexture("NormalMap", normalMap->texture_);
    if (reflect || cube) fx.SetFloat("WaterWave", water1);
    if (reflect) {
      fx.SetTexture("ReflectMap", reflect->texture_);
      // The two values nothing fills leave the reflection target's own aspect, 1.
      const float aspect = h.height != 0 && std::isfinite(h.width / h.height) ? h.width / h.height : 1.0f;
      fx.SetFloat("Aspect", aspect);
    }
    // An effect keeps its parameters between draws, so both switches are written even when the map
    // is absent; otherwise the previous object's setting would remain.
    fx.SetBool("ReflectEnable", reflect != nullptr);
    fx.SetBool("CubeEnable", cube != nullptr);
    if (cube) fx.SetTexture("CubeMap", cube->texture_);
    if (under) {
      fx.SetTexture("UnderMap", under->texture_);
      fx.SetFloat("UnderWave", water2);
    }
    fx.SetFloat("HeightScale", normalMapValue);
  }
  return fx.CommitChanges();
}

HRESULT EndMaterialTechnique() {
  NormalMapHolder& h = GetFieldRenderState().normalMap;
  if (!h.effect || !h.effect->Effect) return E_FAIL;
  // Closes in the reverse order of BeginMaterialTechnique, the pass before the effect.
  h.effect->Effect->EndPass();
  return h.effect->End();
}
