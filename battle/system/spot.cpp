#include "battle/system/spot.h"

#include <algorithm>

#include "battle/system/services.h"

namespace kestrin::battle {

namespace {

spot_effects_t g_no_effects;
spot_effects_t* g_effects = &g_no_effects;

/// Pulse modes by owner: none, group 0, another group.
constexpr int32_t pulse_mode_none = 0;
constexpr int32_t pulse_mode_group0 = 7;
constexpr int32_t pulse_mode_other = 8;

int32_t pulse_mode(int32_t group) {
  if (group == -1) return pulse_mode_none;
  return group == 0 ? pulse_mode_group0 : pulse_mode_other;
}

}  // namespace

spot_effects_t& spot_effects() { return *g_effects; }
void set_spot_effects(spot_effects_t* effects) { g_effects = effects ? effects : &g_no_effects; }

void delete_live_effect(effect_handle_t& handle) {
  if (handle && spot_effects().is_live(handle)) spot_effects().destroy(handle);
  handle = {};
}

bool spot_t::covers(field::grid_2 c) const {
  return std::any_of(area.begin(), area.end(), [&](const stage_t::rect_t& r) {
    return r.x1 <= c.x && c.x < r.x2 && r.y1 <= c.y && c.y < r.y2;
  });
}

bool spot_t::applies_to(const unit_t& unit) const {
  if (unit.cell.x == field::no_cell_x || !covers(unit.cell)) return false;
  if (target.filter_mode != 0)
    return group_mask_matches(unit.group, unit.group_flag, static_cast<uint32_t>(target.filter_mode), group);
  return std::find(target.ids.begin(), target.ids.end(), unit.id) != target.ids.end();
}

void spots_t::update(double dt) {
  // A copy: an update may add spots.
  std::vector<std::shared_ptr<spot_t>> spots = spots_;
  for (const auto& s : spots)
    if (s->active) s->update(dt);
}

std::vector<std::shared_ptr<spot_t>> spots_t::at(const unit_t& unit) const {
  std::vector<std::shared_ptr<spot_t>> out;
  for (const auto& s : spots_)
    if (s->applies_to(unit)) out.push_back(s);
  return out;
}

hot_spot_t::hot_spot_t(std::vector<stage_t::rect_t> a, int32_t own_group, int32_t level, vec3_t centre,
                       int32_t colour_mode)
    : spot_t(std::move(a), stage_t::target_filter_t{static_cast<int32_t>(mask_any_group), {}}, own_group),
      level_(level),
      centre_(centre),
      colour_mode_(colour_mode) {}

hot_spot_t::~hot_spot_t() { delete_live_effect(pulse_); }

float hot_spot_t::size_of_level(int32_t level) {
  switch (level) {
    case 0:
      return 2.5f;
    case 1:
      return 3.5f;
    case 2:
      return 5.0f;
    case 3:
      return 7.0f;
    default:
      return 2.5f + 4.5f * static_cast<float>(level) / 3.0f;
  }
}

void hot_spot_t::ensure_pulse() {
  if (pulse_) return;
  float size = size_of_level(level_);
  if (size == 0.0f) return;
  pulse_ = spot_effects().create_pulse(centre_, colour_mode_, size);
  if (pulse_) spot_effects().set_enable(pulse_, popup_flag_.value_or(false));
}

void hot_spot_t::replace_pulse() {
  delete_live_effect(pulse_);
  ensure_pulse();
}

void hot_spot_t::set_group(int32_t g) {
  bool changed = g != group;
  spot_t::set_group(g);
  if (changed && pulse_) spot_effects().set_mode(pulse_, pulse_mode(g));
}

void hot_spot_t::set_popup_flag(std::optional<bool> flag) {
  bool before = popup_flag_.value_or(false);
  popup_flag_ = flag;
  bool after = popup_flag_.value_or(false);
  if (before != after && pulse_) spot_effects().set_enable(pulse_, after);
}

trap_spot_t::~trap_spot_t() { delete_live_effect(marker_); }

void trap_spot_t::make_marker() {
  delete_live_effect(marker_);
  marker_ = spot_effects().create_trap(centre_, marker_size);
}

}  // namespace kestrin::battle
