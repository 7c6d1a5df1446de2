/*
 * Keeps one table of effects and drives it: constructing an effect registers it, UpdateAll ages
 * and updates the entries, and DrawLayer draws one layer under its render states. Slots are reused
 * through a free list, so a handle pairs the slot with a serial and resolves only while that
 * registration stands. Layer counts follow the registrations and let DrawLayer skip empty layers
 * early. Before drawing, DrawLayer captures fog and camera into the one CEffectContext, which
 * effects read while they draw.
 */
#include "effect/Effect.h"

#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "effect/EffectHelpers.h"

namespace {

struct EffectTable {
  /// Slots; null marks a free one. Grows by amortised appends.
  std::vector<CEffect*> slots;
  /// Freed slots; the back is reused first.
  std::vector<int32_t> freeList;
  int32_t layerCounts[kEffectLayerCount] = {};
  int32_t currentLayer = kLogicLayer;
  uint32_t currentDrawMask = 0xFFFFFFFFu;
  // A set bit lets that update group run; clearing it gives the group's effects steps of 0 without
  // skipping their Update.
  uint32_t pauseMask = 0xFFFFFFFFu;
  double frameTime = 0;
  bool creationGroup = false;
  /// The serial of the last registration; 0 means "none" and is stepped over.
  uint32_t serial = 0;
};

// The table is built at the first call, so registering works whatever the order in which static
// objects are initialised.
EffectTable& Table() {
  static EffectTable table;
  return table;
}

uint32_t NextSerial() {
  EffectTable& t = Table();
  if (++t.serial == 0) ++t.serial;
  return t.serial;
}

void CountLayer(int32_t layer, int32_t delta) {
  if (layer >= 0 && layer < kEffectLayerCount) Table().layerCounts[layer] += delta;
}

}  // namespace

IDirect3DDevice9* EffectDevice() { return D3dapp ? D3dapp->Device.get() : nullptr; }

// ---- the base ----

CEffect::CEffect(int32_t layer, bool atEnd) : layer_(layer) {
  EffectTable& t = Table();
  updateGroup_ = t.creationGroup ? kGroupCreation : kGroupOrdinary;
  flags_ = kEffectRegistered;
  // Only the pointer is stored here. The derived part isn't built yet, so none of the effect's
  // virtual methods may be called through the table before construction ends.
  slot_ = atEnd ? RegisterAtEnd(this) : Register(this);
  if (slot_ != -1) {
    CountLayer(layer_, 1);
    serial_ = NextSerial();
  }
}

CEffect::~CEffect() { Leave(); }

void CEffect::Leave() {
  // The flag makes leaving a one-time step. A second Unregister would put the slot on the free
  // list twice, or empty it after another effect had moved in.
  if (!(flags_ & kEffectRegistered)) return;
  flags_ &= ~kEffectRegistered;
  Unregister(slot_);
  // Counts down the layer held now, so layer_ must not change while the effect is registered, or
  // the counts of both layers go wrong.
  CountLayer(layer_, -1);
  serial_ = 0;
}

int32_t CEffect::Register(CEffect* effect) {
  EffectTable& t = Table();
  if (t.freeList.empty()) return RegisterAtEnd(effect);
  int32_t slot = t.freeList.back();
  t.freeList.pop_back();
  t.slots[size_t(slot)] = effect;
  return slot;
}

int32_t CEffect::RegisterAtEnd(CEffect* effect) {
  EffectTable& t = Table();
  t.slots.push_back(effect);
  return int32_t(t.slots.size() - 1);
}

void CEffect::Unregister(int32_t slot) {
  EffectTable& t = Table();
  if (slot < 0 || size_t(slot) >= t.slots.size()) return;
  t.slots[size_t(slot)] = nullptr;
  t.freeList.push_back(slot);
}

void CEffect::UpdateOne(CEffect* effect, double dt) {
  EffectTable& t = Table();
  // A start delay runs down even while the group is paused. From age -0.01 a dt of 0.016 leads to
  // age 0.006, and the first Update follows in the same frame.
  if (effect->age_ < 0) {
    effect->age_ += dt;
    if (effect->age_ < 0) return;
  }
  // The first Update gets a step of 0, so an effect can set itself up before time moves; a paused
  // group gets 0 as well.
  double step = ((effect->flags_ & kEffectUpdated) && (effect->updateGroup_ & t.pauseMask)) ? dt : 0.0;
  // Effects built during this Update read the flag in their constructor and join the creation
  // group too. It must be cleared on each way out, or later effects would inherit it.
  if (effect->updateGroup_ & kGroupCreation) t.creationGroup = true;
  effect->age_ += step;
  if (effect->Update(step)) {
    effect->flags_ |= kEffectUpdated;
    t.creationGroup = false;
    return;
  }
  // A surviving effect only leaves the table; from here its owner has to delete it.
  if (effect->flags_ & kEffectSurviveEnding) {
    effect->Leave();
    effect->flags_ |= kEffectUpdated;
  } else {
    delete effect;
  }
  t.creationGroup = false;
}

bool CEffect::UpdateAll(double dt) {
  EffectTable& t = Table();
  t.frameTime = dt;
  size_t count = t.slots.size();
  // Slots appended during the pass wait for the next frame, but a new effect in a freed slot
  // further on is still updated in this one. The second bound covers a table that shrinks during
  // an Update.
  for (size_t i = 0; i < count && i < t.slots.size(); ++i) {
    if (CEffect* effect = t.slots[i]) UpdateOne(effect, dt);
  }
  if (dt != 0) effect_detail::SoundGuardStep(dt);
  t.frameTime = 0;
  return true;
}

void CEffect::DrawCurrentLayer() {
  EffectTable& t = Table();
  for (size_t i = 0; i < t.slots.size(); ++i) {
    CEffect* e = t.slots[i];
    if (!e || e->layer_ != t.currentLayer || !(e->drawMask_ & t.currentDrawMask)) continue;
    // Skips effects still in their start delay and those that have not had a first Update, whose
    // state may not be ready.
    if (!(e->flags_ & kEffectUpdated) || e->age_ < 0) continue;
    e->Draw();
  }
}

void CEffect::DrawLayer(int32_t layer, uint32_t mask) {
  EffectTable& t = Table();
  auto count = [&](int32_t l) { return (l >= 0 && l < kEffectLayerCount) ? t.layerCounts[l] : 0; };
  // Layer 2 is drawn along with layers 1 and 3, so a call for either must go on even when only
  // layer 2 has entries.
  bool withTwo = (layer == 1 || layer == 3) && count(2) > 0;
  if (!(count(layer) > 0 || withTwo)) return;
  if (LiveCount() == 0) return;
  CEffectContext::Capture();
  IDirect3DDevice9* device = EffectDevice();
  D3DMATRIX world{};
  bool haveWorld = device && SUCCEEDED(device->GetTransform(D3DTS_WORLD, &world));
  t.currentLayer = layer;
  t.currentDrawMask = mask;
  switch (layer) {
    case 0: {
      CRenderStateScope ref(D3DRS_ALPHAREF, 8);
      CRenderStateScope func(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      CRenderStateScope test(D3DRS_ALPHATESTENABLE, 1);
      CRenderStateScope blend(D3DRS_ALPHABLENDENABLE, 1);
      CRenderStateScope src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      CRenderStateScope dst(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      DrawCurrentLayer();
      break;
    }
    case 1:
      DrawCurrentLayer();
      t.currentLayer = 2;
      DrawCurrentLayer();
      t.currentLayer = 1;
      break;
    case 3: {
      {
        // The inner braces end the doubled colour modulation before layer 2 is drawn.
        CTextureStageStateScope op(D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        DrawCurrentLayer();
      }
      t.currentLayer = 2;
      DrawCurrentLayer();
      t.currentLayer = 3;
      break;
    }
    case 5: {
      CRenderStateScope specular(D3DRS_SPECULARENABLE, 0);
      CRenderStateScope fog(D3DRS_FOGENABLE, 0);
      CRenderStateScope lighting(D3DRS_LIGHTING, 0);
      DrawCurrentLayer();
      break;
    }
    default:
      DrawCurrentLayer();
      break;
  }
  // Effects may set their own world matrix while drawing, so both the device and the application's
  // copy get the earlier one back.
  if (haveWorld) {
    device->SetTransform(D3DTS_WORLD, &world);
    if (D3dapp) D3dapp->World = world;
  }
  CEffectContext::ClearChangeFlags();
}

void CEffect::DeleteAll() {
  EffectTable& t = Table();
  for (size_t i = 0; i < t.slots.size(); ++i) {
    if (CEffect* e = t.slots[i]) delete e;  // its destructor frees the slot
  }
  // The destructors have filled the free list with slots that no longer exist, so it is cleared
  // too. The serial runs on, which keeps old handles from matching new effects in the same slots.
  t.slots.clear();
  t.slots.shrink_to_fit();
  t.freeList.clear();
  effect_detail::SoundGuardClear();
}

EffectHandle CEffect::Handle() const {
  if (!(flags_ & kEffectRegistered)) return {};
  return {slot_, serial_};
}

CEffect* CEffect::Resolve(const EffectHandle& handle) {
  EffectTable& t = Table();
  if (!handle || handle.slot < 0 || size_t(handle.slot) >= t.slots.size()) return nullptr;
  CEffect* e = t.slots[size_t(handle.slot)];
  // If slot 3 was freed by serial 7 and reused by serial 12, a handle with serial 7 finds an
  // effect there but gets null.
  return (e && e->serial_ == handle.serial) ? e : nullptr;
}

void CEffect::DeleteLive(EffectHandle& handle) {
  if (CEffect* e = Resolve(handle)) delete e;
  handle = {};
}

size_t CEffect::TableCount() { return Table().slots.size(); }
size_t CEffect::LiveCount() { return Table().slots.size() - Table().freeList.size(); }
CEffect* CEffect::At(size_t slot) { return slot < Table().slots.size() ? Table().slots[slot] : nullptr; }
int32_t CEffect::LayerCount(int32_t layer) {
  return (layer >= 0 && layer < kEffectLayerCount) ? Table().layerCounts[layer] : 0;
}
int32_t& CEffect::CurrentLayer() { return Table().currentLayer; }
uint32_t& CEffect::CurrentDrawMask() { return Table().currentDrawMask; }
uint32_t& CEffect::PauseMask() { return Table().pauseMask; }
double CEffect::FrameTime() { return Table().frameTime; }
bool& CEffect::CreationGroupFlag() { return Table().creationGroup; }

// ---- the context ----

CEffectContext& CEffectContext::Get() {
  static CEffectContext context;
  return context;
}

void CEffectContext::Reset() { Get() = CEffectContext{}; }

namespace {
// The device hands out fog density, start and end as the raw bits of a float, so they are
// reinterpreted, not converted.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
}  // namespace

void CEffectContext::Capture() {
  CEffectContext& c = Get();
  IDirect3DDevice9* device = EffectDevice();
  // Turned on again only when all reads succeed. FogFactor looks at fogMode alone, which keeps its
  // last value, so callers have to test fogEnabled themselves.
  c.fogEnabled = false;
  if (device) {
    uint32_t on = 0, range = 0, mode = 0, a = 0, b = 0, color = 0;
    bool ok = SUCCEEDED(device->GetRenderState(D3DRS_FOGENABLE, &on));
    if (ok && on) {
      ok = SUCCEEDED(device->GetRenderState(D3DRS_RANGEFOGENABLE, &range));
      c.fogModeState = range == 1 ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE;
      ok = ok && SUCCEEDED(device->GetRenderState(D3DRENDERSTATETYPE(c.fogModeState), &mode));
      if (ok && (mode == 1 || mode == 2)) ok = SUCCEEDED(device->GetRenderState(D3DRS_FOGDENSITY, &a));
      if (ok && mode == 3)
        ok = SUCCEEDED(device->GetRenderState(D3DRS_FOGSTART, &a)) &&
             SUCCEEDED(device->GetRenderState(D3DRS_FOGEND, &b));
      ok = ok && SUCCEEDED(device->GetRenderState(D3DRS_FOGCOLOR, &color));
      if (ok) {
        c.fogMode = int32_t(mode);
        c.fogDensityOrStart = AsFloat(a);
        c.fogEnd = AsFloat(b);
        c.fogColor = color;
        c.fogEnabled = true;
      }
    }
  }
  if (D3dapp) {
    const D3DVIEWPORT9& vp = D3dapp->Viewport;
    c.halfWidth = float(vp.Width) * 0.5f;
    c.halfHeight = float(vp.Height) * 0.5f;
    // The viewport's centre in half widths: X 100 and width 800 give 1.25, and 1.25 times 400 is
    // pixel 500.
    c.xOffset = c.halfWidth != 0 ? float(vp.X) / c.halfWidth + 1.0f : 1.0f;
    c.yOffset = c.halfHeight != 0 ? float(vp.Y) / c.halfHeight + 1.0f : 1.0f;
    D3DXVECTOR3 direction = D3dapp->At - D3dapp->Eye;
    float distance = D3DXVec3Length(&direction);
    c.eye = D3dapp->Eye;
    // With the eye on the target there is no direction: keep the last one
    // (pitch 0, forward (0, 0, 1) before any) instead of dividing by zero.
    if (distance > 0 && std::isfinite(distance)) {
      c.distance = distance;
      c.yaw = std::atan2(direction.x, direction.z);
      // Pitch is positive when looking down: a direction of (0, -10, 10) gives yaw 0 and pitch 45
      // degrees, in radians.
      c.pitch = std::asin(-direction.y / distance);
      c.roll = 0;
      c.forward = direction / distance;
      D3DXVec3Cross(&c.right, &D3dapp->Up, &c.forward);
      c.cameraKnown = true;
    } else {
      c.distance = 0;
    }
    D3DXMATRIX projection = D3dapp->Projection;
    D3DXMatrixMultiply(&c.viewProjection, &D3dapp->View, &projection);
    float m34 = projection.m[2][3];
    if (m34 != 0) {
      // With a usual perspective matrix this depth makes w equal 1, so pixelScale is the pixel
      // size of one unit there. An orthographic matrix has 0 in m34 and takes the other branch.
      D3DXVECTOR3 p(1, 1, 1.0f / m34);
      D3DXVECTOR4 q;
      D3DXVec3Transform(&q, &p, &projection);
      c.pixelScale = q.w != 0 ? q.x / q.w * c.halfWidth : 0;
    } else {
      c.pixelScale = 0;
    }
  }
  c.captured = true;
}

D3DCOLOR CEffectContext::FogFactor(float depth, D3DCOLOR color) {
  const CEffectContext& c = Get();
  float f;
  switch (c.fogMode) {
    case 1:
      f = std::exp(-c.fogDensityOrStart * depth);
      break;
    case 2: {
      float d = c.fogDensityOrStart * depth;
      f = std::exp(-(d * d));
      break;
    }
    case 3:
      // Start 10, end 50 and depth 20 give 0.75, hence alpha 191. Depths outside the range leave
      // 0..1 and are clamped below.
      f = (c.fogEnd - depth) / (c.fogEnd - c.fogDensityOrStart);
      break;
    default:
      return color;
  }
  uint32_t alpha;
  if (std::isnan(f))
    alpha = 255;  // end equal to start at that depth: 0/0, taken as no fog
  else if (f >= 1)
    alpha = 255;
  else if (f < 0)
    alpha = 0;
  else
    alpha = uint32_t(f * 255.0f);
  return (color & 0x00FFFFFFu) | (alpha << 24);
}
