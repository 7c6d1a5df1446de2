// The grid lines.
#include "battle/drawer/grid_lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/MainSettings.h"
#include "app/dx/D3DApplication.h"
#include "battle/drawer/grid_panels.h"
#include "battle/system/collision.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "engine/LogStream.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

namespace {

// Outlines cells on the ground, either the whole grid or one set of cells, with edges that follow
// the terrain. The per-frame query wants_draw picks the mesh from the setting, the held key and
// the newest live request, and builds it on first need; draw uses whatever is current, so it
// relies on that query having run. Meshes not in use wait in a cache, the latest in front, so that
// going back to one needs no rebuild. Edges are drawn through a D3DX line object, faint and then
// solid, or as a plain line list when that object is not available.
struct grid_line_point_t {
  float x, z;
};

// The ground height under a point, queried a hair along +x and -z; a height that is not a number
// counts as 0 so that the line lies at the floor height.
float grid_line_ground(const collision_t* collision, grid_line_point_t p, grid_2 cell) {
  const float h =
      panel_ground_height(collision, p.x + grid_line_query_nudge, p.z - grid_line_query_nudge, cell);
  // Infinite heights count as 0 as well, not only NaN.
  return std::isfinite(h) ? h : 0.0f;
}

// The colour's own alpha byte is replaced: 0xff204060 with alpha 0x80 gives 0x80204060. The alpha
// must not exceed 255, as higher bits are shifted out.
uint32_t grid_line_alpha(uint32_t colour, uint32_t alpha) { return alpha << 24 | (colour & 0xffffffu); }

}  // namespace

// ---- request stacks ----

std::shared_ptr<bool> weak_stacks_t::push(int32_t stack, bool on) {
  // The caller holds the only strong reference and the stack a weak one, so a request ends by
  // itself when its last holder lets go.
  auto flag = std::make_shared<bool>(on);
  // An unknown stack still yields a usable flag, so callers need no null check, but nothing reads
  // it.
  if (stack != 0 && stack != 1) return flag;
  std::vector<std::weak_ptr<bool>>& entries = stacks[stack];
  while (!entries.empty() && entries.back().expired()) entries.pop_back();
  // Only expired entries at the end have been trimmed; one buried under a live request stays until
  // it becomes the last.
  entries.push_back(flag);
  return flag;
}

// The newest live request alone decides. With true pushed first and false after it the answer is
// false, and it turns true again once the holder of the second lets go.
bool weak_stacks_t::shown(int32_t stack) {
  if (stack != 0 && stack != 1) return false;
  std::vector<std::weak_ptr<bool>>& entries = stacks[stack];
  while (!entries.empty() && entries.back().expired()) entries.pop_back();
  if (entries.empty()) return false;
  const std::shared_ptr<bool> newest = entries.back().lock();
  return newest && *newest;
}

// ---- the drawer ----

grid_line_drawer_t::grid_line_drawer_t(const drawer_args_t& args, system_t* owner)
    : drawer_t(args), collision_drawer_t(args, owner), floor_drawer_t(args, owner) {
  // The parameter hides the member of the same name, hence the explicit this.
  this->args.colour = grid_line_colour;
  line_mode = true;
}

bool grid_line_drawer_t::whole_grid_key_held() { return geo_panel_drawer_t::terrain_key_held(); }

void grid_line_drawer_t::shelve_current(bool evict) {
  if (!current) return;
  // The move leaves current null, so the caller has to put another mesh in its place.
  cache.push_front(std::move(current));
  // One push adds one mesh, so dropping the one at the back, shelved longest ago, is enough to
  // hold the limit.
  if (evict && cache.size() > grid_line_cache_size) cache.pop_back();
}

void grid_line_drawer_t::take_whole_grid() {
  // A mesh without a cell list stands for the whole grid; one with an empty list is a different
  // thing and outlines nothing.
  const auto whole = std::find_if(cache.begin(), cache.end(), [](const auto& mesh) { return !mesh->cells; });
  if (whole != cache.end()) {
    // Overwrites current, so callers shelve the old mesh first. The entry is erased after the
    // move, or a null pointer would stay in the cache and break the searches.
    current = std::move(*whole);
    cache.erase(whole);
  } else {
    current = std::make_unique<grid_line_mesh_t>();
  }
}

void grid_line_drawer_t::set_cells(grid_2 /*centre*/, std::vector<grid_2> list) {
  // Sorted and without duplicates, the same cells compare equal in whatever order they arrive,
  // which both the check below and the cache search depend on.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  if (current && current->cells && *current->cells == list) return;
  cells = list;
  // No eviction yet: the mesh about to be searched for could be the one at the back.
  shelve_current(false);
  const auto found = std::find_if(cache.begin(), cache.end(),
                                  [&list](const auto& mesh) { return mesh->cells && *mesh->cells == list; });
  if (found != cache.end()) {
    // On a hit one mesh goes in and one comes out, so the cache does not grow and needs no
    // trimming.
    current = std::move(*found);
    cache.erase(found);
    return;
  }
  current = std::make_unique<grid_line_mesh_t>();
  current->cells = std::move(list);
  if (cache.size() > grid_line_cache_size) cache.pop_back();
}

bool grid_line_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (a != 0 || pass != 1 || args.colour == 0) return false;
  const int32_t mode = Settings().BattleGridLine3;
  bool whole = true;
  // Modes above 2 and the held key show the whole grid without a request. Otherwise a negative
  // mode shows nothing, mode 0 shows the cell set and mode 1 the whole grid on a request in stack
  // 0, and mode 2 the whole grid on a request in stack 1.
  if (mode <= 2 && !whole_grid_key_held()) {
    if (mode < 0) return false;
    whole = mode != 0;
    if (!requests.shown(mode == 2 ? 1 : 0)) return false;
  }
  if (whole) {
    // The cell set goes to the front of the cache, which is where the other branch looks for it
    // when the areas return.
    if (current && current->cells) shelve_current(true);
    if (!current) take_whole_grid();
  } else {
    // Guarantees a mesh to dereference below. Until a cell set has been given, this is the whole
    // grid.
    if (!current) take_whole_grid();
    // The areas come back after the whole grid was shown.
    if (!current->cells && !cache.empty() && cache.front()->cells) std::swap(current, cache.front());
  }
  const int32_t s = slot();
  // Empty indices mean not built yet. A set with no cell on the grid stays empty and is tried
  // again on the next query.
  if (current->slots[s].indices.empty()) build(*current, s);
  return !current->slots[s].indices.empty();
}

void grid_line_drawer_t::build(grid_line_mesh_t& mesh, int32_t which) {
  grid_line_slot_t& slot = mesh.slots[which];
  slot.vertices.clear();
  slot.indices.clear();
  slot.segments.clear();
  const field::battle_grid_t& g = field::battle_grid();
  // Negative sizes become 0, as they would turn into huge counts when cast to size_t below.
  const int32_t width = std::max(g.width, 0), height = std::max(g.height, 0);
  // Baked into the vertices, where only the plain line list uses it; the line object takes its
  // colour from args at draw time.
  const uint32_t tint = args.colour;

  const auto add_cell = [&](grid_2 c) {
    // Eight vertices per cell, two for each edge. Corners are not shared, because neighbouring
    // edges may be drawn at different places.
    const uint32_t b = static_cast<uint32_t>(slot.vertices.size());
    for (uint32_t i = 0; i < 8; ++i) slot.indices.push_back(b + i);
    // Doubles: a cell far off the origin must not lose its place before it is turned into a float.
    const double x = c.x, y = c.y, h = height;
    const float x0 = static_cast<float>(x * g.cell_width + g.origin[0]);
    const float x1 = static_cast<float>((x + 1.0) * g.cell_width + g.origin[0]);
    // Rows run against z: with height 10, depth 1 and origin 0, row 0 spans z 10 to 9 and row 9
    // spans 1 to 0.
    const float z0 = static_cast<float>((h - y) * g.cell_depth + g.origin[2]);
    const float z1 = static_cast<float>((h - y - 1.0) * g.cell_depth + g.origin[2]);
    // The direction from the first corner to the second, so that insets point into the cell along
    // falling axes too. In the example above sz is -1, which puts the inner point below 10 and the
    // outside one above it.
    const float sx = x1 > x0 ? 1.0f : -1.0f, sz = z1 > z0 ? 1.0f : -1.0f;
    const float in = grid_line_inset, out = grid_line_outside;
    // Edge k runs from corner k to corner k + 1, and the last one closes the ring back to corner
    // 0.
    const grid_line_point_t corners[4] = {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}};
    const grid_line_point_t inner[4] = {{x0 + in * sx, z0 + in * sz},
                                        {x0 + in * sx, z1 - in * sz},
                                        {x1 - in * sx, z1 - in * sz},
                                        {x1 - in * sx, z0 + in * sz}};
    // Two points beyond each edge, in from its ends.
    const grid_line_point_t outside[8] = {{x0 + in * sx, z0 - out * sz}, {x0 - out * sx, z0 + in * sz},
                                          {x0 - out * sx, z1 - in * sz}, {x0 + in * sx, z1 + out * sz},
                                          {x1 - in * sx, z1 + out * sz}, {x1 + out * sx, z1 - in * sz},
                                          {x1 + out * sx, z0 + in * sz}, {x1 - in * sx, z0 - out * sz}};
    float inner_height[4], outside_height[8];
    for (int k = 0; k < 4; ++k) inner_height[k] = grid_line_ground(collision, inner[k], c) + floor_height;
    for (int j = 0; j < 8; ++j) outside_height[j] = grid_line_ground(collision, outside[j], c) + floor_height;
    for (int k = 0; k < 4; ++k) {
      // Edge k is compared with outside points 2k + 1 and 2k + 2, the two lying beyond it: edge 0
      // uses 1 and 2, edge 3 uses 7 and, wrapped round, 0.
      const int next = (k + 1) % 4;
      // An edge along a step in the ground is drawn inside the cell, clear of the step.
      const bool steep = std::fabs(inner_height[k] - outside_height[2 * k + 1]) > grid_line_steep ||
                         std::fabs(inner_height[next] - outside_height[(2 * k + 2) % 8]) > grid_line_steep;
      const grid_line_point_t* points = steep ? inner : corners;
      // The height is that of the inset point even when the corner itself is drawn, so the edge
      // keeps to this cell's ground and not its neighbour's.
      slot.vertices.push_back({points[k].x, inner_height[k], points[k].z, tint});
      slot.vertices.push_back({points[next].x, inner_height[next], points[next].z, tint});
    }
  };

  if (!(mesh.cells && mesh.cells->empty())) {
    const size_t grid_cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Listed cells may lie off the grid and are skipped below. As the list has no duplicates, no
    // more than the grid's own count can remain.
    const size_t outlined = mesh.cells ? std::min(mesh.cells->size(), grid_cells) : grid_cells;
    slot.vertices.reserve(outlined * 8);
    slot.indices.reserve(outlined * 8);
    if (mesh.cells) {
      // The set is sorted row by row, like the walk over the grid.
      for (const grid_2& c : *mesh.cells)
        if (c.x >= 0 && c.x < width && c.y >= 0 && c.y < height) add_cell(c);
    } else {
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) add_cell(grid_2{x, y});
    }
  }

  // One line object serves every mesh and is made by the first build that succeeds in creating it.
  if (!line) {
    std::shared_ptr<ID3DXLine> made;
    const std::shared_ptr<IDirect3DDevice9> device = D3dapp ? D3dapp->Device : nullptr;
    // Vertices and indices are complete by now, so a failure only leaves the segments empty, and
    // draw falls back to the plain list. A later build tries again, but the warning is logged
    // once.
    if (FAILED(D3DXCreateLine(device, &made))) {
      if (!line_failure_logged) {
        line_failure_logged = true;
        kestrin::log_line() << "warning: grid lines: no line object; drawn as plain lines.";
      }
      return;
    }
    made->SetAntialias(1);
    made->SetWidth(1.0f);
    line = std::move(made);
  }
  // Two indices make one edge, so a cell gives four segments.
  const size_t count = slot.indices.size() / 2;
  slot.segments.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const grid_line_vertex_t& a = slot.vertices[slot.indices[2 * i]];
    const grid_line_vertex_t& b = slot.vertices[slot.indices[2 * i + 1]];
    slot.segments.push_back({{D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z)}});
  }
  // Reserved here so that the per-frame resizes stay within capacity; reserving less than before
  // does not shrink it.
  screen_segments.reserve(count);
  screen_points.reserve(count);
}

void grid_line_drawer_t::draw_line_list(IDirect3DDevice9& device, const grid_line_slot_t& slot) {
  if (slot.indices.size() < 2) return;
  graphic::render_state_scope_t smooth(D3DRS_ANTIALIASEDLINEENABLE, 1);
  device.DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, static_cast<uint32_t>(slot.vertices.size()),
                                static_cast<uint32_t>(slot.indices.size() / 2), slot.indices.data(),
                                D3DFMT_INDEX32, slot.vertices.data(), sizeof(grid_line_vertex_t));
}

size_t grid_line_drawer_t::project_segments(const grid_line_slot_t& slot, const D3DVIEWPORT9& viewport,
                                            const D3DXMATRIX& view, const D3DXMATRIX& projection) {
  // The segments are already in world space, so the world matrix is the identity.
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  // Sized within what the build reserved: no allocation per frame.
  screen_segments.resize(slot.segments.size());
  if (slot.segments.empty()) return 0;
  const auto n = static_cast<uint32_t>(slot.segments.size() * 2);
  // All segment ends are handled as one run of vectors, which holds only while a segment consists
  // of nothing but its two ends.
  D3DXVec3ProjectArray(screen_segments.front().ends, sizeof(D3DXVECTOR3), slot.segments.front().ends,
                       sizeof(D3DXVECTOR3), &viewport, &projection, &view, &world, n);
  const float left = static_cast<float>(viewport.X), top = static_cast<float>(viewport.Y);
  const float right = left + static_cast<float>(viewport.Width),
              bottom = top + static_cast<float>(viewport.Height);
  const auto in_depth = [](const D3DXVECTOR3& p) { return p.z >= 0.0f && p.z <= 1.0f; };
  const auto on_screen = [&](const D3DXVECTOR3& p) {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  };
  // Keeps a segment when at least one end lies between the near and far planes and at least one
  // end, not necessarily the same, is inside the viewport. The right and bottom borders are
  // exclusive: at X 0 and width 1280, x = 1280 is outside.
  screen_segments.erase(std::remove_if(screen_segments.begin(), screen_segments.end(),
                                       [&](const grid_line_segment_t& s) {
                                         return !(in_depth(s.ends[0]) || in_depth(s.ends[1])) ||
                                                !(on_screen(s.ends[0]) || on_screen(s.ends[1]));
                                       }),
                        screen_segments.end());
  return screen_segments.size();
}

void grid_line_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  if (!current) return;
  IDirect3DDevice9* device = graphic::scope_device();
  if (!device) return;
  const grid_line_slot_t& slot = current->slots[this->slot()];
  context.engage();
  graphic::blend_scope_t blend;
  blend.save();
  graphic::apply_blend(graphic::blend_preset(graphic::kNormalBlendPreset));
  uint32_t saved_fvf = 0;
  const bool fvf_saved = SUCCEEDED(device->GetFVF(&saved_fvf));
  std::shared_ptr<IDirect3DBaseTexture9> saved_texture;
  const bool texture_saved = SUCCEEDED(device->GetTexture(0, &saved_texture));
  device->SetFVF(grid_line_fvf);
  // With no texture bound, the plain list shows the vertex colours alone.
  device->SetTexture(0, nullptr);
  {
    // Lets pixels of very low alpha pass, which an alpha test left on by earlier drawing could
    // reject.
    graphic::render_state_scope_t alpha_function(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    // Depth is still tested where enabled, but the lines leave no depth of their own to hide what
    // is drawn later.
    graphic::render_state_scope_t depth_writes(D3DRS_ZWRITEENABLE, 0);
    // Segments can be empty although the line object exists, when this slot was built before the
    // object could be made.
    if (!line || slot.segments.empty()) {
      draw_line_list(*device, slot);
    } else {
      D3DVIEWPORT9 viewport{};
      D3DXMATRIX view, projection, world;
      D3DXMatrixIdentity(&world);
      device->GetViewport(&viewport);
      device->GetTransform(D3DTS_VIEW, &view);
      device->GetTransform(D3DTS_PROJECTION, &projection);
      project_segments(slot, viewport, view, projection);
      if (!screen_segments.empty()) {
        // End is called only after a successful Begin; a failed one draws the plain list instead.
        if (FAILED(line->Begin())) {
          draw_line_list(*device, slot);
        } else {
          const uint32_t alpha = args.colour >> 24;
          const uint32_t flat = grid_line_alpha(args.colour, alpha / grid_line_flat_divisor);
          // Multiplied before dividing, as integer division of the tenths alone would give 0: 7
          // tenths of alpha 128 would be 896 / 10 = 89.
          const uint32_t solid = grid_line_alpha(args.colour, alpha * grid_line_solid_tenths / 10);
          screen_points.resize(screen_segments.size());
          for (size_t i = 0; i < screen_segments.size(); ++i) {
            const grid_line_segment_t& s = screen_segments[i];
            // The flat line's 2D points are copied out now, because the unprojection below
            // overwrites the screen positions.
            screen_points[i] = {
                {D3DXVECTOR2(s.ends[0].x, s.ends[0].y), D3DXVECTOR2(s.ends[1].x, s.ends[1].y)}};
          }
          // A faint flat line over everything, then the line where the ground shows it.
          for (const grid_line_points_t& p : screen_points) line->Draw(p.ends, 2, flat);
          const auto kept = static_cast<uint32_t>(screen_segments.size() * 2);
          // Culling has broken the match with the slot's segments, so the world positions are won
          // back from the kept screen ones, in place. If that fails, only the faint lines appear.
          if (D3DXVec3UnprojectArray(screen_segments.front().ends, sizeof(D3DXVECTOR3),
                                     screen_segments.front().ends, sizeof(D3DXVECTOR3), &viewport,
                                     &projection, &view, &world, kept)) {
            // D3DX multiplies row vectors, so the view comes first; the identity world matrix can
            // be left out.
            const D3DXMATRIX view_projection = view * projection;
            for (const grid_line_segment_t& s : screen_segments)
              line->DrawTransform(s.ends, 2, &view_projection, solid);
          }
          line->End();
        }
      }
    }
  }
  // Put back only when the read succeeded; otherwise the empty saved value would replace an
  // unknown state.
  if (texture_saved) device->SetTexture(0, saved_texture);
  if (fvf_saved) device->SetFVF(saved_fvf);
  blend.end();
}

// Null when the battle's grid lines are absent or of another drawer type, so callers must check.
// The pointer leads into the drawer and is valid only as long as that lives.
weak_stacks_t* grid_line_requests(system_t& battle) {
  auto* lines = dynamic_cast<grid_line_drawer_t*>(battle.grid_lines.get());
  return lines ? &lines->requests : nullptr;
}

}  // namespace kestrin::battle
