#pragma once
// The grid lines: thin light outlines of battle cells over the ground, either
// the cells of the areas the grid panels show or every cell of the grid, as
// the grid-line setting, the terrain key and the turn phases' requests decide.
// The meshes of recently shown cell sets stay cached, so going back and forth
// between areas does not rebuild them.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "platform/d3dx9/D3DXLine.h"

namespace kestrin::battle {

/// The lines' colour at construction (ARGB).
inline constexpr uint32_t grid_line_colour = 0xa0c0c0c0u;
/// Vertex format of the line list: position and colour.
inline constexpr uint32_t grid_line_fvf = 0x42;
/// Most cached meshes besides the current one.
inline constexpr size_t grid_line_cache_size = 9;
/// A ground step steeper than this across an edge moves the edge's line inside the cell.
inline constexpr float grid_line_steep = 0.2f;
/// How far inside the cell such a line is drawn.
inline constexpr float grid_line_inset = 0.025f;
/// How far beyond an edge its outside heights are sampled, and in from the edge's ends.
inline constexpr float grid_line_outside = 0.05f;
/// Every ground query is made this far along +x and -z of its point.
inline constexpr float grid_line_query_nudge = 0.001f;
/// Alpha divisor of the faint flat pass and the share of the transformed pass (tenths).
inline constexpr uint32_t grid_line_flat_divisor = 10;
inline constexpr uint32_t grid_line_solid_tenths = 9;

/// A line-list vertex: position and ARGB colour (16 bytes).
struct grid_line_vertex_t {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(grid_line_vertex_t) == 16);

/// One line's two ends in the world, or on the screen with depth (24 bytes).
struct grid_line_segment_t {
  D3DXVECTOR3 ends[2];
};
static_assert(sizeof(grid_line_segment_t) == 24);

/// Two screen points of one line.
struct grid_line_points_t {
  D3DXVECTOR2 ends[2];
};

/// One way of building a cell set's lines: vertices, two indices per line, and the lines' ends.
struct grid_line_slot_t {
  std::vector<grid_line_vertex_t> vertices;
  std::vector<uint32_t> indices;
  std::vector<grid_line_segment_t> segments;
};

/// The lines of one cell set: the cells (sorted, without repeats; none stands for the whole grid)
/// and its two slots, each built on first use.
struct grid_line_mesh_t {
  std::optional<std::vector<grid_2>> cells;
  grid_line_slot_t slots[2];
};

/// The phases' line requests in two stacks: a phase pushes a flag and keeps the owner; when it drops
/// the owner the entry expires and the stack falls back to the entry below.
class weak_stacks_t {
 public:
  /// Drops the stack's expired entries from its back, then appends a weak reference to a new flag
  /// holding `shown` and answers its owner. A stack other than 0 or 1 places nothing.
  std::shared_ptr<bool> push(int32_t stack, bool shown);
  /// Drops the stack's expired entries from its back; whether its newest entry says shown (an
  /// empty stack says no).
  bool shown(int32_t stack);

  std::vector<std::weak_ptr<bool>> stacks[2];
};

/// The grid-line drawer the maker builds for the battle; its colour (ARGB) is `args.colour`.
class grid_line_drawer_t : public floor_drawer_t {
 public:
  grid_line_drawer_t(const drawer_args_t& args, system_t* owner);

  /// The cells to outline in area mode: sorted and without repeats (the caller's anchor is not
  /// used); an equal set changes nothing, another comes from the cache or is made anew.
  void set_cells(grid_2 centre, std::vector<grid_2> list) override;
  /// Pass 1 and a = 0 with a colour: picks the whole grid or the areas by the setting, the terrain
  /// key and the requests, builds the current slot when empty; whether it has lines.
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  /// The lines through the line object (a faint flat pass over everything and a depth-tested pass),
  /// or an antialiased line list without it.
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  /// The mesh slot in use: 1 while the cockpit's line mode is set, else 0.
  int32_t slot() const { return line_mode ? 1 : 0; }
  /// Builds a slot of a mesh from the grid and the ground.
  void build(grid_line_mesh_t& mesh, int32_t slot);
  /// Projects the slot's segments into the screen segments (world identity) and keeps, in order,
  /// those with an end in the depth range 0 to 1 and an end inside the viewport; how many.
  size_t project_segments(const grid_line_slot_t& slot, const D3DVIEWPORT9& viewport, const D3DXMATRIX& view,
                          const D3DXMATRIX& projection);
  /// Whether Space or pad button 3 is down in this frame's input.
  static bool whole_grid_key_held();

  weak_stacks_t requests;
  std::unique_ptr<grid_line_mesh_t> current;
  /// Most recent first.
  std::deque<std::unique_ptr<grid_line_mesh_t>> cache;
  std::vector<grid_line_segment_t> screen_segments;
  std::vector<grid_line_points_t> screen_points;
  std::shared_ptr<ID3DXLine> line;

 private:
  /// Puts the current mesh at the cache's front; with `evict`, drops the back beyond the cache size.
  void shelve_current(bool evict);
  /// Makes the whole-grid mesh current: the cached one, or a new one.
  void take_whole_grid();
  /// The line list with antialiasing on.
  void draw_line_list(IDirect3DDevice9& device, const grid_line_slot_t& slot);
  bool line_failure_logged = false;
};

/// The request stacks of the battle's grid-line drawer, or null while it is a stand-in.
weak_stacks_t* grid_line_requests(system_t& battle);

}  // namespace kestrin::battle
