// The grid images.
#include "battle/drawer/grid_images.h"

#include <algorithm>
#include <cmath>

#include "battle/drawer/grid_panels.h"
#include "battle/system/overlay_hud.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

namespace {

// The alpha byte of an opacity times a share, rounded, at most 255.
uint32_t grid_image_alpha(double opacity, double share) {
  // Half values follow the current rounding mode, by default to the even neighbour: opacity 0.5
  // with share 1.0 gives 127.5 and so 128, while opacity 1.0 with share 0.2 gives 51. The clamp
  // also lifts negative results to 0, since casting a negative double to an unsigned type is
  // undefined.
  const double a = std::nearbyint(opacity * 255.0 * share);
  return static_cast<uint32_t>(std::clamp(a, 0.0, 255.0));
}

}  // namespace

// The shared bases are virtual, so this most derived constructor has to initialise them itself
// next to its direct base.
grid_image_drawer_t::grid_image_drawer_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args),
      collision_drawer_t(args, owner),
      floor_drawer_t(args, owner),
      grid_area_drawer_t(args, owner) {
  visible = false;
  // An args.image of 0 equals the initial image_id, so the call returns at once and no picture is
  // loaded.
  set_image(args.image);
}

void grid_image_drawer_t::set_image(int32_t id) {
  if (id == image_id) return;
  image_id = id;
  args.image = id;
  const image_record_t* record = battle_image_record(id);
  // Dropped before the lookup result is used, so a missing record cannot leave the previous
  // picture on the cells.
  image.reset();
  if (record) {
    image.set_from_record(1.0f, record, 0.0f, 0.0f);
    // A record without a device texture is treated like a missing one, which makes wants_draw
    // refuse.
    if (!image.texture || !image.texture->device_texture()) image.reset();
  }
  // The texture coordinates belong to the picture: a new one is built afresh.
  built_version = 0;
}

void grid_image_drawer_t::raise_opacity(float at_least) {
  // The negated comparison also returns when either value is NaN, leaving the opacity as it was.
  if (!(opacity < at_least)) return;
  opacity = at_least;
  // The colours are baked into the vertices: they are built afresh.
  built_version = 0;
}

void grid_image_drawer_t::build() {
  // Marked as built before anything can fail: without texture coordinates the lists stay empty,
  // and the attempt is not repeated every frame.
  built_version = version;
  indices.clear();
  vertices[0].clear();
  vertices[1].clear();
  float uv[4];
  if (!image.texture_coordinates(uv)) return;
  // Each edge is pushed away from the opposite one. For coordinates running from 0 to 1 the left
  // becomes 1 + 1.01 × (0 − 1) = −0.01 and the right 1.01.
  const float u_left = uv[2] + grid_image_widening * (uv[0] - uv[2]);
  const float u_right = uv[0] + grid_image_widening * (uv[2] - uv[0]);
  const float v_top = uv[3] + grid_image_widening * (uv[1] - uv[3]);
  const float v_bottom = uv[1] + grid_image_widening * (uv[3] - uv[1]);
  // White with a varying alpha: the colour adds no tint of its own to the picture.
  const uint32_t solid = grid_image_alpha(opacity, 1.0) << 24 | 0xffffffu;
  const uint32_t faint = grid_image_alpha(opacity, grid_image_faint) << 24 | 0xffffffu;

  // A cell takes five vertices, the hub and four corners, and twelve indices for the four
  // triangles around the hub.
  vertices[0].reserve(cells.size() * 5);
  indices.reserve(cells.size() * 12);
  const float corners[4][2] = {{-grid_image_corner_reach, -grid_image_corner_reach},
                               {grid_image_corner_reach, -grid_image_corner_reach},
                               {grid_image_corner_reach, grid_image_corner_reach},
                               {-grid_image_corner_reach, grid_image_corner_reach}};
  const float corner_uv[4][2] = {{u_left, v_top}, {u_right, v_top}, {u_right, v_bottom}, {u_left, v_bottom}};
  // The fan's hub takes the picture's own centre: (0.5, 0.5) of a picture that fills its texture,
  // and still the middle of the cell's picture when the picture is one of many on a sheet.
  const float u_centre = (u_left + u_right) * 0.5f, v_centre = (v_top + v_bottom) * 0.5f;
  for (const grid_2& c : cells) {
    // Read before this cell's vertices are added, so that b is the hub's index: 0 for the first
    // cell, 5 for the second.
    const uint32_t b = static_cast<uint32_t>(vertices[0].size());
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 3u, 4u, 0u, 4u, 1u}) indices.push_back(b + i);
    grid_position_t at;
    // The middle of the cell in grid units: cell (3, 2) gives (3.5, 2.5).
    at.gx = static_cast<float>(static_cast<double>(c.x) + 0.5);
    at.gy = static_cast<float>(static_cast<double>(c.y) + 0.5);
    const D3DXVECTOR3 centre_world = at.to_world();
    const float ground = panel_ground_height(collision, centre_world.x, centre_world.z, c);
    vertices[0].push_back({centre_world.x, ground + floor_height, centre_world.z, solid, u_centre, v_centre});
    for (int k = 0; k < 4; ++k) {
      grid_position_t corner = at;
      corner.gx += corners[k][0];
      corner.gy += corners[k][1];
      const D3DXVECTOR3 w = corner.to_world();
      const float h = panel_ground_height(collision, w.x, w.z, c);
      // Corners shrink or grow about the hub in height as well as sideways, which keeps the slope:
      // at size 0.5 a corner 2 above the hub's ground lies 1 above it. The floor height is added
      // afterwards, unscaled.
      vertices[0].push_back(
          {centre_world.x + (w.x - centre_world.x) * size, ground + (h - ground) * size + floor_height,
           centre_world.z + (w.z - centre_world.z) * size, solid, corner_uv[k][0], corner_uv[k][1]});
    }
  }
  // Both sets share positions and order, so the one index list serves either; only the colour
  // differs.
  vertices[1] = vertices[0];
  for (grid_image_vertex_t& v : vertices[1]) v.colour = faint;
}

bool grid_image_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t b) {
  if (!visible || a != 0 || cells.empty()) return false;
  if (!(b <= 1 ? pass == 1 : (b == 2 && pass == 10))) return false;
  if (!image.texture || !image.texture->device_texture()) return false;
  // Built last, after the cheap refusals, so a hidden area costs no height queries.
  if (built_version != version) build();
  return !indices.empty();
}

void grid_image_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t b) {
  IDirect3DDevice9* device = graphic::scope_device();
  if (!device || indices.empty() || !image.texture) return;
  const std::vector<grid_image_vertex_t>& set = vertices[b <= 1 ? 0 : 1];
  context.engage();
  uint32_t saved_fvf = 0;
  const bool fvf_saved = SUCCEEDED(device->GetFVF(&saved_fvf));
  device->SetFVF(grid_image_fvf);
  {
    graphic::blend_scope_t blend(graphic::blend_preset(graphic::kNormalBlendPreset));
    graphic::texture_scope_t texture(0, image.texture->device_texture());
    // Without the depth test the faint set is drawn even where the field's geometry lies in front
    // of it.
    graphic::render_state_scope_t depth_test(D3DRS_ZENABLE, b <= 1 ? 1 : 0);
    graphic::sampler_state_scope_t address_u(0, D3DSAMP_ADDRESSU), address_v(0, D3DSAMP_ADDRESSV);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    // Border addressing matters because the widened coordinates can leave the 0 to 1 range;
    // wrapping would bring in the picture's opposite edge there.
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(set.size()),
                                   static_cast<uint32_t>(indices.size() / 3), indices.data(), D3DFMT_INDEX32,
                                   set.data(), sizeof(grid_image_vertex_t));
  }
  if (fvf_saved) device->SetFVF(saved_fvf);
}

}  // namespace kestrin::battle
