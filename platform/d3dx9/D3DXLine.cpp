// The line object.
#include "platform/d3dx9/D3DXLine.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The states the lines set between Begin and End (stage -1: a render state).
struct LineState {
  int32_t stage;
  uint32_t type;
  uint32_t value;
};

// Stage 0 passes the vertex diffuse colour and alpha through and stage 1 is off, so a pixel's
// colour comes from its vertices alone. Source-alpha blending then turns vertex alpha into
// coverage, which the antialiased rim depends on. With culling off, the winding of the triangles
// AddSegment builds does not matter.
constexpr LineState kLineStates[] = {
    {-1, D3DRS_ALPHABLENDENABLE, 1},
    {-1, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {-1, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {-1, D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {-1, D3DRS_SEPARATEALPHABLENDENABLE, 0},
    {-1, D3DRS_ALPHATESTENABLE, 0},
    {-1, D3DRS_CULLMODE, D3DCULL_NONE},
    {-1, D3DRS_FILLMODE, D3DFILL_SOLID},
    {-1, D3DRS_FOGENABLE, 0},
    {-1, D3DRS_LIGHTING, 0},
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
    {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

bool Finite(const float (&v)[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Scales the alpha byte, rounds to nearest and leaves the RGB bits alone: alpha 255 with factor
// 0.5 gives 127.5 + 0.5 = 128.
uint32_t WithAlpha(D3DCOLOR colour, float factor) {
  const float a = static_cast<float>(colour >> 24) * factor;
  return static_cast<uint32_t>(std::clamp(a + 0.5f, 0.0f, 255.0f)) << 24 | (colour & 0xffffffu);
}

}  // namespace

// The output is cleared before the device is checked, so a failed call leaves it null rather than
// holding an older line.
HRESULT D3DXCreateLine(const std::shared_ptr<IDirect3DDevice9>& device, std::shared_ptr<ID3DXLine>* line) {
  if (!line) return D3DERR_INVALIDCALL;
  line->reset();
  if (!device) return D3DERR_INVALIDCALL;
  auto made = std::make_shared<ID3DXLine>();
  made->device_ = device;
  *line = std::move(made);
  return S_OK;
}

// AddSegment reads this flag and the width per segment, so a change between Begin and End affects
// later segments and not those already batched.
HRESULT ID3DXLine::SetAntialias(int32_t antialias) {
  antialias_ = antialias != 0;
  return S_OK;
}

HRESULT ID3DXLine::SetWidth(float width) {
  if (!std::isfinite(width) || width < 0.0f) return D3DERR_INVALIDCALL;
  width_ = width;
  return S_OK;
}

// Reads the old value before writing. A state that can't be read is left unchanged, because End
// could not put it back.
void ID3DXLine::Set(int32_t stage, uint32_t type, uint32_t value) {
  uint32_t old = 0;
  if (stage < 0) {
    const auto state = static_cast<D3DRENDERSTATETYPE>(type);
    if (FAILED(drawing_->GetRenderState(state, &old))) return;
    saved_.push_back({stage, type, old});
    drawing_->SetRenderState(state, value);
  } else {
    const auto state = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
    if (FAILED(drawing_->GetTextureStageState(static_cast<uint32_t>(stage), state, &old))) return;
    saved_.push_back({stage, type, old});
    drawing_->SetTextureStageState(static_cast<uint32_t>(stage), state, value);
  }
}

// Pairs don't nest: a second Begin fails until End. The locked device is held in drawing_ for the
// whole pair, so it stays alive until End has restored it.
HRESULT ID3DXLine::Begin() {
  if (begun_) return D3DERR_INVALIDCALL;
  drawing_ = device_.lock();
  if (!drawing_) return D3DERR_INVALIDCALL;
  begun_ = true;
  saved_.clear();
  for (const LineState& s : kLineStates) Set(s.stage, s.type, s.value);
  textureSaved_ = SUCCEEDED(drawing_->GetTexture(0, &savedTexture_));
  drawing_->SetTexture(0, nullptr);
  fvfSaved_ = SUCCEEDED(drawing_->GetFVF(&savedFvf_));
  drawing_->SetFVF(kVertexFormat);
  // An effect's program would otherwise take the pre-transformed vertices.
  programSaved_ = SUCCEEDED(drawing_->GetShaderProgram(&savedProgram_));
  drawing_->SetShaderProgram(nullptr);
  return S_OK;
}

HRESULT ID3DXLine::End() {
  if (!begun_) return D3DERR_INVALIDCALL;
  // The batch has to go out first, while the line states are still in force.
  Flush();
  if (programSaved_) drawing_->SetShaderProgram(savedProgram_);
  if (fvfSaved_) drawing_->SetFVF(savedFvf_);
  if (textureSaved_) drawing_->SetTexture(0, savedTexture_);
  // Undone in reverse order, so a state listed twice would still end on its oldest value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->stage < 0)
      drawing_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(it->type), it->value);
    else
      drawing_->SetTextureStageState(static_cast<uint32_t>(it->stage),
                                     static_cast<D3DTEXTURESTAGESTATETYPE>(it->type), it->value);
  }
  saved_.clear();
  savedTexture_.reset();
  savedProgram_.reset();
  drawing_.reset();
  begun_ = false;
  return S_OK;
}

// Draws a connected strip: n points give n - 1 segments, and 0 or 1 points draw nothing. Outside a
// Begin/End pair it opens its own and the segments are drawn before it returns; inside one they
// wait in the batch.
HRESULT ID3DXLine::Draw(const D3DXVECTOR2* vertices, uint32_t count, D3DCOLOR colour) {
  if (!vertices && count > 0) return D3DERR_INVALIDCALL;
  const bool own = !begun_;
  if (own && FAILED(Begin())) return D3DERR_INVALIDCALL;
  for (uint32_t i = 1; i < count; ++i) {
    const float a[3] = {vertices[i - 1].x, vertices[i - 1].y, 0.0f};
    const float b[3] = {vertices[i].x, vertices[i].y, 0.0f};
    AddSegment(a, b, colour);
  }
  if (own) End();
  return S_OK;
}

HRESULT ID3DXLine::DrawTransform(const D3DXVECTOR3* vertices, uint32_t count, const D3DXMATRIX* transform,
                                 D3DCOLOR colour) {
  if ((!vertices && count > 0) || !transform) return D3DERR_INVALIDCALL;
  const bool own = !begun_;
  if (own && FAILED(Begin())) return D3DERR_INVALIDCALL;
  D3DVIEWPORT9 viewport{};
  drawing_->GetViewport(&viewport);
  const float half_w = static_cast<float>(viewport.Width) * 0.5f;
  const float half_h = static_cast<float>(viewport.Height) * 0.5f;
  // Divides by w and maps -1..1 onto the viewport, with y flipped: in a 640 wide viewport at X 0,
  // x/w = 0 lands on 320. Needs w other than 0.
  const auto to_screen = [&](const D3DXVECTOR4& c, float(&out)[3]) {
    const float iw = 1.0f / c.w;
    out[0] = static_cast<float>(viewport.X) + (c.x * iw + 1.0f) * half_w;
    out[1] = static_cast<float>(viewport.Y) + (1.0f - c.y * iw) * half_h;
    out[2] = viewport.MinZ + c.z * iw * (viewport.MaxZ - viewport.MinZ);
  };
  const auto lerp = [](const D3DXVECTOR4& p, const D3DXVECTOR4& q, float t) {
    return D3DXVECTOR4(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t,
                       p.w + (q.w - p.w) * t);
  };
  for (uint32_t i = 1; i < count; ++i) {
    D3DXVECTOR4 p, q;
    D3DXVec3Transform(&p, &vertices[i - 1], transform);
    D3DXVec3Transform(&q, &vertices[i], transform);
    // Clipped to 0 <= z <= w, so an end behind the eye does not fold over the screen.
    float t0 = 0.0f, t1 = 1.0f;
    bool outside = false;
    // Each pair holds the two ends' signed distances to one plane, z = 0 and then z = w; negative
    // is outside. With z from -1 to 3, t0 becomes -1 / (-1 - 3) = 0.25. The divisor can't be 0,
    // since the ends have opposite signs by then.
    for (const auto& [fp, fq] : {std::pair{p.z, q.z}, std::pair{p.w - p.z, q.w - q.z}}) {
      if (!(fp >= 0.0f) && !(fq >= 0.0f)) {
        outside = true;
        break;
      }
      if (fp < 0.0f) t0 = std::max(t0, fp / (fp - fq));
      if (fq < 0.0f) t1 = std::min(t1, fp / (fp - fq));
    }
    // t0 passes t1 when the segment leaves through one plane before it enters through the other,
    // so no part of it is visible.
    if (outside || !(t0 <= t1)) continue;
    const D3DXVECTOR4 a = t0 > 0.0f ? lerp(p, q, t0) : p;
    const D3DXVECTOR4 b = t1 < 1.0f ? lerp(p, q, t1) : q;
    // z = w = 0 passes both plane tests, so w is checked again before to_screen divides by it.
    if (!(a.w > 0.0f) || !(b.w > 0.0f)) continue;
    float sa[3], sb[3];
    to_screen(a, sa);
    to_screen(b, sb);
    AddSegment(sa, sb, colour);
  }
  if (own) End();
  return S_OK;
}

// Turns one screen-space segment into triangles appended to the batch. A segment with a NaN or
// infinite coordinate is dropped whole.
void ID3DXLine::AddSegment(const float (&a)[3], const float (&b)[3], D3DCOLOR colour) {
  if (!Finite(a) || !Finite(b)) return;
  // 8 is the most vertices one segment adds. Flushing must come before base is taken, as it
  // empties the list the indices count from.
  if (vertices_.size() + 8 > kBatchVertices) Flush();
  float dx = b[0] - a[0], dy = b[1] - a[1];
  const float length = std::hypot(dx, dy);
  // A segment with no length has no direction, so x is used. This avoids dividing by 0, and an
  // antialiased point still shows as a small dot.
  if (length > 1e-6f) {
    dx /= length;
    dy /= length;
  } else {
    dx = 1.0f;
    dy = 0.0f;
  }
  const float nx = -dy, ny = dx;
  const float half = width_ * 0.5f;
  const uint32_t base = static_cast<uint32_t>(vertices_.size());
  const auto add = [&](const float(&p)[3], float across, float along, uint32_t c) {
    vertices_.push_back({p[0] + nx * across + dx * along, p[1] + ny * across + dy * along, p[2], 1.0f, c});
  };
  if (!antialias_) {
    add(a, half, 0, colour), add(b, half, 0, colour), add(a, -half, 0, colour), add(b, -half, 0, colour);
    for (uint32_t i : {0u, 1u, 3u, 0u, 3u, 2u}) indices_.push_back(base + i);
    return;
  }
  // A full-coverage core, and a rim a pixel wide around it whose coverage falls to 0 (also half a
  // pixel past each end); a line thinner than a pixel peaks at its width.
  const float core = std::max(half - 0.5f, 0.0f), rim = half + 0.5f;
  // Width 3 gives core 1 and rim 2 at full alpha; width 0.5 gives core 0, rim 0.75 and half alpha.
  // The clear colour keeps the RGB, so only alpha fades across the rim.
  const uint32_t solid = WithAlpha(colour, std::min(width_, 1.0f)), clear = colour & 0xffffffu;
  add(a, core, 0, solid), add(b, core, 0, solid), add(a, -core, 0, solid), add(b, -core, 0, solid);
  add(a, rim, -0.5f, clear), add(b, rim, 0.5f, clear), add(a, -rim, -0.5f, clear), add(b, -rim, 0.5f, clear);
  // Vertices 0 to 3 are the core and 4 to 7 the rim, both in the order a+, b+, a-, b-.
  for (uint32_t i : {0u, 1u, 3u, 0u, 3u, 2u,   // core
                     4u, 5u, 1u, 4u, 1u, 0u,   // one side
                     2u, 3u, 7u, 2u, 7u, 6u,   // the other side
                     4u, 0u, 2u, 4u, 2u, 6u,   // start
                     1u, 5u, 7u, 1u, 7u, 3u})  // end
    indices_.push_back(base + i);
}

// Draws the batch in one call and empties it even when nothing was drawn, so the next segment's
// indices start from 0.
void ID3DXLine::Flush() {
  if (!indices_.empty() && drawing_)
    drawing_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(vertices_.size()),
                                     static_cast<uint32_t>(indices_.size() / 3), indices_.data(),
                                     D3DFMT_INDEX32, vertices_.data(), sizeof(Vertex));
  vertices_.clear();
  indices_.clear();
}
