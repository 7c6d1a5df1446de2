/*
 * Saves Direct3D states, sets new ones for a drawing scope and puts the old ones back when the
 * scope ends. The small savers each hold one state with a flag telling whether the read worked,
 * and that flag gates the write back. The 2D, 3D and battle scopes are built from them:
 * constructors save before they set, and destructors undo in reverse order. All of them fetch the
 * device anew through `scope_device`, so without a device they do nothing. The blend functions
 * turn device values into shared preset records and back.
 */
#include "engine/RenderStateScope.h"

#include <stdexcept>
#include <utility>

#include "app/dx/D3DApplication.h"
#include "engine/Camera.h"
#include "engine/NoDeleter.h"

namespace kestrin::graphic {

// Gives a plain pointer and takes no reference, so callers use it at once and do not store it.
IDirect3DDevice9* scope_device() { return D3dapp ? D3dapp->Device.get() : nullptr; }

// The hook is a local static built on the first call, so it can be installed during static
// initialization in any order.
std::function<void(uint32_t)>& texture_filters_hook() {
  static std::function<void(uint32_t)> hook;
  return hook;
}

void set_texture_filters(uint32_t lastStage) {
  // Calling an empty std::function throws, hence the test first.
  if (texture_filters_hook()) texture_filters_hook()(lastStage);
}

// ---- blends ----

namespace {

std::shared_ptr<raw_blend_t> make_blend(uint32_t source, uint32_t destination, uint32_t operation,
                                        int32_t id) {
  // Each call makes a separate record; the presets are shared only because the table below holds
  // them.
  return std::make_shared<raw_blend_t>(raw_blend_t{source, destination, operation, id});
}

// Built at program start, shared by reference.
const std::shared_ptr<raw_blend_t> g_blendPresets[kBlendPresetCount] = {
    make_blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0),
    make_blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1),
    make_blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 2),
    make_blend(D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 3),
    make_blend(D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, 4),
    make_blend(D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD, 5),
    make_blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 6),
    make_blend(D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 7),
    make_blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 8),
    make_blend(D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 9),
};

}  // namespace

std::shared_ptr<raw_blend_t> blend_preset(int id) {
  // A null result is harmless to `apply_blend`, which then leaves the device's blend as it is.
  if (id < 0 || id >= kBlendPresetCount) return nullptr;
  return g_blendPresets[id];
}

std::shared_ptr<raw_blend_t> default_blend() {
  static raw_blend_t blend{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1};
  // The record is static, so the handle must not delete it. All callers get the same mutable
  // record, and a change through one handle shows in the others.
  return std::shared_ptr<raw_blend_t>(&blend, smart_ptr::no_deleter_t());
}

bool current_blend(std::shared_ptr<raw_blend_t>& handle) {
  // These zeros stay in place when there is no device. No preset has a zero in any field, so the
  // search below then finds nothing.
  uint32_t source = 0, destination = 0, operation = 0;
  if (auto* device = scope_device()) {
    device->GetRenderState(D3DRS_SRCBLEND, &source);
    device->GetRenderState(D3DRS_DESTBLEND, &destination);
    device->GetRenderState(D3DRS_BLENDOP, &operation);
  }
  // Preset 0 has the values of preset 1 and is never the one found.
  for (int id = 1; id < kBlendPresetCount; ++id) {
    const auto& preset = g_blendPresets[id];
    // All three values must match. Source alpha, one and reverse subtract passes over preset 2,
    // which differs only in the operation, and ends at preset 6.
    if (preset->source == source && preset->destination == destination && preset->operation == operation) {
      handle = preset;
      return true;
    }
  }
  // A blend outside the table gets its own record, so a scope can still set it back exactly; id -1
  // tells it from a preset.
  handle = make_blend(source, destination, operation, -1);
  return true;
}

void apply_blend(const std::shared_ptr<raw_blend_t>& handle) {
  auto* device = scope_device();
  if (!device || !handle) return;
  device->SetRenderState(D3DRS_SRCBLEND, handle->source);
  device->SetRenderState(D3DRS_DESTBLEND, handle->destination);
  device->SetRenderState(D3DRS_BLENDOP, handle->operation);
}

uint32_t compute_primitive_count(uint32_t type, uint32_t n) {
  switch (type) {
    case D3DPT_POINTLIST:
      return n;
    case D3DPT_LINELIST:
      // Integer division drops an unfinished primitive: 7 vertices give 3 lines.
      return n / 2;
    // Too few vertices for one strip or fan primitive draw none (the count must not wrap).
    case D3DPT_LINESTRIP:
      return n >= 1 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST:
      return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      // After the first two vertices each further one adds a triangle: 5 vertices give 3, and 0 or
      // 1 gives 0.
      return n >= 2 ? n - 2 : 0;
    default:
      throw std::runtime_error("compute_primitive_count: unknown type.");
  }
}

// ---- single states ----

bool saved_render_state_t::save(D3DRENDERSTATETYPE which) {
  // Stored even when the read fails; `saved` alone tells whether `value` means anything.
  state = which;
  auto* device = scope_device();
  saved = device && SUCCEEDED(device->GetRenderState(which, &value));
  return saved;
}

void saved_render_state_t::save_and_set(D3DRENDERSTATETYPE which, uint32_t newValue) {
  // A successful `save` proves that there is a device, so the pointer needs no second check.
  if (save(which)) scope_device()->SetRenderState(which, newValue);
}

void saved_render_state_t::restore() const {
  // `saved` is not cleared here, so a second call would write the value again; the scopes call
  // this once, from their destructors.
  if (!saved) return;
  if (auto* device = scope_device()) device->SetRenderState(state, value);
}

void sampler_state_scope_t::save(uint32_t stage, D3DSAMPLERSTATETYPE type) {
  stage_ = stage;
  type_ = type;
  auto* device = scope_device();
  saved_ = device && SUCCEEDED(device->GetSamplerState(stage, type, &value_));
}

void sampler_state_scope_t::end() {
  if (!saved_) return;
  // Cleared before the write, so the destructor does nothing after an explicit `end`.
  saved_ = false;
  if (auto* device = scope_device()) device->SetSamplerState(stage_, type_, value_);
}

texture_scope_t::texture_scope_t(uint32_t stage, std::shared_ptr<IDirect3DBaseTexture9> texture)
    : stage_(stage) {
  auto* device = scope_device();
  saved_ = device && SUCCEEDED(device->GetTexture(stage, &texture_));
  // Binds only when the old texture is known, since otherwise the destructor could not bring it
  // back.
  if (saved_) device->SetTexture(stage, texture);
  // The caller's reference ends here, after the bind.
}

texture_scope_t::~texture_scope_t() {
  // The flag decides, not the pointer: a stage that had no texture bound is set back to none.
  if (saved_) {
    if (auto* device = scope_device()) device->SetTexture(stage_, texture_);
  }
  texture_.reset();
}

blend_scope_t::blend_scope_t(const std::shared_ptr<raw_blend_t>& blend) {
  save();
  // A null blend saves the current one and changes nothing until the end.
  if (saved_) apply_blend(blend);
}

void blend_scope_t::save() {
  blend_ = default_blend();
  // `current_blend` returns true even without a device, so the flag really means that a save is
  // waiting to be ended.
  saved_ = current_blend(blend_);
}

void blend_scope_t::end() {
  if (saved_) apply_blend(blend_);
  saved_ = false;
  blend_.reset();
}

void light_scope_t::save(uint32_t index) {
  index_ = index;
  // Works on a copy because GetLight writes into the record, and the shared default light must
  // stay unchanged.
  light_ = std::make_shared<D3DLIGHT9>(*default_light());
  auto* device = scope_device();
  saved_ = device && SUCCEEDED(device->GetLight(index, light_.get()));
}

void light_scope_t::end() {
  if (saved_) {
    if (auto* device = scope_device()) device->SetLight(index_, light_.get());
  }
  saved_ = false;
  light_.reset();
}

void light_enable_scope_t::save(uint32_t index) {
  index_ = index;
  auto* device = scope_device();
  saved_ = device && SUCCEEDED(device->GetLightEnable(index, &enabled_));
}

void light_enable_scope_t::end() {
  if (!saved_) return;
  saved_ = false;
  if (auto* device = scope_device()) device->LightEnable(index_, enabled_);
}

// ---- the 2D and 3D scopes ----

render_states_scope_t::render_states_scope_t() {
  static constexpr struct {
    D3DRENDERSTATETYPE state;
    uint32_t value;
  } kStates[kStateCount] = {
      {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_LIGHTING, 0},        {D3DRS_SPECULARENABLE, 0},
      {D3DRS_FOGENABLE, 0},          {D3DRS_ZENABLE, 0},         {D3DRS_ZWRITEENABLE, 0},
      {D3DRS_ALPHAREF, 1},           {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 1},
  };
  // Each state is read just before it is set, and the array keeps the table's order, which the
  // destructor walks backwards.
  for (int i = 0; i < kStateCount; ++i) states_[i].save_and_set(kStates[i].state, kStates[i].value);
  // The blend preset is set whether or not the read worked.
  blend_.save();
  auto normal = blend_preset(kNormalBlendPreset);
  if (auto* device = scope_device()) {
    device->SetRenderState(D3DRS_SRCBLEND, normal->source);
    device->SetRenderState(D3DRS_DESTBLEND, normal->destination);
    device->SetRenderState(D3DRS_BLENDOP, normal->operation);
  }
  set_texture_filters(0);
}

render_states_scope_t::~render_states_scope_t() {
  // The blend was saved last, so it goes back first.
  blend_.end();
  for (int i = kStateCount - 1; i >= 0; --i) states_[i].restore();
}

namespace {

// The 3D scope's render states; kKeep marks the ones only kept.
constexpr uint32_t kKeep = 0xFFFFFFFFu;
// The entry count must equal `kStateCount` of the 3D scope, whose loops index this table and the
// saved states together.
constexpr struct {
  D3DRENDERSTATETYPE state;
  uint32_t value;
} kSceneStates[16] = {
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_LIGHTING, 1},
    {D3DRS_AMBIENT, kKeep},
    {D3DRS_SPECULARENABLE, kKeep},
    {D3DRS_ZENABLE, 1},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ALPHAREF, 1},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_ALPHABLENDENABLE, 1},
    {D3DRS_FOGENABLE, kKeep},
    {D3DRS_FOGVERTEXMODE, kKeep},
    {D3DRS_FOGTABLEMODE, kKeep},
    {D3DRS_FOGCOLOR, kKeep},
    {D3DRS_RANGEFOGENABLE, kKeep},
    {D3DRS_FOGSTART, kKeep},
    {D3DRS_FOGEND, kKeep},
};

}  // namespace

scene_states_scope_t::scene_states_scope_t() { save(true); }

scene_states_scope_t::scene_states_scope_t(save_only_t) { save(false); }

void scene_states_scope_t::save(bool set) {
  for (int i = 0; i < kStateCount; ++i) {
    // A kept state is still saved, so code inside the scope may change fog or ambient freely and
    // the destructor undoes it.
    if (set && kSceneStates[i].value != kKeep)
      states_[i].save_and_set(kSceneStates[i].state, kSceneStates[i].value);
    else
      states_[i].save(kSceneStates[i].state);
  }
  // Read before the filter hook runs at the end of this method; read later, they would hold the
  // scope's own filters instead of the caller's.
  samplers_[0].save(0, D3DSAMP_MINFILTER);
  samplers_[1].save(0, D3DSAMP_MAGFILTER);
  samplers_[2].save(0, D3DSAMP_MAXANISOTROPY);
  if (set) {
    blend_.save();
    if (blend_.saved()) apply_blend(blend_preset(kNormalBlendPreset));
  } else {
    blend_.save();
  }
  // Light 0 and its enable are saved but never set here; the drawing code may change both.
  light_.save(0);
  light_enable_.save(0);
  if (set) set_texture_filters(0);
}

scene_states_scope_t::~scene_states_scope_t() {
  // The members' own destructors would end these only after this body, and so after the render
  // states. The explicit calls keep the reverse order, and the later destructor calls find nothing
  // left to do.
  light_enable_.end();
  light_.end();
  blend_.end();
  for (int i = 2; i >= 0; --i) samplers_[i].end();
  for (int i = kStateCount - 1; i >= 0; --i) states_[i].restore();
}

}  // namespace kestrin::graphic

namespace kestrin::graphic {

render_states_scope7_t::render_states_scope7_t() {
  // Reference 0 with the greater function passes pixels whose alpha is above 0 where the alpha
  // test is enabled; this scope leaves that enable as it was.
  static constexpr std::pair<D3DRENDERSTATETYPE, uint32_t> kDrawerStates[kStateCount] = {
      {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_ALPHAREF, 0},  {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
      {D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 0}, {D3DRS_FOGENABLE, 0},
      {D3DRS_LIGHTING, 0},         {D3DRS_CULLMODE, D3DCULL_NONE}};
  for (int i = 0; i < kStateCount; ++i) states_[i].save_and_set(kDrawerStates[i].first, kDrawerStates[i].second);
}

render_states_scope7_t::~render_states_scope7_t() {
  // The test reads `i` before the decrement, so the body runs from 7 down to 0.
  for (int i = kStateCount; i-- > 0;) states_[i].restore();
}

}  // namespace kestrin::graphic
