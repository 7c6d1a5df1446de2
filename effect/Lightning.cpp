/*
 * Draws a jagged bolt as a screen-space triangle strip. Generate lays a smooth guide curve and
 * scatters its inner points at random, Update repeats this on the refresh clock, and Draw projects
 * the points and widens them into vertex pairs. Draw returns false until Generate has built the
 * current segment count, so Generate must run first. CLightningVolt sets up a vertical bolt,
 * generates it at once and fades it with age.
 */
#include "effect/Lightning.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/dx/D3DApplication.h"
#include "effect/Billboard.h"
#include "effect/EffectHelpers.h"
#include "foundation/Random.h"

namespace ribbon {

void ToScreen(const D3DXVECTOR3* points, int32_t count, ScreenPoint* out) {
  const CEffectContext& ctx = CEffectContext::Get();
  for (int32_t i = 0; i < count; ++i) {
    D3DXVECTOR4 q;
    D3DXVec3Transform(&q, &points[i], &ctx.viewProjection);
    ScreenPoint& s = out[i];
    s.w = q.w;
    s.behind = q.z < 0;
    // A point on the eye plane has no screen position; it is behind for drawing.
    if (q.w == 0) {
      s = ScreenPoint{};
      s.behind = true;
      continue;
    }
    s.rhw = 1.0f / q.w;
    s.x = (q.x / q.w + ctx.xOffset) * ctx.halfWidth;
    s.y = (ctx.yOffset - q.y / q.w) * ctx.halfHeight;
    s.z = q.z / q.w;
  }
}

float DevicePixelScale(IDirect3DDevice9* device) {
  D3DMATRIX m;
  D3DVIEWPORT9 vp{};
  if (FAILED(device->GetTransform(D3DTS_PROJECTION, &m)) || FAILED(device->GetViewport(&vp))) return 0;
  D3DXMATRIX projection(m);
  float m34 = projection.m[2][3];
  if (m34 == 0) return 0;
  // With z = 1 / m34 the transformed w is 1 + m44, which is 1 for a plain perspective projection,
  // so x / w is the horizontal scale at that depth. A projection with m34 of 0 has already
  // returned 0, which gives ribbons no width.
  D3DXVECTOR3 p(1, 1, 1.0f / m34);
  D3DXVECTOR4 q;
  D3DXVec3Transform(&q, &p, &projection);
  return q.w != 0 ? q.x / q.w * (float(vp.Width) * 0.5f) : 0;
}

void DrawRun(IDirect3DDevice9* device, const Vertex* vertices, int32_t pairs) {
  // A strip of 2 * pairs vertices holds 2 * pairs - 2 triangles, so 3 pairs give 4 and a single
  // pair encloses no area.
  if (pairs < 2) return;
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, uint32_t(2 * pairs - 2), vertices, sizeof(Vertex));
}

void Direction(const ScreenPoint& a, const ScreenPoint& b, float* dx, float* dy) {
  D3DXVECTOR3 d(b.x - a.x, b.y - a.y, b.z - a.z);
  float len = D3DXVec3Length(&d);
  if (len > 0) d = d * (1.0f / len);
  *dx = d.x;
  *dy = d.y;
}

}  // namespace ribbon

namespace {

// Shared by every bolt: only one draws at a time.
ribbon::ScreenPoint gScreen[kBoltPoints];
ribbon::Vertex gVertices[2 * kBoltPoints];

D3DXVECTOR3 Bezier(const D3DXVECTOR3& p0, const D3DXVECTOR3& h, const D3DXVECTOR3& p1, float s) {
  float a = (1 - s) * (1 - s), b = 2 * s * (1 - s), c = s * s;
  return p0 * a + h * b + p1 * c;
}

}  // namespace

CEffectThunder::CEffectThunder(const D3DXVECTOR3& start, const D3DXVECTOR3& control, const D3DXVECTOR3& end,
                               float width, float jitter, float refresh)
    : CEffect(3), start_(start), control_(control), end_(end), width_(width), jitter_(jitter), refresh_(refresh) {
  for (int32_t i = 0; i < kBoltPoints; ++i) guide_[i] = points_[i] = D3DXVECTOR3(0, 0, 0);
}

CEffectThunder::~CEffectThunder() { texture_.reset(); }

bool CEffectThunder::Generate() {
  segments_ = std::clamp(segments_, 1, kBoltPoints - 1);
  int32_t n = segments_;
  if (n != builtSegments_) {
    builtSegments_ = n;
    // Two quadratic curves meet at control_ with the same tangent, because their handles lie a
    // quarter of the chord to either side of it: start 0, control 2 and end 4 give handles 1 and
    // 3. The guide is rebuilt only when the segment count changes; a later change to the ends
    // alone does not reshape it.
    D3DXVECTOR3 half = (end_ - start_) * 0.25f;
    D3DXVECTOR3 h0 = control_ - half, h1 = control_ + half;
    for (int32_t i = 0; i <= n; ++i) {
      float t = float(i) / float(n);
      guide_[i] = t < 0.5f ? Bezier(start_, h0, control_, 2 * t) : Bezier(control_, h1, end_, 2 * t - 1);
    }
  }
  for (int32_t i = 1; i < n; ++i) {
    float r1 = RandomReal24Closed();
    float r2 = RandomReal24();
    float r3 = RandomReal24();
    float b = r2 * kTwoPi, a = r3 * kTwoPi;
    float radius = r1 * jitter_;
    // The two angles give a unit vector, so r1 * jitter_ is the distance from the guide. Starting
    // from the guide each time keeps displacements from adding up.
    points_[i] = guide_[i] + D3DXVECTOR3(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)) * radius;
  }
  points_[0] = start_;
  points_[n] = end_;
  float e = RandomReal24Closed();
  // Shifting both by the same amount makes the texture jump along the bolt while the step between
  // points stays the same.
  vStart_ += e;
  vNext_ += e;
  return true;
}

bool CEffectThunder::Update(double dt) {
  if (CountPeriods(refresh_, age_, dt) != 0) Generate();
  return true;
}

bool CEffectThunder::Draw() {
  int32_t n = segments_;
  if (n != builtSegments_ || n < 1) return false;
  first_ = std::max(0, std::min(first_, last_));
  last_ = std::max(first_, std::min(last_, n));
  if (last_ <= first_) return true;
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return true;

  D3D_SetTexture(0, texture_.get());
  device->SetFVF(kScreenFvf);
  CRenderStateScope z(D3DRS_ZENABLE, depthTest_ ? 1 : 0);

  ribbon::ToScreen(points_, n + 1, gScreen);
  const CEffectContext& ctx = CEffectContext::Get();
  float W = ribbon::DevicePixelScale(device) * width_;
  float vStep = vNext_ - vStart_;
  float v = vStart_;
  int32_t pairs = 0;
  for (int32_t i = first_; i <= last_; ++i) {
    const ribbon::ScreenPoint& s = gScreen[i];
    // A point behind the eye cuts the ribbon: the run so far is drawn and the next starts at the
    // front of the buffer, which DrawPrimitiveUP has finished reading when it returns.
    if (s.behind) {
      ribbon::DrawRun(device, gVertices, pairs);
      pairs = 0;
      continue;
    }
    D3DCOLOR specular = ctx.fogEnabled ? CEffectContext::FogFactor(s.w, 0) : 0;
    ribbon::Vertex* pair = &gVertices[2 * pairs];
    if (pointedEnds_ && (i == first_ || i == last_)) {
      float u = (uLeft_ + uRight_) * 0.5f;
      pair[0] = ribbon::Vertex{s.x, s.y, s.z, s.rhw, tipColor_, specular, u, v};
      pair[1] = pair[0];
    } else {
      float dx, dy;
      ribbon::Direction(gScreen[std::max(i - 1, 0)], gScreen[std::min(i + 1, n)], &dx, &dy);
      // W is half the ribbon's width in pixels at w = 1. With W = 400 and w = 10, each edge lies
      // 40 pixels from the centre, across the line joining the neighbouring points.
      float h = W * s.rhw;
      pair[0] = ribbon::Vertex{s.x - dy * h, s.y + dx * h, s.z, s.rhw, bodyColor_, specular, uLeft_, v};
      pair[1] = ribbon::Vertex{s.x + dy * h, s.y - dx * h, s.z, s.rhw, bodyColor_, specular, uRight_, v};
    }
    v += vStep;
    ++pairs;
  }
  ribbon::DrawRun(device, gVertices, pairs);
  return true;
}

CLightningVolt* CLightningVolt::Create(const D3DXVECTOR3& target, float height, float width, double life) {
  D3DXVECTOR3 top = target + D3DXVECTOR3(0, height, 0);
  D3DXVECTOR3 middle = (target + top) * 0.5f;
  auto* volt = new (std::nothrow) CLightningVolt(top, middle, target, width, 0, 0.03f);
  if (!volt) return nullptr;
  volt->life_ = life;
  D3DXVECTOR3 a = top - middle, b = target - middle;
  float length = D3DXVec3Length(&a) + D3DXVec3Length(&b);
  // Height 10 and width 0.5 give a jitter of 0.5 and, below, 10 / 0.5 / 5 = 4 segments.
  volt->jitter_ = length * width / 10;
  // A width of zero or less has no segment length: no segments (nothing drawn)
  // rather than an unbounded count.
  float count = width > 0 ? length / width / 5 : 0;
  volt->segments_ = std::isfinite(count) && count < float(kBoltPoints) ? int32_t(count) : kBoltPoints - 1;
  // This must precede Generate, which raises segments_ to at least 1: a count of 0 keeps last_ at
  // 0, so Draw draws nothing.
  volt->last_ = volt->segments_;
  volt->Generate();
  return volt;
}

bool CLightningVolt::Update(double dt) {
  if (CountPeriods(refresh_, age_, dt) != 0) Generate();
  if (age_ > life_) return false;
  if (!texture_.get()) LoadEffectTexture(texture_, layer_ == 4 ? "thunder_10" : "thunder_00");
  // A volt of no life is at its end.
  double x = life_ > 0 ? age_ / life_ : 1.0;
  uint32_t alpha = uint32_t(std::clamp(int32_t((1 - x) * 255), 0, 255)) << 24;
  bodyColor_ = (bodyColor_ & 0x00FFFFFFu) | alpha;
  tipColor_ = (tipColor_ & 0x00FFFFFFu) | alpha;
  if (x > 0.8) refresh_ = 0;
  return true;
}
