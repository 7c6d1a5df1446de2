// The grid panels and the terrain panels.
#include "battle/drawer/grid_panels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/dx/DIApplication.h"
#include "battle/system/collision.h"
#include "battle/system/ground.h"
#include "battle/system/overlay_hud.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

// Lays tinted plates over sets of battle cells, optionally with rings running out from an anchor
// cell, and colours the grid by cell kind while a key is held. The setters here only raise a
// version. wants_draw compares it with the built one, rebuilds the vertex lists on a mismatch and
// gives the rings their first step, so it must run before draw, which submits what is already
// there. update moves the rings and marks a hidden panel's geometry stale. The terrain drawer
// fills five such panels from the collision records and sends them through the same wants_draw and
// draw.
const double ripple_period = std::sqrt(10.0);

namespace {

// The alpha byte of a colour times a factor, truncated, with the colour bits.
uint32_t grid_panel_scaled_alpha(uint32_t colour, double factor) {
  // Alpha 128 times 0.8 is 102.4 and becomes 102; clamping before the shift makes an oversized
  // product 255 instead of losing its high bits.
  const double a = static_cast<double>(colour >> 24) * factor;
  return static_cast<uint32_t>(std::clamp(a, 0.0, 255.0)) << 24 | (colour & 0xffffffu);
}

// The world edges of a cell: x0, x1 across, z0 (the cell's near edge in rows) and z1.
struct grid_panel_cell_edges_t {
  float x0, x1, z0, z1;
};

grid_panel_cell_edges_t grid_panel_edges(grid_2 c) {
  const field::battle_grid_t& g = field::battle_grid();
  // Doubles: a cell far off the grid must not lose its place before it is turned into a float.
  const double x = static_cast<double>(c.x), y = static_cast<double>(c.y), h = static_cast<double>(g.height);
  // Rows run against z: on a grid 10 rows high, row 3 spans 7 down to 6 cell depths from the
  // origin. A cell's x1 and z1 come from the same products as the next cell's x0 and z0, so
  // neighbouring plates meet without a gap.
  return {static_cast<float>(x * g.cell_width + g.origin[0]),
          static_cast<float>((x + 1.0) * g.cell_width + g.origin[0]),
          static_cast<float>((h - y) * g.cell_depth + g.origin[2]),
          static_cast<float>((h - y - 1.0) * g.cell_depth + g.origin[2])};
}

}  // namespace

float panel_ground_height(const collision_t* collision, float x, float z, grid_2 cell) {
  const ground_point_t g = ground_source().ground_point(D3DXVECTOR3(x, 0.0f, z));
  if (g.hit) return g.point.y;
  return collision ? collision->cell(cell).height : 0.0f;
}

// ---- hide timer ----

bool panel_hide_timer_t::run_hide_timer(double seconds) {
  // True comes back once per setting: 0.5 stepped by 0.3 gives 0.2 (false), then -0.1 (true), and
  // from then on this test ends the call. The negated comparison also treats NaN as off.
  if (!(hide_timer > 0.0)) return false;
  hide_timer -= seconds;
  return hide_timer <= 0.0;
}

// ---- grid panel ----

grid_panel_drawer_t::grid_panel_drawer_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args),
      collision_drawer_t(args, owner),
      floor_drawer_t(args, owner),
      grid_area_drawer_t(args, owner),
      radius_override(std::numeric_limits<float>::quiet_NaN()) {}

void grid_panel_drawer_t::set_colour(uint32_t colour) {
  if (colour == args.colour) return;
  // The colour is baked into the vertices, so a new one needs a rebuild.
  raise_version();
  args.colour = colour;
}

void grid_panel_drawer_t::set_ripple(bool on) {
  if (on == ripple) return;
  ripple = on;
  raise_version();
}

void grid_panel_drawer_t::set_radius_override(float value) {
  // NaN never equals itself; without the second test, setting "none" again would force a rebuild
  // each time.
  if (value == radius_override || (std::isnan(value) && std::isnan(radius_override))) return;
  radius_override = value;
  raise_version();
}

void grid_panel_drawer_t::build() {
  built_version = version;
  const grid_panel_cell_edges_t anchor = grid_panel_edges(centre);
  const float ax = (anchor.x0 + anchor.x1) * 0.5f, az = (anchor.z0 + anchor.z1) * 0.5f;
  centre_point = D3DXVECTOR3(ax, panel_ground_height(collision, ax, az, centre), az);
  radius = 0.0f;
  rings.clear();
  // The lists are emptied before the early return, because empty indices are how wants_draw and
  // draw recognise a panel without cells.
  indices.clear();
  fill_vertices.clear();
  see_through_vertices.clear();
  if (cells.empty()) return;

  // The lookup is repeated at each build with cells until the picture has a texture.
  if (!ring_image.texture) {
    if (const image_record_t* record = battle_image_record(ring_image_id))
      ring_image.set_from_record(1.0f, record, 0.0f, 0.0f);
    else
      ring_image.reset();
  }

  // The plate is laid out in the first ring's vertices, even without a ripple, and copied from
  // there.
  rings.resize(1);
  std::vector<panel_ring_vertex_t>& ring0 = rings[0].vertices;
  const size_t count = cells.size();
  ring0.reserve(count * 5);
  indices.reserve(count * 12);

  const uint32_t tint = colour();
  const uint32_t plate = grid_panel_scaled_alpha(tint, panel_plate_alpha);
  // 0.485 / 0.5 is 0.97, so a corner 0.5 from the centre is sampled at 0.485 while its vertex
  // stays on the true edge.
  const float reach = panel_corner_reach / 0.5f;  // of the centre-to-corner offset
  double farthest = 0.0;
  for (const grid_2& c : cells) {
    const uint32_t b = static_cast<uint32_t>(ring0.size());
    // Four triangles fan out from the centre vertex b over corners b+1 to b+4: five vertices and
    // twelve indices a cell, matching the reserves above.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 3u, 4u, 0u, 4u, 1u}) indices.push_back(b + i);
    const grid_panel_cell_edges_t e = grid_panel_edges(c);
    const float cx = (e.x0 + e.x1) * 0.5f, cz = (e.z0 + e.z1) * 0.5f;
    ring0.push_back({cx, panel_ground_height(collision, cx, cz, c) + floor_height, cz, plate, 0.5f, 0.5f});
    const float corners[4][2] = {{e.x0, e.z0}, {e.x1, e.z0}, {e.x1, e.z1}, {e.x0, e.z1}};
    for (const auto& corner : corners) {
      // Sampled inside the cell, so a cell on a ledge does not take its neighbour's height.
      const float sx = cx + (corner[0] - cx) * reach, sz = cz + (corner[1] - cz) * reach;
      ring0.push_back({corner[0], panel_ground_height(collision, sx, sz, c) + floor_height, corner[1], plate,
                       0.0f, 0.0f});
      // Squared distances from the anchor's centre are compared, and one root is taken after the
      // loop.
      const double dx = static_cast<double>(corner[0]) - ax, dz = static_cast<double>(corner[1]) - az;
      farthest = std::max(farthest, dx * dx + dz * dz);
    }
  }
  radius = static_cast<float>(std::sqrt(farthest));
  if (!std::isnan(radius_override))
    radius = (std::isfinite(radius_override) && radius_override > 0.0f) ? radius_override : 0.0f;

  fill_vertices.reserve(ring0.size());
  for (const panel_ring_vertex_t& v : ring0) fill_vertices.push_back({v.x, v.y, v.z, v.colour});
  see_through_vertices = fill_vertices;
  if (ripple) {
    // Each alpha is scaled from the panel's own colour, not from the plate's already reduced one:
    // 128 gives 96 here and 25 for the see-through copy.
    const uint32_t under = grid_panel_scaled_alpha(tint, panel_ripple_plate_alpha);
    for (panel_fill_vertex_t& v : fill_vertices) v.colour = under;
  }
  const uint32_t faint = grid_panel_scaled_alpha(tint, panel_see_through_alpha);
  for (panel_fill_vertex_t& v : see_through_vertices) v.colour = faint;

  if (!ripple) {
    // Swapping with an empty vector also releases the storage, which a clear would keep.
    std::vector<panel_ring_t>().swap(rings);
    return;
  }
  // The count grows with the fifth root of the radius: radius 32 gives 2 * 2 = 4 rings, and radius
  // 0 still gives one.
  const double n = std::nearbyint(std::pow(static_cast<double>(radius), 0.2) * 2.0);
  const size_t ring_count = n > 1.0 ? std::min(static_cast<size_t>(n), panel_max_rings) : 1;
  // This may move the rings, leaving ring0 dangling, so the copies below read rings[0] again.
  rings.reserve(ring_count);
  for (size_t i = 1; i < ring_count; ++i) {
    panel_ring_t ring;
    ring.vertices = rings[0].vertices;
    // Even spacing over the period: four rings start at 0, P/4, P/2 and 3P/4.
    ring.phase = static_cast<double>(i) * ripple_period / static_cast<double>(ring_count);
    rings.push_back(std::move(ring));
  }
}

void grid_panel_drawer_t::update(double seconds) {
  if (run_hide_timer(seconds) && self) self->set_visible(false);
  if (!visible) {
    // The vectors keep their contents; the mismatch alone makes the next wants_draw of a visible
    // panel rebuild, which also restarts the ripple.
    built_version = version - 1;
    return;
  }
  if (!ripple || seconds == 0.0) return;
  const double a = static_cast<double>(colour() >> 24);
  for (panel_ring_t& ring : rings) {
    // With P about 3.162, one second adds about 0.632.
    ring.phase += seconds * ripple_period / 5.0;
    if (ring.phase >= ripple_period) {
      // The remainder is kept so the spacing between rings survives a wrap, even when a long step
      // covers several periods; 2.9 plus 0.632 becomes about 0.370.
      ring.phase = std::fmod(ring.phase, ripple_period);
      // A wrapped ring is back at the centre and fades in again over one second.
      ring.fade = std::min(seconds, 1.0);
    } else if (ring.fade < 1.0) {
      ring.fade = std::min(ring.fade + seconds, 1.0);
    }
    // The rings are white with only the panel's alpha: 128 at full fade gives 64.
    const uint32_t tint =
        static_cast<uint32_t>(std::clamp(a * panel_ring_alpha * ring.fade, 0.0, 255.0)) << 24 | 0xffffffu;
    // At phase 0 the scale is 10 * 0.5 / radius, so the picture's half width covers a tenth of the
    // radius. It reaches the full radius when the span is 1 and keeps growing as the span nears 0.
    // A zero radius would divide by zero, hence the fixed scale.
    const double span = ripple_period - ring.phase;
    const double s =
        radius == 0.0f ? static_cast<double>(FLT_MAX) : span * span * 0.5 / static_cast<double>(radius);
    for (panel_ring_vertex_t& v : ring.vertices) {
      v.colour = tint;
      v.u = static_cast<float>((static_cast<double>(v.x) - centre_point.x) * s + 0.5);
      v.v = static_cast<float>((static_cast<double>(v.z) - centre_point.z) * s + 0.5);
    }
  }
}

bool grid_panel_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (!visible || a != 0 || pass != 1 || colour() == 0) return false;
  if (built_version != version) {
    build();
    // New ring vertices still hold the plate's colour and zero texture coordinates. The step must
    // not be 0, since update returns early on that.
    update(ripple_first_step);
  }
  return !indices.empty();
}

void grid_panel_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  if (indices.empty()) return;
  IDirect3DDevice9* device = graphic::scope_device();
  if (!device) return;
  context.engage();
  graphic::blend_scope_t blend;
  blend.save();
  uint32_t saved_fvf = 0;
  // Success is remembered so that a failed read is not written back as state at the end.
  const bool fvf_saved = SUCCEEDED(device->GetFVF(&saved_fvf));
  std::shared_ptr<IDirect3DBaseTexture9> saved_texture;
  const bool texture_saved = SUCCEEDED(device->GetTexture(0, &saved_texture));
  {
    graphic::render_state_scope_t alpha_reference(D3DRS_ALPHAREF, 0);
    graphic::render_state_scope_t alpha_function(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    graphic::render_state_scope_t depth_function(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    graphic::render_state_scope_t depth_test(D3DRS_ZENABLE, 1);
    const uint32_t vertex_count = static_cast<uint32_t>(fill_vertices.size());
    const uint32_t triangles = static_cast<uint32_t>(indices.size() / 3);

    if (ripple && !rings.empty()) {
      // A missing ring picture leaves the plate without rings rather than drawing white rings.
      std::shared_ptr<IDirect3DTexture9> ring_texture;
      if (ring_image.texture) {
        ring_image.texture->load();
        ring_texture = ring_image.texture->device_texture();
      }
      if (ring_texture) {
        graphic::apply_blend(graphic::blend_preset(2));
        device->SetFVF(panel_ring_fvf);
        device->SetTexture(0, ring_texture);
        graphic::render_state_scope_t depth_writes(D3DRS_ZWRITEENABLE, 0);
        graphic::sampler_state_scope_t address_u(0, D3DSAMP_ADDRESSU), address_v(0, D3DSAMP_ADDRESSV);
        // Coordinates run far outside 0 to 1 while a ring is small; wrapping would tile the
        // picture across the area, whereas the border shows it once.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
        for (const panel_ring_t& ring : rings)
          device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertex_count, triangles, indices.data(),
                                         D3DFMT_INDEX32, ring.vertices.data(), sizeof(panel_ring_vertex_t));
      }
    }

    graphic::apply_blend(graphic::blend_preset(graphic::kNormalBlendPreset));
    device->SetFVF(panel_fill_fvf);
    device->SetTexture(0, nullptr);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertex_count, triangles, indices.data(),
                                   D3DFMT_INDEX32, fill_vertices.data(), sizeof(panel_fill_vertex_t));
    // Without the depth test the faint copy covers the whole plate, adding to the parts in view
    // and alone where geometry hides them. This scope is destroyed before the earlier one on the
    // same state, so the two nest.
    graphic::render_state_scope_t no_depth_test(D3DRS_ZENABLE, 0);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertex_count, triangles, indices.data(),
                                   D3DFMT_INDEX32, see_through_vertices.data(), sizeof(panel_fill_vertex_t));
  }
  if (texture_saved) device->SetTexture(0, saved_texture);
  if (fvf_saved) device->SetFVF(saved_fvf);
  blend.end();
}

// ---- terrain panels ----

geo_panel_drawer_t::geo_panel_drawer_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), collision_drawer_t(args, owner_), owner(owner_), floor_height(args.lift) {
  visible = true;
}

bool geo_panel_drawer_t::terrain_key_held() {
  // Without the input object the key counts as up; 0x80 is DirectInput's pressed bit.
  if (!DIapp) return false;
  return (DIapp->Keyboard[terrain_key] & 0x80u) != 0 ||
         (DIapp->Pad.rgbButtons[terrain_pad_button] & 0x80u) != 0;
}

void geo_panel_drawer_t::build() {
  std::vector<grid_2> lists[5];
  if (collision) {
    const size_t width = static_cast<size_t>(std::max(field::battle_grid().width, 0));
    const std::vector<grid_cell_t>& records = collision->cells();
    // Guards the division below.
    if (width > 0)
      for (size_t i = 0; i < records.size(); ++i) {
        const int32_t kind = records[i].kind;
        // Kinds outside the five panels get no plate.
        if (kind < 0 || kind >= 5) continue;
        // Records lie row by row: at width 10, record 23 is cell (3, 2).
        lists[kind].emplace_back(static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
      }
  }
  for (size_t k = 0; k < 5; ++k) {
    drawer_args_t panel_args{drawer_kind_t::grid_panel, floor_height, 0, kind_colours[k]};
    panel_args.hidden = true;
    panels[k] = std::make_shared<grid_panel_drawer_t>(panel_args, owner);
    // A kind without cells still gets a panel, which then declines to draw. The anchor has no
    // visible effect, as these panels have no ripple.
    panels[k]->set_cells(grid_2{0, 0}, std::move(lists[k]));
    panels[k]->set_visible(true);
  }
  // The kinds are read once; later changes show only after the flag is raised again.
  dirty = false;
}

bool geo_panel_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (a != 0 || pass != 1) return false;
  if (!terrain_key_held()) return false;
  if (dirty) build();
  return true;
}

void geo_panel_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  // Each panel's wants_draw has to come first, as it builds the geometry that draw submits.
  for (const std::shared_ptr<grid_panel_drawer_t>& panel : panels)
    if (panel && panel->wants_draw(1, 0, 0)) panel->draw(context, 1, 0, 0);
}

}  // namespace kestrin::battle
