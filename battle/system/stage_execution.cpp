// Running a stage in the battle: reading the stage file, then carrying out
// its commands at once (rules, lists, tunables, spots); block commands stay
// in the stage for the turns, each spot block also gets a stage spot.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/MainSettings.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/collision.h"
#include "battle/system/difficulty.h"
#include "battle/system/map_table.h"
#include "battle/system/queries.h"
#include "battle/system/unit_factory.h"
#include "battle/system/system.h"
#include "engine/LogStream.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::battle {

namespace {

/// Bits of an end condition that keep the stage's own list under the stage argument.
constexpr int32_t stage_exec_keeps_conditions = 0x2140000;
/// The end conditions the stage argument puts in place of the stage's.
const std::vector<int32_t> stage_exec_argument_conditions{1};
/// The mask word of every unit, and of the player's units for the traps.
constexpr int32_t stage_exec_every_unit = 0xffff;
constexpr int32_t stage_exec_player_units = 1;
/// The smallest normal float: the floor of the first reinforcement ratio.
constexpr float stage_exec_ratio_floor = std::numeric_limits<float>::min();
/// The window shape the battle camera's distance is made for.
constexpr float stage_exec_wide_aspect = 16.0f / 9.0f;

// Sets the mip level count for new textures to 1 while a stage loads, and back however it ends.
class stage_exec_mip_scope_t {
 public:
  stage_exec_mip_scope_t() : saved_(TextureMipLevels) { TextureMipLevels = 1; }
  ~stage_exec_mip_scope_t() { TextureMipLevels = saved_; }
  stage_exec_mip_scope_t(const stage_exec_mip_scope_t&) = delete;
  stage_exec_mip_scope_t& operator=(const stage_exec_mip_scope_t&) = delete;

 private:
  uint32_t saved_;
};

// The cells of rectangles that a grid can hold (0 <= x, y < the largest side), so a rectangle at
// the int32 limits lists nothing beyond the grid.
std::vector<field::grid_2> stage_exec_cells_of(const std::vector<stage_t::rect_t>& rects) {
  std::vector<field::grid_2> cells;
  for (const stage_t::rect_t& r : rects) {
    const int32_t y1 = std::max(r.y1, 0), y2 = std::min(r.y2, field::max_battle_grid_side);
    const int32_t x1 = std::max(r.x1, 0), x2 = std::min(r.x2, field::max_battle_grid_side);
    for (int32_t y = y1; y < y2; ++y)
      for (int32_t x = x1; x < x2; ++x) cells.emplace_back(x, y);
  }
  return cells;
}

void stage_exec_sort_unique(std::vector<field::grid_2>& cells) {
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

bool stage_exec_keeps_own_conditions(const std::vector<int32_t>& conditions) {
  return std::any_of(conditions.begin(), conditions.end(),
                     [](int32_t c) { return (c & stage_exec_keeps_conditions) != 0; });
}

}  // namespace

void drawer_t::set_cells(field::grid_2 at, std::vector<field::grid_2> list) {
  stage_exec_sort_unique(list);
  centre = at;
  if (list == cells) return;
  cells = std::move(list);
  if (++version == 0) version = 1;
}

spot_params_t system_t::spot_params(const std::vector<stage_t::rect_t>& rects, int32_t mask,
                                    int32_t group) const {
  spot_params_t p;
  p.battle = const_cast<battle_state_t*>(&board);
  p.rects = rects;
  p.target_mask = mask;
  p.group = group;
  return p;
}

bool system_t::load_stage(int32_t stage_value, bool variant) {
  stage_exec_mip_scope_t mip_scope;
  // A second load into one battle starts from an empty stage: the blocks of the first would run again
  // and its spot blocks would make their spots twice. (A failed command leaves its commands behind too.)
  stage = stage_t{};
  stage_number = stage_value;
  stage_argument = variant ? 1 : 0;
  if (variant) at_end.conditions_a = stage_exec_argument_conditions;
  board.sage_set.clear();

  int32_t second_try = 0;
  const bool read = stage_t::read_stage_file(stage, stage_value, variant, &second_try);
  for (const stage_t::command_ptr& command : stage.root) {
    if (!command) continue;
    if (auto* field_command = dynamic_cast<const stage_t::field_t*>(command.get()))
      execute_field_command(*field_command, stage_value);
    else
      execute_stage_command(*command);
  }
  for (auto& entry : stage.spot_blocks) {
    const std::shared_ptr<stage_t::spot_block_t>& block = entry.block;
    if (!block) continue;
    spot_params_t p = spot_params(block->area, block->target.filter_mode, -1);
    p.target_ids = block->target.ids;
    std::shared_ptr<stage_spot_t> spot = make_stage_spot(p, block);
    if (!spot) throw std::runtime_error("stage spot can not create.");
    spots.insert(spot);
  }
  if (second_try) retire_allowed = 1;
  // The placed units settle once: the living tallies start from them.
  process_fainted_units();
  stage.root.clear();
  // A stage that could not be read at all is no stage: the reader has logged why.
  return read;
}

float battle_camera_distance(float distance, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return distance;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  return aspect < stage_exec_wide_aspect ? distance * (stage_exec_wide_aspect / aspect) : distance;
}

std::shared_ptr<graphic::raw_camera_t> make_raw_camera(const std::array<float, 9>& v) {
  auto camera = std::make_shared<graphic::raw_camera_t>();
  camera->target = D3DXVECTOR3(v[0], v[1], v[2]);
  camera->orbit = D3DXVECTOR3(v[3], v[4], v[5]);
  camera->up = D3DXVECTOR3(v[6], v[7], v[8]);
  return camera;
}

void system_t::execute_field_command(const stage_t::field_t& c, int32_t stage_value) {
  map_level = static_cast<int32_t>(c.level);
  const std::optional<std::string> path = btl_map_name(c.map);
  if (!path) throw make_error("map path not found. map:%d", c.map);
  const collision_t::initialize_t grid_init(*path, stage_value, c.map);
  field::collision_t::initialize_t walk;
  walk.map_name = path->c_str();
  walk.offset = D3DXVECTOR3(grid_init.origin_offset[0], grid_init.origin_offset[1], grid_init.origin_offset[2]);
  walk.extra_columns = grid_init.extension[0];
  walk.extra_rows = grid_init.extension[1];
  field::field_load_args_t args;
  args.name = path->c_str();
  load(args, walk);
  // The battle grid over the same walk mesh, bound to the unit table.
  if (collision->initialize(grid_init)) board.collision = collision;

  const SFieldEnvironment& env = field().loaded;
  std::array<float, 3> orbit{env.cameraAxis, env.cameraAngle, env.cameraZoom};
  for (size_t i = 0; i < orbit.size(); ++i)
    if (!std::isnan(c.camera[i])) orbit[i] = c.camera[i];
  // The window's shape is read at each field command: it may have changed since the last battle.
  orbit[2] = battle_camera_distance(orbit[2], Settings().ScreenWidth, Settings().ScreenHeight);
  const std::shared_ptr<graphic::raw_camera_t> shared =
      make_raw_camera({env.cameraTarget[0], env.cameraTarget[1], env.cameraTarget[2], orbit[0], orbit[1], orbit[2],
                       0.0f, 1.0f, 0.0f});
  camera_.reset();
  camera_.emplace();
  camera_->current_for_write() = *shared;
  camera_->target_for_write() = *shared;
  render_camera = shared;
  spare_camera = shared;
}

void system_t::execute_stage_command(const stage_t::command_t& command) {
  using S = stage_t;
  if (dynamic_cast<const S::retire_t*>(&command)) {
    retire_allowed = 1;
  } else if (dynamic_cast<const S::unrapable_t*>(&command)) {
    rapable = 0;
  } else if (auto* c = dynamic_cast<const S::popup_t*>(&command)) {
    popups.push_back(*c);
    popup_pool.reset();
    popup_filtered.reset();
  } else if (auto* c = dynamic_cast<const S::minion_t*>(&command)) {
    minion_list_t& entry = minions[c->key];
    entry.list.push_back(*c);
    entry.filtered.reset();
  } else if (auto* c = dynamic_cast<const S::player_t*>(&command)) {
    // A party member the stage puts off the grid could never be reached nor drawn on a cell.
    if (field::battle_grid().width > 0 && !c->cell.in_grid())
      throw make_error("There is not a place:%d cell:(%d,%d)", c->race, c->cell.x, c->cell.y);
    create_pc_unit(*c, c->level, nullptr);
  } else if (auto* c = dynamic_cast<const S::unit_t*>(&command)) {
    create_npc_unit(*c, {-1, -1}, -1, 0, 0, false, nullptr);
  } else if (auto* c = dynamic_cast<const S::flaccidity_t*>(&command)) {
    flaccidity.insert(c->ids.begin(), c->ids.end());
  } else if (auto* c = dynamic_cast<const S::pop_add_lv_t*>(&command)) {
    pop_add_level = c->add_level;
    pop_add_factor = c->factor;
  } else if (auto* c = dynamic_cast<const S::pop_ratio_t*>(&command)) {
    pop_ratio_base = {c->ratio_a, c->ratio_b, c->min, c->max, c->extra};
    pop_ratio = pop_ratio_base;
    pop_ratio_difficulty = none_value;
  } else if (auto* c = dynamic_cast<const S::pup_info_t*>(&command)) {
    pup_info = *c;
  } else if (dynamic_cast<const S::price_unit_t*>(&command)) {
    // Nothing: the price list is not the battle's.
  } else if (auto* c = dynamic_cast<const S::sage_t*>(&command)) {
    board.sage_set.insert(c->ids.begin(), c->ids.end());
  } else if (auto* c = dynamic_cast<const S::hotspot_t*>(&command)) {
    for (const S::rect_t& r : c->area) {
      spot_params_t p = spot_params({r}, stage_exec_every_unit, c->group);
      p.size = c->value;
      std::shared_ptr<hot_spot_t> spot = make_hot_spot(p);
      if (!spot) throw std::runtime_error("hot spot can not create.");
      spots.insert(spot);
    }
  } else if (auto* c = dynamic_cast<const S::escapespot_t*>(&command)) {
    const spot_params_t p =
        spot_params(c->area, static_cast<int32_t>(make_group_mask(0, board.side_scheme)), 0);
    std::shared_ptr<escape_spot_t> spot = make_escape_spot(p);
    if (!spot) throw std::runtime_error("escape spot can not create.");
    show_escape_cells(stage_exec_cells_of(c->area));
    spots.insert(spot);
  } else if (auto* c = dynamic_cast<const S::damagespot_t*>(&command)) {
    for (const S::rect_t& r : c->area) {
      std::shared_ptr<damage_spot_t> spot = make_damage_spot(spot_params({r}, stage_exec_player_units, -1));
      if (!spot) throw std::runtime_error("damage spot can not create.");
      spots.insert(spot);
    }
  } else if (auto* c = dynamic_cast<const S::conditionspot_t*>(&command)) {
    for (const S::rect_t& r : c->area) {
      std::shared_ptr<condition_spot_t> spot =
          make_condition_spot(spot_params({r}, stage_exec_player_units, -1));
      if (!spot) throw std::runtime_error("condition spot can not create.");
      spot->condition = c->condition;
      spots.insert(spot);
    }
  } else if (auto* c = dynamic_cast<const S::toughspot_t*>(&command)) {
    std::vector<field::grid_2> cells = stage_exec_cells_of(c->area);
    tough_spot_cells.insert(tough_spot_cells.end(), cells.begin(), cells.end());
    stage_exec_sort_unique(tough_spot_cells);
  } else if (auto* c = dynamic_cast<const S::at_end_t*>(&command)) {
    apply_at_end(*c);
  } else if (auto* c = dynamic_cast<const S::enable_ai_t*>(&command)) {
    apply_enable_ai(*c);
  } else if (auto* c = dynamic_cast<const S::set_option_t*>(&command)) {
    apply_set_option(*c);
  } else if (dynamic_cast<const S::drop_t*>(&command) || dynamic_cast<const S::once_bounty_t*>(&command)) {
    // Nothing: the rewards are the result menu's.
  } else if (auto* c = dynamic_cast<const S::low_life_callback_t*>(&command)) {
    low_life_callbacks[c->key] = {c->threshold, true};
  } else {
    kestrin::log_line() << "error: unknown stage command. stage:" << stage_number
                        << " command:" << command.code;
  }
}

void system_t::show_escape_cells(const std::vector<field::grid_2>& cells) {
  std::shared_ptr<drawer_t>& panel = grid_panels[7];
  std::vector<field::grid_2> merged = panel->cells;
  merged.insert(merged.end(), cells.begin(), cells.end());
  stage_exec_sort_unique(merged);
  field::grid_2 centre{field::no_cell_x, field::no_cell_x};
  if (!merged.empty()) {
    std::vector<D3DXVECTOR3> points;
    points.reserve(merged.size());
    cells_to_points(merged, points);
    D3DXVECTOR3 middle{0, 0, 0};
    float radius = 0;
    D3DXComputeBoundingSphere(points.data(), static_cast<uint32_t>(points.size()), sizeof(D3DXVECTOR3), &middle,
                              &radius);
    centre = {static_cast<int32_t>(middle.x), static_cast<int32_t>(middle.z)};
  }
  panel->set_cells(centre, std::move(merged));
  panel->set_ripple(true);
  if (!panel->visible) panel->set_visible(true);
}

void system_t::apply_at_end(const stage_t::at_end_t& c) {
  at_end.code = c.code;
  at_end.conditions_a = c.conditions_a;
  at_end.conditions_b = c.conditions_b;
  at_end.turns = player_turns + c.turns;
  if (stage_argument && !stage_exec_keeps_own_conditions(at_end.conditions_a))
    at_end.conditions_a = stage_exec_argument_conditions;
}

std::vector<std::shared_ptr<unit_t>> system_t::filter_targets(const stage_t::target_filter_t& filter) const {
  std::vector<std::shared_ptr<unit_t>> out;
  if (filter.filter_mode != 0) {
    for (const std::shared_ptr<unit_t>& u : units)
      if (u && group_mask_matches(u->group, u->group_flag, static_cast<uint32_t>(filter.filter_mode), -1))
        out.push_back(u);
    return out;
  }
  for (int32_t id : filter.ids)
    for (const std::shared_ptr<unit_t>& u : units)
      if (u && u->id == id) {
        out.push_back(u);
        break;
      }
  return out;
}

void system_t::apply_enable_ai(const stage_t::enable_ai_t& c) {
  for (const std::shared_ptr<unit_t>& u : filter_targets(c.target))
    if (auto* npc = dynamic_cast<npc_unit_t*>(u.get())) npc->ai_enabled = c.enable ? 1 : 0;
}

void system_t::apply_set_option(const stage_t::set_option_t& c) {
  if (!(c.option & 1)) return;
  for (const std::shared_ptr<unit_t>& u : filter_targets(c.target))
    if (auto* npc = dynamic_cast<npc_unit_t*>(u.get())) npc->option = c.value ? 1 : 0;
}

const pop_ratio_values_t& system_t::current_pop_ratio() {
  const int32_t difficulty = battle_difficulty();
  if (difficulty == pop_ratio_difficulty) return pop_ratio;
  pop_ratio_difficulty = difficulty;
  pop_ratio = pop_ratio_base;
  if (const difficulty_record_t* record = find_difficulty_record(difficulty)) {
    if (pop_ratio.ratio_a > 0) pop_ratio.ratio_a = std::max(pop_ratio.ratio_a + record->adjust_a(), stage_exec_ratio_floor);
    if (pop_ratio.ratio_b > 0) pop_ratio.ratio_b = std::max(pop_ratio.ratio_b + record->adjust_b(), 0.0f);
  }
  return pop_ratio;
}

}  // namespace kestrin::battle
