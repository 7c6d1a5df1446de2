// The unit marks: side marker, condition icons and aura.
#include "battle/drawer/unit_marks.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/SettingValues.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/projection.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "effect/SpawnHelpers.h"
#include "engine/Camera.h"
#include "engine/FieldMath.h"
#include "foundation/Random.h"

namespace kestrin::battle {

namespace {

// The camera's orbit (yaw, pitch, distance), or nothing without a camera.
std::optional<D3DXVECTOR3> marks_camera_orbit(system_t* battle) {
  if (!battle) return std::nullopt;
  try {
    return battle->camera().current().orbit;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

// The screen length in pixels of one world unit at a ground point.
float marks_unit_length(const D3DXVECTOR3& ground) {
  // Steps 10 pixels to the right at the same screen depth, turns that step back into a world
  // direction, then projects a point one world unit along it. If the 10 pixels span 0.5 world
  // units, the result is roughly 20 pixels. A failed projection gives 0.
  D3DXVECTOR3 s0, w1, s1;
  if (!graphic::vec3_project(&s0, &ground)) return 0.0f;
  const D3DXVECTOR3 right(s0.x + 10.0f, s0.y, s0.z);
  if (!graphic::vec3_unproject(&w1, &right)) return 0.0f;
  D3DXVECTOR3 d = w1 - ground;
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(length > 0.0f)) return 0.0f;
  const D3DXVECTOR3 one = ground + d * (1.0f / length);
  if (!graphic::vec3_project(&s1, &one)) return 0.0f;
  const float dx = s1.x - s0.x, dy = s1.y - s0.y;
  return std::sqrt(dx * dx + dy * dy);
}

battle_state_t* marks_board(system_t* battle) { return battle ? &battle->board : nullptr; }

// The aura burst's look.
constexpr D3DCOLOR aura_colour = 0xc0ffe080u;
constexpr float aura_shine_size = 4.0f;
constexpr float aura_ring_end = 6.0f;
constexpr float aura_sparkle_size = 1.2f;
constexpr double aura_life = 0.6;
constexpr int aura_sparkles = 6;

}  // namespace

// The filter is saved before it is changed, because the saved value is what gets put back. Keep
// this object alive over the draw calls it is meant for; with g_mipMap at 0 it changes nothing.
mark_mip_filter_t::mark_mip_filter_t() {
  if (g_mipMap == 0) return;
  saved.save(0, D3DSAMP_MIPFILTER);
  if (IDirect3DDevice9* device = graphic::scope_device())
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
}

// ---- the tri unit watcher ----

tri_unit_watcher_drawer_t::tri_unit_watcher_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& unit)
    : tri_position_drawer_t(drawer_args_t{}, battle), unit_watcher_drawer_t(marks_board(battle), unit) {}

bool tri_unit_watcher_drawer_t::set_unit(const std::shared_ptr<unit_t>& next) {
  if (!unit_watcher_drawer_t::set_unit(next)) return false;
  lateral_offset = height_offset = 0.0f;
  return true;
}

bool tri_unit_watcher_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (a != 0 || pass != 1) return false;
  if (!visible || !battle || !battle->cockpit_shown) {
    on_hidden();
    return false;
  }
  const std::shared_ptr<unit_t> watched = unit.lock();
  if (!watched) {
    on_unit_lost();
    return false;
  }
  // Without a body there is nowhere to put the mark.
  const std::shared_ptr<puppet_t> body = watched->puppet();
  if (!body) return false;
  const bool c = needs_layout(*watched);
  const vec3_t p = body->ground_position();
  const D3DXVECTOR3 at(p.x, p.y, p.z);
  if (!(at == tracked) || !world_point) {
    tracked = at;
    D3DXVECTOR3 anchor(at.x, at.y + height_offset, at.z);
    if (lateral_offset != 0.0f) {
      // Toward the camera's eye on the ground plane, and up by the height offset.
      if (std::optional<D3DXVECTOR3> orbit = marks_camera_orbit(owner)) {
        const D3DXVECTOR3 eye = graphic::orbit_point(orbit->x, 0.0f, 1.0f);
        const float n = std::sqrt(eye.x * eye.x + eye.z * eye.z);
        if (n > 0.0f) {
          anchor.x += eye.x / n * lateral_offset;
          anchor.z += eye.z / n * lateral_offset;
        }
      }
    }
    set_world_point(anchor);
  }
  const int32_t* placed = update_screen_position(c);
  return c ? layout(*watched, placed) : true;
}

// ---- the condition mark ----

condition_drawer_t::condition_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& u)
    : tri_unit_watcher_drawer_t(battle, nullptr) {
  // The base was given no unit so that this call sees a change and takes the height; the base
  // constructor could not have reached this class's override.
  set_unit(u);
}

bool condition_drawer_t::set_unit(const std::shared_ptr<unit_t>& next) {
  if (!tri_unit_watcher_drawer_t::set_unit(next)) return false;
  current_id = 0;
  layout_stamp = 0;
  timer = idle;
  // The base has just set height_offset to 0, so the height must be set after it. A body 6 units
  // high gives 8.5, while one without a skin keeps 0.
  if (next)
    if (const std::shared_ptr<puppet_t> body = next->puppet(); body && body->body_skin())
      height_offset = body->body_height() + head_room;
  return true;
}

bool condition_drawer_t::needs_layout(unit_t& watched) {
  const int32_t generation = battle ? battle->action_counter : 0;
  // Either stamp is enough to ask for a layout: the unit's own change count, or the battle-wide
  // action counter that on_moved also advances.
  return !(layout_stamp == watched.conditions.change_count && generation_stamp == generation);
}

bool condition_drawer_t::layout(unit_t& watched, const int32_t* pixel) {
  layout_stamp = watched.conditions.change_count;
  generation_stamp = battle ? battle->action_counter : 0;
  // The ids are read again only while action_ended is set; at other times the icons keep cycling
  // through the ids taken earlier.
  if (battle && battle->action_ended) {
    shown_ids.clear();
    for (int32_t id = first_id; id <= last_id; ++id)
      if (watched.conditions.is_active(id)) shown_ids.insert(id);
  }
  if (current_id == 0 || !shown_ids.contains(current_id)) timer = 0.0;
  if (timer <= 0.0) {
    icon_record = nullptr;
    // The search starts after the current id and wraps from 26 to 1, so it comes round to the
    // current id and a lone condition is chosen again. With 3 and 20 shown and 20 current, it
    // passes 21 to 26, then 1 and 2, and stops at 3. An id without an image record is passed over.
    for (int step = 0; step <= last_id; ++step) {
      const int32_t b = current_id % last_id;
      current_id = b + 1;
      if (!shown_ids.contains(current_id)) continue;
      if (const image_record_t* record = find_image_record(mark_images::condition_backing + current_id)) {
        icon_record = record;
        timer = cycle_seconds;
        break;
      }
    }
  }
  // Idle stops update from counting, and id 0 makes the next layout search from the start.
  if (!icon_record) {
    timer = idle;
    current_id = 0;
    icon_record = nullptr;
    empty_images();
    return false;
  }
  // The scale follows the view: 20 pixels per world unit give -0.04 * 20 = -0.8. It is measured at
  // the unit's cell, not at the raised anchor.
  const float k = scale_per_length * marks_unit_length(watched.cell.to_world());
  image_source_t source;
  source.set_from_record(k, icon_record, 0.0f, 0.0f);
  icon = image_t(source);
  if (const image_record_t* backing_record = battle_image_record(mark_images::condition_backing)) {
    source.set_from_record(k, backing_record, 0.0f, 0.0f);
    backing = image_t(source);
  } else {
    backing.reset();
  }
  const float x = static_cast<float>(pixel[0]) - 0.5f, y = static_cast<float>(pixel[1]) - 0.5f;
  icon.set_position(x, y);
  backing.set_position(x, y);
  return true;
}

void condition_drawer_t::update(double seconds) {
  if (timer == idle) return;
  timer -= seconds;
  // A stamp of 0 differs from a non-zero change count and so asks for a layout, which is where the
  // next icon is picked.
  if (timer <= 0.0) layout_stamp = 0;
}

void condition_drawer_t::empty_images() {
  icon.reset();
  backing.reset();
}

void condition_drawer_t::on_unit_lost() {
  timer = idle;
  empty_images();
}

void condition_drawer_t::on_moved(const int32_t (&)[2], const D3DXVECTOR3& point, float, float) {
  const float x = round_half_even(point.x) - 0.5f, y = round_half_even(point.y) - 0.5f;
  icon.set_position(x, y);
  backing.set_position(x, y);
  // Advancing the shared counter makes needs_layout true for the condition marks of this battle,
  // which renews the icon scale for the new place. A step that lands on 0 goes on to 1.
  if (battle && ++battle->action_counter == 0) battle->action_counter = 1;
}

void condition_drawer_t::draw(draw_context_t& context, int32_t, int32_t, int32_t) {
  context.engage();
  // With the depth test off, draw order alone decides what covers what, so the backing must go
  // before the icon.
  graphic::render_state_scope_t depth(D3DRS_ZENABLE, D3DZB_FALSE);
  mark_mip_filter_t mip;
  backing.draw(true);
  icon.draw(true);
}

// ---- the aura ----

aura_drawer_t::aura_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& u)
    : unit_watcher_drawer_t(marks_board(battle), u), system(battle) {}

void aura_drawer_t::update(double seconds) {
  timer += seconds;
  if (!(timer >= interval)) return;
  // Set to 0 rather than reduced by the interval, so a long frame gives one burst and not several:
  // after 1.2 s it emits once and drops the other 0.7 s.
  timer = 0.0;
  // A fallen unit's aura is silent.
  const std::shared_ptr<unit_t> watched = unit.lock();
  if (!watched || !(std::trunc(watched->life) > 0.0f)) return;
  if (const std::shared_ptr<puppet_t> body = watched->puppet()) {
    const vec3_t p = body->ground_position();
    emit(D3DXVECTOR3(p.x, p.y, p.z));
  }
}

void aura_drawer_t::emit(const D3DXVECTOR3& point) { start_aura_burst(point, burst_radius); }

void start_aura_burst(const D3DXVECTOR3& point, float radius) {
  efEffect::SpawnShine(point, aura_colour, aura_shine_size, 0x00ffe080u, aura_life, 0.0);
  efEffect::SpawnGroundCircle(point, 0.0f, aura_ring_end, aura_colour, 1, aura_life);
  for (int i = 0; i < aura_sparkles; ++i) {
    // Each sparkle draws its own angle, so they may bunch together. A burst takes six numbers from
    // the shared generator, and changing that count shifts what later callers draw.
    const float angle = RandomReal24() * 2.0f * std::numbers::pi_v<float>;
    const D3DXVECTOR3 at(point.x + std::cos(angle) * radius, point.y, point.z + std::sin(angle) * radius);
    efEffect::SpawnTwinkle(at, aura_colour, aura_sparkle_size, angle, aura_life);
  }
}

// ---- the side marker ----

group_drawer_t::group_drawer_t(system_t* battle, const std::shared_ptr<unit_t>& u)
    : sortable_drawer_t(drawer_args_t{}), unit_watcher_drawer_t(marks_board(battle), u), system(battle) {
  // The square root of the orbit distance at creation is kept so that the marker starts at scale
  // 1. Created at distance 16 and seen from 64, it is scaled by 4 / 8 = 0.5.
  if (std::optional<D3DXVECTOR3> orbit = marks_camera_orbit(system); orbit && orbit->z > 0.0f)
    base_scale = std::sqrt(orbit->z);
  raise_sort_generation();
}

bool group_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (!visible || a != 0 || pass != 1) return false;
  return lay_out();
}

bool group_drawer_t::lay_out() {
  const std::shared_ptr<unit_t> watched = unit.lock();
  if (!watched) {
    image.reset();
    return false;
  }
  const std::shared_ptr<puppet_t> body = watched->puppet();
  if (!body) return false;
  // The side is read when the image is first made. While no texture is found, the source stays
  // unset and each later pass tries again.
  if (!image.source) {
    image_source_t source;
    source.set_from_record(
        NAN, battle_image_record(watched->group == 0 ? mark_images::side_player : mark_images::side_other),
        0.0f, 0.0f);
    if (source.texture) image = image_t(source);
  }
  // Without a camera there is nowhere to put the marker.
  const std::optional<D3DXVECTOR3> orbit = marks_camera_orbit(system);
  if (!orbit) return false;
  // Half a turn on and a quarter back leaves the camera yaw plus a quarter turn, so the marker
  // keeps to the same side of the unit on the screen as the camera circles.
  const float yaw = (orbit->x + std::numbers::pi_v<float>)-std::numbers::pi_v<float> / 2.0f;
  const D3DXVECTOR3 offset = graphic::orbit_point(yaw, 0.0f, orbit_distance);
  const vec3_t p = body->ground_position();
  const D3DXVECTOR3 world(p.x + offset.x, p.y + offset.y, p.z + offset.z);
  D3DXVECTOR3 screen;
  if (!graphic::vec3_project(&screen, &world)) return false;
  // The key is updated before the range test, so it follows the depth even when the marker is not
  // drawn. The sort generation rises only on a real change.
  if (screen.z != depth) {
    depth = screen.z;
    sort_key = depth;
    raise_sort_generation();
  }
  if (!(screen.z > 0.0f && screen.z < 1.0f)) return false;
  image.set_position(screen.x, screen.y);
  if (orbit->z > 0.0f) image.set_scale(base_scale / std::sqrt(orbit->z));
  return true;
}

void group_drawer_t::draw(draw_context_t& context, int32_t, int32_t, int32_t) {
  context.engage();
  mark_mip_filter_t mip;
  image.draw(true);
}

// ---- made for the units ----

std::shared_ptr<virtual_t> make_unit_mark(unit_mark_kind_t kind, system_t& battle,
                                          const std::shared_ptr<unit_t>& unit) {
  std::shared_ptr<unit_watcher_drawer_t> mark;
  switch (kind) {
    case unit_mark_kind_t::group:
      mark = std::make_shared<group_drawer_t>(&battle, unit);
      break;
    case unit_mark_kind_t::aura:
      mark = std::make_shared<aura_drawer_t>(&battle, unit);
      break;
    case unit_mark_kind_t::condition:
      mark = std::make_shared<condition_drawer_t>(&battle, unit);
      break;
  }
  return make_unit_keeper(std::move(mark));
}

std::shared_ptr<virtual_t> base_battle_drawers_t::make_unit_mark(unit_mark_kind_t kind, system_t& battle,
                                                                 const std::shared_ptr<unit_t>& unit) {
  // The namespace must be named: an unqualified call would find this member and call itself
  // without end.
  return battle::make_unit_mark(kind, battle, unit);
}

}  // namespace kestrin::battle
