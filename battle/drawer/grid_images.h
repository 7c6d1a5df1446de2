#pragma once
// The grid images: one picture of the battle image table on every cell of a
// cell set, laid on the ground, drawn solid before the field's geometry and
// as a faint copy after it, where it shows through what hides it.

#include <cstdint>
#include <vector>

#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/image.h"

namespace kestrin::battle {

/// Cell pictures are widened by this factor about the opposite edge, so neighbours meet without a seam.
inline constexpr float grid_image_widening = 1.01f;
/// The faint copy's share of the opacity.
inline constexpr double grid_image_faint = 0.2;
/// The cell's corners lie this far (cells) from its centre.
inline constexpr float grid_image_corner_reach = 0.485f;
/// The vertex format: position, colour and one texture pair.
inline constexpr uint32_t grid_image_fvf = 0x142;

/// A grid image's vertex: position, ARGB colour, texture coordinates (24 bytes).
struct grid_image_vertex_t {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(grid_image_vertex_t) == 24);

/// One picture of the battle image table on each of its cells.
class grid_image_drawer_t : public grid_area_drawer_t {
 public:
  /// A hidden area with no cells showing the image of the id (args.image).
  grid_image_drawer_t(const drawer_args_t& args, system_t* owner);
  /// Shows the record of the id; a missing record or picture shows nothing; the current id does nothing.
  void set_image(int32_t id) override;
  /// Visible, a = 0, cells, pass 1 for b of 1 or less and 10 for b = 2, a picture, and geometry.
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  /// At least that opacity from the next draw on; never lowers it.
  void raise_opacity(float at_least) override;
  /// Builds both vertex sets from the cells.
  void build();

  int32_t built_version = 0;
  int32_t image_id = 0;
  image_source_t image;
  float size = 1.0f;
  float opacity = 1.0f;
  /// Set 0 before the field's geometry, set 1 (faint) after it.
  std::vector<grid_image_vertex_t> vertices[2];
  std::vector<uint32_t> indices;
};

}  // namespace kestrin::battle
