/*
 * Animates textured quads and triangles and draws them in batches, with one manager for each blend
 * mode. Add hands a piece to its manager, which advances its age and calls its Update; the
 * channels then compute the current values from the base values and the age. At draw time
 * WriteVertices puts four vertices, or none, into a shared array, and Flush sends them out
 * whenever the texture, depth setting or vertex format changes. Billboards and triangles are
 * projected here, while CPrimitive leaves its vertices in world space for the device to project.
 */
#include "effect/Billboard.h"

#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"

namespace {

/// The shared batch array and the prebuilt quad indices.
alignas(16) uint8_t g_batch[kBatchVertices * kScreenStride];

// Two triangles share the middle edge of a quad: quad 1 gets 4, 5, 6 and 6, 5, 7. The table is
// built on first use.
const uint16_t* QuadIndices() {
  static uint16_t indices[kBatchQuads * 6];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < kBatchQuads; ++i) {
      uint16_t b = uint16_t(4 * i);
      uint16_t pattern[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
      std::memcpy(&indices[6 * i], pattern, sizeof pattern);
    }
    built = true;
  }
  return indices;
}

// A slot is filled by the manager's constructor and emptied by its destructor; null means Add must
// make a new manager.
CVertexMgr* g_managers[kBlendCount] = {};

// Already projected, so the device does not transform it. Member order and size must agree with
// the format and stride the billboard reports.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
// The batch is addressed by stride, so padding or an added member would shift every later vertex.
static_assert(sizeof(ScreenVertex) == kScreenStride);

// Has no rhw, so the device still applies its world, view and projection transforms.
struct WorldVertex {
  float x, y, z;
  D3DCOLOR diffuse, specular;
  float u, v;
};
static_assert(sizeof(WorldVertex) == kWorldStride);

template <typename T>
void Put(uint8_t* out, uint32_t index, const T& vertex) {
  std::memcpy(out + index * sizeof(T), &vertex, sizeof(T));
}

// Truncates: 0.5 gives 127. Negative values and NaN give 0.
uint32_t Channel8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint32_t(v * 255.0f);
}

}  // namespace

BillboardDesc MakeBillboardDesc(const D3DXVECTOR3& position, float sizeX, float sizeY, float angle, D3DCOLOR color,
                                const float* rect) {
  BillboardDesc d;
  d.position[0] = position.x;
  d.position[1] = position.y;
  d.position[2] = position.z;
  d.size[0] = sizeX;
  d.size[1] = sizeY;
  d.angle = angle;
  d.color = color;
  // Without a rectangle the description keeps its default one.
  if (rect) std::memcpy(d.rect, rect, sizeof d.rect);
  return d;
}

// ---- CBillboard ----

CBillboard::CBillboard(double life, const BillboardDesc& desc, int32_t blend)
    : blend_(blend), base_(desc), life_(life), current_(desc) {
  // The alpha channel needs its own starting value, because current_.color is overwritten as the
  // channels run.
  baseAlpha_ = float(desc.color >> 24) / 255.0f;
  updateGroup_ = CEffect::CreationGroupFlag() ? kGroupCreation : kGroupOrdinary;
}

// Four floats are copied from p1 and p2 even for a channel that uses one, so callers must pass
// full arrays. A null pointer keeps the earlier parameters, a null function turns the channel off,
// and an index out of range is ignored.
void CBillboard::SetChannel(int which, ChannelFn fn, EffectCurve curve, const float* p1, const float* p2) {
  if (which < 0 || which >= kChCount) return;
  EffectChannel& ch = channels_[which];
  ch.fn = fn ? fn : ChannelNoop;
  ch.curve = curve;
  if (p1) std::memcpy(ch.p1, p1, sizeof ch.p1);
  if (p2) std::memcpy(ch.p2, p2, sizeof ch.p2);
}

// The step is ignored: values depend on age_, which the caller must advance first.
bool CBillboard::Update(double) {
  auto run = [&](int i) -> bool {
    EffectChannel& ch = channels_[i];
    switch (i) {
      case kChPosition:
        return ch.fn(current_.position, base_.position, age_, life_, ch.curve, ch.p1, ch.p2);
      case kChSize:
        return ch.fn(current_.size, base_.size, age_, life_, ch.curve, ch.p1, ch.p2);
      case kChPivot:
        return ch.fn(current_.pivot, base_.pivot, age_, life_, ch.curve, ch.p1, ch.p2);
      case kChAngle:
        return ch.fn(&current_.angle, &base_.angle, age_, life_, ch.curve, ch.p1, ch.p2);
      case kChColor: {
        // Leaves early so that an unused channel does not send the colour through floats and back.
        if (ch.IsNoop()) return true;
        float base[4], value[4];
        ColorToFloats(base_.color, base);
        ColorToFloats(current_.color, value);
        bool keep = ch.fn(value, base, age_, life_, ch.curve, ch.p1, ch.p2);
        current_.color = ColorFromFloats(value);
        return keep;
      }
      case kChAlpha: {
        if (ch.IsNoop()) return true;
        float base = baseAlpha_, value = baseAlpha_;
        bool keep = ch.fn(&value, &base, age_, life_, ch.curve, ch.p1, ch.p2);
        // Replaces the top byte alone, so red, green and blue keep what they had.
        current_.color = (current_.color & 0x00FFFFFFu) | (Channel8(value) << 24);
        return keep;
      }
      default:
        return ch.fn(current_.rect, base_.rect, age_, life_, ch.curve, ch.p1, ch.p2);
    }
  };
  // During its life a billboard runs all channels and ignores their answers.
  if (age_ < life_) {
    for (int i = 0; i < kChCount; ++i) run(i);
    return true;
  }
  // Past its life, a channel runs on only while its bit (i + 1) is set, and a false answer clears
  // that bit. With a mask of 0 the billboard ends at once and no channel runs. Bit 0 belongs to no
  // channel and is not cleared here, so a mask holding it keeps the billboard going.
  for (int i = 0; i < kChCount; ++i) {
    uint32_t bit = 1u << (i + 1);
    if ((endingMask_ & bit) && !run(i)) endingMask_ &= ~bit;
  }
  return endingMask_ != 0;
}

// The pivot goes from -1 to 1 across the quad. At x = 10 with half-width 2, pivot 0 gives 8 to 12,
// and pivot 1 gives 6 to 10. Here y grows upwards, so out[1] is the top.
void CBillboard::GetRect(float* out) const {
  const BillboardDesc& c = current_;
  out[0] = c.position[0] - (c.pivot[0] + 1) * c.size[0];
  out[1] = c.position[1] + (c.pivot[1] + 1) * c.size[1];
  out[2] = c.position[0] + (1 - c.pivot[0]) * c.size[0];
  out[3] = c.position[1] - (1 - c.pivot[1]) * c.size[1];
}

D3DCOLOR CBillboard::VertexColor(D3DCOLOR color) const {
  return blend_ == kPremultipliedBlend ? PremultiplyAlpha(color) : color;
}

// Writes top left, top right, bottom left, bottom right, the order that both the strip in Draw and
// the quad indices expect. The caller must provide room for four vertices.
uint32_t CBillboard::WriteVertices(uint8_t* out) {
  const CEffectContext& ctx = CEffectContext::Get();
  D3DXVECTOR3 p(current_.position[0], current_.position[1], current_.position[2]);
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &p, &ctx.viewProjection);
  // A centre in front of the near plane drops the whole quad, before the divisions by w.
  if (clip.z < 0) return 0;
  float w = clip.w;
  D3DCOLOR diffuse = VertexColor(current_.color);
  D3DCOLOR specular = ctx.fogEnabled ? CEffectContext::FogFactor(w, 0) : 0;
  // Turns clip coordinates into pixels; y changes sign because screen rows count downwards.
  float sx = (clip.x / w + ctx.xOffset) * ctx.halfWidth;
  float sy = (ctx.yOffset - clip.y / w) * ctx.halfHeight;
  float sz = clip.z / w;
  float rhw = 1.0f / w;
  // Dividing by w makes the quad shrink with distance, as the projection is done by hand.
  float W = current_.size[0] * ctx.pixelScale / w;
  float H = current_.size[1] * ctx.pixelScale / w;
  float left = -(current_.pivot[0] + 1) * W, right = (1 - current_.pivot[0]) * W;
  float top = -(current_.pivot[1] + 1) * H, bottom = (1 - current_.pivot[1]) * H;
  float dx[4] = {left, right, left, right};
  float dy[4] = {top, top, bottom, bottom};
  // The corners are turned as pixel offsets from the pivot point, so the quad keeps its shape on a
  // screen that is not square.
  if (current_.angle != 0) {
    float c = std::cos(current_.angle), s = std::sin(current_.angle);
    for (int i = 0; i < 4; ++i) {
      float x = dx[i] * c - dy[i] * s;
      float y = dx[i] * s + dy[i] * c;
      dx[i] = x;
      dy[i] = y;
    }
  }
  float us = texture_.UScale(), vs = texture_.VScale();
  float u0 = current_.rect[0] * us, v0 = current_.rect[1] * vs;
  float u1 = current_.rect[2] * us, v1 = current_.rect[3] * vs;
  float us_[4] = {u0, u1, u0, u1};
  float vs_[4] = {v0, v0, v1, v1};
  for (uint32_t i = 0; i < 4; ++i)
    Put(out, i, ScreenVertex{sx + dx[i], sy + dy[i], sz, rhw, diffuse, specular, us_[i], vs_[i]});
  return 4;
}

// Draws a single quad outside the batches. Depth and blend states are left to the caller, and
// false means that nothing was drawn.
bool CBillboard::Draw() {
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return false;
  alignas(16) uint8_t local[4 * kScreenStride];
  uint32_t count = WriteVertices(local);
  if (count == 0) return false;
  device->SetFVF(GetFVF());
  D3D_SetTexture(0, texture_.get());
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, local, GetStride());
  return true;
}

// ---- sprites and after-images ----

void SpriteFrameRect(const SpriteSheet& sheet, double age, float* rect) {
  // A zero duration or column count has no frame rate or row: take the end
  // of the walk and one column.
  double t = sheet.duration > 0 ? double((sheet.curve ? sheet.curve : T_LERP)(age / sheet.duration)) : 1.0;
  uint32_t count = sheet.frameCount;
  uint32_t frame = 0;
  // Past the end, mode 1 loops, mode 2 holds the last frame and any other mode shows frame 0.
  // Looping over 4 frames at t = 1.5 gives 0.5 * 3.5 = 1.75, so frame 1.
  if (t > 1) {
    if (sheet.mode == 1) {
      frame = uint32_t(std::fmod(t, 1.0) * (double(count) - 0.5));
      if (frame >= count) frame = 0;
    } else if (sheet.mode == 2) {
      frame = count ? count - 1 : 0;
    }
  } else {
    // Scaling by count + 1 holds the last frame longer: with 4 frames, t = 0.5 gives frame 2, and
    // everything from t = 0.6 on is frame 3.
    uint32_t f = uint32_t(double(count + 1) * t);
    frame = count ? (f < count - 1 ? f : count - 1) : 0;
  }
  // Cells run row by row: with 4 columns, cell 6 is column 2 of row 1.
  uint32_t columns = sheet.columns ? sheet.columns : 1;
  uint32_t cell = frame + sheet.firstFrame;
  rect[0] = float(cell % columns) * sheet.cellWidth;
  rect[1] = float(cell / columns) * sheet.cellHeight;
  rect[2] = rect[0] + sheet.cellWidth;
  rect[3] = rect[1] + sheet.cellHeight;
}

// Counts the period boundaries crossed in the step that ended at age. With period 0.5, age 1.2 and
// step 0.8 the floors are 2 and 0, so two were crossed. A period of 0 counts none.
int32_t CountPeriods(double period, double age, double dt) {
  if (period == 0) return 0;
  return int32_t(std::floor(age / period) - std::floor((age - dt) / period));
}

bool CBBSprite::Update(double dt) {
  // The frame is mapped into current_.rect below, so without this reset a sprite with no rectangle
  // channel would shrink into its own frame again and again.
  std::memcpy(current_.rect, base_.rect, sizeof current_.rect);
  bool keep = CBillboard::Update(dt);
  float frame[4];
  SpriteFrameRect(sheet_, age_, frame);
  float r[4];
  std::memcpy(r, current_.rect, sizeof r);
  // The frame is a fraction of the rectangle: inside 0 to 0.5, a frame from 0.25 to 0.5 becomes
  // 0.125 to 0.25.
  current_.rect[0] = r[0] + frame[0] * (r[2] - r[0]);
  current_.rect[1] = r[1] + frame[1] * (r[3] - r[1]);
  current_.rect[2] = r[0] + frame[2] * (r[2] - r[0]);
  current_.rect[3] = r[1] + frame[3] * (r[3] - r[1]);
  return keep;
}

bool CBBAfter::Update(double dt) {
  if (!CBillboard::Update(dt)) return false;
  // At most one after-image is made per update, even if a long step crosses several periods. The
  // count relies on age_ already including dt.
  if (CountPeriods(period_, age_, dt) >= 1) SpawnAfterImage();
  return true;
}

void CBBAfter::SpawnAfterImage() {
  // Copying as a plain CBillboard drops the spawning part, so an after-image leaves none of its
  // own.
  auto* copy = new CBillboard(static_cast<const CBillboard&>(*this));
  copy->life_ = afterLife_;
  copy->age_ = 0;
  copy->endingMask_ = 0;
  // With the registered flag still set, Add would return without taking the copy.
  copy->flags_ &= ~(kEffectRegistered | kEffectSurviveEnding);
  copy->slot_ = -1;
  // The copy keeps the base values, so its other channels run again from them over the after-image's
  // own life; only its position is held where the spawner stands now.
  copy->channels_[kChPosition] = EffectChannel{};
  CVertexMgr::Add(copy);
}

// ---- triangles and world quads ----

namespace {
// Aligned pieces carry +y onto the axis and spin around it; the others turn about the axis by the
// angle, or stay unturned when it is 0.
D3DXMATRIX Orientation(bool align, float angle, const D3DXVECTOR3& axis) {
  D3DXMATRIX r;
  if (align) {
    D3DXMATRIX spin;
    if (angle != 0)
      D3DXMatrixRotationY(&spin, angle);
    else
      D3DXMatrixIdentity(&spin);
    D3DXMATRIX turn = TurnCarrying(D3DXVECTOR3(0, 1, 0), axis);
    // The spin comes first, while the axis is still +y; in the other order the piece would swing
    // around the world's vertical.
    D3DXMatrixMultiply(&r, &spin, &turn);
  } else if (angle != 0) {
    D3DXMatrixRotationAxis(&r, &axis, angle);
  } else {
    D3DXMatrixIdentity(&r);
  }
  return r;
}
}  // namespace

uint32_t CTriangle::WriteVertices(uint8_t* out) {
  const CEffectContext& ctx = CEffectContext::Get();
  D3DXMATRIX r = Orientation(align_, current_.angle, axis_);
  D3DXMATRIX t, world, m;
  D3DXMatrixTranslation(&t, current_.position[0], current_.position[1], current_.position[2]);
  D3DXMatrixMultiply(&world, &r, &t);
  D3DXMatrixMultiply(&m, &world, &ctx.viewProjection);
  D3DXVECTOR4 clip[3];
  for (int i = 0; i < 3; ++i) {
    D3DXVec3Transform(&clip[i], &corners_[i], &m);
    // One corner in front of the near plane drops the triangle, as no clipping is done here.
    if (clip[i].z < 0) return 0;
  }
  uint32_t alpha = current_.color >> 24;
  float u0 = current_.rect[0] * texture_.UScale(), v0 = current_.rect[1] * texture_.VScale();
  ScreenVertex v[3];
  for (int i = 0; i < 3; ++i) {
    float w = clip[i].w;
    D3DCOLOR c = cornerColors_[i];
    // The corner's alpha is scaled by the piece's, so a fade acts on all corners: 200 with 128
    // gives 25600 / 255 = 100.
    c = (c & 0x00FFFFFFu) | ((((c >> 24) * alpha) / 255) << 24);
    v[i] = ScreenVertex{(clip[i].x / w + ctx.xOffset) * ctx.halfWidth,
                        (ctx.yOffset - clip[i].y / w) * ctx.halfHeight,
                        clip[i].z / w,
                        1.0f / w,
                        VertexColor(c),
                        ctx.fogEnabled ? CEffectContext::FogFactor(w, 0) : 0u,
                        uv_[i][0] + u0,
                        uv_[i][1] + v0};
  }
  Put(out, 0, v[0]);
  Put(out, 1, v[1]);
  Put(out, 2, v[2]);
  Put(out, 3, v[2]);  // a degenerate second triangle so triangles batch with quads
  return 4;
}

bool CTriangle::Draw() {
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return false;
  alignas(16) uint8_t local[4 * kScreenStride];
  if (WriteVertices(local) == 0) return false;
  device->SetFVF(GetFVF());
  D3D_SetTexture(0, texture_.get());
  // A list of one triangle reads the first three vertices, so the repeated fourth is left out.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, local, GetStride());
  return true;
}

// The result is in world space and is always four vertices; near-plane clipping is left to the
// device.
uint32_t CPrimitive::WriteVertices(uint8_t* out) {
  const CEffectContext& ctx = CEffectContext::Get();
  const BillboardDesc& c = current_;
  float px = c.pivot[0], py = c.pivot[1], sx = c.size[0], sy = c.size[1];
  // The quad lies flat in the xz plane, with its second size along z.
  D3DXVECTOR3 local[4] = {{-(px + 1) * sx, 0, (py + 1) * sy},
                          {(1 - px) * sx, 0, (py + 1) * sy},
                          {-(px + 1) * sx, 0, -(1 - py) * sy},
                          {(1 - px) * sx, 0, -(1 - py) * sy}};
  D3DXVECTOR3 position(c.position[0], c.position[1], c.position[2]);
  D3DXMATRIX r;
  if (faceCamera_) {
    // Taking the view direction square to the axis lets the quad turn about its axis towards the
    // eye without tilting the axis itself.
    D3DXVECTOR3 normal = PerpendicularPart(axis_, ctx.eye - position);
    D3DXVECTOR3 x;
    D3DXVec3Cross(&x, &normal, &axis_);
    // The rows send local x to the side, y to the normal and z to the axis; the angle plays no
    // part here.
    r = D3DXMATRIX(x.x, x.y, x.z, 0, normal.x, normal.y, normal.z, 0, axis_.x, axis_.y, axis_.z, 0, 0, 0, 0, 1);
  } else {
    r = Orientation(align_, c.angle, axis_);
  }
  D3DXMATRIX t, world;
  D3DXMatrixTranslation(&t, position.x, position.y, position.z);
  D3DXMatrixMultiply(&world, &r, &t);
  D3DCOLOR diffuse = VertexColor(c.color);
  float us = texture_.UScale(), vs = texture_.VScale();
  float u[4] = {c.rect[0] * us, c.rect[2] * us, c.rect[0] * us, c.rect[2] * us};
  float v[4] = {c.rect[1] * vs, c.rect[1] * vs, c.rect[3] * vs, c.rect[3] * vs};
  for (uint32_t i = 0; i < 4; ++i) {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &local[i], &world);
    Put(out, i, WorldVertex{p.x, p.y, p.z, diffuse, 0u, u[i], v[i]});
  }
  return 4;
}

// ---- the vertex manager ----

CVertexMgr::CVertexMgr(int32_t blend) : CEffect(blend, blend == 1), blend_(blend) {
  updateGroup_ = 0xFFFFFFFFu;
  drawMask_ = 0xFFFFFFFFu;
  if (blend >= 0 && blend < kBlendCount) g_managers[blend] = this;
}

CVertexMgr::~CVertexMgr() {
  for (CBillboard* b : billboards_) {
    if (!b) continue;
    b->flags_ &= ~kEffectRegistered;
    // Pieces marked to survive are only detached, since their holder still uses them.
    if (!(b->flags_ & kEffectSurviveEnding)) delete b;
  }
  billboards_.clear();
  // Clears the slot only if it still names this manager, so a newer one is not lost.
  if (blend_ >= 0 && blend_ < kBlendCount && g_managers[blend_] == this) g_managers[blend_] = nullptr;
}

CVertexMgr* CVertexMgr::Get(int32_t blend) {
  return (blend >= 0 && blend < kBlendCount) ? g_managers[blend] : nullptr;
}

// Takes ownership: a blend out of range deletes the piece and returns null, so the caller must not
// touch it afterwards. Adding a registered piece again changes nothing.
CBillboard* CVertexMgr::Add(CBillboard* billboard) {
  if (!billboard) return nullptr;
  int32_t blend = billboard->blend_;
  if (blend < 0 || blend >= kBlendCount) {
    delete billboard;
    return nullptr;
  }
  CVertexMgr* manager = g_managers[blend];
  if (!manager) manager = new CVertexMgr(blend);  // the effect table owns it
  if (billboard->flags_ & kEffectRegistered) return billboard;
  manager->Take(billboard);
  return billboard;
}

void CVertexMgr::Take(CBillboard* b) {
  if (freeList_.empty()) {
    billboards_.push_back(b);
    b->slot_ = int32_t(billboards_.size() - 1);
  } else {
    // Freed slots are used again, so the list grows only when none is free.
    b->slot_ = freeList_.back();
    freeList_.pop_back();
    billboards_[size_t(b->slot_)] = b;
  }
  b->flags_ |= kEffectRegistered;
}

void CVertexMgr::End(CBillboard* b) {
  b->flags_ &= ~kEffectRegistered;
  // The slot is emptied and not erased, because the other pieces remember their own index.
  billboards_[size_t(b->slot_)] = nullptr;
  freeList_.push_back(b->slot_);
  if (b->flags_ & kEffectSurviveEnding)
    b->flags_ |= kEffectUpdated;
  else
    delete b;
}

bool CVertexMgr::Update(double dt) {
  uint32_t pause = CEffect::PauseMask();
  // Updates may add pieces, so the loop uses indices, which stay valid if the list grows. Pieces
  // appended meanwhile wait for the next update.
  size_t count = billboards_.size();
  for (size_t i = 0; i < count; ++i) {
    CBillboard* b = billboards_[i];
    if (!b) continue;
    double step = b->timeScale_ * dt;
    // A delay runs even while the piece's group is stopped. From -0.05 with steps of 0.03 it skips
    // at -0.02 and starts at 0.01.
    if (b->age_ < 0) {
      b->age_ += step;
      if (b->age_ < 0) continue;
    }
    // The first update after the start has step 0, so the opening values are computed before time
    // is added. A stopped group also gets 0, yet its channels still run.
    double own = ((b->flags_ & kEffectUpdated) && (b->updateGroup_ & pause)) ? step : 0.0;
    b->age_ += own;
    if (b->Update(own))
      b->flags_ |= kEffectUpdated;
    else
      End(b);
  }
  return LiveCount() > 0;
}

void CVertexMgr::Flush() {
  if (batchCount_ == 0) return;
  IDirect3DDevice9* device = EffectDevice();
  device->SetFVF(batchFvf_);
  D3D_SetTexture(0, batchTexture_);
  device->SetRenderState(D3DRS_ZENABLE, uint32_t(batchDepth_));
  // Four vertices make two triangles, so the triangle count is half the vertex count: 40 vertices
  // give 20.
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, batchCount_, batchCount_ / 2, QuadIndices(), D3DFMT_INDEX16,
                                 g_batch, batchStride_);
  batchCount_ = 0;
}

bool CVertexMgr::Draw() {
  if (LiveCount() == 0) return false;
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return true;
  uint32_t mask = CEffect::CurrentDrawMask();
  D3DMATRIX world{};
  bool haveWorld = SUCCEEDED(device->GetTransform(D3DTS_WORLD, &world));
  {
    CSamplerStateScope addressU(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    CSamplerStateScope addressV(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    // Flush changes the depth state for each batch; this scope puts the old value back at the end.
    CRenderStateScope z(D3DRS_ZENABLE, 0);
    CRenderStateScope lighting(D3DRS_LIGHTING, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // World quads are written in world coordinates, so a leftover world matrix would move them a
    // second time.
    device->SetTransform(D3DTS_WORLD, &identity);
    if (D3dapp) D3dapp->World = identity;

    batchCount_ = 0;
    bool started = false;
    for (size_t i = 0; i < billboards_.size(); ++i) {
      CBillboard* b = billboards_[i];
      if (!b || b->age_ < 0 || !(b->drawMask_ & mask)) continue;
      // A piece added since the last update gets its starting values here, so it is not drawn with
      // unset channels. The flag stays clear, so the manager's next update still gives it step 0.
      if (!(b->flags_ & kEffectUpdated)) {
        if (!b->Update(0)) {
          End(b);
          continue;
        }
      }
      uint32_t fvf = b->GetFVF();
      if (!started || b->texture_.get() != batchTexture_ || b->depthTest_ != batchDepth_ || fvf != batchFvf_ ||
          batchCount_ >= kBatchVertices) {
        // Must come before the batch fields change, because Flush draws the waiting vertices with
        // the old texture, format and stride.
        Flush();
        batchTexture_ = b->texture_.get();
        batchDepth_ = b->depthTest_;
        batchFvf_ = fvf;
        batchStride_ = b->GetStride();
        started = true;
      }
      // A hidden piece writes nothing and adds 0, so the next one takes its place in the array.
      batchCount_ += b->WriteVertices(g_batch + size_t(batchStride_) * batchCount_);
    }
    Flush();
    batchTexture_ = nullptr;
    // Last saved, first restored: the world, then the scoped states.
    if (haveWorld) {
      device->SetTransform(D3DTS_WORLD, &world);
      if (D3dapp) D3dapp->World = world;
    }
  }
  return LiveCount() > 0;
}
