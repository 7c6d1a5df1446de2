#pragma once
// The battle's screen pictures: a quad in screen pixels whose look comes from
// a rectangle of a texture or a flat colour, built into pre-transformed
// vertices once per change and drawn sharp on whole pixels.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/FileTexture.h"
#include "platform/d3d9/Device.h"

class D3DFont;

namespace kestrin {

namespace battle {
struct image_record_t;
}

/// A base of the image sources.
class image_source_base_t {
 public:
  virtual ~image_source_base_t() = default;
};

/// A rectangle cut out of a texture.
class image_source_t : public image_source_base_t {
 public:
  /// Loads the texture of the name at full size (the texture size divisor 1 for the load) and
  /// stores the rest.
  void set(const std::string& texture_name, float px, float py, float ax, float ay, float left, float top,
           float right, float bottom, float scale);
  /// No texture, zero values, scale 1.
  void reset();
  /// `set` from a battle image record at a position: its texture, its anchor times |s| (s the
  /// scale, or the layout scale when NaN), its rectangle and the scale; no record (or one that
  /// names no picture) resets the source.
  void set_from_record(float s, const battle::image_record_t* record, float px, float py);
  /// The rectangle in texture coordinates and, when asked, the drawn size; false and zeros without
  /// a loaded texture.
  bool texture_coordinates(float (&uv)[4], float* size = nullptr) const;
  /// The source's scale, the layout scale when it is NaN.
  float effective_scale() const;

  std::shared_ptr<graphic::file_texture_t> texture;
  float position[2] = {0, 0};
  float anchor[2] = {0, 0};
  float rectangle[4] = {0, 0, 0, 0};
  float scale = 1.0f;
};

/// A flat colour over a rectangle relative to the image's position, or its frame only.
class solid_source_t : public image_source_base_t {
 public:
  float left = 0, top = 0, right = 0, bottom = 0;
  uint32_t colour = 0;
  bool outline = false;
};

/// A pre-transformed vertex: screen position, depth, rhw, colour, texture coordinates (28 bytes).
struct screen_vertex_t {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(screen_vertex_t) == 28);

std::shared_ptr<solid_source_t> make_solid_source(float left, float top, float right, float bottom,
                                                  uint32_t colour, bool outline);

/// A screen picture.
class image_t {
 public:
  image_t() = default;
  /// An image over a shared copy of the source.
  explicit image_t(const image_source_t& source);

  void set_source(std::shared_ptr<image_source_base_t> source);
  void reset();
  void set_position(float x, float y);
  void set_scale(float s);
  /// Clamped to [0, 1]; recolours built vertices in place.
  void set_opacity(double value);
  /// Rebuilds when dirty or when the followed point moved; true when there are no vertices.
  bool prepare();
  /// Draws the image; with restore_states the texture and vertex format are set back after.
  void draw(bool restore_states);
  /// Builds the vertices now.
  void rebuild();

  std::shared_ptr<image_source_base_t> source;
  float position[2] = {0, 0};
  const float* follow = nullptr;
  float followed[2] = {0, 0};
  double opacity = 1.0;
  float top_depth = 0, bottom_depth = 0;
  float scale[2] = {1.0f, 1.0f};
  float rotation = 0;
  bool dirty = false;
  bool smooth = false;
  std::shared_ptr<IDirect3DTexture9> texture;
  std::vector<screen_vertex_t> vertices;
  float rectangle[4] = {NAN, NAN, NAN, NAN};

 private:
  void reset_transform();
  bool follow_moved();
  void clear_build();
};

/// An image over a new flat-colour source, dirty.
image_t make_solid_image(float left, float top, float right, float bottom, uint32_t colour, bool outline);

// ---- battle image look-ups and fonts ----

namespace battle {

/// The "btlImage" record of the id; a missing id is logged once per id and battle.
const image_record_t* battle_image_record(int32_t id);

/// The message font height the battle's font requests compare with (the HUD font size).
int32_t message_font_height();
/// The shared battle font of a pixel height: the menu font of kind 1, not bold; at the message
/// font height it asks for 512 × clamp(trunc(height / 25 + 0.5), 1, 2) as its extra value.
std::shared_ptr<D3DFont> font_for_size(int32_t pixels);
/// The same request with another font kind and last value (the captions' alternative style).
std::shared_ptr<D3DFont> font_for_size(int32_t pixels, int32_t kind, float last);

}  // namespace battle

// ---- end of battle image look-ups and fonts ----

}  // namespace kestrin
