#pragma once
// The battle process's overlay and HUD drawers as it builds and owns them.
// The drawers themselves belong to a later floor: until it installs its
// maker, each drawer is a stand-in that keeps its arguments and its visible
// flag and draws nothing.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/bases.h"
#include "battle/system/grid.h"

namespace kestrin::field {
class camera_target_t;
}

namespace kestrin::battle {

class system_t;
class draw_context_t;
class unit_t;
class hot_spot_t;
class hotspot_counter_t;
class unit_popup_t;
struct unit_popup_args_t;
class affinity_marks_t;
struct image_record_t;

/// The marks a unit carries: its side marker, its aura and its condition icons.
enum class unit_mark_kind_t { group, aura, condition };

/// The drawers the battle process builds.
enum class drawer_kind_t : int32_t {
  grid_image,
  grid_panel,
  grid_line,
  geo_panel,
  modeless,
  height,
  small_status,
  shadows,
  caption,
  comment,
  text,
  message_panel,
  centering_text,
};

/// What a drawer is built with.
struct drawer_args_t {
  drawer_kind_t kind = drawer_kind_t::grid_image;
  /// The height above the ground the drawer keeps its quads at (grid drawers and shadows).
  float lift = 0.0f;
  /// The grid image's image number.
  int32_t image = 0;
  /// The grid panel's colour (ARGB).
  uint32_t colour = 0;
  /// The caption's first argument.
  float value = 0.0f;
  /// The text drawer starts hidden.
  bool hidden = false;
};

/// A line of a battle message: its text and the value its menu item carries.
struct message_line_t {
  std::string text;
  int32_t value = 0;
};

/// A battle drawer.
class drawer_t : public virtual_t {
 public:
  explicit drawer_t(const drawer_args_t& a) : args(a), visible(!a.hidden) {}
  /// Shows or hides the drawer.
  virtual void set_visible(bool on) { visible = on; }
  /// Whether the drawer draws in a pass.
  virtual bool wants_draw(int32_t /*pass*/, int32_t /*value*/, int32_t /*mode*/) { return false; }
  /// Draws the drawer in a pass.
  virtual void draw(int32_t /*pass*/, int32_t /*value*/, int32_t /*mode*/) {}
  /// Draws the drawer in a pass of the battle's overlay or HUD; the drawer saves in the context
  /// every render state it changes.
  virtual void draw(draw_context_t& /*context*/, int32_t pass, int32_t value, int32_t mode) {
    draw(pass, value, mode);
  }
  /// Advances the drawer's timers and animation by a frame.
  virtual void update(double /*seconds*/) {}
  /// Sets the drawer's colour (ARGB).
  virtual void set_colour(uint32_t colour) { args.colour = colour; }
  /// A grid area's cells (sorted, without repeats) and the cell that stands for them; a change
  /// raises the version (skipping 0).
  virtual void set_cells(field::grid_2 centre, std::vector<field::grid_2> list);
  /// The one cell, anchor of itself.
  void set_single_cell(field::grid_2 cell) { set_cells(cell, {cell}); }
  /// A grid image's picture: an id of the battle image table (the stand-in keeps the id).
  virtual void set_image(int32_t id) { args.image = id; }
  /// A grid panel's ripple of rings running out from its anchor cell (the stand-in ignores it).
  virtual void set_ripple(bool /*on*/) {}
  /// Raises the opacity a grid image draws its cells with to at least the value; a higher one stays (the
  /// stand-in has none).
  virtual void raise_opacity(float /*at_least*/) {}

  // ---- captions: the texts the phases put on the battle's captions (the stand-in ignores them) ----
  /// The caption's base text, shown when no timed text is due.
  virtual void set_text(const std::string& /*text*/) {}
  /// Shows a text for seconds after those queued before it (DBL_MAX or more: `set_text`).
  virtual void show_for(double /*seconds*/, const std::string& /*text*/) {}
  // ---- end of captions ----
  /// The banner drawer closes every banner it shows (the stand-in has none).
  virtual void close_all() {}
  /// The banner drawer adds the result banner (1 victory, -1 defeat, else a plain one) with the
  /// player's turn (the stand-in shows none).
  virtual void show_result(int32_t /*banner*/, int32_t /*turn*/) {}
  /// The banner drawer adds the turn banner of a side (0 the player's, else the computer's) with its
  /// turn number (the stand-in shows none).
  virtual void show_turn(int32_t /*side*/, int32_t /*turn*/) {}

  // ---- the cockpit's hold on an area's animation ----
  /// Builds what the cells need (the stand-in notes the version it built for).
  virtual void rebuild() { built_version = version; }
  /// The animation clock's current value (the stand-in's never runs).
  virtual double anime_clock() const { return 0.0; }
  // ---- end of the cockpit's hold ----

  // ---- the message window: short messages shown without stopping play (the stand-in drops them) ----
  /// Queues a message: its lines, style (1 shows the unit marks, 2 leaves them, else hides them),
  /// emphasis and its minimum and maximum seconds on show.
  virtual void push_message(std::vector<message_line_t> /*lines*/, int32_t /*style*/, bool /*emphasis*/,
                            double /*minimum*/, double /*maximum*/) {}
  // ---- end of the message window ----

  // ---- the small status panel: one unit's figures (the stand-in shows nothing) ----
  /// The unit the panel shows; another unit than the one shown lays the panel out again.
  virtual void set_status_unit(const std::shared_ptr<unit_t>& /*unit*/) {}
  /// The panel's top-left corner, set by an owner that places it itself.
  virtual void set_position(float /*x*/, float /*y*/) {}
  /// The laid-out width and height; (0, 0) without a live unit.
  virtual std::pair<float, float> panel_size() { return {0.0f, 0.0f}; }
  /// The value handed to the panel's frame look; a change lays the panel out again.
  virtual void set_frame_value(float /*value*/) {}
  // ---- end of the small status panel ----

  drawer_args_t args;
  bool visible;
  std::vector<field::grid_2> cells;
  field::grid_2 centre{field::no_cell_x, field::no_cell_x};
  int32_t version = 0;
  /// The animation clock's start value; NaN: unset, the animation begins again.
  double anime_start = std::numeric_limits<double>::quiet_NaN();
  /// Whether the cells came with a parameter (the cell a ripple runs from).
  bool has_parameter = false;
  /// The version the drawer last built for.
  int32_t built_version = 0;
  /// The grid lines' mode flag.
  bool line_mode = true;
};

/// A drawer with a sort key: the HUD draws higher keys first; a change of key raises the
/// program-wide sort generation.
class sortable_drawer_t : public drawer_t {
 public:
  using drawer_t::drawer_t;

  float sort_key = 0.0f;
};

// The battle voices queued while a battle starts: the start pushes the key
// of every living unit into one queue and flushes it once the battle runs,
// so that the first pending voice that plays is heard. The default queue
// keeps what is pushed and plays nothing; the drawers' maker gives the one
// that plays.
/// A unit's voice key: the unit number and variant of its "btlUnit" record.
struct voice_key_t {
  int32_t number = 0;
  int32_t variant = 0;
  friend bool operator==(const voice_key_t&, const voice_key_t&) = default;
};

/// The voice kind the start pushes.
inline constexpr int32_t voice_kind_entrance = 1;

class voice_queue_t {
 public:
  struct entry_t {
    voice_key_t key;
    int32_t kind = 0;
    bool flag = false;
  };
  virtual ~voice_queue_t() = default;
  /// Queues a voice of the unit.
  virtual void push(voice_key_t key, int32_t kind, bool flag) { pending.push_back({key, kind, flag}); }
  /// Plays the first pending voice that plays, in priority order (the default plays none).
  virtual void flush() { pending.clear(); }
  /// As `flush`; whether a voice played.
  virtual bool flush_played() {
    flush();
    return false;
  }
  /// Drops what is pushed without playing it.
  virtual void destroy() { pending.clear(); }

  std::vector<entry_t> pending;
};

/// The camera component a tween moves.
enum class camera_component_t { axis, angle, distance };

// ---- the grid cursor and the camera control, as the battle and its phases see them ----
// The battle owns one of each and runs them in its frame right after the
// phase tree, the cursor first. The phases vote on their counts and move the
// cursor through these bases; the drawer maker builds the real ones, which
// take the pointer, the pad's sticks, the wheel and the zoom keys. Until it
// is installed the stand-ins keep their state and take no input.

/// The battle's one selected cell.
class grid_cursor_base_t : public virtual_t {
 public:
  /// The per-frame step: the input flag goes in and comes back (the stand-in takes no input).
  virtual bool update(bool consumed, double /*seconds*/) { return consumed; }
  /// The cell clamped into the grid: the upper bound first, so an empty grid gives 0.
  grid_2 clamp(grid_2 c) const;
  /// Stores the clamped cell; calls `on_change` when the cell changed or when forced.
  virtual void set_cell(grid_2 c, bool force);
  /// Takes the callback, stores the clamped cell and always calls the (new) callback.
  virtual void set_cell(grid_2 c, std::function<void(grid_2)> callback);
  /// Points the camera at the cell unless kept (the stand-in keeps it), then calls `on_change`.
  virtual void centre_camera(bool /*keep_camera*/) {
    if (on_change) on_change(cell);
  }

  /// The cursor takes input only while this is 1 or more; the phases vote on it.
  int32_t active_count = 0;
  /// While set, the cell is picked again when the camera moves under a still pointer.
  bool repick = true;
  std::function<void(grid_2)> on_change;
  grid_2 cell{0, 0};
};

/// Turns, tilts and zooms of the battle camera from the pointer, the wheel, the keys and the sticks.
class camera_control_base_t : public virtual_t {
 public:
  /// The per-frame step: the input flag goes in and comes back (the stand-in takes no input).
  virtual bool update(bool consumed, double /*seconds*/) { return consumed; }

  /// The zoom keys and the wheel work only while this is 1 or more; the phases vote on it.
  int32_t zoom_count = 0;
  /// The control takes input only while this is above 0; the phases vote on it.
  int32_t active_count = 0;
};
// ---- end of the grid cursor and the camera control ----

/// A picture drawn inside a menu line (a unit's picture on the result pages).
class line_image_t : public virtual_t {
 public:
  /// Draws the picture into the rectangle (screen pixels); the stand-in draws nothing.
  virtual void draw(float /*left*/, float /*top*/, float /*width*/, float /*height*/) {}
};

/// Makes the battle's drawers (the default makes stand-ins that draw nothing).
class battle_drawers_t {
 public:
  virtual ~battle_drawers_t() = default;
  /// A drawer of the battle built with the arguments.
  virtual std::shared_ptr<drawer_t> make(const drawer_args_t& args, system_t& /*battle*/) {
    return std::make_shared<drawer_t>(args);
  }
  /// A voice queue of the battle.
  virtual std::unique_ptr<voice_queue_t> make_voice_queue() { return std::make_unique<voice_queue_t>(); }
  /// Moves a component of the battle camera to a value over seconds (the default: at once).
  virtual void tween_camera(field::camera_target_t& camera, camera_component_t component, float value,
                            float seconds);
  /// The battle's grid cursor and camera control (the defaults are the stand-ins above).
  virtual std::shared_ptr<grid_cursor_base_t> make_grid_cursor(system_t& /*battle*/) {
    return std::make_shared<grid_cursor_base_t>();
  }
  virtual std::shared_ptr<camera_control_base_t> make_camera_control(system_t& /*battle*/) {
    return std::make_shared<camera_control_base_t>();
  }
  // ---- unit marks, hot-spot pips, unit popups and the affinity display (unit_drawers.h, spot.h,
  // mark_seams.h): the defaults give none and the callers keep their stand-ins ----
  /// A mark of the unit, wrapped for the battle's drawer list.
  virtual std::shared_ptr<virtual_t> make_unit_mark(unit_mark_kind_t /*kind*/, system_t& /*battle*/,
                                                    const std::shared_ptr<unit_t>& /*unit*/) {
    return nullptr;
  }
  /// The pip row of a hot spot's count.
  virtual std::shared_ptr<hotspot_counter_t> make_hotspot_pips(system_t& /*battle*/,
                                                               const std::shared_ptr<hot_spot_t>& /*spot*/) {
    return nullptr;
  }
  /// A popup over a unit.
  virtual std::shared_ptr<unit_popup_t> make_unit_popup(system_t& /*battle*/, const unit_popup_args_t& /*args*/) {
    return nullptr;
  }
  /// The battle's affinity display.
  virtual std::shared_ptr<affinity_marks_t> make_affinity_marks(system_t& /*battle*/) { return nullptr; }
  /// The picture of a "btlImage" record for a menu line (none: an empty picture).
  virtual std::shared_ptr<line_image_t> make_line_image(system_t& /*battle*/, const image_record_t* /*record*/) {
    return std::make_shared<line_image_t>();
  }
  // ---- end of unit marks, pips, popups and the affinity display ----
};
/// The drawer maker in use.
battle_drawers_t& battle_drawers();
/// Installs a drawer maker (null restores the default).
void set_battle_drawers(battle_drawers_t* drawers);

}  // namespace kestrin::battle
