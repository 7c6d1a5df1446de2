// Building and drawing the battle's screen pictures.
#include "battle/drawer/image.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <set>

#include "app/Startup.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/tables.h"
#include "engine/FieldMath.h"
#include "engine/LogStream.h"
#include "foundation/FileKind.h"
#include "menu/Menu2Font.h"
#include "engine/RenderStateScope.h"
#include "engine/ScreenLayout.h"

namespace kestrin {

namespace {

constexpr uint32_t kImageTexturedFvf = 0x144;  // pre-transformed position, colour, one uv pair
// Vertices drawn with this format keep their texture coordinates in memory; the 28-byte stride
// steps over those last eight bytes.
constexpr uint32_t kImageSolidFvf = 0x44;      // pre-transformed position, colour

// On a pixel's edge: a whole number minus a half.
bool image_on_half_pixel(float v) { return std::isfinite(v) && v + 0.5f == std::floor(v + 0.5f); }
bool image_whole(float v) { return std::isfinite(v) && v == std::floor(v); }

// Rounds halves away from zero before clamping: an alpha of 255 at opacity 0.5 gives 127.5 and
// becomes 128. The clamp keeps the result within one byte, so the callers can shift it into the
// top of a colour.
uint32_t image_alpha(double alpha, double opacity) {
  const double a = std::round(alpha * opacity);
  return static_cast<uint32_t>(std::clamp(a, 0.0, 255.0));
}

}  // namespace

// ---- sources ----

void image_source_t::set(const std::string& texture_name, float px, float py, float ax, float ay, float left,
                         float top, float right, float bottom, float s) {
  texture = std::make_shared<graphic::file_texture_t>(texture_name);
  {
    // Battle pictures always load at full size, whatever the texture quality setting.
    TextureReductionScope full_size(0);
    texture->load();
  }
  position[0] = px, position[1] = py;
  anchor[0] = ax, anchor[1] = ay;
  rectangle[0] = left, rectangle[1] = top, rectangle[2] = right, rectangle[3] = bottom;
  scale = s;
}

void image_source_t::reset() { *this = image_source_t(); }

void image_source_t::set_from_record(float s, const battle::image_record_t* record, float px, float py) {
  // A source reset here has no texture, so texture_coordinates fails for it and an image over it
  // builds no vertices.
  if (!record || record->texture.empty()) {
    reset();
    return;
  }
  // The sign of a scale only tells rebuild whether to round the corners, so the anchor takes its
  // magnitude: an anchor of -8 at scale -2 becomes -16. The anchor is scaled once, here, while the
  // rectangle stays in texture pixels and is scaled at each build. A NaN scale is stored as NaN,
  // so the size follows the layout scale of the time of the build.
  const float magnitude = std::fabs(std::isnan(s) ? g_screenLayout.scale : s);
  set(GetFilePath(file_kind::kBitmap, record->texture.c_str()), px, py, record->anchor[0] * magnitude,
      record->anchor[1] * magnitude, record->rectangle[0], record->rectangle[1], record->rectangle[2],
      record->rectangle[3], s);
}

float image_source_t::effective_scale() const { return std::isnan(scale) ? g_screenLayout.scale : scale; }

bool image_source_t::texture_coordinates(float (&uv)[4], float* size) const {
  // The outputs are zeroed before the first test, so each failing return leaves zeros and not
  // stale values.
  std::fill(std::begin(uv), std::end(uv), 0.0f);
  if (size) size[0] = size[1] = 0.0f;
  if (!texture) return false;
  texture->load();
  const std::shared_ptr<D3DTexture>& t = texture->texture();
  if (texture->state() != graphic::file_texture_t::kLoaded || !t) return false;
  const float surface_w = static_cast<float>(t->TextureWidth), surface_h = static_cast<float>(t->TextureHeight);
  const float image_w = static_cast<float>(t->ImageWidth), image_h = static_cast<float>(t->ImageHeight);
  // Zero sizes are refused because the next lines divide by them.
  if (std::min(surface_w, image_w) <= 0.0f || std::min(surface_h, image_h) <= 0.0f) return false;
  // This works out to the larger of the image width and the surface width. An image of 100 on a
  // surface of 128 divides by 128, so an edge at 50 gives 0.39; an image of 400 held on a surface
  // of 256 divides by 400, so an edge at 200 gives 0.5. Either way the rectangle is given in
  // pixels of the image, not of the surface.
  const float wt = image_w * surface_w / std::min(surface_w, image_w);
  const float ht = image_h * surface_h / std::min(surface_h, image_h);
  // A NaN edge stands for the image's own edge on that side, so four NaN values select the whole
  // picture.
  const float left = std::isnan(rectangle[0]) ? 0.0f : rectangle[0];
  const float top = std::isnan(rectangle[1]) ? 0.0f : rectangle[1];
  const float right = std::isnan(rectangle[2]) ? image_w : rectangle[2];
  const float bottom = std::isnan(rectangle[3]) ? image_h : rectangle[3];
  const float width = right - left, height = bottom - top;
  uv[0] = left / wt;
  uv[1] = top / ht;
  uv[2] = (left + width) / wt;
  uv[3] = (top + height) / ht;
  if (size) {
    const float s = std::fabs(effective_scale());
    size[0] = width * s;
    size[1] = height * s;
  }
  return true;
}

std::shared_ptr<solid_source_t> make_solid_source(float left, float top, float right, float bottom,
                                                  uint32_t colour, bool outline) {
  auto source = std::make_shared<solid_source_t>();
  source->left = left, source->top = top, source->right = right, source->bottom = bottom;
  source->colour = colour;
  source->outline = outline;
  return source;
}

// ---- images ----

image_t::image_t(const image_source_t& s) : source(std::make_shared<image_source_t>(s)), dirty(true) {}

image_t make_solid_image(float left, float top, float right, float bottom, uint32_t colour, bool outline) {
  image_t image;
  image.set_source(make_solid_source(left, top, right, bottom, colour, outline));
  return image;
}

void image_t::reset_transform() {
  position[0] = position[1] = 0.0f;
  follow = nullptr;
  followed[0] = followed[1] = 0.0f;
  opacity = 1.0;
  top_depth = bottom_depth = 0.0f;
  scale[0] = scale[1] = 1.0f;
  rotation = 0.0f;
}

void image_t::clear_build() {
  texture.reset();
  vertices.clear();
  std::fill(std::begin(rectangle), std::end(rectangle), NAN);
}

// The transform goes back to its defaults along with the build, so position, scale, opacity and
// the followed point have to be set after the source, not before.
void image_t::set_source(std::shared_ptr<image_source_base_t> s) {
  source = std::move(s);
  reset_transform();
  clear_build();
  dirty = true;
}

// Unlike set_source this leaves the image clean: without a source there is nothing to build, and
// draw stops at the empty vertex list.
void image_t::reset() {
  source.reset();
  reset_transform();
  clear_build();
  dirty = false;
}

void image_t::set_position(float x, float y) {
  // An unchanged position keeps the built vertices. NaN differs from itself, so a NaN position
  // marks the image dirty on each call, and rebuild then clears it.
  if (x == position[0] && y == position[1]) return;
  position[0] = x, position[1] = y;
  dirty = true;
}

void image_t::set_scale(float s) {
  if (s == scale[0] && s == scale[1]) return;
  scale[0] = scale[1] = s;
  dirty = true;
}

void image_t::set_opacity(double value) {
  // NaN counts as fully transparent, so it cannot reach the alpha calculation.
  value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
  if (value == opacity) return;
  opacity = value;
  // A dirty image takes the new opacity when it is rebuilt, and one without vertices has nothing
  // to recolour.
  if (dirty || vertices.empty()) return;
  uint32_t base = 0xffffffffu;
  if (auto* solid = dynamic_cast<solid_source_t*>(source.get())) base = solid->colour;
  // The same colour rule as in rebuild, so both ways give equal vertices: a solid colour with
  // alpha 0x80 at opacity 0.5 gets alpha 64 and keeps its red, green and blue. A textured image
  // uses white, which leaves the texture's colours as they are.
  const uint32_t colour = image_alpha(static_cast<double>(base >> 24) / 255.0 * 255.0, opacity) << 24 |
                          (base & 0x00ffffffu);
  for (screen_vertex_t& v : vertices) v.colour = colour;
}

// Answers true once per movement, because it copies the point as it reports the change. The image
// does not own the followed point, which must outlive the image or be replaced before the next
// draw or prepare.
bool image_t::follow_moved() {
  if (!follow || (follow[0] == followed[0] && follow[1] == followed[1])) return false;
  followed[0] = follow[0], followed[1] = follow[1];
  return true;
}

bool image_t::prepare() {
  // follow_moved has to stand first: with dirty in front, the short circuit would skip the copy,
  // and the rebuild would use the old followed point.
  if (follow_moved() || dirty) rebuild();
  return vertices.empty();
}

void image_t::rebuild() {
  // Cleared before anything can fail, so an image whose picture cannot be built is not tried again
  // on each draw, but only after a setter or a moved follow point asks for it.
  dirty = false;
  vertices.clear();
  const float px = position[0] + followed[0], py = position[1] + followed[1];
  // A transform that is not finite has no place on the screen.
  if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(scale[0]) || !std::isfinite(scale[1]) ||
      !std::isfinite(rotation)) {
    clear_build();
    return;
  }
  if (auto* solid = dynamic_cast<solid_source_t*>(source.get())) {
    // A flat colour takes only the position and the followed point; the image's scale and rotation
    // have no effect on it.
    const float l = px + solid->left, t = py + solid->top, r = px + solid->right, b = py + solid->bottom;
    rectangle[0] = l, rectangle[1] = t, rectangle[2] = r, rectangle[3] = b;
    smooth = !(image_on_half_pixel(l) && image_on_half_pixel(t) && image_on_half_pixel(r) && image_on_half_pixel(b));
    texture.reset();
    const uint32_t colour = std::min<uint32_t>(image_alpha(solid->colour >> 24, opacity), 255) << 24 |
                            (solid->colour & 0x00ffffffu);
    auto vertex = [&](float x, float y, float z, float u, float v) {
      vertices.push_back({x, y, z, 1.0f, colour, u, v});
    };
    // The first corner is repeated to close the frame. The resulting five vertices, an odd number,
    // are what makes draw choose a line strip.
    if (solid->outline) {
      vertex(l, t, top_depth, 0, 0);
      vertex(r, t, top_depth, 1, 0);
      vertex(r, b, bottom_depth, 1, 1);
      vertex(l, b, bottom_depth, 0, 1);
      vertex(l, t, top_depth, 0, 0);
    } else {
      vertex(l, t, top_depth, 0, 0);
      vertex(r, t, top_depth, 1, 0);
      vertex(l, b, bottom_depth, 0, 1);
      vertex(r, b, bottom_depth, 1, 1);
    }
    return;
  }
  auto* pictured = dynamic_cast<image_source_t*>(source.get());
  float uv[4], size[2];
  // The order matters: texture_coordinates returns true only when the source has a texture, so the
  // pointer may be followed after it.
  if (!pictured || !pictured->texture_coordinates(uv, size) || !pictured->texture->device_texture()) {
    clear_build();
    return;
  }
  const float s = pictured->effective_scale();
  const float width = size[0] * std::fabs(scale[0]), height = size[1] * std::fabs(scale[1]);
  const float ox = px + pictured->position[0], oy = py + pictured->position[1];
  // A NaN anchor centres the picture on its position: a width of 30 starts at -15. A given anchor
  // is not multiplied by the image's scale, so the picture then grows from its top left corner.
  float l = (std::isnan(pictured->anchor[0]) ? -width / 2.0f : pictured->anchor[0]) + ox;
  float t = (std::isnan(pictured->anchor[1]) ? -height / 2.0f : pictured->anchor[1]) + oy;
  // Only a source scale of 0 or more snaps the corner to whole pixels; digit_sources passes
  // negated scales to keep fractional corners.
  if (s >= 0.0f) {
    l = round_half_even(l);
    t = round_half_even(t);
  }
  // Direct3D 9 puts pixel centres at whole coordinates, so an edge between pixels lies at a half.
  // A left corner of 10.3 is rounded to 10 and moved to 9.5, and texels then fall exactly on
  // pixels.
  l -= 0.5f;
  t -= 0.5f;
  const float r = l + width, b = t + height;
  rectangle[0] = l, rectangle[1] = t, rectangle[2] = r, rectangle[3] = b;
  texture = pictured->texture->device_texture();
  const uint32_t colour = image_alpha(255.0, opacity) << 24 | 0x00ffffffu;
  vertices = {{l, t, top_depth, 1.0f, colour, uv[0], uv[1]},
              {r, t, top_depth, 1.0f, colour, uv[2], uv[1]},
              {l, b, bottom_depth, 1.0f, colour, uv[0], uv[3]},
              {r, b, bottom_depth, 1.0f, colour, uv[2], uv[3]}};
  // The product counts, not each factor: an image scale of 0.5 over a source scale of 2 is whole.
  // Point filtering is kept for whole scales whose corners all lie on pixel edges; anything else
  // is drawn with linear filtering.
  const bool whole_scales = image_whole(std::fabs(scale[0]) * s) && image_whole(std::fabs(scale[1]) * s);
  const float turn = wrap_positive(2.0f * static_cast<float>(M_PI), rotation);
  if (turn != 0.0f) {
    const float c = std::cos(turn), sn = std::sin(turn);
    // The corners turn around the position, not around the middle of the picture, and clockwise
    // for a positive angle since y points down. The stored rectangle keeps the bounds from before
    // the turn.
    for (screen_vertex_t& v : vertices) {
      const float dx = v.x - ox, dy = v.y - oy;
      v.x = ox + dx * c - dy * sn;
      v.y = oy + dx * sn + dy * c;
    }
    smooth = !whole_scales || !std::all_of(vertices.begin(), vertices.end(), [](const screen_vertex_t& v) {
      return image_on_half_pixel(v.x) && image_on_half_pixel(v.y);
    });
  } else {
    smooth = !(whole_scales && image_on_half_pixel(l) && image_on_half_pixel(t) && image_on_half_pixel(r) &&
               image_on_half_pixel(b));
  }
}

void image_t::draw(bool restore_states) {
  // An invisible image leaves before the rebuild, so pending changes wait until it is shown or
  // prepared.
  if (opacity <= 0.0) return;
  if (follow_moved() || dirty) rebuild();
  if (vertices.empty()) return;
  IDirect3DDevice9* device = graphic::scope_device();
  if (!device) return;
  graphic::sampler_state_scope_t min_filter(0, D3DSAMP_MINFILTER), mag_filter(0, D3DSAMP_MAGFILTER);
  const uint32_t filter = smooth ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  uint32_t saved_fvf = 0;
  // The format is put back only if it could be read, so a failed query never sets a made-up value.
  const bool fvf_saved = restore_states && SUCCEEDED(device->GetFVF(&saved_fvf));
  std::optional<graphic::texture_scope_t> bound;
  if (restore_states)
    bound.emplace(0, texture);
  else
    device->SetTexture(0, texture);
  // rebuild leaves either no vertices or four or five of them, and the empty case has returned
  // above, so the subtractions below cannot wrap around.
  const uint32_t count = static_cast<uint32_t>(vertices.size());
  if (texture) {
    device->SetFVF(kImageTexturedFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, count - 2, vertices.data(), sizeof(screen_vertex_t));
  } else {
    device->SetFVF(kImageSolidFvf);
    // Five vertices make the four lines of a frame, four make the two triangles of a filled
    // rectangle.
    if (count % 2 == 1)
      device->DrawPrimitiveUP(D3DPT_LINESTRIP, count - 1, vertices.data(), sizeof(screen_vertex_t));
    else
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, count - 2, vertices.data(), sizeof(screen_vertex_t));
  }
  if (fvf_saved) device->SetFVF(saved_fvf);
}

// ---- battle image look-ups and fonts ----

namespace battle {

namespace {

// The ids already reported missing, and the battle they were reported in.
struct image_missing_log_t {
  uint32_t battle = 0;
  std::set<int32_t> ids;
};

image_missing_log_t& image_missing_log() {
  static image_missing_log_t log;
  return log;
}

// The font kinds of the font table.
constexpr int32_t image_font_kind_plain = 1;
// The message-height request's extra value: this many per step of 25 pixels, one or two steps.
constexpr int32_t image_font_extra_step = 512;

}  // namespace

const image_record_t* battle_image_record(int32_t id) {
  if (const image_record_t* record = find_image_record(id)) return record;
  image_missing_log_t& log = image_missing_log();
  // The battle counter moves on with every battle made; the record's count of battles run does not
  // (it starts only when a battle runs, and a new game or an older save sets it back).
  const uint32_t battle = battle_counter();
  // Reported ids are forgotten when the counter changes, so a picture still missing in the next
  // battle is logged again.
  if (battle != log.battle) {
    log.battle = battle;
    log.ids.clear();
  }
  if (log.ids.insert(id).second) kestrin::log_line() << "warning: btlImage: no picture " << id << ".";
  return nullptr;
}

int32_t message_font_height() { return g_baseFontHeight; }

std::shared_ptr<D3DFont> font_for_size(int32_t pixels, int32_t kind, float last) {
  int32_t extra = 0;
  if (pixels == message_font_height()) {
    // The step changes between 37 and 38 pixels: 37 / 25 + 0.5 is 1.98 and gives 512, 38 gives
    // 2.02 and 1024. Larger fonts stay at 1024, and a height other than the message font's asks
    // for 0.
    const double steps = std::trunc(static_cast<double>(pixels) / 25.0 + 0.5);
    extra = image_font_extra_step * static_cast<int32_t>(std::clamp(steps, 1.0, 2.0));
  }
  return menu2::GetMenuFont(pixels, kind, false, false, extra, last);
}

std::shared_ptr<D3DFont> font_for_size(int32_t pixels) { return font_for_size(pixels, image_font_kind_plain, 0.0f); }

}  // namespace battle

// ---- end of battle image look-ups and fonts ----

}  // namespace kestrin
