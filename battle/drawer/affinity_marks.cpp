// The affinity markers and the display that keeps them.
#include "battle/drawer/affinity_marks.h"

#include <algorithm>
#include <cmath>

#include "app/Startup.h"
#include "battle/drawer/layout.h"
#include "battle/system/collision.h"
#include "battle/system/formulas.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/FieldMath.h"

namespace kestrin::battle {

namespace {

// The kind of the cell under a unit (its body's cell when it has one).
int32_t affinity_cell_kind(const system_t* battle, const unit_t& unit) {
  // Kind 0 also covers a missing battle, missing collision data and a cell outside the grid, so
  // callers can add terrain terms without checking first.
  if (!battle || !battle->collision) return 0;
  const grid_2 cell = unit.puppet() ? body_cell(&unit) : unit.cell;
  if (!cell.in_grid()) return 0;
  return battle->collision->cell_kind(cell);
}

// The width of a record's picture at scale 1 (0 without a picture).
float affinity_record_width(const image_record_t* record) {
  if (!record) return 0.0f;
  image_source_t source;
  source.set_from_record(1.0f, record, 0.0f, 0.0f);
  float uv[4], size[2] = {0.0f, 0.0f};
  return source.texture_coordinates(uv, size) ? size[0] : 0.0f;
}

// A record that yields no texture gives an empty image.
image_t affinity_image(const image_record_t* record, float scale, float x, float y) {
  image_source_t source;
  source.set_from_record(scale, record, x, y);
  return source.texture ? image_t(source) : image_t();
}

}  // namespace

// ---- the marker ----

affinity_drawer_t::affinity_drawer_t(system_t* battle) : tri_position_drawer_t(drawer_args_t{}, battle) {
  sort_key = key();
  for (int i = 0; i < 2; ++i) {
    font_t& f = fonts[i];
    f.first_digit = font_ids[i][0];
    f.plus = font_ids[i][1];
    f.minus = font_ids[i][2];
    f.percent = font_ids[i][3];
    // The ten digit pictures have consecutive record numbers, so font 1 takes 100 to 109 for the
    // digits 0 to 9.
    for (int32_t d = 0; d < 10; ++d) f.digits.push_back(battle_image_record(f.first_digit + d));
    // Every digit advances by the same step, taken from the zero: a zero 20 wide gives 16.
    f.advance = 0.8f * affinity_record_width(f.digits[0]);
  }
  visible = true;
}

void affinity_drawer_t::advance_version() {
  // Zero is skipped because laid_out_version starts at 0, which has to differ from the marker's
  // version until the first layout.
  if (++marker_version == 0) marker_version = 1;
}

void affinity_drawer_t::set_factor(float value) {
  if (value != factor) {
    factor = value;
    advance_version();
  }
  // The font is chosen apart from the factor, and a change of sign may advance the version twice.
  // That is harmless, as the version is only compared for inequality.
  const int32_t f = value >= 0.0f ? 1 : 0;
  if (f != font) {
    font = f;
    advance_version();
  }
}

uint32_t affinity_drawer_t::shown_number() const {
  const float n = round_half_even(std::fabs(factor) * 100.0f);
  // Written as a negated test so that NaN also ends here as 0. A factor of -0.25 shows 25; the
  // sign picture carries the minus. Huge values are capped before the cast, which would be
  // undefined for them.
  if (!(n > 0.0f)) return 0;
  return n >= 4294967295.0f ? 0xffffffffu : static_cast<uint32_t>(n);
}

bool affinity_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (!visible || a != 0 || pass != 1) return false;
  // Staleness is taken before the position update and the layout runs after it, because lay_out
  // reads pixel. An early return leaves laid_out_version behind, so the layout stays due for a
  // later frame.
  const bool stale = laid_out_version != marker_version;
  try {
    update_screen_position(stale);
  } catch (const std::runtime_error&) {
    return false;  // an offset without a camera: nowhere to stand
  }
  if (pixel[0] == unplaced) return false;
  if (stale) lay_out();
  return true;
}

void affinity_drawer_t::lay_out() {
  laid_out_version = marker_version;
  const font_t& f = fonts[font];
  const float o = group_scale * static_cast<float>(g_screenScale);
  const float x = static_cast<float>(pixel[0]), y = static_cast<float>(pixel[1]);
  const uint32_t n = shown_number();
  digits.clear();
  for (const image_source_t& source : number_sources(n, o, x + 16.0f * (o - 1.0f), y, -f.advance, f.digits))
    digits.emplace_back(source);
  std::vector<int32_t> counted;
  decimal_digits(counted, n);
  // The sign goes one number width left of the anchor and the percent picture on it; then
  // everything moves right by half that width. With three digits, an advance of 16 and a scale of
  // 0.875 the width is 42, so the sign ends at x - 21 and the percent at x + 21.
  const float w = static_cast<float>(counted.size()) * f.advance;
  sign = affinity_image(battle_image_record(factor >= 0.0f ? f.plus : f.minus), -o, x - w * o, y);
  percent = affinity_image(battle_image_record(f.percent), -o, x, y);
  // Centred on the anchor.
  const float shift = w * o / 2.0f;
  for (image_t* image : {&sign, &percent})
    image->set_position(image->position[0] + shift, image->position[1]);
  for (image_t& digit : digits) digit.set_position(digit.position[0] + shift, digit.position[1]);
}

// A pure move shifts the finished pictures by the pixel difference, so the digits need not be
// built again.
void affinity_drawer_t::on_moved(const int32_t (&)[2], const D3DXVECTOR3&, float dx, float dy) {
  for (image_t* image : {&sign, &percent})
    image->set_position(image->position[0] + dx, image->position[1] + dy);
  for (image_t& digit : digits) digit.set_position(digit.position[0] + dx, digit.position[1] + dy);
}

void affinity_drawer_t::draw(draw_context_t& context, int32_t, int32_t, int32_t) {
  context.engage();
  // Without the depth test, scene geometry cannot hide the marker, and the digits, drawn last, lie
  // over the sign and percent where they overlap.
  graphic::render_state_scope_t depth(D3DRS_ZENABLE, D3DZB_FALSE);
  sign.draw(true);
  percent.draw(true);
  for (image_t& digit : digits) digit.draw(true);
}

// ---- the display ----

void affinity_display_t::set_subject(const std::shared_ptr<unit_t>& unit, int32_t skill_id,
                                     const skill_record_t* skill) {
  subject_unit = unit;
  subject_skill = skill_id;
  // A passed record counts only if its id matches skill_id; otherwise it is looked up. With id 0
  // the passed record is ignored and the unit's default action decides.
  if (skill_id != 0) {
    if (!skill || skill->id != skill_id) skill = find_skill_record(skill_id);
  } else {
    skill = unit ? unit->default_action_skill() : nullptr;
  }
  int32_t next_subject = 0, next_side = -1, next_kind = 0;
  float d = 0.0f;
  uint32_t next_flags = other_sides;
  if (unit) {
    next_subject = unit->id;
    next_side = unit->group;
    next_kind = unit->unit_value;
  }
  if (unit && skill) {
    const int32_t skill_kind = skill->attribute == -1 ? unit->unit_value : skill->attribute;
    // Water under an attacker of the first kind with a skill of that kind; a skill of a kind not its own.
    d = kind_pair_ratio(unit->unit_value, skill_kind, affinity_cell_kind(system, *unit));
    if (unit->unit_value != skill->attribute) d += attribute_ratio(skill->attribute, false);
  }
  if (skill) {
    next_flags = skill->target_mask;
    if (system && system->board.mode_value != 0 && (skill->flags_b & mode_drops_groups)) next_flags &= ~3u;
    if (skill->attribute != -1) next_kind = skill->attribute;
  } else {
    // Kind 0 lies outside the range of 1 to 3 that rebuild accepts, so a subject without a skill
    // shows no markers.
    next_kind = 0;
  }
  // Unchanged inputs keep the existing markers. Only the subject's side is compared, so a change
  // in the targets, such as a move or a death, needs a call to rebuild. A set flag counts as a
  // change because both are cleared below.
  if (next_subject == subject && next_side == side && next_flags == target_flags &&
      next_kind == attack_kind && d == factor_ground && d == factor_flying && !flags[0] && !flags[1])
    return;
  subject = next_subject;
  side = next_side;
  target_flags = next_flags;
  attack_kind = next_kind;
  flags[0] = flags[1] = false;
  factor_ground = factor_flying = d;
  rebuild();
}

void affinity_display_t::set_shown(bool on) {
  if (on == shown) return;
  shown = on;
  rebuild();
}

// Adds the kind ratio, a terrain term for targets of kind 1 and the subject's stored factor; a
// target without a grid link counts as grounded. Rounding to hundredths makes the stored value
// agree with the percentage shown: 0.254 becomes 0.25, and 0.004 becomes 0, which gets no marker.
float affinity_display_t::target_factor(const unit_t& target) const {
  float v = affinity_ratio(attack_kind, target.unit_value, flags[0], flags[1]);
  if (target.unit_value == 1) v += kind3_ratio(affinity_cell_kind(system, target));
  v += target.grid_link && target.grid_link->flies() ? factor_flying : factor_ground;
  return round_half_even(100.0f * v) / 100.0f;
}

// Takes this display's old markers out of the battle's runner list, then makes new ones if it is
// shown. Hiding uses the same path and stops after the removal.
void affinity_display_t::rebuild() {
  if (!system) return;
  std::vector<std::shared_ptr<virtual_t>>& runners = system->board.runners;
  if (!markers.empty()) {
    std::erase_if(runners, [&](const std::shared_ptr<virtual_t>& entry) {
      auto* keeper = dynamic_cast<keeper_t*>(entry.get());
      if (!keeper) return false;
      return std::any_of(markers.begin(), markers.end(), [&](const std::weak_ptr<affinity_drawer_t>& m) {
        // An expired marker locks to null, which would otherwise match a keeper with no drawer and
        // remove an entry that is not ours.
        return !m.expired() && m.lock().get() == keeper->drawer.get();
      });
    });
    markers.clear();
  }
  if (!shown || attack_kind < 1 || attack_kind > 3) return;
  const std::vector<std::shared_ptr<unit_t>> units = system->board.units;
  for (const std::shared_ptr<unit_t>& target : units) {
    // Life is cut to a whole number first, so a unit with 0.6 left counts as dead.
    if (!target || !(std::trunc(target->life) > 0.0f)) continue;
    if (!group_mask_matches(target->group, target->group_flag, target_flags, side)) continue;
    const float p = target_factor(*target);
    if (!std::isfinite(p) || p == 0.0f) continue;
    auto marker = std::make_shared<affinity_drawer_t>(system);
    if (const std::shared_ptr<puppet_t> body = target->puppet()) {
      // With a body, the marker is anchored at a quarter of its height over the body's cell and
      // then lifted on screen; without one it stands at the unit's own cell with no lift.
      marker->set_grid_position(grid_position_t(0.25f * body->body_height(), body_cell(target.get())));
      marker->set_screen_offset(0.0f, body->screen_lift());
    } else {
      marker->set_grid_position(grid_position_t(0.0f, target->cell));
    }
    marker->set_factor(p);
    // Only a weak reference is kept here, so the display does not keep a marker alive once its
    // runner entry is gone.
    markers.push_back(marker);
    runners.push_back(make_keeper(marker));
  }
}

// ---- made for the battle ----

std::shared_ptr<affinity_marks_t> base_battle_drawers_t::make_affinity_marks(system_t& battle) {
  // The display stores a plain pointer to the battle, so the battle must outlive any use of it.
  return std::make_shared<affinity_display_t>(&battle);
}

}  // namespace kestrin::battle
