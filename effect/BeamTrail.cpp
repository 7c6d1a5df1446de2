/*
 * Keeps a queue of head positions with an age and a texture coordinate for each, and turns it into
 * a screen-space ribbon. The owner calls AddPoint or SetHead as the head moves, Update ages the
 * points and the riding billboards, and Draw projects the points and emits two vertices for each
 * visible one. The billboards are owned here and not by the vertex manager, so this class updates,
 * draws and deletes them. Update returns false once every point has expired and no billboard is
 * left.
 */
#include "effect/BeamTrail.h"

#include <algorithm>
#include <cmath>

#include "app/dx/D3DApplication.h"
#include "effect/Billboard.h"
#include "effect/EffectHelpers.h"
#include "effect/Lightning.h"
#include "foundation/Log.h"
#include "platform/d3d9/Result.h"

namespace {

// Shared by every beam: only one draws at a time.
ribbon::ScreenPoint gScreen[kBeamPoints];
ribbon::Vertex gVertices[2 * kBeamPoints];

}  // namespace

CEffectBeam::CEffectBeam(D3DCOLOR color, bool fadeMode, double pointLife, float width, float scrollSpeed)
    : CEffect(3),
      color_(color),
      width_(width),
      pointLife_(pointLife),
      scrollSpeed_(scrollSpeed),
      fadeMode_(fadeMode) {
  for (auto& p : points_) p = D3DXVECTOR3(0, 0, 0);
}

CEffectBeam::~CEffectBeam() {
  for (CBillboard* b : billboards_) delete b;
  billboards_.clear();
  texture_.reset();
}

// Needs i >= 1 and a nonzero width. The ribbon is 2 * width_ across, so with width 2 and u from 0
// to 1, a step of 8 adds 8 / 4 = 2 to v.
float CEffectBeam::NextV(int32_t i) const {
  // Texels stay square across the ribbon's full width.
  D3DXVECTOR3 d = points_[i] - points_[i - 1];
  return v_[i - 1] + D3DXVec3Length(&d) * (uRight_ - uLeft_) / (2 * width_);
}

void CEffectBeam::AddPoint(const D3DXVECTOR3& position) {
  // A full trail shifts everything down by one, dropping the oldest, and the new point reuses the
  // last slot.
  if (last_ >= kBeamPoints - 1) {
    std::copy(ages_ + 1, ages_ + kBeamPoints, ages_);
    std::copy(points_ + 1, points_ + kBeamPoints, points_);
    std::copy(v_ + 1, v_ + kBeamPoints, v_);
    last_ = kBeamPoints - 1;
  } else {
    ++last_;
    if (last_ == 0) {
      allExpired_ = false;
      ages_[0] = 0;
      points_[0] = position;
      v_[0] = 0;
      return;
    }
  }
  ages_[last_] = 0;
  points_[last_] = position;
  // NextV reads the new position, so the point must be stored first.
  v_[last_] = NextV(last_);
}

// The age is kept, so a head that is only moved still expires; without any point the call does
// nothing.
void CEffectBeam::SetHead(const D3DXVECTOR3& position) {
  if (last_ < 0) return;
  points_[last_] = position;
  if (last_ >= 1) v_[last_] = NextV(last_);
}

bool CEffectBeam::Update(double dt) {
  if (last_ >= 0) {
    int32_t expired = 0;
    for (int32_t i = 0; i <= last_; ++i) {
      // Expired points stay in the arrays and are just counted, which keeps the indices in step.
      // An empty trail never sets allExpired_.
      if (ages_[i] >= pointLife_) {
        ++expired;
      } else {
        ages_[i] += dt;
        v_[i] += float(scrollSpeed_ * dt);
      }
    }
    allExpired_ = expired == last_ + 1;
  }
  bool any = false;
  for (CBillboard*& b : billboards_) {
    if (!b) continue;
    // The billboards take the trail's age, since no manager advances theirs.
    b->age_ = age_;
    if (!b->Update(dt)) {
      delete b;
      b = nullptr;
    } else {
      any = true;
    }
  }
  if (!any) billboards_.clear();
  return !(allExpired_ && billboards_.empty());
}

bool CEffectBeam::Draw() {
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return true;
  if (last_ >= 1) {
    HRESULT hr = D3D_SetTexture(0, texture_.get());
    if (FAILED(hr)) LogPrintf("%s: %s", "D3D_SetTexture", DXGetErrorString(hr));
    device->SetFVF(kScreenFvf);
    CRenderStateScope z(D3DRS_ZENABLE, depthTest_ ? 1 : 0);

    const int32_t count = last_ + 1;
    ribbon::ToScreen(points_, count, gScreen);
    const CEffectContext& ctx = CEffectContext::Get();
    const float W = ribbon::DevicePixelScale(device) * width_;
    int32_t pairs = 0;
    for (int32_t i = 0; i < count; ++i) {
      const ribbon::ScreenPoint& s = gScreen[i];
      // A point behind the viewer has no usable projection, so the run is drawn up to here and a
      // new one begins.
      if (s.behind) {
        ribbon::DrawRun(device, gVertices, pairs);
        pairs = 0;
        continue;
      }
      D3DCOLOR specular = ctx.fogEnabled ? CEffectContext::FogFactor(s.w, 0) : 0;
      const double life = pointLife_;
      double agePart = life > 0 ? ages_[i] / life : 1.0;
      D3DCOLOR color = color_;
      float h = W * s.rhw;
      if (fadeMode_) {
        // A young trail fades towards its start by the time a point was laid; later the point's
        // own age counts. With life 1, trail age 0.6 and point age 0.2, f is 0.4 and k is 0.8.
        double f = age_ < life ? (age_ - ages_[i]) / life : 1 - agePart;
        f = std::clamp(f, 0.0, 1.0);
        double k = std::min(1.0, 2 * f);
        uint32_t alpha = uint32_t(double(color_ >> 24) * k);
        color = (color_ & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
      } else {
        // Without fading, the ribbon narrows to nothing as the point ages.
        h *= float(std::max(0.0, 1 - agePart));
      }
      float dx, dy;
      ribbon::Direction(gScreen[std::max(i - 1, 0)], gScreen[std::min(i + 1, last_)], &dx, &dy);
      ribbon::Vertex* pair = &gVertices[2 * pairs];
      pair[0] = ribbon::Vertex{s.x - dy * h, s.y + dx * h, s.z, s.rhw, color, specular, uLeft_, v_[i]};
      pair[1] = ribbon::Vertex{s.x + dy * h, s.y - dx * h, s.z, s.rhw, color, specular, uRight_, v_[i]};
      ++pairs;
    }
    ribbon::DrawRun(device, gVertices, pairs);
  }
  if (last_ >= 0 && !billboards_.empty()) {
    CRenderStateScope z(D3DRS_ZENABLE, depthTest_ ? 1 : 0);
    for (CBillboard* b : billboards_) {
      if (!b) continue;
      std::copy(&points_[last_].x, &points_[last_].x + 3, b->current_.position);
      b->Draw();
      // A smaller copy on top, brightened, gives the head a hot core.
      float saved[2] = {b->current_.size[0], b->current_.size[1]};
      b->current_.size[0] = saved[0] * 0.75f;
      b->current_.size[1] = saved[1] * 0.75f;
      {
        CTextureStageStateScope op(D3DTSS_COLOROP, D3DTOP_MODULATE4X);
        b->Draw();
      }
      // The size is put back because a billboard without a size channel would otherwise shrink
      // further at every draw.
      b->current_.size[0] = saved[0];
      b->current_.size[1] = saved[1];
    }
  }
  return true;
}
