#include "battle/system/system.h"

#include "battle/system/battle_events.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/SettingValues.h"
#include "app/dx/D3DResourceList.h"
#include "app/dx/D3DTexture.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/collision.h"
#include "battle/system/skin_field.h"
#include "battle/system/tunables.h"
#include "battle/system/unit_data.h"
#include "battle/system/unit_factory.h"
#include "engine/FileTexture.h"
#include "foundation/FileKind.h"

namespace kestrin::battle {

namespace {

battle_drawers_t g_default_drawers;
battle_drawers_t* g_drawers = &g_default_drawers;
uint32_t g_battle_instances = 0;

// Sets the mip level count for new textures back to 1 however the preload ends.
struct system_mip_levels_reset_t {
  ~system_mip_levels_reset_t() { TextureMipLevels = 1; }
};

}  // namespace

battle_drawers_t& battle_drawers() { return *g_drawers; }
void set_battle_drawers(battle_drawers_t* drawers) { g_drawers = drawers ? drawers : &g_default_drawers; }

uint32_t battle_instance_count() { return g_battle_instances; }

Random& npc_stored_seed() {
  static Random seed;
  return seed;
}

std::shared_ptr<graphic::file_texture_t> load_file_texture(const std::string& name, uint32_t mip_levels) {
  TextureMipLevels = mip_levels;
  auto texture = std::make_shared<graphic::file_texture_t>(GetFilePath(file_kind::kBitmap, name.c_str()));
  texture->load();
  return texture;
}

system_t::system_t(std::shared_ptr<network_t> net, const std::string& name)
    : has_network_t(std::move(net), battle_record() ? battle_record()->value_a : 0),
      field::system_t(nullptr, nullptr, name) {
  board.mode_value = mode_value;
  // The battle grid is bound to the unit table; the map's loading fills its cells.
  collision = make_collision(grid_units_of(board));
  field_map = &field();
  // The units' skins stand in the battle's own field: its draw list is the scene's.
  board.field = std::make_shared<battle_skin_field_t>(this);
  draw_list = std::make_shared<skin_field_draw_list_t>(board.field);
  // The battle's camera controller comes with the stage's field command.
  camera_.reset();
  cockpit.owner = this;
  board.process = this;
  cursor_drawer_holder.owner = this;
  grid_images[0] = make_drawer({drawer_kind_t::grid_image, 0.10f, 3});
  grid_images[1] = make_drawer({drawer_kind_t::grid_image, 0.09f, 6});
  grid_images[2] = make_drawer({drawer_kind_t::grid_image, 0.08f, 3});
  // Each grid image's hide countdown hides that image.
  for (size_t i = 0; i < std::size(grid_images); ++i) grid_image_hiders[i].drawer = grid_images[i];
  for (size_t i = 0; i < std::size(grid_panels); ++i)
    grid_panels[i] = make_drawer({drawer_kind_t::grid_panel, 0.08f, 0, grid_panel_colours[i]});
  grid_lines = make_drawer({drawer_kind_t::grid_line, 0.08f});
  geo_panel = make_drawer({drawer_kind_t::geo_panel, 0.07f});
  modeless = make_drawer({drawer_kind_t::modeless});
  height_drawer = make_drawer({drawer_kind_t::height});
  small_status = make_drawer({drawer_kind_t::small_status});
  affinity_marks = battle_drawers().make_affinity_marks(*this);
  if (!affinity_marks) affinity_marks = std::make_shared<affinity_marks_t>();
  shadows = make_drawer({drawer_kind_t::shadows, 0.06f});
  for (size_t i = 0; i < std::size(captions); ++i)
    captions[i] = make_drawer({drawer_kind_t::caption, 0.0f, 0, 0, caption_values[i]});
  hud_element.owner = this;
  text = make_drawer({drawer_kind_t::text, 0.0f, 0, 0, 0.0f, true});
  comment = make_drawer({drawer_kind_t::comment});
  message_panel = make_drawer({drawer_kind_t::message_panel});
  // The cursor, then the camera control: a maker that gives nothing leaves the stand-ins.
  cursor_controller = battle_drawers().make_grid_cursor(*this);
  if (!cursor_controller) cursor_controller = std::make_shared<grid_cursor_base_t>();
  camera_controller = battle_drawers().make_camera_control(*this);
  if (!camera_controller) camera_controller = std::make_shared<camera_control_base_t>();
  cursor_control_update = [this](double seconds, bool consumed) {
    return cursor_controller->update(consumed, seconds);
  };
  camera_control_update = [this](double seconds, bool consumed) {
    return camera_controller->update(consumed, seconds);
  };

  // The reinforcement parameters as the tunables give them.
  pop_ratio_base.ratio_a = btl_config(config_pop_ratio_a, 0.0f);
  pop_ratio_base.ratio_b = btl_config(config_pop_ratio_b, 0.0f);
  pop_ratio_base.min = btl_config_int(config_pop_min, 1);
  pop_ratio_base.max = btl_config_int(config_pop_max, 1);
  pop_ratio = pop_ratio_base;

  ++g_battle_instances;
  // The computer's saved seed comes from the battle's one seed source (the clock by default).
  battle_seed_source().seed(npc_stored_seed());
  board.sage_set.clear();

  for (int i = 0; i < placement_seed_draws; ++i) placement_seed = GlobalRandom().Next();

  preload_textures();

  result_value = result_undecided;
  RaiseProcess("Script");
  set_update_enabled(false);
  set_draw_enabled(false);
}

std::shared_ptr<drawer_t> system_t::make_drawer(const drawer_args_t& args) {
  std::shared_ptr<drawer_t> drawer = battle_drawers().make(args, *this);
  // A maker that gives nothing leaves a stand-in, so every drawer slot holds a drawer.
  return drawer ? drawer : std::make_shared<drawer_t>(args);
}

void system_t::preload_textures() {
  if (g_mipMap != 1) return;
  std::lock_guard lock(D3DLock());
  TextureReductionScope reduction(0);
  system_mip_levels_reset_t mip_reset;
  for (const char* name : preloaded_texture_names)
    preloaded_textures.push_back(load_file_texture(name, preloaded_mip_levels));
}

void system_t::clear_frame_objects() {
  frame_keep.clear();
  frame_owned.clear();
  frame_list.clear();
}

int system_t::empty_tables() {
  int rounds = 0;
  while (rounds < destruction_rounds) {
    ++rounds;
    const std::shared_ptr<drawer_t> shadows_aside = shadows;
    std::map<int32_t, std::unique_ptr<virtual_t>> commands;
    std::vector<std::shared_ptr<unit_t>> away;
    std::vector<std::shared_ptr<unit_t>> table;
    spots_t spot_table;
    commands.swap(pending_commands);
    away.swap(board.away);
    table.swap(units);
    std::swap(spot_table, spots);
    if (commands.empty() && away.empty() && table.empty() && spot_table.empty()) break;
    // Spots first, then units, then those off the field, then the commands: what they make while they
    // go lands in the emptied tables and is taken by the next round.
    spot_table.clear();
    table.clear();
    away.clear();
    commands.clear();
    clear_frame_objects();
  }
  return rounds;
}

system_t::~system_t() {
  state = battle_states::destroying;
  phases.clear();
  board.sage_set.clear();
  running = 0;
  store_battle_result(*this);
  owned_overlay.reset();
  empty_tables();
  clear_frame_objects();
  // A unit someone still holds keeps its body past the battle; the body must not reach back.
  for (puppet_t* body : std::exchange(board.puppets, {})) body->leave_battle();
}

void system_t::queue_quake(const quake_entry_t& e) {
  field::shake_t s;
  s.elapsed = e.elapsed;
  s.duration = e.duration;
  s.amplitude = e.strength;
  s.exponent = e.falloff;
  s.horizontal = e.weight_x;
  s.vertical = e.weight_y;
  shakes.push_back(s);
}

result_gains_t& store_battle_result(system_t& battle) {
  if (!battle.result_pending) return battle.result_gains;
  battle.result_pending = 0;
  const group_mask_t player_mask(0, -1, battle.board.side_scheme);
  std::vector<std::shared_ptr<unit_t>> players;
  for (const std::shared_ptr<unit_t>& u : battle.units)
    if (u && group_mask_matches(u->group, u->group_flag, player_mask.mask, 0)) players.push_back(u);
  // A member off the field at the end (fallen, sent back) fought in the battle all the same.
  players.insert(players.end(), battle.board.away.begin(), battle.board.away.end());
  std::sort(players.begin(), players.end());
  players.erase(std::unique(players.begin(), players.end()), players.end());
  players.erase(std::remove(players.begin(), players.end(), nullptr), players.end());
  for (const std::shared_ptr<unit_t>& u : players)
    if (!battle.recorded_units.count(u->id)) battle.recorded_units[u->id] = skill_memo_of(*u);
  // The result pages' list: each party member's experience gained and level at the start, in id order.
  std::stable_sort(players.begin(), players.end(),
                   [](const std::shared_ptr<unit_t>& a, const std::shared_ptr<unit_t>& b) { return a->id < b->id; });
  battle.result_gains.entries.clear();
  for (const std::shared_ptr<unit_t>& u : players) {
    const unit_data_t* data = u->unit_data();
    if (!data) continue;
    const skill_memo_t& start = battle.recorded_units[u->id];
    battle.result_gains.entries.push_back(
        {static_cast<int32_t>(data->id), data->experience - start.experience, start.level});
  }

  const unit_record_t lead = battle.result.lead_record();
  if (battle_record_t* record = battle_record()) {
    const int32_t r = battle.result_value;
    record->latest_r = r;
    record->latest_wr = battle.result.last_actor.number;
    record->latest_ws = battle.result.last_actor.variant;
    record->latest_lr = lead.number;
    record->latest_ls = lead.variant;
    if (r == BTLRESULT_Lose) ++record->lost_count;
    else if (r == BTLRESULT_Escape) ++record->escape_count;
    else if (r == BTLRESULT_Win) ++record->won_count;
  }
  return battle.result_gains;
}

}  // namespace kestrin::battle
