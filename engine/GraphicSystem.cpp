/*
 * Brackets a frame on the Direct3D device: begin_frame sets the target, camera and default state,
 * and end_frame draws the border bars and puts the saved state back. The defaults come from three
 * static tables, and device_state_t stores each old value at the index of its table row, so saving
 * and restoring walk the same tables in the same order. A nesting count lets frames be opened
 * inside one another, with only the outermost pair touching the device. Calls must therefore be
 * paired, since the state stays replaced until the count returns to zero.
 */
#include "engine/GraphicSystem.h"

#include <bit>
#include <stdexcept>

#include "app/dx/D3DApplication.h"
#include "engine/Camera.h"
#include "engine/NoDeleter.h"
#include "engine/ScreenLayout.h"

namespace kestrin::graphic {

// ---- default tables ----

const std::vector<render_state_row_t>& default_render_states() {
  // The row order ties this table to device_state_t::render_states, and rows beyond
  // kRenderStateRows would be neither set nor saved, so the constant must grow with the table. The
  // fog distances and density are floats passed as their bit patterns: 1.0f goes in as 0x3f800000.
  static const std::vector<render_state_row_t> table = {
      {D3DRS_ZENABLE, 0},
      {D3DRS_ZWRITEENABLE, 0},
      {D3DRS_ALPHATESTENABLE, 1},
      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
      {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 1},
      {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
      {D3DRS_ALPHABLENDENABLE, 1},
      {D3DRS_FOGENABLE, 0},
      {D3DRS_SPECULARENABLE, 0},
      {D3DRS_FOGCOLOR, 0},
      {D3DRS_FOGTABLEMODE, 0},
      {D3DRS_FOGSTART, std::bit_cast<uint32_t>(0.0f)},
      {D3DRS_FOGEND, std::bit_cast<uint32_t>(1.0f)},
      {D3DRS_FOGDENSITY, std::bit_cast<uint32_t>(1.0f)},
      {D3DRS_RANGEFOGENABLE, 0},
      {D3DRS_LIGHTING, 0},
      {D3DRS_AMBIENT, 0},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_BLENDFACTOR, 0xffffffffu},
      {D3DRS_SEPARATEALPHABLENDENABLE, 0},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
      {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
      {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
  };
  return table;
}

const std::vector<stage_row_t<D3DSAMPLERSTATETYPE>>& default_sampler_states() {
  static const std::vector<stage_row_t<D3DSAMPLERSTATETYPE>> table = [] {
    // Read once, on the first call: the screen layout must hold its final filter by then, because
    // later changes do not reach the table.
    const uint32_t filter = g_screenLayout.filter;
    return std::vector<stage_row_t<D3DSAMPLERSTATETYPE>>{
        {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {D3DSAMP_BORDERCOLOR, 0, 0},
        {D3DSAMP_MAGFILTER, filter, filter},
        {D3DSAMP_MINFILTER, filter, filter},
        {D3DSAMP_MIPFILTER, 0, 0},
        {D3DSAMP_MIPMAPLODBIAS, 0, 0},
        {D3DSAMP_MAXMIPLEVEL, 0, 0},
        {D3DSAMP_MAXANISOTROPY, 1, 1},
        {D3DSAMP_SRGBTEXTURE, 0, 0},
        {D3DSAMP_ELEMENTINDEX, 0, 0},
        {D3DSAMP_DMAPOFFSET, 0, 0},
    };
  }();
  return table;
}

const std::vector<stage_row_t<D3DTEXTURESTAGESTATETYPE>>& default_texture_stage_states() {
  // Stage 0 multiplies the texture by the diffuse colour; stage 1 is disabled, which ends the
  // texture cascade there.
  static const std::vector<stage_row_t<D3DTEXTURESTAGESTATETYPE>> table = {
      {D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_DIFFUSE, D3DTA_CURRENT},
      {D3DTSS_ALPHAOP, D3DTOP_MODULATE, D3DTOP_DISABLE},
      {D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE, D3DTA_CURRENT},
      {D3DTSS_BUMPENVMAT00, 0, 0},
      {D3DTSS_BUMPENVMAT01, 0, 0},
      {D3DTSS_BUMPENVMAT10, 0, 0},
      {D3DTSS_BUMPENVMAT11, 0, 0},
      {D3DTSS_BUMPENVLSCALE, 0, 0},
      {D3DTSS_BUMPENVLOFFSET, 0, 0},
      {D3DTSS_TEXTURETRANSFORMFLAGS, 0, 0},
      {D3DTSS_COLORARG0, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_ALPHAARG0, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_RESULTARG, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_CONSTANT, 0, 0},
  };
  return table;
}

// ---- device state ----

void device_state_t::reset() {
  // Without this, the defaults still on the device would be read back as the state to save, and
  // the values from before the first reset would be lost.
  if (saved_) restore(false);  // a reset never stacks on another
  auto* device = scope_device();
  if (!device) return;

  const auto& renderStates = default_render_states();
  for (size_t i = 0; i < renderStates.size() && i < kRenderStateRows; ++i) {
    uint32_t value = 0;
    // A state is changed only after its old value was read, so whatever is replaced here can be
    // put back.
    if (SUCCEEDED(device->GetRenderState(renderStates[i].state, &value))) {
      render_states[i] = value;
      device->SetRenderState(renderStates[i].state, renderStates[i].value);
    } else {
      // Empties the slot so that restore() does not replay a value left from an earlier frame.
      render_states[i].reset();
    }
  }
  const auto& samplers = default_sampler_states();
  for (size_t i = 0; i < samplers.size() && i < kSamplerRows; ++i) {
    for (uint32_t stage = 0; stage < 2; ++stage) {
      uint32_t value = 0;
      if (SUCCEEDED(device->GetSamplerState(stage, samplers[i].type, &value))) {
        sampler_states[i][stage] = value;
        device->SetSamplerState(stage, samplers[i].type,
                                stage == 0 ? samplers[i].stage0 : samplers[i].stage1);
      } else {
        sampler_states[i][stage].reset();
      }
    }
  }
  const auto& stages = default_texture_stage_states();
  for (size_t i = 0; i < stages.size() && i < kTextureStageRows; ++i) {
    for (uint32_t stage = 0; stage < 2; ++stage) {
      uint32_t value = 0;
      if (SUCCEEDED(device->GetTextureStageState(stage, stages[i].type, &value))) {
        texture_stage_states[i][stage] = value;
        device->SetTextureStageState(stage, stages[i].type, stage == 0 ? stages[i].stage0 : stages[i].stage1);
      } else {
        texture_stage_states[i][stage].reset();
      }
    }
  }

  light0.reset();
  // GetLight writes into a fresh copy, so the shared default light is not overwritten.
  auto light = std::make_shared<D3DLIGHT9>(*default_light());
  if (SUCCEEDED(device->GetLight(0, light.get()))) {
    light0 = light;
    device->SetLight(0, frame_light().get());
  }

  light0_enable.reset();
  int32_t enabled = 0;
  if (SUCCEEDED(device->GetLightEnable(0, &enabled))) {
    light0_enable = enabled;
    device->LightEnable(0, 0);
  }

  render_target0.reset();
  std::shared_ptr<IDirect3DSurface9> target;
  if (SUCCEEDED(device->GetRenderTarget(0, &target))) {
    render_target0 = target;
    std::shared_ptr<IDirect3DSurface9> backBuffer;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    device->SetRenderTarget(0, backBuffer);
  }

  texture0.reset();
  std::shared_ptr<IDirect3DBaseTexture9> texture;
  if (SUCCEEDED(device->GetTexture(0, &texture))) {
    // The optional separates two cases: a null texture that was read successfully is stored and
    // set again by restore(), while a failed read leaves the slot empty and the device alone.
    texture0 = texture;
    device->SetTexture(0, nullptr);
  }

  stream0.reset();
  stream_t stream;
  if (SUCCEEDED(device->GetStreamSource(0, &stream.buffer, &stream.offset, &stream.stride))) {
    stream0 = stream;
    device->SetStreamSource(0, nullptr, 0, 0);
  }

  stream0_frequency.reset();
  uint32_t frequency = 0;
  // The stream frequency and, below, the vertex format are only recorded, not set to a default;
  // restore() undoes what the frame's drawing does to them.
  if (SUCCEEDED(device->GetStreamSourceFreq(0, &frequency))) stream0_frequency = frequency;

  indices.reset();
  std::shared_ptr<IDirect3DIndexBuffer9> indexBuffer;
  if (SUCCEEDED(device->GetIndices(&indexBuffer))) {
    indices = indexBuffer;
    device->SetIndices(nullptr);
  }

  fvf.reset();
  uint32_t format = 0;
  if (SUCCEEDED(device->GetFVF(&format))) fvf = format;

  material.reset();
  // As with the light, the read goes into a private copy.
  auto saved = std::make_shared<D3DMATERIAL9>(*default_material());
  if (SUCCEEDED(device->GetMaterial(saved.get()))) {
    material = saved;
    device->SetMaterial(frame_material().get());
  }

  std::shared_ptr<raw_blend_t> current = default_blend();
  current_blend(current);
  blend = current;
  auto normal = blend_preset(kNormalBlendPreset);
  device->SetRenderState(D3DRS_SRCBLEND, normal->source);
  device->SetRenderState(D3DRS_DESTBLEND, normal->destination);
  device->SetRenderState(D3DRS_BLENDOP, normal->operation);

  saved_ = true;
}

void device_state_t::restore(bool release) {
  auto* device = scope_device();
  if (saved_ && device) {
    // The blend goes back first. The render-state rows further down then write the source,
    // destination and operation that were read before the reset changed them, so those values have
    // the last word.
    if (blend) apply_blend(*blend);
    if (material) device->SetMaterial(material->get());
    if (fvf) device->SetFVF(*fvf);
    if (indices) device->SetIndices(*indices);
    if (stream0_frequency) device->SetStreamSourceFreq(0, *stream0_frequency);
    if (stream0) device->SetStreamSource(0, stream0->buffer, stream0->offset, stream0->stride);
    if (texture0) device->SetTexture(0, *texture0);
    if (render_target0) device->SetRenderTarget(0, *render_target0);
    if (light0_enable) device->LightEnable(0, *light0_enable);
    if (light0) device->SetLight(0, light0->get());
    const auto& stages = default_texture_stage_states();
    for (size_t i = 0; i < stages.size() && i < kTextureStageRows; ++i)
      for (uint32_t stage = 0; stage < 2; ++stage)
        if (texture_stage_states[i][stage])
          device->SetTextureStageState(stage, stages[i].type, *texture_stage_states[i][stage]);
    const auto& samplers = default_sampler_states();
    for (size_t i = 0; i < samplers.size() && i < kSamplerRows; ++i)
      for (uint32_t stage = 0; stage < 2; ++stage)
        if (sampler_states[i][stage])
          device->SetSamplerState(stage, samplers[i].type, *sampler_states[i][stage]);
    const auto& renderStates = default_render_states();
    for (size_t i = 0; i < renderStates.size() && i < kRenderStateRows; ++i)
      if (render_states[i]) device->SetRenderState(renderStates[i].state, *render_states[i]);
  }
  // This part runs even without a device. With release false the values and the flag stay, so the
  // same state can be restored again; with true the references to buffers, texture and target are
  // dropped, so that this object does not keep them alive between frames.
  if (release) {
    saved_ = false;
    indices.reset();
    stream0.reset();
    texture0.reset();
    render_target0.reset();
  }
}

// Four floats and one 32-bit colour, in the order that D3DFVF_XYZRHW | D3DFVF_DIFFUSE prescribes.
static_assert(sizeof(bar_vertex_t) == 20, "bar vertices are drawn with stride 20");

// ---- the system ----

system_t::system_t(void* owner) : owner_(owner) {
  // The member points at its own object, so an ordinary deleter would delete the system a second
  // time. Copies of this pointer do not keep the system alive.
  self_ = std::shared_ptr<system_t>(this, smart_ptr::no_deleter_t());
  transforms_.first = shared_identity_matrix();
  transforms_.second = shared_identity_matrix();
  // The base class has already made this object the active one; when the constructor throws, the
  // base destructor runs and clears that pointer again.
  if (!D3dapp) throw std::runtime_error("D3dapp is empty.");
  if (!D3dapp->Device) throw std::runtime_error("D3dapp->Device is empty.");
  if (g_screenLayout.has_borders) {
    bars_.reserve(12);
    for (const auto& r : g_screenLayout.borders) {
      // Direct3D 9 puts pixel centres at whole coordinates, so the edges move by half a pixel: a
      // bar from 0 to 100 becomes −0.5 to 99.5 and covers exactly pixels 0 to 99.
      const float left = float(r.left) - 0.5f, top = float(r.top) - 0.5f;
      const float right = float(r.right) - 0.5f, bottom = float(r.bottom) - 0.5f;
      // Two triangles share the diagonal from right-top to left-bottom. Both run clockwise on the
      // screen, so the default D3DCULL_CCW keeps them.
      const float corners[6][2] = {{left, top},    {right, top}, {left, bottom},
                                   {left, bottom}, {right, top}, {right, bottom}};
      for (const auto& c : corners) bars_.push_back(bar_vertex_t{c[0], c[1], 1.0f, 1.0f, 0xff000000u});
    }
  }
}

system_t::~system_t() = default;

bool system_t::begin_frame(uint32_t clearFlags) {
  activate();
  // Two nested pairs count 1, 2, 1, 0: the work is done at the first begin and the last end. An
  // inner begin still makes this system the active one but ignores its clear flags.
  if (++nesting_ != 1) return true;
  auto* device = scope_device();
  if (device) {
    std::shared_ptr<IDirect3DSurface9> backBuffer;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    // This comes before state_.reset(), so the render target recorded there is the back buffer.
    device->SetRenderTarget(0, backBuffer);
  }
  const auto perspective = frame_perspective();
  D3D_SetProjection(perspective->fovy, perspective->aspect, perspective->znear, perspective->zfar);
  const auto camera = frame_camera();
  D3DXVECTOR3 eye = camera_eye(*camera), at = camera->target, up = camera->up;
  D3D_SetView(&eye, &at, &up);
  state_.reset();
  // The change mark is raised only when the mode really differs; a frame that already finds mode 2
  // leaves it as it was.
  if (transforms_.mode != 2) {
    transforms_.mode = 2;
    transforms_.changed = true;
  }
  // Clears before the scene is held to the picture, so that the margins are covered too. Colour
  // goes to opaque black and depth to 1.0, the far end.
  if (clearFlags != 0 && device) device->Clear(0, nullptr, clearFlags, 0xff000000u, 1.0f, 0);
  // The margins stay as cleared: the scene, its view snapshot and its screen-space quads keep to the picture.
  if (device) D3D_HoldSceneToPicture();
  return true;
}

void system_t::end_frame() {
  activate();
  // An end without a begin would leave the count below zero, and no later
  // frame would reset the device again.
  if (nesting_ <= 0) return;
  if (--nesting_ != 0) return;
  try {
    auto* device = scope_device();
    // The bars are drawn before the saved state returns.
    if (bars_enabled && !bars_.empty() && device) {
      render_states_scope_t scope;
      uint32_t savedFvf = 0;
      const bool fvfSaved = SUCCEEDED(device->GetFVF(&savedFvf));
      if (fvfSaved) device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
      {
        // The inner block ends the texture scope before the vertex format is put back.
        texture_scope_t texture(0, nullptr);
        // Four triangles read 12 vertices, so bars_ must hold two borders of six vertices each. In
        // Direct3D 9 this call also clears stream 0, which the restore below sets again.
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, bars_.data(), sizeof(bar_vertex_t));
      }
      if (fvfSaved) device->SetFVF(savedFvf);
    }
  } catch (...) {
    // The count is already back at 0, so after an exception the device is handed back and the next
    // begin_frame opens a fresh outermost frame.
    state_.restore(true);
    throw;
  }
  state_.restore(true);
}

}  // namespace kestrin::graphic
