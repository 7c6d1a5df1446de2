#pragma once
// The list from which a unit chooses the spirit its call skill brings onto
// the field: every callable spirit with its grade, portrait, name, element,
// calling cost and upkeep, a status sheet of the highlighted one in the
// comment box with a help balloon on its name line, the skills it would
// have in a second list beside it, and the call skill's reach on the grid.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/drawer/balloon.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/unit_command.h"

namespace kestrin {
struct raceinf_t;
struct unitinf_t;
}  // namespace kestrin

namespace kestrin::battle {

struct difficulty_record_t;

/// "btlText" ids of the call menu: the name pattern of the skill list, the skill list's heading,
/// the "empty" row, the caption while it may call and while it may not, the column headings, the
/// joiner of the two name entries and the sheet's labels.
inline constexpr int32_t text_call_name_pattern = 7;
inline constexpr int32_t text_call_skills_heading = 12;
inline constexpr int32_t text_call_empty = 34;
inline constexpr int32_t text_call_choose = 39;
inline constexpr int32_t text_call_cannot_act = 32;
inline constexpr int32_t text_call_name_heading = 56;
inline constexpr int32_t text_call_cost_heading = 57;
inline constexpr int32_t text_call_upkeep_heading = 58;
inline constexpr int32_t text_call_no_third = 71;
inline constexpr int32_t text_call_sheet_labels = 180;  ///< 180 to 187
inline constexpr int32_t text_call_name_joiner = 189;
inline constexpr int32_t text_call_element_heading = 190;
inline constexpr int32_t text_call_element_names = 191;  ///< 191 + element
/// "btlUnit" option bits: callable and enabled, listed as callable, no third value in the sheet.
inline constexpr uint32_t spirit_callable_flag = 0x02;
inline constexpr uint32_t spirit_listed_flag = 0x04;
inline constexpr uint32_t spirit_no_third_flag = 0x08;
/// "btlRace" flag bit of values taken as they stand.
inline constexpr uint32_t race_fixed_values_flag = 0x02;
/// "btlSkill" second option bit of a skill the spirit has only at exactly its required grade.
inline constexpr uint32_t skill_exact_grade_flag = 0x2000000;
/// The first "btlImage" id of the element icons (200 + element 1 to 3).
inline constexpr int32_t element_icon_base = 200;
/// The list shows at most this many rows, heading included.
inline constexpr uint32_t call_menu_visible_rows = 13;
/// The columns of a spirit row.
namespace call_column {
inline constexpr size_t portrait = 0, name = 1, element = 2, grade = 3, cost = 4, upkeep = 5, spacer = 6;
inline constexpr size_t count = 7;
}  // namespace call_column

/// What a decided call leaves in the selection as its choice reference: the calling unit, the
/// spirit's cost and the item reference.
class call_choice_t : public choice_ref_t {
 public:
  int32_t item_ref = 0;
};

/// The text of a grade: 1 to 10 as the numerals 壱 to 拾 (CP932), others as the number, both padded
/// to two bytes when asked.
std::string grade_text(int32_t grade, bool padded);

/// The four values of a spirit's sheet at a grade: the level formula of each kind (the first two at
/// least 1), or the race's own values when they are fixed, else times the monster factors
/// (btlConfig 101-104, plus 1); the difficulty record's first pair applied to the last two.
std::array<float, 4> spirit_sheet_values(const raceinf_t& race, int32_t grade,
                                         const difficulty_record_t* difficulty);

/// The spirits a unit can call, with the highlighted one's sheet and skills; deciding one opens the
/// choice of the cell it is called to.
class pc_call_menu_phase_t : public pc_cmd_sub_phase_t<command_phase_t> {
 public:
  /// `dispatcher` is the unit command menu that opened the skill menu.
  struct args_t : pc_step_args_t {
    bool enabled = true;
    bool all_spirits = false;
    const skill_record_t* action = nullptr;
    int32_t item_ref = 0;
  };

  /// One row: enabled, seven cells, its colour, whether it is the heading, the spirit's key and
  /// records, and its calling cost.
  class data_t : public menu_items_t::data_t {
   public:
    data_t();
    uint32_t colour = 0xff606060u;
    bool is_heading = false;
    int32_t key = 0;
    const raceinf_t* race = nullptr;
    const unitinf_t* unit_record = nullptr;
    float cost = 0.0f;
    /// Each cell's indent in half font heights (quarters are used, which the cell's int value
    /// cannot hold).
    std::array<float, call_column::count> indents{};
  };

  explicit pc_call_menu_phase_t(const args_t& args);
  ~pc_call_menu_phase_t() override;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  bool on_cancel() override;
  void on_row_decided(virtual_t& data) override;
  /// No number keys here.
  bool on_shortcut(bool& /*consumed*/, bool /*top*/) override { return true; }

  /// Fills `entries`: the heading and a row per spirit with both records, sorted.
  void build_entries();
  /// The sheet, the skill list and the grid for the item under the cursor.
  void preview(menu2::CMenu2& list, const menu2::Cell& cursor);
  /// The commanded unit, or empty.
  std::shared_ptr<unit_t> commanded() const;

  bool enabled;
  bool all_spirits;
  std::shared_ptr<cancel_t> cancel_record = std::make_shared<cancel_t>();
  const skill_record_t* action;
  int32_t item_ref;
  std::vector<std::shared_ptr<data_t>> entries;
  std::shared_ptr<data_t> heading;
  std::vector<int32_t> column_starts;
  std::shared_ptr<menu2::CMenu2> skill_menu;
  std::vector<comment_line_t> sheet_lines;
  std::vector<image_t> sheet_images;
  std::unique_ptr<balloon_list_t> balloons;
  std::weak_ptr<balloon_t> help_balloon;
  const void* preview_record = nullptr;
  int32_t preview_difficulty = 0x7fffffff;
  std::shared_ptr<call_choice_t> choice;
  /// The icons of the skill list's rows (empty images for rows without one).
  std::vector<image_t> skill_icons;

 private:
  void open_lists();
  void open_skill_list(int32_t font);
  void show_sheet(const data_t& row, int32_t grade);
  void fill_skills(const data_t& row, int32_t grade, float spirit);
  void draw_row(const menu2::CMenu2& list, const menu2::CMenu2Item::SDrawParam& p);
  void remember(const data_t& row);
};

}  // namespace kestrin::battle
