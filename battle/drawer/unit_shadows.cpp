// The unit shadows.
#include "battle/drawer/unit_shadows.h"

#include <cmath>

#include "battle/action/puppet.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "engine/RenderStateScope.h"
#include "field/DeviceDecalSink.h"
#include "field/FieldCollision.h"

namespace kestrin::battle {

namespace {

// Blend presets: the subtractive blend, and the darkening one for a device without blend operations.
constexpr int unit_shadow_subtractive_blend = 6;
constexpr int unit_shadow_darkening_blend = 3;

}  // namespace

// The answer is kept in a static: -1 means not asked yet, 0 no, 1 yes. Without a device it returns
// false and leaves -1 in place, so a later call asks again. A failed caps query is stored as 0 and
// is not repeated.
bool blend_operation_supported() {
  static int supported = -1;
  if (supported < 0) {
    IDirect3DDevice9* device = graphic::scope_device();
    if (!device) return false;
    D3DCAPS9 caps;
    supported =
        SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  }
  return supported == 1;
}

// The negated comparison also catches NaN, for which a plain `strength <= 0` would be false. A
// strength of 0.5 gives 48, 0.33 gives 31 (31.68 truncated), and 2.0 is capped at 1 and gives 96.
uint32_t shadow_alpha(float strength) {
  if (!(strength > 0.0f)) return 0;
  return static_cast<uint32_t>(std::trunc(std::min(static_cast<double>(strength), 1.0) * shadow_full_alpha));
}

shadows_t::shadows_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args), collision_drawer_t(args, owner), floor_drawer_t(args, owner) {
  visible = true;
  // This points at the owner's own list, so later joins and departures are seen without telling
  // the drawer; the owner's board must outlive it.
  if (owner) puppets = &owner->board.puppets;
  if (const image_record_t* record = battle_image_record(shadow_image_id)) {
    image_source_t picture;
    picture.set_from_record(1.0f, record, 0.0f, 0.0f);
    if (picture.texture && picture.texture->device_texture()) texture = picture.texture;
  }
}

bool shadows_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  return visible && a == 0 && pass == 1 && puppets && !puppets->empty() && texture;
}

void shadows_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  IDirect3DDevice9* device = graphic::scope_device();
  if (!device || !texture || !puppets) return;
  ::Collision* walk = mesh;
  // The explicit mesh wins, then the current field's mesh, then the default. These checks come
  // before the context is engaged, so an early return leaves the device state untouched.
  if (!walk && field::current_collision) walk = field::current_collision->mesh();
  if (!walk) walk = ::Collision_Default();
  if (!walk) return;
  context.engage();
  uint32_t saved_fvf = 0;
  const bool fvf_saved = SUCCEEDED(device->GetFVF(&saved_fvf));
  {
    graphic::blend_scope_t blend(graphic::blend_preset(
        blend_operation_supported() ? unit_shadow_subtractive_blend : unit_shadow_darkening_blend));
    graphic::texture_scope_t bound(0, texture->device_texture());
    graphic::sampler_state_scope_t address_u(0, D3DSAMP_ADDRESSU), address_v(0, D3DSAMP_ADDRESSV);
    // Clamping repeats the picture's edge texels outside the 0 to 1 range; wrapping would tile the
    // blob across the decal.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    DeviceDecalSink sink(*device);
    const float scale[2] = {1.0f, 1.0f};
    // A copy: a puppet that goes while the shadows draw must not pull the list from under the walk.
    const std::vector<puppet_t*> casting = *puppets;
    for (puppet_t* body : casting) {
      auto* puppet = dynamic_cast<field_puppet_t*>(body);
      if (!puppet) continue;
      // The strength goes into the top byte over white: 0.5 gives alpha 48 (0x30), so the colour
      // is 0x30ffffff.
      const uint32_t colour = shadow_alpha(puppet->shadow_opacity()) << 24 | 0xffffffu;
      if (puppet->shadow_in_motion())
        walk->DrawDecal(sink, puppet->shadow_record(), colour, scale, 0.0f, floor_height);
      else
        walk->DrawShadedDecal(sink, puppet->shadow_record(), colour, scale, 0.0f, floor_height);
    }
  }
  // The vertex format has no scope object here, so it is put back by hand, and only if reading it
  // succeeded.
  if (fvf_saved) device->SetFVF(saved_fvf);
}

}  // namespace kestrin::battle
