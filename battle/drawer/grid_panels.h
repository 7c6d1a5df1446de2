#pragma once
// The grid panels: translucent coloured plates laid just over the ground on a
// set of battle cells, with an optional ripple of rings running out from the
// anchor cell, drawn solid where they are in view and faint where geometry
// hides them; and the terrain panels, five of them colouring every cell by
// its kind while the terrain key is held.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/image.h"

namespace kestrin::battle {

/// P: the ripple's period; a ring crosses the area in 5 seconds of P / 5 per second.
extern const double ripple_period;
/// The smallest positive normal double: the first ring step after a build, so the rings get their
/// colours and texture coordinates at once.
inline constexpr double ripple_first_step = 2.2250738585072014e-308;
/// The battle image record of the ring picture.
inline constexpr int32_t ring_image_id = 10;
/// Corner heights are sampled this far (cells) from the centre towards the corner.
inline constexpr float panel_corner_reach = 0.485f;
/// Alpha factors of the plate, the plate under a ripple, the see-through plate and the rings.
inline constexpr double panel_plate_alpha = 0.8;
inline constexpr double panel_ripple_plate_alpha = 0.75;
inline constexpr double panel_see_through_alpha = 0.2;
inline constexpr double panel_ring_alpha = 0.5;
/// The most rings a ripple gets, however large the radius override (a guard against a huge one).
inline constexpr size_t panel_max_rings = 64;
/// Vertex formats: position and colour; position, colour and one texture pair.
inline constexpr uint32_t panel_fill_fvf = 0x42;
inline constexpr uint32_t panel_ring_fvf = 0x142;

/// A hide timer: counts down while above 0 and hides its drawer (through its own handle) when it
/// passes 0. 0 at construction: off.
class panel_hide_timer_t {
 public:
  double hide_timer = 0.0;

 protected:
  /// Counts the timer down by the seconds; true when it ran out in this step.
  bool run_hide_timer(double seconds);
};

/// A plate vertex: position and ARGB colour (16 bytes).
struct panel_fill_vertex_t {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(panel_fill_vertex_t) == 16);

/// A ring vertex: position, ARGB colour and texture coordinates (24 bytes).
struct panel_ring_vertex_t {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(panel_ring_vertex_t) == 24);

/// One ring of the ripple: its vertices, its fade-in (0 to 1) and its phase (0 to P).
struct panel_ring_t {
  std::vector<panel_ring_vertex_t> vertices;
  double fade = 0.0;
  double phase = 0.0;
};

/// The ground height (world y) at a world point, from the installed ground source; a miss takes the
/// collision height of the cell given.
float panel_ground_height(const collision_t* collision, float x, float z, grid_2 cell);

/// Cell panels in one colour, rebuilt lazily when the version changes.
class grid_panel_drawer_t : public grid_area_drawer_t, public panel_hide_timer_t {
 public:
  grid_panel_drawer_t(const drawer_args_t& args, system_t* owner);
  /// The colour (ARGB).
  virtual uint32_t colour() const { return args.colour; }
  /// A different colour raises the version.
  void set_colour(uint32_t colour) override;
  /// The ripple of rings from the anchor; a change raises the version.
  void set_ripple(bool on) override;
  /// A radius in place of the area's own, so the panels of a group ripple in step (NaN: none;
  /// negative or infinite counts as 0); a change raises the version.
  void set_radius_override(float value);

  /// The hide timer, the ring steps; a hidden panel gives up its geometry.
  void update(double seconds) override;
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  /// Builds the plate and the rings from the cells.
  void build();

  int32_t built_version = 0;
  image_source_t ring_image;
  std::vector<panel_fill_vertex_t> fill_vertices;
  std::vector<panel_fill_vertex_t> see_through_vertices;
  std::vector<panel_ring_t> rings;
  std::vector<uint32_t> indices;
  bool ripple = false;
  /// The anchor cell's centre on the ground (world).
  D3DXVECTOR3 centre_point{0, 0, 0};
  /// The farthest corner's horizontal distance from the centre point, or the override.
  float radius = 0.0f;
  float radius_override;
};

/// The five panels of the terrain kinds, built the first time the terrain key is held and drawn
/// only while it is held.
class geo_panel_drawer_t : public collision_drawer_t {
 public:
  /// The kinds' colours: closed, flying only, ground, water, the fourth kind.
  static constexpr uint32_t kind_colours[5] = {0x80800000u, 0x80000000u, 0x80008000u, 0x80000080u,
                                               0x80606060u};
  /// The terrain key (DirectInput code of Space) and pad button.
  static constexpr int terrain_key = 0x39;
  static constexpr int terrain_pad_button = 3;

  geo_panel_drawer_t(const drawer_args_t& args, system_t* owner);
  /// Pass 1, a = 0 and the key or button held; builds the panels the first time.
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  /// Sorts the cells by kind into the five panels.
  void build();
  /// Whether Space or pad button 3 is down in this frame's input.
  static bool terrain_key_held();

  system_t* owner = nullptr;
  float floor_height = 0.0f;
  bool dirty = true;
  std::shared_ptr<grid_panel_drawer_t> panels[5];
};

}  // namespace kestrin::battle
