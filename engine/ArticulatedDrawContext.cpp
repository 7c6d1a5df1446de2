/*
 * Saves Direct3D 9 device state on construction and writes it back on destruction, so drawing
 * between the two may change the states in the tables. The constructor reads the old values first,
 * records the camera, and only then sets depth, blending, culling and mip filtering. State tables
 * and value arrays are matched by position alone. With no device, saving, clearing and restoring
 * do nothing.
 */
#include "engine/ArticulatedDrawContext.h"

#include <algorithm>

#include "app/dx/D3DApplication.h"
#include "engine/Articulated.h"
#include "engine/SpriteData.h"

namespace articulated {

namespace {

// The constructor takes MagFilter from slot 2 and MinFilter from slot 3 of the saved values, so
// this order must not change.
constexpr std::array<D3DSAMPLERSTATETYPE, 5> kSamplerStates = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                                               D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
struct stage_state_t {
  uint32_t stage;
  D3DTEXTURESTAGESTATETYPE type;
};
// Saved values go by position into stageStates_, whose size of 8 has to grow with this table.
constexpr std::array<stage_state_t, 8> kStageStates = {{{1, D3DTSS_RESULTARG},
                                                        {1, D3DTSS_COLOROP},
                                                        {1, D3DTSS_COLORARG1},
                                                        {1, D3DTSS_COLORARG2},
                                                        {1, D3DTSS_ALPHAOP},
                                                        {1, D3DTSS_ALPHAARG1},
                                                        {2, D3DTSS_COLOROP},
                                                        {2, D3DTSS_ALPHAOP}}};

/// Pixels the stencil clear reaches beyond the object's rectangle.
constexpr float kClearMargin = 2;

}  // namespace

camera_t camera_t::FromDevice(IDirect3DDevice9* device, bool withWorld) {
  camera_t c;
  D3DXMATRIX view, projection, world;
  D3DXMatrixIdentity(&view);
  D3DXMatrixIdentity(&projection);
  D3DXMatrixIdentity(&world);
  if (device) {
    device->GetViewport(&c.viewport);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    if (withWorld) device->GetTransform(D3DTS_WORLD, &world);
  }
  // D3DX multiplies row vectors from the left, so world comes first and projection last. Without a
  // device the product is the identity.
  c.transform = world * view * projection;
  return c;
}

D3DXVECTOR3 camera_t::Project(const D3DXVECTOR3& world) const {
  D3DXVECTOR4 p;
  D3DXVec3Transform(&p, &world, &transform);
  // A point with w 0 skips the divide. The result is spread over the viewport with y turned over,
  // as screen y grows downwards: with X 0 and Width 640, x 0.5 gives (1 + 0.5) * 640 / 2 = 480.
  if (p.w != 0) {
    p.x /= p.w;
    p.y /= p.w;
    p.z /= p.w;
  }
  return {viewport.X + (1 + p.x) * viewport.Width / 2.0f, viewport.Y + (1 - p.y) * viewport.Height / 2.0f,
          viewport.MinZ + p.z * (viewport.MaxZ - viewport.MinZ)};
}

D3DXVECTOR3 camera_t::Unproject(const D3DXVECTOR3& screen) const {
  D3DXMATRIX inverse;
  // A transform that has no inverse yields the origin. Otherwise Project's steps are undone, 480
  // of 640 becoming 0.5 again; an empty viewport counts as 1 pixel wide or high to avoid dividing
  // by zero.
  if (!D3DXMatrixInverse(&inverse, nullptr, &transform)) return {0, 0, 0};
  const float w = viewport.Width ? float(viewport.Width) : 1.0f, h = viewport.Height ? float(viewport.Height) : 1.0f;
  const float depthRange = viewport.MaxZ - viewport.MinZ;
  D3DXVECTOR3 ndc((screen.x - viewport.X) * 2 / w - 1, 1 - (screen.y - viewport.Y) * 2 / h,
                  depthRange != 0 ? (screen.z - viewport.MinZ) / depthRange : screen.z);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &ndc, &inverse);
  return out;
}

ArticulatedDrawContext::ArticulatedDrawContext(const float_rect_t* rect) {
  device_ = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
  // Only remembers the rectangle, even without a device; nothing is cleared here.
  if (rect) LastClear = *rect;
  if (!device_) return;
  device_->GetTexture(0, &texture_);
  device_->GetIndices(&indices_);
  device_->GetFVF(&fvf_);
  for (size_t i = 0; i < kRenderStates.size(); ++i) device_->GetRenderState(kRenderStates[i], &SavedRenderStates[i]);
  for (size_t i = 0; i < kSamplerStates.size(); ++i) device_->GetSamplerState(0, kSamplerStates[i], &samplerStates_[i]);
  for (size_t i = 0; i < kStageStates.size(); ++i)
    device_->GetTextureStageState(kStageStates[i].stage, kStageStates[i].type, &stageStates_[i]);
  MagFilter = samplerStates_[2];
  MinFilter = samplerStates_[3];
  Camera = camera_t::FromDevice(device_, true);

  device_->SetFVF(kScreenVertexFvf);
  device_->SetRenderState(D3DRS_ZENABLE, 1);
  device_->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Mip levels are blended only when g_mipMap is set and the saved minification filter is better
  // than point sampling.
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER,
                           g_mipMap && MinFilter > D3DTEXF_POINT ? D3DTEXF_LINEAR : D3DTEXF_NONE);
}

ArticulatedDrawContext::~ArticulatedDrawContext() {
  if (!device_) return;
  device_->SetTexture(0, texture_);
  device_->SetIndices(indices_);
  device_->SetFVF(fvf_);
  for (size_t i = 0; i < kRenderStates.size(); ++i) device_->SetRenderState(kRenderStates[i], SavedRenderStates[i]);
  for (size_t i = 0; i < kSamplerStates.size(); ++i) device_->SetSamplerState(0, kSamplerStates[i], samplerStates_[i]);
  for (size_t i = 0; i < kStageStates.size(); ++i)
    device_->SetTextureStageState(kStageStates[i].stage, kStageStates[i].type, stageStates_[i]);
}

// A state outside the table gives 0, which can't be told from a saved 0.
uint32_t ArticulatedDrawContext::Saved(D3DRENDERSTATETYPE state) const {
  for (size_t i = 0; i < kRenderStates.size(); ++i)
    if (kRenderStates[i] == state) return SavedRenderStates[i];
  return 0;
}

void ArticulatedDrawContext::ClearStencil(const float_rect_t* rect) {
  if (!device_) return;
  if (!rect) {
    LastClear.reset();
    device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    return;
  }
  D3DVIEWPORT9 vp{};
  device_->GetViewport(&vp);
  const float width = D3dapp ? float(D3dapp->PresentParameters.BackBufferWidth) : float(vp.Width);
  const float height = D3dapp ? float(D3dapp->PresentParameters.BackBufferHeight) : float(vp.Height);
  D3DRECT r;
  // With the margin, edges 10 and 100 become 8 and 102, while a left edge of 1 would become -1 and
  // is held at 0.
  r.x1 = int32_t(std::clamp(rect->left - kClearMargin, 0.0f, width));
  r.y1 = int32_t(std::clamp(rect->top - kClearMargin, 0.0f, height));
  r.x2 = int32_t(std::clamp(rect->right + kClearMargin, 0.0f, width));
  r.y2 = int32_t(std::clamp(rect->bottom + kClearMargin, 0.0f, height));
  // The rectangle is kept as passed in, without margin or clamping.
  LastClear = *rect;
  device_->Clear(1, &r, D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

}  // namespace articulated
