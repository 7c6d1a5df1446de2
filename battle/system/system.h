#pragma once
// The battle process: the field scene of one battle, which owns everything
// the battle needs (its grid, drawers, units, spots, phase manager, events,
// the stage's lists and tunables, the records kept for the result and the
// battle state). The script layer creates it, loads a stage into it, shows
// and runs it, and at the end its result is stored into the battle record,
// once per run, at the latest when the process is destroyed.

#include <cfloat>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "battle/system/battle_drawer.h"
#include "battle/system/battle_result.h"
#include "battle/system/battle_state.h"
#include "battle/system/frame_update.h"
#include "battle/system/mark_seams.h"
#include "battle/system/phase_manager.h"
#include "battle/system/queries.h"
#include "battle/system/services.h"
#include "battle/system/spot.h"
#include "battle/system/stage.h"
#include "battle/system/unit.h"
#include "engine/InputBlock.h"
#include "field/FieldScene.h"
#include "foundation/Random.h"

namespace kestrin::graphic {
class file_texture_t;
}

namespace kestrin {

/// The network object of a battle: one value, 0 when made (the online battles never fill it).
struct network_t {
  int32_t value = 0;
};

namespace battle {

class collision_t;
class event_t;
class phase_t;
struct judge_state_t;

/// The battle's network part, built before the field scene.
class has_network_t {
 public:
  has_network_t(std::shared_ptr<network_t> net, int32_t mode)
      : network(std::move(net)), mode_value(mode) {}
  virtual ~has_network_t() = default;

  std::shared_ptr<network_t> network;
  /// The battle record's first word as it was when the battle was built.
  int32_t mode_value;
  int32_t word = 0;
  uint8_t flag_a = 1;
  uint8_t flag_b = 0;
};

/// Battle states: built, playing, shown, being destroyed.
namespace battle_states {
inline constexpr int32_t built = 0;
inline constexpr int32_t playing = 1;
inline constexpr int32_t shown = 2;
inline constexpr int32_t destroying = 3;
}  // namespace battle_states

/// The engine root's result word while nothing has decided the battle.
inline constexpr int32_t result_undecided = -2;
/// Draws of the program-wide generator whose last one becomes the placement seed.
inline constexpr int placement_seed_draws = 30;
/// Rounds of the destruction's emptying of units and spots.
inline constexpr int destruction_rounds = 10;
/// The textures kept loaded for the battle's lifetime (when "MipMap" is on) and their mip levels.
inline constexpr const char* preloaded_texture_names[] = {"battle\\state_l", "battle\\bt_icon"};
inline constexpr uint32_t preloaded_mip_levels = 3;
/// The grid panels' colours (ARGB), in index order.
inline constexpr uint32_t grid_panel_colours[8] = {0x8000ff00, 0x80ffff00, 0x80c0ff00, 0x90ff4040,
                                                   0x40c00000, 0x48ff4040, 0x80ffa000, 0x800000ff};
/// The captions' first arguments.
inline constexpr float caption_values[3] = {40.0f, 230.4f, 536.0f};
/// btlConfig entries of the reinforcement parameters.
inline constexpr int32_t config_pop_ratio_a = 70;
inline constexpr int32_t config_pop_ratio_b = 71;
inline constexpr int32_t config_pop_min = 72;
inline constexpr int32_t config_pop_max = 73;
/// The first id given to unit data that a player unit brings for one battle.
inline constexpr uint32_t first_temp_unit_id = 0x40010000;
/// "None" of the stage number and of the difficulty last adjusted for.
inline constexpr int32_t none_value = static_cast<int32_t>(0x80000000u);

/// A timed drawer slot driven by the per-frame update.
struct timed_drawer_slot_t {
  std::shared_ptr<drawer_t> drawer;
  system_t* owner = nullptr;
  int32_t a = 0, b = 0;
  std::function<void()> callback;
  uint16_t word = 0;
};

/// The cockpit record.
struct cockpit_t {
  int32_t word = 0;
  system_t* owner = nullptr;
  int32_t a = 0, b = 0;
  std::function<void()> callback;
  int32_t zeros[4] = {0, 0, 0, 0};
  int32_t last = 1;
};

/// The HUD element record.
struct hud_element_t {
  system_t* owner = nullptr;
  std::deque<std::shared_ptr<virtual_t>> queue;
  int32_t words[5] = {0, 0, 0, 0, 0};
  double times[2] = {0.0, 0.0};
};

/// The reinforcement parameters.
struct pop_ratio_values_t {
  float ratio_a = 0.0f;
  float ratio_b = 0.0f;
  int32_t min = 1;
  int32_t max = 1;
  int32_t extra = 0;
};

/// The battle's end conditions.
struct at_end_values_t {
  int32_t code = 101;
  std::vector<int32_t> conditions_a{static_cast<int32_t>(0x80000001u), 0x40000200};
  std::vector<int32_t> conditions_b{2, 0x10, 0x40};
  int32_t turns = 0;
};

/// The runners advanced by the per-frame update: a runner answering false is dropped.
using timed_runner_t = std::function<bool(double)>;

class system_t : public has_network_t, public field::system_t, public battle_host_t {
 public:
  /// Builds the battle on the network object; the name is the root's script name (empty: the
  /// running script's). The new process is on the process stack.
  system_t(std::shared_ptr<network_t> net, const std::string& name);
  ~system_t() override;

  /// Up to `destruction_rounds` rounds of emptying the command, joined, unit and spot tables
  /// (destroying units can register new ones); the rounds run, the last one finding them empty.
  int empty_tables();

  /// True unless the battle is playing.
  bool not_playing() override { return state != battle_states::playing; }
  /// Draws the unit shadows in pass 1 when the shadows drawer asks for it.
  void draw_unit_shadows();

  /// Reads the stage file into the battle and runs its commands; false when no stage file could be
  /// read (logged by the reader); throws with the failing command's message.
  bool load_stage(int32_t stage, bool variant);
  /// Loads the command's map with the battle grid over its walk mesh and sets the battle camera;
  /// throws "map path not found. map:%d" when the map table has no path.
  void execute_field_command(const stage_t::field_t& command, int32_t stage);
  /// Runs one command of the stage other than the field command.
  void execute_stage_command(const stage_t::command_t& command);
  /// The battle's end conditions from the stage.
  void apply_at_end(const stage_t::at_end_t& command);
  /// Switches the computer control of the command's computer units.
  void apply_enable_ai(const stage_t::enable_ai_t& command);
  /// Sets the option byte of the command's computer units.
  void apply_set_option(const stage_t::set_option_t& command);
  /// The reinforcement parameters adjusted for the current difficulty.
  const pop_ratio_values_t& current_pop_ratio();
  /// Makes a player unit from a stage command and puts it on the field; empty when the race may
  /// go without unit data and has none; throws with the failure's message.
  std::shared_ptr<pc_unit_t> create_pc_unit(const stage_t::base_unit_t& command, int32_t data_id,
                                            std::shared_ptr<unit_data_t> given);
  /// Makes a computer unit on the free cell nearest its wanted cell (the requested one, else the
  /// command's; (-1, -1) for none) or nearest the near unit; a direction of -1 takes the command's,
  /// then a random one; throws with the failure's message.
  std::shared_ptr<npc_unit_t> create_npc_unit(const stage_t::base_npc_t& command, field::grid_2 cell,
                                              int32_t direction, int32_t value_a, int32_t value_b, bool flag,
                                              const std::shared_ptr<unit_t>& near);
  /// The form a computer unit of the command is made in (its variant flags; 0 without).
  static int32_t command_form(const stage_t::base_npc_t& command);
  /// The free cell for the records nearest the target, from rings round the cell; (-1, -1) for none.
  field::grid_2 place_unit_near(const raceinf_t& race, const unitinf_t& unit, field::grid_2 cell,
                                field::grid_2 target);
  /// The next reinforcement of a kind (3: the races the kind keeps, when any); none without any.
  std::optional<stage_t::popup_t> pick_popup(int32_t kind);
  /// A random minion of the key (mode 3: of the races the mode keeps, when any); none without any.
  std::optional<stage_t::minion_t> pick_random_minion(int32_t key, int32_t mode);
  /// Makes the battle visible; throws "field is not loaded." without a map.
  void show();
  /// Starts play.
  void run();

  // ---- battle_host_t ----
  void queue_quake(const quake_entry_t& entry) override;
  void queue_fade_out(std::shared_ptr<fading_object_t> object, double duration, float start_alpha) override;
  void hold_camera() override { ++external_camera_count; }
  void release_camera() override { release_external_camera(); }
  int32_t side_scheme() const override { return board.side_scheme; }

  /// The battle-wide values the units read and write (their table among them).
  battle_state_t board;

  std::map<int32_t, skill_memo_t>& recorded_units = board.skill_memo;
  std::vector<std::shared_ptr<graphic::file_texture_t>> preloaded_textures;
  field::field_t* field_map = nullptr;
  std::shared_ptr<collision_t> collision;
  cockpit_t cockpit;
  timed_drawer_slot_t cursor_drawer_holder;
  std::shared_ptr<drawer_t> grid_images[3];
  std::shared_ptr<drawer_t> grid_panels[8];
  std::shared_ptr<drawer_t> grid_lines;
  std::shared_ptr<drawer_t> geo_panel;
  std::shared_ptr<drawer_t> owned_overlay;
  std::deque<timed_runner_t> timed_runners;
  /// Raised while a unit is being defeated (its fall's callback holds a guard); the computer's
  /// main phase waits while it is above 0.
  int32_t guard_counter = 0;
  std::shared_ptr<drawer_t> modeless;
  std::shared_ptr<drawer_t> height_drawer;
  std::shared_ptr<drawer_t> small_status;
  /// The affinity display (the drawer maker's, else a stand-in that keeps its subject).
  std::shared_ptr<affinity_marks_t> affinity_marks;
  std::shared_ptr<drawer_t> shadows;
  /// The scene object the field camera follows for a body (the field keeps it weakly).
  std::shared_ptr<halvik::CObject> camera_anchor;
  std::shared_ptr<drawer_t> captions[3];
  hud_element_t hud_element;
  double last_decision_time = -DBL_MAX;
  std::shared_ptr<drawer_t> text;
  std::shared_ptr<drawer_t> comment;
  std::vector<std::shared_ptr<drawer_t>> sortable_drawers;
  std::vector<std::shared_ptr<unit_t>>& units = board.units;
  std::vector<std::shared_ptr<virtual_t>> frame_keep;
  std::vector<std::unique_ptr<virtual_t>> frame_owned;
  std::deque<std::shared_ptr<virtual_t>> frame_list;
  std::map<int32_t, std::unique_ptr<virtual_t>> pending_commands;
  int32_t pending_menu[2] = {0, 0};
  spots_t spots;
  phase_manager_t phases{this};
  /// The event queue: appended at the back, played by the event phase from the front.
  std::deque<std::shared_ptr<event_t>> events;
  std::map<int32_t, std::map<int32_t, command_flags_t>>& unit_flag_records = board.remembered_flags;
  std::map<int32_t, std::pair<float, bool>> low_life_callbacks;
  std::set<int32_t> flaccidity;
  uint8_t flaccidity_flag = 1;
  std::vector<field::grid_2> tough_spot_cells;
  stage_t stage;
  /// The stage's reinforcements, their draw pool with its cursor, and the kind-3 list built once.
  std::vector<stage_t::popup_t> popups;
  std::optional<pick_list_t<stage_t::popup_t>> popup_pool;
  std::optional<pick_list_t<stage_t::popup_t>> popup_filtered;
  /// The stage's minions by key, each with its filtered list built once.
  struct minion_list_t {
    std::vector<stage_t::minion_t> list;
    std::optional<std::vector<stage_t::minion_t>> filtered;
  };
  std::map<int32_t, minion_list_t> minions;
  std::vector<std::weak_ptr<unit_t>> pending_units;
  std::deque<std::pair<std::shared_ptr<spot_t>, std::weak_ptr<unit_t>>> spot_triggers;
  std::set<int32_t> fainted_sets[2];
  uint8_t placed_flags[5] = {0, 0, 0, 0, 0};
  uint8_t result_pending = 0;
  std::optional<std::array<int32_t, 9>> field_state;
  uint32_t placement_seed = 0;
  int32_t pop_ratio_difficulty = none_value;
  pop_ratio_values_t pop_ratio_base;
  pop_ratio_values_t pop_ratio;
  pupinf_t pup_info;
  std::unique_ptr<std::vector<std::shared_ptr<unit_t>>> entrance_units;
  int32_t stage_number = none_value;
  uint8_t stage_argument = 0;
  int32_t map_level = 1;
  uint8_t retire_allowed = 0;
  uint8_t rapable = 1;
  uint8_t running = 0;
  int32_t pop_add_level = 0;
  float pop_add_factor = 1.0f;
  float unit_peak_value = 0.0f;
  int32_t state = battle_states::built;
  int32_t& player_turns = board.player_turn;
  int32_t& npc_turns = board.computer_turn;
  int32_t last_popup_turn = 1;
  battle_result_t result;
  at_end_values_t at_end;
  result_gains_t result_gains;
  uint32_t hud_generation = 0;
  /// The player units by their unit data's id and their form.
  std::map<int32_t, std::map<int32_t, int32_t>> unit_index;
  uint32_t next_temp_unit_id = first_temp_unit_id;

  // ---- the battle's frame: per-frame update, key poll, overlay pass and HUD, posting ----
  // (frame_update.cpp, overlay_hud.cpp, posting.cpp)

  /// The battle's frame: the field, the developer words, the phase tree, the cursor and camera
  /// control, the drawers, runners, releases, fades and spots; always true.
  bool update(double seconds) override;
  /// Polls the eight keys of the polled key table (both arguments unused).
  void poll_keys(double seconds, bool diagnostic) override;
  /// The grid overlays of one field pass, before and after its own content.
  void draw_overlays(int field_pass, int value, bool before) override;
  /// The HUD (full while playing with no script call, else captions and banner), then the field's.
  void draw_hud() override;

  /// A drawer from the installed maker, else a stand-in, so a drawer slot never stays empty.
  std::shared_ptr<drawer_t> make_drawer(const drawer_args_t& args);

  // ---- the drawer passes (shadows) ----
  /// The field's ground layer at the start of its pass 1: the unit shadows.
  void draw_shadows() override { draw_unit_shadows(); }
  // ---- end of the drawer passes ----

  /// The developer words typed while the Apps key is down.
  void run_developer_words();
  /// Holds the pending faint count raised while it lives (posting.h).

  /// The grid cursor's and the camera control's frame, (seconds, consumed) -> consumed, in that
  /// order after the phase tree; empty hands the flag on. The cursor and camera controllers fill them.
  std::function<bool(double, bool)> cursor_control_update;
  std::function<bool(double, bool)> camera_control_update;
  // ---- the cockpit's names for the battle's member drawers (set by the phase floor's cockpit apply) ----
  /// The cursor panel is grid image A (the grid cursor's cell and the area under it), the second
  /// area grid image B (an action's area), the range area grid image C; the affinity panel is
  /// `affinity_marks`.
  static constexpr size_t cursor_image = 0, second_area_image = 1, range_image = 2;
  drawer_t* cursor_panel() const { return grid_images[cursor_image].get(); }
  drawer_t* second_area_drawer() const { return grid_images[second_area_image].get(); }
  drawer_t* range_drawer() const { return grid_images[range_image].get(); }
  /// The half-transparent model of a unit that a phase previews (replaced at every apply).
  std::shared_ptr<puppet_t> preview_model;
  /// What the drawers show under the cursor, as the cockpit sets it.
  uint8_t cursor_mode = 0;
  // ---- end of the cockpit's own members ----
  // ---- the grid cursor and the camera control ----
  /// The battle's grid cursor and camera control, made by the drawer maker when the battle is
  /// built; the two functions above run their updates. The phases vote on their counts here.
  std::shared_ptr<grid_cursor_base_t> cursor_controller;
  std::shared_ptr<camera_control_base_t> camera_controller;
  // ---- end of the grid cursor and the camera control ----
  /// The unit the turn phases act with.
  std::weak_ptr<unit_t> active_unit;
  /// The hide countdowns of grid images A, B and C.
  timered_drawer_hider_t grid_image_hiders[3];
  fade_out_queue_t fade_out_queue;
  /// The modeless message panel.
  std::shared_ptr<drawer_t> message_panel =
      std::make_shared<drawer_t>(drawer_args_t{drawer_kind_t::message_panel});
  /// Units and bodies taken off the field this frame, let go at the frame's end.
  std::vector<std::shared_ptr<unit_t>> released_units;
  std::vector<std::shared_ptr<puppet_t>> released_bodies;
  /// A body kept on the field for its seconds after its unit fell (DBL_MAX: kept for good).
  struct timed_body_t {
    std::shared_ptr<puppet_t> body;
    double seconds = 0.0;
  };
  /// The timed list of bodies, counted down by the frame and let go when their time is up.
  std::vector<timed_body_t> timed_bodies;
  /// Keeps a body for the seconds (nothing for an empty body).
  void keep_body(std::shared_ptr<puppet_t> body, double seconds);
  /// The first developer switch as the overlay pass last applied it to grid panel 0.
  bool applied_developer_switch = false;
  // ---- end of the battle's frame ----

  // ==== Picking, cursor and camera (picking.cpp); showing and starting the battle
  // (battle_start.cpp). Kept together in this one block. ====

  /// The grid cursor's state (the first grid image drawer draws it): active flag, cursor cell,
  /// alternate flag and the cursor image chosen for the cell.
  struct grid_cursor_t {
    bool active = false;
    grid_2 cell{0, 0};
    bool alternate = false;
    int32_t image = 7;
  };
  /// The height readout's shown height and its version (raised on change, skipping 0).
  struct height_readout_t {
    float height = 0.0f;
    int32_t version = 0;
  };
  /// The cursor controller the battle uses when no turn phase installs its own.
  class default_cursor_controller_updater_t {
   public:
    explicit default_cursor_controller_updater_t(system_t& b, bool affinity = false)
        : battle(&b), show_affinity(affinity) {}
    virtual ~default_cursor_controller_updater_t() = default;
    /// The cursor image for a cell: 7 (none) unless selectable; else by the cell's kind.
    virtual int32_t appearance(grid_2 cell, bool selectable, bool alternate) const;
    /// The cells highlighted with the cursor (none by default).
    virtual std::vector<grid_2> operator()(grid_2 cell, bool selectable) const;
    /// True unless one of panels 0, 3 and 6 is shown without holding the cell.
    bool is_selectable(grid_2 cell) const;
    /// The cursor moved to a cell: cursor cells and image, height readout, status and affinity.
    void on_cursor_cell(grid_2 cell);

    system_t* battle;
    bool show_affinity;
  };

  /// The world point under a screen point: a unit's cell before nearer terrain, terrain inside
  /// the grid before terrain outside it, else the plane y = 0 with hit false.
  field::pick_t pick(float x, float y) override;
  /// The grid position under the cursor (the cursor cell's centre while the grid cursor is active).
  std::pair<field::grid_position_t, bool> cursor_position() override;
  /// The cursor cell; throws "empty." without a camera controller unless the stored cell is used.
  grid_2 cursor_cell(bool use_stored);
  /// Moves the camera's target point (nothing without a camera controller; FLT_MAX: at once).
  void look_at(const grid_position_t& position, float time);
  void look_at_point(const D3DXVECTOR3& point, float time);
  /// The unit's body at half its height, else its cell's centre on the ground.
  void look_at_unit(const unit_t& unit, float time);
  /// Looks at the unit when the camera follows nothing (the active cursor goes to its cell).
  bool look_at_unit_if_free(const std::shared_ptr<unit_t>& unit);
  /// Outlines the shown, coloured grid panels 0 to 6.
  void refresh_grid_lines();
  /// A popup over the unit with the name-table text of the id (alone, or with the unit's name).
  void add_name_popup(unit_t& unit, int32_t id);
  /// Adds the text to the unit's live popup in the drawer list, else makes one (mark_seams.cpp).
  void add_unit_popup(const std::string& text, const std::shared_ptr<unit_t>& unit, int32_t style = 0);
  void add_unit_name_popup(unit_t& unit, int32_t id);
  /// Queues the spots the unit triggers where it stands, by kind rank; false when none.
  bool queue_spot_triggers(const std::shared_ptr<unit_t>& unit);

  /// Points the camera at the first player unit, else the first unit, else the cell under the mouse.
  void aim_camera_at_start();
  /// Plays the entrance of a queued unit; false when it is not queued.
  bool play_entrance(const std::shared_ptr<unit_t>& unit, double value);
  /// Rebuilds the field state when flagged (the units whose level changed) and settles the
  /// pending units.
  std::vector<level_change_t> drain_pending_units();

  grid_cursor_t grid_cursor;
  height_readout_t height_readout;
  /// The unit the small status panel shows.
  std::weak_ptr<unit_t> status_unit;
  /// The root's input-block hold, renewed by `run`.
  std::optional<input::block_hold_t> input_hold;

  // ==== end of the picking and starting block ====

  // ==== The story's game data requests on the running battle (battle_mk_data.cpp): the units
  // hidden until the story brings them out, and the camera and unit moves the requests make.
  // Kept together in this one block. ====

  /// Units on the field but hidden until the story brings them out.
  std::vector<std::shared_ptr<unit_t>> hidden_units;
  /// Moves the camera's look-at point to the cell's centre over the seconds.
  void move_camera_to_cell(grid_2 cell, float seconds);
  /// Brings a hidden unit out: it leaves the hidden list, its body fades in and its appearing
  /// effect plays with the flag; false when it is not hidden.
  bool bring_out_of_hiding(const std::shared_ptr<unit_t>& unit, bool flag);

  // ==== end of the game data block ====

  // ==== Fainted units, life blocks and spot triggers (faint.cpp); the result judgement
  // (judgement.cpp). Kept together in this one block. ====

  /// Settles every unit after an action: the living back to idle, the fallen faint or fall; keeps
  /// the living tallies. True when the living count per group changed.
  bool process_fainted_units();
  /// The commands of the stage's life blocks that fire now, in file order; a fired block is gone.
  stage_t::command_list_t take_pending_commands();
  /// The spot phase's handlers for a unit that stepped on a spot; the seconds to wait (0.0: nothing
  /// happened). `slot` is the phase to push below (may be empty).
  double update_hot_spot_owner(const spot_trigger_t& trigger, const std::shared_ptr<unit_t>& unit,
                               const std::shared_ptr<phase_t>& slot);
  double escape_with_linked(const spot_trigger_t& trigger, const std::shared_ptr<unit_t>& unit);
  double fire_spot_commands(const spot_trigger_t& trigger, const std::shared_ptr<unit_t>& unit,
                            const std::shared_ptr<phase_t>& slot);
  /// The battle's result, or -3 while it goes on (may record a capture).
  int32_t judge_result(bool victory_first);
  /// True when some word of the list passes against the state.
  bool test_conditions(const std::vector<int32_t>& list, const judge_state_t& state) const;

  /// The living units per group and the living form-1 units, as of the last faint pass.
  std::map<int32_t, int32_t> living_tally;
  std::set<std::weak_ptr<unit_t>, std::owner_less<>> living_form1;

  // ==== end of the faint and judgement block ====

 private:
  /// The units a stage command's target filter names.
  std::vector<std::shared_ptr<unit_t>> filter_targets(const stage_t::target_filter_t& filter) const;
  /// Merges cells into grid panel 7 and centres it on them.
  void show_escape_cells(const std::vector<field::grid_2>& cells);
  spot_params_t spot_params(const std::vector<stage_t::rect_t>& rects, int32_t mask, int32_t group) const;
  void preload_textures();
  void clear_frame_objects();
};

/// The eye distance for a window: a window narrower than 16:9 moves the eye out by (16/9) / aspect;
/// without a width or a height it stays.
float battle_camera_distance(float distance, int32_t width, int32_t height);
/// A camera record of nine floats (target, yaw, pitch and distance, up) as a new shared raw camera.
std::shared_ptr<graphic::raw_camera_t> make_raw_camera(const std::array<float, 9>& values);

/// Loads a texture of the image folder at once with the mip level count for new textures set to
/// `mip_levels` (never empty; a texture that failed to load holds nothing).
std::shared_ptr<graphic::file_texture_t> load_file_texture(const std::string& name, uint32_t mip_levels);

/// Stores the battle's outcome into the battle record once per run (nothing unless the battle was
/// run); the reward bookkeeping for the result menu.
result_gains_t& store_battle_result(system_t& battle);

/// Battles built since start-up (raised by each construction).
uint32_t battle_instance_count();
/// The seed the computer's main phase loads into the program-wide generator (renewed by each
/// construction).
Random& npc_stored_seed();

}  // namespace battle
}  // namespace kestrin
