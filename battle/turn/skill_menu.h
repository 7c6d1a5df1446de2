#pragma once
// The lists from which the player picks one action of the commanded unit:
// rows of an element icon, a name and a cost under a heading, a comment box
// that explains the highlighted skill, and a live preview on the field of
// the cells it reaches and the area it would cover. Deciding a row opens the
// next step of the command: the call menu, the choice of a target cell, or
// the question that confirms an action used where the unit stands.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/drawer/grid_check.h"
#include "battle/system/unit.h"
#include "battle/turn/unit_command.h"

class D3DFont;

namespace kestrin {
class battle_record_t;
}

namespace kestrin::battle {

struct cockpit_state_t;
struct item_record_t;

/// "btlText" of the headings (every skill, own skills), the cost heading, the yes and no texts of
/// the confirmation, the caption of a disabled command, the "empty" row, the refusal of a skill
/// used in place without a target, and the skill menu's caption.
inline constexpr int32_t text_all_skills_heading = 11;
inline constexpr int32_t text_own_skills_heading = 12;
inline constexpr int32_t text_cost_heading = 57;
inline constexpr int32_t text_use_yes = 27;
inline constexpr int32_t text_use_no = 28;
inline constexpr int32_t text_command_disabled = 31;
inline constexpr int32_t text_empty_row = 33;
inline constexpr int32_t text_no_target = 34;
inline constexpr int32_t text_choice_skill = 37;
/// Menu kinds: the remembered choice of the list of every skill and of the unit's own skills.
inline constexpr int32_t skill_menu_kind_all = 2;
inline constexpr int32_t skill_menu_kind_own = 3;
/// A skill menu shows at most this many rows (heading and command rows included).
inline constexpr int32_t skill_menu_max_rows = 12;

/// Skill flags (first word) the menus read.
namespace skill_menu_flag_a {
/// A call skill: its decision opens the call menu; its cost shows "--".
inline constexpr uint32_t call = 0x40;
/// Used where the unit stands, without choosing a target.
inline constexpr uint32_t in_place = 0x200;
/// Not usable while the unit's form is 1 or 2.
inline constexpr uint32_t not_in_forms = 0x100000;
/// Needs the battle's retire flag.
inline constexpr uint32_t needs_retire = 0x200000;
/// The area preview keeps the target cells.
inline constexpr uint32_t area_with_targets = 0x2000000;
}  // namespace skill_menu_flag_a
/// Skill flags (second word) the menus read.
namespace skill_menu_flag_b {
/// Aimed at friends: the preview uses the friendly panels.
inline constexpr uint32_t friendly = 0x4;
/// A skill used in place that needs a target in its range.
inline constexpr uint32_t needs_target = 0x8;
/// Left out of the unit's own list.
inline constexpr uint32_t not_own = 0x400000;
/// Left out of the list of every skill unless it is the unit's default action.
inline constexpr uint32_t not_listed = 0x1000000;
/// Allowed by the command flag 4 instead of 1 or 2.
inline constexpr uint32_t fourth_flag = 0x4000000;
}  // namespace skill_menu_flag_b

/// The arguments of a skill or item menu; `dispatcher` is the command phase that opens it.
struct pc_skillitem_menu_args_t : pc_step_args_t {
  bool command_enabled = true;
  std::string menu_caption;
  int32_t kind = skill_menu_kind_own;
  bool all_skills = false;
};

/// The chosen row's reference the action pays through: the unit, the cost, the item (if any).
class skill_choice_ref_t : public choice_ref_t {
 public:
  std::optional<int32_t> item;
};

/// The frame of every list menu of one action of the commanded unit.
class pc_skillitem_menu_phase_t : public pc_cmd_sub_phase_t<command_phase_t> {
 public:
  /// One row of the list: four cells (icon, name, cost, spacer) and what it stands for.
  class data_t : public menu_items_t::data_t {
   public:
    static constexpr uint32_t colour_enabled = 0xffffffffu;
    static constexpr uint32_t colour_disabled = 0xff606060u;
    static constexpr uint32_t colour_heading = 0xff00ffa0u;
    static constexpr size_t cell_count = 4;
    data_t() : menu_items_t::data_t(false) { cells.resize(cell_count); }

    uint32_t colour = colour_disabled;
    bool is_heading = false;
    const skill_record_t* action = nullptr;
    std::optional<action_entry_t> skill_entry;
    /// The item stock reference and the item record; engaged only for item rows.
    std::optional<std::pair<int32_t, const item_record_t*>> item;
    /// The cost shown (0 for "--").
    float cost = 0.0f;
  };
  using entries_t = std::vector<std::shared_ptr<data_t>>;

  explicit pc_skillitem_menu_phase_t(const pc_skillitem_menu_args_t& args);
  ~pc_skillitem_menu_phase_t() override;

  /// Builds and opens the menu when top; drops it otherwise.
  void on_top(bool top) override;
  /// A changed difficulty previews the highlighted skill again; then the frame's update.
  bool update(double seconds, bool consumed, bool top) override;
  /// Remembers the highlighted row, then "se002" and the end of the phase.
  bool on_cancel() override;
  void on_row_decided(virtual_t& data) override;

  /// Fills the rows; `keep_unusable` keeps rows of skills the unit's form rules out.
  virtual void build_entries(entries_t& rows, bool keep_unusable) = 0;
  virtual bool allow_empty() { return false; }
  /// Command rows added before the columns are laid out; their number.
  virtual int32_t add_extra_rows(std::vector<int32_t>& /*column_starts*/, int32_t /*count*/,
                                 D3DFont* /*font*/, std::deque<menu2::CMenu2Item>& /*rows*/) {
    return 0;
  }
  virtual void append_extra_rows(menu2::CMenu2& /*menu*/, std::deque<menu2::CMenu2Item>& /*rows*/) {}
  virtual void adjust_cockpit(cockpit_state_t& /*state*/) {}
  /// A spare numeric operation with no caller: the unsigned a × (b + 1) halved.
  virtual float spare_value(uint32_t a, uint32_t b) const { return static_cast<float>((a * (b + 1u)) >> 1); }
  virtual void on_menu_opened(menu2::CMenu2& /*menu*/) {}
  /// The title of the skill in the confirmation.
  virtual std::string entry_name(const skill_record_t& skill) const = 0;
  virtual bool lists_all_skills() const { return false; }
  virtual void on_highlight(const menu2::Cell& /*cursor*/, const data_t* /*row*/) {}

  /// Shows the comment and the field preview of the row under the cursor.
  void preview(menu2::CMenu2& box, const menu2::Cell& cursor);
  /// Prepares the selection for the row's skill: its choice spent, the action, the item reference,
  /// the reference the cost is paid through, and the skill's display name as caption.
  void prepare_selection(unit_state_t& state, const std::shared_ptr<unit_t>& unit, const data_t& row,
                         int32_t item_ref);
  /// Shows the panels, the affinity display and the area as told; empties the comment unless kept.
  void clear_preview(bool keep_comment, bool pair_a, bool pair_b, bool affinity, bool area);
  /// The menu's item drawer: a row's cells in their columns, other items as plain text.
  void draw_row(const menu2::CMenu2Item::SDrawParam& param);
  /// Where a menu of the size stands.
  std::pair<float, float> menu_position(float width, float height) const;
  /// The menu's size for its items: the columns' width, at most 12 rows.
  std::pair<float, float> menu_size(const std::deque<menu2::CMenu2Item>& items, int32_t font) const;
  /// A row's data behind a menu item, or null.
  data_t* row_of(const menu2::CMenu2Item* item) const;
  /// Lays out one cell for the font: measured size, width, height, offset.
  static void measure_cell(D3DFont* font, menu_items_t::cell_t& cell);
  /// The row's element icon ("btlImage" 200 + element for elements 1-3), unless it has one.
  void set_element_icon(data_t& row) const;

  bool command_enabled;
  int32_t kind;
  std::shared_ptr<cancel_t> cancel_record;
  std::string menu_caption;
  entries_t entries;
  /// The index of the heading row in `entries`, -1 for none.
  int32_t heading = -1;
  std::vector<int32_t> column_starts;
  std::shared_ptr<grid_reasons_t> range_errors;
  const battle_record_t* preview_record = nullptr;
  int32_t preview_difficulty = 0x7fffffff;
  /// The command rows `add_extra_rows` reported at the last opening.
  int32_t extra_rows = 0;
  std::shared_ptr<D3DFont> menu_font;
  int32_t menu_font_size = 0;
  /// The reference of the last decided row (the selection holds it weakly).
  std::shared_ptr<skill_choice_ref_t> choice_reference;
  /// A preview waits for the comment box's first layout.
  bool preview_pending = false;

 protected:
  /// The commanded unit, when there is one.
  std::shared_ptr<unit_t> commanded() const;
  /// Builds the menu's rows and opens it; false when no menu could be made.
  bool open_menu();
  /// Lays out the comment box under the menu and empties it.
  void place_comment();
  /// Puts the cursor back on the remembered choice or the saved menu row.
  void restore_cursor();
  /// Stores the row under the cursor as the remembered choice (or the saved menu row).
  void remember_cursor();
  /// Pushes the confirmation of the skill used in place with its mode; whether it went in.
  bool push_confirmation(const skill_record_t& skill, int32_t mode);
};

/// The skill lists of the unit command menu: every skill of the skill table, or the unit's own.
class pc_skill_menu_phase_t : public pc_skillitem_menu_phase_t {
 public:
  explicit pc_skill_menu_phase_t(const pc_skillitem_menu_args_t& args);
  /// No number-key shortcut.
  bool on_shortcut(bool& /*consumed*/, bool /*top*/) override { return true; }
  void build_entries(entries_t& rows, bool keep_unusable) override;
  float spare_value(uint32_t a, uint32_t b) const override { return static_cast<float>((a * (b + 9u)) >> 1); }
  std::string entry_name(const skill_record_t& skill) const override;
  bool lists_all_skills() const override { return all_skills; }

  bool all_skills;
};

/// The cost of a skill for a unit as the menus show it: none when the cost field is not finite.
std::optional<int32_t> menu_skill_cost(const unit_t& unit, const skill_record_t& skill);
/// A "btlText" through the checked format without arguments, else the fallback.
std::string menu_text(int32_t id, const char* fallback);

}  // namespace kestrin::battle
