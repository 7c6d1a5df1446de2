#pragma once
// The frame every menu of the player's turn shares: the sub-phase that knows
// its main phase and holds one menu, the menu phase that builds it by the
// font's size, answers number keys and hands a decided row's data object on
// by its run-time type; the templates under which a command's selection
// phases run; the row data records; and small helpers the selection phases
// share.

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/drawer/image.h"
#include "battle/phase/input_phase.h"
#include "battle/system/bases.h"
#include "battle/system/phase_tree.h"
#include "menu/Menu2.h"

namespace kestrin::battle {

class pc_main_phase_t;
class pc_command_menu_phase_t;
class drawer_t;
struct command_memory_t;
struct unit_state_t;
struct image_record_t;
struct action_request_t;
struct skill_record_t;

/// A battle menu shows at most this many rows; the rest scroll.
inline constexpr uint32_t menu_visible_rows = 16;
/// The menu library's flag of a row that cannot be decided.
inline constexpr uint32_t menu_row_disabled = 0x10;
/// The menu library's plain row text flags.
inline constexpr uint32_t menu_row_plain = 0x10000;

/// The install arguments of the player's sub-phases: the main phase they belong to.
struct pc_sub_args_t : phase_args_t {
  std::weak_ptr<pc_main_phase_t> main;
};

// ---- row data ----

/// A row's data object that may be switched off.
class enable_t : public virtual_t {
 public:
  explicit enable_t(bool on = true) : enabled(on) {}
  bool enabled;
};

/// A row whose decision acts as the cancel input.
class cancel_t : public virtual_t {};

/// The rows of item and skill menus: cells of text or picture.
struct menu_items_t {
  /// What a cell shows.
  struct content_t {
    /// A text with its style, value (an indent, possibly fractional) and an optional second value (NaN
    /// when not given).
    struct text_t {
      std::string text;
      uint8_t style = 0;
      float value = 0.0f;
      float second = std::numeric_limits<float>::quiet_NaN();
    };
  };
  /// One cell: main content (a text, or nothing), side content (a picture, or nothing) and the five
  /// layout values the menu's row drawer fills.
  struct cell_t {
    std::shared_ptr<content_t::text_t> text;
    std::shared_ptr<image_t> image;
    int32_t layout[5] = {0, 0, 0, 0, 0};

    void clear();
    void set_text(std::string text, uint8_t style, float value);
    void set_text(std::string text, uint8_t style, float value, float second);
    void set_image(const image_t& picture);
    /// A "btlImage" record's picture at the layout scale; none clears the cell.
    void set_icon(const image_record_t* record);
    /// The "btlImage" record of the id as icon; an id without one clears the cell.
    void set_icon_by_id(int32_t id);

   private:
    void reset_layout();
  };
  /// A row's data: enabled, and its cells.
  class data_t : public enable_t {
   public:
    using enable_t::enable_t;
    std::vector<cell_t> cells;
  };
};

// ---- the phases ----

/// A phase of the player's turn below its main phase, with a menu while one is shown.
class pc_sub_phase_t : public any_input_phase_t {
 public:
  explicit pc_sub_phase_t(const pc_sub_args_t& args) : any_input_phase_t(args), main(args.main) {}
  /// The main phase, while it lives.
  std::shared_ptr<pc_main_phase_t> main_phase() const { return main.lock(); }

  std::weak_ptr<pc_main_phase_t> main;
  std::shared_ptr<menu2::CMenu2> menu;
  /// Set by a callback that runs inside another phase: the menu closes at its next update.
  bool close_requested = false;
};

/// A width and height for a menu's rows at a font size.
using menu_size_t =
    std::function<std::pair<float, float>(const std::deque<menu2::CMenu2Item>&, int32_t font)>;
/// A position for a menu of a size.
using menu_position_t = std::function<std::pair<float, float>(float width, float height)>;

/// width = ((longest row text in bytes + 1) x font) / 2; height = row height x min(rows, 16).
std::pair<float, float> standard_menu_size(const std::deque<menu2::CMenu2Item>& rows, int32_t font);

/// The menu phase: builds its menu when it becomes top, drops it otherwise; decided rows go to
/// `on_row_decided` by their data object.
class command_phase_t : public pc_sub_phase_t {
 public:
  using pc_sub_phase_t::pc_sub_phase_t;
  /// Puts the commanded unit back on its recorded cell and facing, then refreshes the children.
  void refresh() override;
  void on_top(bool top) override;
  /// A requested close ends the phase; else the number keys, then the any-input update.
  bool update(double seconds, bool consumed, bool top) override;
  /// "se002" and the end of the phase.
  bool on_cancel() override { return cancel_and_close(*this); }
  /// The concrete menu's handling of a decided row's data.
  virtual void on_row_decided(virtual_t& /*data*/) {}
  /// Keys "1".."9", "0" pick rows 0..9; false when one decided (the input is then spent).
  virtual bool on_shortcut(bool& consumed, bool top);
  /// Whether a row may be decided: it is not disabled.
  virtual bool row_usable(const menu2::CMenu2Item& row, bool cursor_moved);

  /// Builds the menu from the rows, each with its data object (may be empty): the size (standard
  /// without a function), the position (the library's own without one), the decide callback.
  bool build_menu(std::deque<menu2::CMenu2Item> rows, std::vector<std::shared_ptr<virtual_t>> data,
                  const menu_size_t& size = nullptr, const menu_position_t& position = nullptr);
  /// The built menus' decide callback: "se003" for no row or no data, a `cancel_t` cancels, others
  /// go to `on_row_decided`.
  void on_menu_decided(const menu2::CMenu2Item* row);
  /// The data object of a row (by its user value), or empty.
  std::shared_ptr<virtual_t> row_data(const menu2::CMenu2Item* row) const;

  std::vector<std::shared_ptr<virtual_t>> rows;
};

/// A phase running below the command dispatcher, over one of the three base phases.
template <class Base>
class cmd_sub_phase_t : public Base {
 public:
  template <class Args>
  explicit cmd_sub_phase_t(const Args& args) : Base(args) {}
  /// "se002" and the end of the phase, for every selection phase alike.
  bool on_cancel() override { return cancel_and_close(*this); }

  std::weak_ptr<pc_command_menu_phase_t> dispatcher;
};

/// The selection phases of a unit's command.
template <class Base>
class pc_cmd_sub_phase_t : public cmd_sub_phase_t<Base> {
 public:
  using cmd_sub_phase_t<Base>::cmd_sub_phase_t;
};

// ---- helpers ----

/// What a decided row leaves in the selection as its choice reference: the unit that pays the
/// action's cost and the cost, the user record its request carries.
class choice_ref_t : public virtual_t {
 public:
  std::weak_ptr<unit_t> unit;
  float cost = 0.0f;
};

/// A grid-line request on the stack with the value; dropping the owner withdraws it (empty while
/// the battle has no grid-line drawer).
std::shared_ptr<bool> place_grid_line_request(system_t& battle, int32_t stack, bool shown);
/// Draws the drawer at once when it draws in the screen pass.
void draw_now(drawer_t& drawer);
/// Appends one action request of the unit with the skill aimed at the cell, covering the cells, with
/// an optional extra cell; the choice (none: the unit pays nothing) gives who pays what, and
/// `called` is the unit a call brings (none for other actions).
void action_request(std::deque<action_request_t>& queue, const std::shared_ptr<unit_t>& unit,
                    const skill_record_t* skill, const std::shared_ptr<choice_ref_t>& choice,
                    std::shared_ptr<unit_t> called, grid_2 cell, std::vector<grid_2> covered,
                    std::optional<grid_2> extra);
/// Stores the decided or cancelled row's item and the menu's scroll position into the command
/// memory, then forgets the remembered skills; nothing without an item.
void remember_menu_cursor(command_memory_t& memory, uint32_t item, menu2::CMenu2* menu);

}  // namespace kestrin::battle
