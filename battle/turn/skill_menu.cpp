/*
 * Lists a unit's skills in a battle menu, previews the highlighted one on the grid, and passes a
 * decided one to the call menu, a confirmation or the target phase. Coming to the top rebuilds the
 * menu: build_entries supplies rows, open_menu measures them into columns and attaches callbacks,
 * and restore_cursor picks the starting row. Cursor moves run preview, which fills the comment
 * box, range panels and area image. on_row_decided stores the cursor and, except for call skills,
 * writes the choice into the main phase's unit state before pushing the next phase. The acting
 * unit and the cursor memory both live in that main phase.
 */
#include "battle/turn/skill_menu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>

#include "app/MainSettings.h"
#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "battle/drawer/caption.h"
#include "battle/drawer/comment_drawer.h"
#include "battle/drawer/image.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/message_phases.h"
#include "battle/system/area_pattern.h"
#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/mark_seams.h"
#include "battle/system/menu_queries.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/target_phases.h"
#include "engine/LogStream.h"
#include "menu/Menu2.h"

namespace kestrin::battle {

namespace {

// The "btlSkill" byte offset of the cost field.
constexpr size_t skill_cost_at = 28;
// The "btlImage" ids of the element icons are this plus the element (1-3).
// The fallbacks of the texts.
constexpr const char* empty_row_fallback = "empty";
// The panels of a friendly and of a hostile preview, and the area image.
constexpr size_t friendly_targets_panel = 0, friendly_others_panel = 1;
constexpr size_t hostile_targets_panel = 3, hostile_others_panel = 4;
constexpr size_t area_image = 1;
// The comment box: its share of the layout's width (percent) and its lift at base scale 1.
constexpr int32_t comment_width_percent = 61;
constexpr double comment_lift = 116.0;
// The menu's least left edge at base scale 1.
constexpr double menu_least_left = 38.0;
// The confirmation's modes: yes and no; only "OK".
constexpr int32_t confirm_yes_no = 1;
constexpr int32_t confirm_ok_only = 0;
// The command flags of skills of the first kind, of the others, and of flagged skills.
constexpr size_t may_do_basic = 1, may_do_skill = 2, may_do_fourth = 4;
constexpr int32_t basic_skill_kind = 1;
// Compared with action_entry_t::kind(), whereas basic_skill_kind is compared with the kind field
// of the skill record itself. The two constants belong to different fields and can't be swapped.
constexpr int32_t own_skill_kind = 2;
// The value, second value and styles of the heading's cells.
constexpr float cost_heading_value = 0.75f, cost_heading_width = 3.5f, spacer_width = 0.5f;
// draw_row tests for style_left alone; a cell with another style is set against the right end of
// its column.
constexpr uint8_t style_left = 1, style_right = 0;

// In the default rounding mode halves go to the even neighbour, so 7.5 becomes 8 but 2.5 becomes
// 2. A switch to ordinary rounding would shift some columns by a pixel.
int32_t round_even(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// The cost figure of a unit's race at a level (a -102 cost field).
class menu_cost_source_t : public cost_source_t {
 public:
  // The race is borrowed, so it has to outlive this object. Null is allowed and makes cost()
  // answer cost_unpayable.
  explicit menu_cost_source_t(const raceinf_t* race) : race_(race) {}
  int32_t cost(int32_t level) const override {
    return race_ ? scaled_level_value(*race_, level) : cost_unpayable;
  }

 private:
  const raceinf_t* race_;
};

// Gives an empty string when the skill has no name entry; push_confirmation tests for that to pick
// another label.
std::string skill_name(const skill_record_t& skill) {
  const std::optional<name_entry_t> entry = btl_name_entry(skill.id);
  return entry ? entry->texts[0] : std::string();
}

std::string skill_description(const skill_record_t& skill) {
  const std::optional<name_entry_t> entry = btl_name_entry(skill.id);
  return entry ? entry->texts[1] : std::string();
}

// Null when there is no battle, no comment drawer, or a drawer of another type. Callers test the
// result and go on without the comment box.
comment_drawer_t* comment_of(system_t* battle) {
  return battle ? dynamic_cast<comment_drawer_t*>(battle->comment.get()) : nullptr;
}

// The joined area of the skill aimed at each target, sorted and duplicate-free.
std::vector<grid_2> joined_area(const std::shared_ptr<unit_t>& unit, const skill_record_t& skill,
                                const std::vector<grid_2>& targets) {
  std::vector<grid_2> area;
  for (const grid_2& target : targets) {
    std::vector<grid_2> cells = area_cells(unit, &skill, target, nullptr);
    area.insert(area.end(), cells.begin(), cells.end());
  }
  // std::unique drops equal neighbours only, so the cells are sorted first, by y and then x. Two
  // targets covering (1,0),(2,0) and (2,0),(3,0) give (1,0),(2,0),(3,0).
  std::sort(area.begin(), area.end(),
            [](const grid_2& a, const grid_2& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  area.erase(std::unique(area.begin(), area.end()), area.end());
  return area;
}

// The effect line of the skill for the unit at a difficulty: its summary's figures, the flat values
// scaled by the difficulty record's pair for the player's side (factor and addend, as the call sheet's).
skill_summary_t effect_line(const skill_record_t& skill, const unit_t& unit, int32_t difficulty) {
  // Race and difficulty pair are both optional: a unit without data, or a difficulty without a
  // record, leaves its part unset and the summary is made without it. The pair's two words hold
  // the bit patterns of floats, hence the bit casts instead of number conversions.
  std::optional<int32_t> race;
  if (const unit_data_t* data = unit.unit_data()) race = data->race;
  std::optional<level_record_t> pair;
  if (const difficulty_record_t* record = find_difficulty_record(difficulty))
    pair = level_record_t{std::bit_cast<float>(record->words[2]), std::bit_cast<float>(record->words[3])};
  // Without its effects' figures or a race cost a skill has no effect line: its description is the
  // comment's own text already.
  skill_view_t view = skill_view_of(skill);
  view.description.clear();
  return skill_summary(view, race, unit.level, pair ? &*pair : nullptr);
}

}  // namespace

// The fallback must not be null, even where the text is known to exist: the std::string is built
// from it before value_or chooses.
std::string menu_text(int32_t id, const char* fallback) {
  return btl_text_format(id, {}).value_or(std::string(fallback));
}

// An empty result means the field isn't a finite number. The own-skills list disables such a row,
// and make_row prints its cost as 0.
std::optional<int32_t> menu_skill_cost(const unit_t& unit, const skill_record_t& skill) {
  const float field = lef(skill.bytes.data() + skill_cost_at);
  // A cost that is no number is not one the unit can pay.
  if (!std::isfinite(field)) return std::nullopt;
  // The source points into the unit's race record and lives on the stack, which is enough because
  // it serves just the resolve_cost call below.
  const menu_cost_source_t source(unit.raceinf ? &*unit.raceinf : nullptr);
  return resolve_cost(field, unit.spirit, unit.max_spirit, &source, unit.level);
}

// ---- the frame ----

pc_skillitem_menu_phase_t::pc_skillitem_menu_phase_t(const pc_skillitem_menu_args_t& args)
    : pc_cmd_sub_phase_t<command_phase_t>(args),
      command_enabled(args.command_enabled),
      kind(args.kind),
      cancel_record(std::make_shared<cancel_t>()),
      menu_caption(args.menu_caption) {
  // Held weakly: on_row_decided locks it when a row is chosen, and the pointer it passes on is
  // empty if the dispatcher has gone by then.
  dispatcher = args.dispatcher;
}

pc_skillitem_menu_phase_t::~pc_skillitem_menu_phase_t() = default;

// Looked up afresh on each call instead of being stored, so the menu follows the main phase's
// current unit state. The result is null once the main phase or its unit state is gone, and
// callers have to check for that.
std::shared_ptr<unit_t> pc_skillitem_menu_phase_t::commanded() const {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  return owner && owner->unit_state ? owner->unit_state->unit : nullptr;
}

// Null for rows whose data is not a data_t, such as those open_menu ties to cancel_record. Callers
// use this to tell skill rows from the rest. The pointer owns nothing and should not be kept
// across open_menu, which clears the entries.
pc_skillitem_menu_phase_t::data_t* pc_skillitem_menu_phase_t::row_of(const menu2::CMenu2Item* item) const {
  return dynamic_cast<data_t*>(row_data(item).get());
}

// Runs on both gaining and losing the top place, but the work below is for gaining it. The cockpit
// is set up first and the menu is then built anew, so changes made by a phase that lay above this
// one show up in the rows.
void pc_skillitem_menu_phase_t::on_top(bool is_top) {
  command_phase_t::on_top(is_top);
  if (!is_top) return;
  const std::shared_ptr<unit_t> unit = commanded();
  if (!unit || !system) return;
  cockpit_state_t state(system->board.side_scheme);
  state.caption = command_enabled ? menu_caption : menu_text(text_command_disabled, cannot_act_fallback);
  state.cursor_cell = unit->cell;
  state.focus_cursor = true;
  state.cursor_panel = true;
  // Mode 1 needs water movement strictly greater than ground movement; equal values give 0.
  state.cursor_mode = unit->ground_move < unit->water_move ? 1 : 0;
  // Has to come before apply, as it is the last chance to alter the state that is about to be
  // shown.
  adjust_cockpit(state);
  apply(state, *system);
  open_menu();
}

// Fills column 0 and leaves a cell that already has an image or text as it is. If there is no
// valid element or no image record, the cell is cleared and takes no width.
void pc_skillitem_menu_phase_t::set_element_icon(data_t& row) const {
  if (!row.action || row.cells[0].image || row.cells[0].text) return;
  const std::shared_ptr<unit_t> unit = commanded();
  // An attribute of -1 stands for the unit's own value: with unit_value 2 the icon looked up is
  // element_icon_base + 2. Without a unit the result is 0, which fails the 1 to 3 test and gives
  // no icon.
  const int32_t element = row.action->attribute == -1 ? (unit ? unit->unit_value : 0) : row.action->attribute;
  if (element >= 1 && element <= 3) {
    if (const image_record_t* record = find_image_record(element_icon_base + element)) {
      image_source_t source;
      source.set_from_record(static_cast<float>(g_screenScale), record, 0.0f, 0.0f);
      row.cells[0].set_image(image_t(source));
      return;
    }
  }
  row.cells[0].clear();
}

// Turns a cell's text or image into the five layout numbers that open_menu and draw_row read. The
// text's value and second are in halves of the font height: at height 20 a second of 3.5 gives a
// width of 35, and a value of 0.75 gives an offset of 7.5, rounded to 8. A NaN second means the
// measured width is used.
void pc_skillitem_menu_phase_t::measure_cell(D3DFont* font, menu_items_t::cell_t& cell) {
  int32_t(&l)[5] = cell.layout;  // width, height, measured width, measured height, offset
  std::fill(std::begin(l), std::end(l), 0);
  if (cell.text) {
    // lfHeight is negative when a font is asked for by character height, so the sign is dropped.
    const int32_t height = font ? std::abs(static_cast<int32_t>(font->LogFont.lfHeight)) : 0;
    win32::SIZE size{0, 0};
    if (font && !cell.text->text.empty()) font->MeasureText(&size, cell.text->text.c_str());
    l[2] = size.cx;
    l[3] = size.cy;
    l[0] = std::isnan(cell.text->second) ? l[2] : round_even(height * cell.text->second * 0.5);
    l[1] = l[3];
    l[4] = round_even(height * cell.text->value * 0.5);
  } else if (cell.image) {
    // prepare() comes first because the vertices and rectangle are read right after it. An image
    // that yields no vertices keeps a size of zero.
    cell.image->prepare();
    if (!cell.image->vertices.empty()) {
      l[0] = round_even(cell.image->rectangle[2] - cell.image->rectangle[0]);
      l[1] = round_even(cell.image->rectangle[3] - cell.image->rectangle[1]);
    }
  }
}

// Builds the whole menu: collect rows, measure cells, turn widths into column positions, create
// the box, attach the callbacks, then restore the cursor. Returns false if the box can't be made.
bool pc_skillitem_menu_phase_t::open_menu() {
  const std::shared_ptr<unit_t> unit = commanded();
  entries.clear();
  heading = -1;
  build_entries(entries, false);
  // Null rows are removed before the loops below, which dereference every entry without a test.
  entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
  // A heading with nothing under it would leave no row for the cursor, so a placeholder row is
  // added. It has no action and is therefore tied to cancel_record further down.
  if (entries.size() == 1 && entries.front()->is_heading) {
    auto empty = std::make_shared<data_t>();
    empty->colour = data_t::colour_enabled;
    empty->cells[1].set_text(menu_text(text_empty_row, empty_row_fallback), style_left, 0);
    entries.push_back(std::move(empty));
  }
  // With no rows at all, a plain one-line menu is built and the function ends here: there are no
  // columns, comment box, custom drawing or preview callbacks in this case.
  if (entries.empty() && !allow_empty()) {
    std::deque<menu2::CMenu2Item> items;
    items.push_back(menu2::CMenu2Item::CMenu2Item_color(
        0, menu_text(text_empty_row, empty_row_fallback).c_str(), data_t::colour_enabled));
    return build_menu(std::move(items), {cancel_record}, nullptr,
                      [this](float w, float h) { return menu_position(w, h); });
  }

  menu_font_size = message_font_size();
  menu_font = font_for_size(menu_font_size);
  // Up to the summing loop below this vector holds the widest cell of each column, not positions,
  // in spite of its name.
  column_starts.assign(5, 0);
  std::deque<menu2::CMenu2Item> items;
  std::vector<std::shared_ptr<virtual_t>> data;
  for (size_t i = 0; i < entries.size(); ++i) {
    data_t& row = *entries[i];
    if (row.action) set_element_icon(row);
    for (size_t c = 0; c < row.cells.size() && c < column_starts.size(); ++c) {
      measure_cell(menu_font.get(), row.cells[c]);
      column_starts[c] = std::max(column_starts[c], row.cells[c].layout[0]);
    }
    // Only the first row can become the heading. It is skipped after being measured, so its texts
    // still widen the columns, but it isn't added to the items and the cursor can't land on it.
    if (i == 0 && row.is_heading) {
      heading = 0;
      continue;
    }
    std::string text;
    if (row.action)
      text = skill_name(*row.action);
    else if (row.cells[1].text)
      text = row.cells[1].text->text;
    items.push_back(menu2::CMenu2Item::CMenu2Item_color(0, text.c_str(), row.colour));
    // Items and data are pushed in step, one data object for each item. Rows without an action
    // share cancel_record, which makes row_of return null for them.
    data.push_back(row.action ? std::static_pointer_cast<virtual_t>(entries[i])
                              : std::static_pointer_cast<virtual_t>(cancel_record));
  }
  // Called while the vector still holds widths. The returned count is kept for menu_size, which
  // adds it to the number of items.
  extra_rows = add_extra_rows(column_starts, static_cast<int32_t>(items.size()), menu_font.get(), items);
  const int32_t gap = round_even(g_screenScale * 4.0);
  // Running sum that turns widths into right edges, with the gap added after each non-empty column
  // but the first. With a gap of 4, widths 16, 80, 0, 30, 0 become 16, 100, 100, 134, 134. An
  // empty column takes no gap, so it collapses completely.
  for (size_t i = 1; i < 5; ++i) {
    const int32_t width = column_starts[i];
    column_starts[i] = column_starts[i - 1] + width + (width != 0 ? gap : 0);
  }
  // With 0 in front, column i runs from entry i to entry i + 1, and the last entry is the full
  // width: 0, 16, 100, 100, 134, 134 in the example above.
  column_starts.insert(column_starts.begin(), 0);
  place_comment();

  // The heading is the column's header item; its data object follows the items' ones.
  const size_t heading_user = data.size() + 1;
  // The heading's number was taken before this push and counts from 1: after five rows the heading
  // is number 6. Pushing first would make it point one past the end.
  if (heading >= 0) data.push_back(entries[static_cast<size_t>(heading)]);
  // The box's callbacks hold the phase weakly. A strong pointer would form a cycle, since the
  // phase owns the menu and the menu its callbacks; a bare one could dangle.
  std::weak_ptr<phase_t> weak = weak_from_this();
  const bool built = build_menu(
      std::move(items), std::move(data),
      [this](const std::deque<menu2::CMenu2Item>& rows, int32_t font) { return menu_size(rows, font); },
      [this](float w, float h) { return menu_position(w, h); });
  if (!built || !menu) return false;
  menu->font = menu_font;
  menu->ItemDraw = [weak](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& param) {
    if (const std::shared_ptr<phase_t> held = weak.lock())
      static_cast<pc_skillitem_menu_phase_t&>(*held).draw_row(param);
  };
  if (heading >= 0) {
    menu2::CMenu2Item header = menu2::CMenu2Item::CMenu2Item_color(
        26, " ", entries[static_cast<size_t>(heading)]->colour, static_cast<uint32_t>(heading_user));
    menu->SetColumnHeader(std::move(header), 0);
  }
  // Attached before restore_cursor runs, because the move raised by its SetCursor call is what
  // produces the first preview.
  menu->OnCursorMoved = [weak](menu2::CMenu2& box, const menu2::Cell& cell) {
    if (const std::shared_ptr<phase_t> held = weak.lock())
      static_cast<pc_skillitem_menu_phase_t&>(*held).preview(box, cell);
  };
  // Repeats a preview that was made before the comment box had been placed. It waits until the
  // drawer reports placed, then runs once.
  menu->OnAdvance = [weak](menu2::CMenu2& box, double) {
    const std::shared_ptr<phase_t> held = weak.lock();
    if (!held) return;
    auto& self = static_cast<pc_skillitem_menu_phase_t&>(*held);
    if (!self.preview_pending) return;
    const comment_drawer_t* comment = comment_of(self.system);
    if (comment && !comment->placed) return;
    // Cleared before the call, not after it, because preview may set the flag again.
    self.preview_pending = false;
    self.preview(box, box.cursor_);
  };
  std::deque<menu2::CMenu2Item> appended;
  append_extra_rows(*menu, appended);
  // Comes last: it needs the finished box, its callbacks and the rows added by append_extra_rows.
  // The preview it triggers also relies on place_comment having emptied the comment box earlier.
  restore_cursor();
  if (menu) on_menu_opened(*menu);
  return true;
}

// Sizes the comment box for one line of font height plus two rows of 1.2 times that height. At
// font size 20 a row is 24 and the box 68 high. Old text, lines and images are emptied so that
// nothing from an earlier menu is seen before the first preview.
void pc_skillitem_menu_phase_t::place_comment() {
  comment_drawer_t* comment = comment_of(system);
  if (!comment) return;
  const win32::RECT& layout = g_screenRect;
  const int32_t row = static_cast<int32_t>(menu_font_size * 1.2 + 0.5);
  const int32_t width = (layout.right - layout.left) * comment_width_percent / 100;
  // The lift follows half of the growth in scale: 116 at scale 1, 174 at scale 2. It is added to
  // the layout's bottom edge, so the box reaches below that edge by this amount.
  const int32_t lift = round_even(((g_screenScale - 1.0) * 0.5 + 1.0) * comment_lift);
  const int32_t screen_width = Settings().ScreenWidth;
  win32::RECT box;
  // Centred on the full screen width, while the box's own width comes from the layout: a 1000 wide
  // layout gives 610, and on a 1920 screen the left edge is 960 - 305 = 655.
  box.left = screen_width * 50 / 100 - width * 50 / 100;
  box.top = layout.bottom + lift - (menu_font_size + 2 * row);
  box.right = box.left + width;
  box.bottom = layout.bottom + lift;
  const int32_t margins[4] = {menu_font_size, 0, 0, 0};
  comment->set_layout(box, margins, 1, 1);
  comment->comment_text.clear();
  comment->comment_lines.clear();
  comment->comment_images.clear();
  comment->set_visible(true);
}

// Tries two memories in order: the skill last stored for this kind of menu, then the last saved
// item number. If neither matches a row, the cursor starts at row 0 without scrolling.
void pc_skillitem_menu_phase_t::restore_cursor() {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (!menu || !owner) return;
  command_memory_t& memory = owner->command_memory;
  menu2::CMenu2& box = *menu;
  box.Settle();
  int32_t scroll[2] = {0, 0};
  int found = -1;
  const std::deque<menu2::CMenu2Item>& items = box.current_items();
  // A kind below skill_menu_kind_all gives a negative difference, which turns into a huge size_t
  // and fails the bounds test. One comparison thus covers both ends. remember_cursor and
  // on_row_decided compute the slot the same way and must stay in step with this.
  const size_t slot = static_cast<size_t>(kind - skill_menu_kind_all);
  if (slot < std::size(memory.skill_choices) && memory.skill_choices[slot].skill) {
    const command_memory_t::skill_choice_t& choice = memory.skill_choices[slot];
    for (size_t i = 0; i < items.size() && found < 0; ++i) {
      const data_t* row = row_of(&items[i]);
      // Compares record addresses, not ids, so a stored choice matches only the very same record
      // object.
      if (row && row->action == choice.skill) {
        found = static_cast<int>(i);
        scroll[0] = choice.column;
        scroll[1] = choice.row;
      }
    }
  }
  // Zero means that no item was saved, as item numbers start at 1. The scroll is restored
  // separately, because an item may have been stored without one.
  if (found < 0 && memory.saved_item != 0) {
    for (size_t i = 0; i < items.size() && found < 0; ++i)
      if (items[i].user == memory.saved_item) found = static_cast<int>(i);
    if (found >= 0 && memory.scroll_saved) {
      scroll[0] = memory.scroll[0];
      scroll[1] = memory.scroll[1];
    }
  }
  const int row = std::max(found, 0);
  // The memory keeps the first visible column and row as indexes; the box scrolls in pixels, hence
  // the factors.
  box.SetScroll(static_cast<float>(scroll[0]) * box.cellWidth, static_cast<float>(scroll[1]) * box.rowHeight);
  box.Settle();
  // A cursor already on row 0 raises no move: the preview runs here.
  if (!box.SetCursor(menu2::Cell{0, row}, true)) preview(box, box.cursor_);
  // The list may have changed since the scroll was stored, so the restored position need not show
  // the chosen row.
  box.ScrollCursorIntoView();
  box.previousCursor = box.cursor_;
  if (IsCursorAutoMove()) box.MoveMouseToCursor(true, false);
}

// Counts the heading, the items and the extra rows, capped at skill_menu_max_rows. With font size
// 20 a row is 24 high, so seven rows, if the cap allows them, take 168. The row formula matches
// the one in place_comment.
std::pair<float, float> pc_skillitem_menu_phase_t::menu_size(const std::deque<menu2::CMenu2Item>& items,
                                                             int32_t font) const {
  const int32_t rows = std::min<int32_t>(
      (heading >= 0 ? 1 : 0) + static_cast<int32_t>(items.size()) + extra_rows, skill_menu_max_rows);
  const int32_t row = static_cast<int32_t>(font * 1.2 + 0.5);
  const float width = column_starts.empty() ? 0.0f : static_cast<float>(column_starts.back());
  return {width, static_cast<float>(rows * row)};
}

// Centres the menu midway between the layout's left edge and the middle of the screen, but not
// further left than the scaled minimum. For a 1280 by 720 screen, a layout starting at 0 and a
// menu of 200 by 300 at scale 1, x is 320 - 100 = 220. Vertically 60 percent of the menu lies
// above the middle, so y is 360 - 180 = 180.
std::pair<float, float> pc_skillitem_menu_phase_t::menu_position(float width, float height) const {
  const double screen_width = Settings().ScreenWidth, screen_height = Settings().ScreenHeight;
  const double left = g_screenRect.left;
  const double x = std::max(menu_least_left * g_screenScale,
                            (left - screen_width / 2.0) / 2.0 + screen_width / 2.0 - width / 2.0);
  const double y = screen_height / 2.0 - 0.6 * height;
  return {static_cast<float>(std::nearbyint(x)), static_cast<float>(std::nearbyint(y))};
}

void pc_skillitem_menu_phase_t::draw_row(const menu2::CMenu2Item::SDrawParam& param) {
  const data_t* row = row_of(param.item);
  if (!row) {
    // Rows without skill data are drawn as plain text, moved to where column 1 starts so that they
    // line up with the skill names instead of the icons.
    const float offset[2] = {column_starts.size() > 1 ? static_cast<float>(column_starts[1]) : 0.0f, 0.0f};
    if (param.item) menu2::DrawText(param, param.item->colors[0], offset);
    return;
  }
  D3DFont* font = param.font;
  if (!font) return;
  const text_cell_states_t states;
  font->DefaultColor = row->colour;
  font->CurrentColor = row->colour;
  font->OneShotColor = 0;
  // There is one more position than there are columns, because the last entry is the right edge.
  // This bound keeps the i + 1 lookup below inside the vector.
  const size_t columns = column_starts.empty() ? 0 : column_starts.size() - 1;
  for (size_t i = 0; i < row->cells.size() && i < columns; ++i) {
    const menu_items_t::cell_t& cell = row->cells[i];
    const float start = static_cast<float>(column_starts[i]), next = static_cast<float>(column_starts[i + 1]);
    if (cell.text) {
      // An empty text draws nothing but has already taken up its width, which is how the spacer
      // cell works.
      if (cell.text->text.empty()) continue;
      const int32_t(&l)[5] = cell.layout;
      // Right-set text ends at the next column's start and uses the measured width l[2], not the
      // column width l[0]. In a column from 100 to 134 a 20 wide figure without offset starts at
      // 114.
      const float x = cell.text->style == style_left
                          ? param.left + start + static_cast<float>(l[4])
                          : param.left + next - static_cast<float>(l[2]) + static_cast<float>(l[4]);
      // Texts stand on the bottom of the row, so cells of different heights share a lower edge.
      const float y = param.top + param.height - static_cast<float>(l[3]);
      const std::string& text = cell.text->text;
      font->Draw(x, y, nullptr, 0, text.data(), text.data() + text.size());
    } else if (cell.image) {
      image_t& image = *cell.image;
      if (auto* source = dynamic_cast<image_source_t*>(image.source.get())) {
        source->anchor[0] = std::numeric_limits<float>::quiet_NaN();
        source->anchor[1] = std::numeric_limits<float>::quiet_NaN();
      }
      // Images are centred in the column and the row, unlike texts.
      const float cx = param.left + (start + next) / 2.0f, cy = param.top + param.height / 2.0f;
      if (image.position[0] != cx || image.position[1] != cy) image.set_position(cx, cy);
      image.draw(true);
    }
  }
}

// Writes the chosen skill into the main phase's unit state, where the phases pushed afterwards
// find it. An item_ref of 0 means that the row has no item.
void pc_skillitem_menu_phase_t::prepare_selection(unit_state_t& state, const std::shared_ptr<unit_t>& unit,
                                                  const data_t& row, int32_t item_ref) {
  const skill_record_t* skill = row.action;
  // Has to come first: it drops the earlier choice, and run later it would wipe the fields set
  // below.
  state.clear_choice();
  state.action = skill;
  state.choice[2] = item_ref;
  // The reference the action spends its cost through: the unit, the cost, the item.
  auto reference = std::make_shared<skill_choice_ref_t>();
  reference->unit = unit;
  reference->cost = row.cost;
  if (row.item) reference->item = row.item->first;
  // The menu and the unit state share one reference object, so a change made through either is
  // seen by both.
  choice_reference = reference;
  state.choice_ref = reference;
  state.caption = skill ? btl_name_format(skill->id, skill_name(*skill)) : std::string();
}

// Sets visibility from the flags and leaves the cells of the panels alone, so preview also uses it
// to show what it has just filled. pair_a covers the friendly panels, pair_b the hostile ones. The
// grid lines are refreshed last, once the visible set is final.
void pc_skillitem_menu_phase_t::clear_preview(bool keep_comment, bool pair_a, bool pair_b, bool affinity,
                                              bool area) {
  if (!system) return;
  system_t& battle = *system;
  for (size_t i : {friendly_targets_panel, friendly_others_panel})
    if (battle.grid_panels[i]) battle.grid_panels[i]->set_visible(pair_a);
  for (size_t i : {hostile_targets_panel, hostile_others_panel})
    if (battle.grid_panels[i]) battle.grid_panels[i]->set_visible(pair_b);
  if (battle.affinity_marks) battle.affinity_marks->set_shown(affinity);
  if (battle.grid_images[area_image]) battle.grid_images[area_image]->set_visible(area);
  if (!keep_comment) {
    if (comment_drawer_t* comment = comment_of(system)) {
      comment->comment_text.clear();
      comment->comment_lines.clear();
      comment->comment_images.clear();
    }
  }
  battle.refresh_grid_lines();
}

// Rebuilds everything that depends on the highlighted row. Old state is dropped first, the flags
// record which parts were filled, and clear_preview then shows those and hides the others. A row
// without a skill leaves all flags false, so all of the grid displays go dark.
void pc_skillitem_menu_phase_t::preview(menu2::CMenu2& box, const menu2::Cell& cursor) {
  comment_drawer_t* comment = comment_of(system);
  if (comment) {
    comment->comment_lines.clear();
    comment->comment_images.clear();
  }
  range_errors.reset();
  preview_record = nullptr;
  for (menu2::CMenu2Item& item : box.current_items()) ++item.version;
  bool pair_a = false, pair_b = false, affinity = false, area = false;
  const data_t* row = row_of(box.item_at(cursor));
  const std::shared_ptr<unit_t> unit = commanded();
  if (row && row->action && unit && system) {
    const skill_record_t& skill = *row->action;
    system_t& battle = *system;
    // The content is written anyway, and the flag makes OnAdvance repeat the preview when the box
    // has its place.
    if (comment && !comment->placed) preview_pending = true;
    if (comment) comment->comment_text = skill_name(skill) + "\n" + skill_description(skill);
    // Record and difficulty are kept so that update() can notice a change of difficulty, which
    // would make the figures of the effect line stale.
    preview_record = battle_record();
    preview_difficulty = battle_difficulty();
    const skill_summary_t line = effect_line(skill, *unit, preview_difficulty);
    if (comment && !line.text.empty()) {
      comment_line_t added;
      added.text = line.text;
      added.colour = line.colour;
      added.vertical = 1;
      comment->comment_lines.push_back(std::move(added));
    }
    // The same rule as in set_element_icon, so that the row and the comment box show the same
    // element.
    const int32_t element = skill.attribute == -1 ? unit->unit_value : skill.attribute;
    if (comment && element >= 1 && element <= 3) {
      if (const image_record_t* record = find_image_record(element_icon_base + element)) {
        image_source_t source;
        source.set_from_record(static_cast<float>(g_screenScale), record, 0.0f, 0.0f);
        // Half the font size left and down from the anchor's origin: -10 and 10 at font size 20.
        source.anchor[0] = -static_cast<float>(menu_font_size) / 2.0f;
        source.anchor[1] = static_cast<float>(menu_font_size) / 2.0f;
        comment->comment_images.emplace_back(source);
      }
    }
    // A new object for each preview, held by the menu beyond this call; range_cells writes its
    // reasons into it.
    range_errors = std::make_shared<grid_reasons_t>();
    const range_result_t range =
        range_cells(unit, &skill, nullptr, nullptr, true, range_kind::of_skill, range_errors.get());
    const bool friendly = (skill.flags_b & skill_menu_flag_b::friendly) != 0;
    // A skill uses one pair of panels, 0 and 1 if friendly or 3 and 4 if not. The pair left unused
    // stays flagged false and is hidden at the end, which matters when the cursor moves between
    // skills of different sides.
    const size_t targets_panel = friendly ? friendly_targets_panel : hostile_targets_panel;
    const size_t others_panel = friendly ? friendly_others_panel : hostile_others_panel;
    if (drawer_t* panel = battle.grid_panels[targets_panel].get()) {
      panel->set_ripple(true);
      panel->set_cells(unit->cell, range.targets);
    }
    if (drawer_t* panel = battle.grid_panels[others_panel].get())
      panel->set_cells(unit->cell, range.rejected);
    (friendly ? pair_a : pair_b) = true;
    if (battle.affinity_marks) battle.affinity_marks->set_subject(unit, skill.id, &skill);
    affinity = true;
    // A pattern that is empty or a single cell would add nothing to the target cells, so the area
    // image is left hidden.
    const area_pattern_t& pattern = area_pattern(skill_fields::area_pattern(skill));
    if (!pattern.empty && !pattern.single) {
      std::vector<grid_2> cells = joined_area(unit, skill, range.targets);
      // Without this flag the targets are taken out of the area, as their own panel shows them
      // already: area (1,1),(2,1),(3,1) with target (2,1) leaves (1,1),(3,1). The binary search
      // depends on range.targets being sorted by grid_2's operator<; in another order it would
      // miss cells.
      if (!(skill.flags_a & skill_menu_flag_a::area_with_targets))
        cells.erase(std::remove_if(cells.begin(), cells.end(),
                                   [&](const grid_2& c) {
                                     return std::binary_search(range.targets.begin(), range.targets.end(), c);
                                   }),
                    cells.end());
      if (drawer_t* image = battle.grid_images[area_image].get())
        image->set_cells(unit->cell, std::move(cells));
      area = true;
    }
    battle.refresh_grid_lines();
  }
  // The comment is kept because it was filled just above.
  clear_preview(true, pair_a, pair_b, affinity, area);
  // Called for every highlighted row, with null for rows that carry no skill data, so overrides
  // have to test the pointer.
  on_highlight(cursor, row);
}

bool pc_skillitem_menu_phase_t::update(double seconds, bool consumed, bool is_top) {
  // preview_record is null while no skill is being previewed. Since preview stores the new
  // difficulty, one change causes one rebuild and not one per frame.
  if (preview_record && menu && battle_difficulty() != preview_difficulty) preview(*menu, menu->cursor_);
  return pc_cmd_sub_phase_t<command_phase_t>::update(seconds, consumed, is_top);
}

// The counterpart of restore_cursor: a skill row is stored by its record and scroll position,
// another row by its item number.
void pc_skillitem_menu_phase_t::remember_cursor() {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (!owner || !menu) return;
  const menu2::CMenu2Item* item = menu->GetCurrentItem();
  if (const data_t* row = row_of(item)) {
    const size_t slot = static_cast<size_t>(kind - skill_menu_kind_all);
    if (slot >= std::size(owner->command_memory.skill_choices)) return;
    // Settled before firstColumn and firstRow are read, so that the stored scroll isn't taken
    // halfway through a movement.
    menu->Settle();
    owner->command_memory.skill_choices[slot] = {row->action, menu->firstColumn, menu->firstRow};
  } else if (item) {
    remember_menu_cursor(owner->command_memory, item->user, menu.get());
  }
}

bool pc_skillitem_menu_phase_t::on_cancel() {
  // Stored before the base class acts, while the menu and its current item can still be read.
  remember_cursor();
  return pc_cmd_sub_phase_t<command_phase_t>::on_cancel();
}

// Asks before an in-place skill is used, with the skill's name as the label of the yes button.
// Returns false if the main phase is gone or the push fails, which the caller turns into the
// refusal sound.
bool pc_skillitem_menu_phase_t::push_confirmation(const skill_record_t& skill, int32_t mode) {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (!owner) return false;
  pc_action_yes_no_args_t args;
  args.manager = owner->manager;
  args.argument = owner->argument;
  args.title = entry_name(skill);
  args.mode = mode;
  args.centered = false;
  args.yes_text = skill_name(skill);
  if (args.yes_text.empty()) args.yes_text = menu_text(text_use_yes, "");
  args.no_text = menu_text(text_use_no, "");
  args.main = owner;
  return push<pc_action_yes_no_phase_t>(args) != nullptr;
}

// Handles a chosen row. Call skills go to the call menu, enabled in-place skills to a
// confirmation, and the rest to the target phase. Disabled rows are not refused here: their state
// is passed on to the next phase.
void pc_skillitem_menu_phase_t::on_row_decided(virtual_t& value) {
  // Keeps this phase alive to the end of the function, even if a push makes its other owners let
  // go.
  const std::shared_ptr<phase_t> self = shared_from_this();
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  auto* row = dynamic_cast<data_t*>(&value);
  // Rows without skill data end up here. Their position is still stored, by item number, before
  // the choice is refused.
  if (!row || !owner) {
    if (owner && menu)
      if (const menu2::CMenu2Item* item = menu->GetCurrentItem())
        remember_menu_cursor(owner->command_memory, item->user, menu.get());
    play_menu_sound(se_refused);
    return;
  }
  const size_t slot = static_cast<size_t>(kind - skill_menu_kind_all);
  if (slot < std::size(owner->command_memory.skill_choices)) {
    int32_t column = 0, first_row = 0;
    if (menu) {
      menu->Settle();
      column = menu->firstColumn;
      first_row = menu->firstRow;
    }
    // Stored ahead of the checks and pushes below, so the cursor returns to this row whatever
    // comes of the choice.
    owner->command_memory.skill_choices[slot] = {row->action, column, first_row};
  }
  const skill_record_t* skill = row->action;
  const std::shared_ptr<unit_t> unit = commanded();
  if (!skill || !unit || !owner->unit_state) {
    play_menu_sound(se_refused);
    return;
  }
  const int32_t item_ref = row->item ? row->item->first : 0;
  const auto opener = dispatcher.lock();
  // Tested before prepare_selection, so the unit state is left untouched here; the skill and item
  // reference travel in the arguments instead.
  if (skill->flags_a & skill_menu_flag_a::call) {
    pc_call_menu_phase_t::args_t args;
    args.manager = owner->manager;
    args.argument = owner->argument;
    args.main = owner;
    args.dispatcher = opener;
    args.enabled = row->enabled;
    args.all_spirits = lists_all_skills();
    args.action = skill;
    args.item_ref = item_ref;
    play_menu_sound(push<pc_call_menu_phase_t>(args) ? se_decide : se_refused);
    return;
  }
  unit_state_t& state = *owner->unit_state;
  prepare_selection(state, unit, *row, item_ref);

  // A disabled in-place skill fails this test and goes on to the target phase with can_act false.
  if ((skill->flags_a & skill_menu_flag_a::in_place) && row->enabled) {
    int32_t mode = confirm_yes_no;
    if (skill->flags_b & skill_menu_flag_b::needs_target) {
      const range_result_t range =
          range_cells(unit, skill, nullptr, nullptr, true, range_kind::of_skill, nullptr);
      // Targets alone are not enough: their joined area has to contain a cell too. Otherwise a
      // message is shown and the skill is not offered for use.
      if (range.targets.empty() || joined_area(unit, *skill, range.targets).empty()) {
        message_args_t message;
        message.manager = owner->manager;
        message.argument = owner->argument;
        message.lines = {menu_text(text_no_target, "")};
        if (push_message_phase(*this, message, true)) {
          play_menu_sound(se_decide);
          return;
        }
        // Reached when the message could not be pushed; the confirmation then appears with just
        // its OK button.
        mode = confirm_ok_only;
      }
    }
    play_menu_sound(push_confirmation(*skill, mode) ? se_decide : se_refused);
    return;
  }
  pc_target_phase_t::args_t args;
  args.manager = owner->manager;
  args.argument = owner->argument;
  args.main = owner;
  args.dispatcher = opener;
  // The target phase opens for disabled rows too, and this tells it that the action can't be
  // carried out.
  args.can_act = row->enabled;
  push<pc_target_phase_t>(args);
  play_menu_sound(se_decide);
}

// ---- the skill lists ----

pc_skill_menu_phase_t::pc_skill_menu_phase_t(const pc_skillitem_menu_args_t& args)
    : pc_skillitem_menu_phase_t(args), all_skills(args.all_skills) {}

std::string pc_skill_menu_phase_t::entry_name(const skill_record_t& skill) const { return skill_name(skill); }

// Puts the heading first, then one row per skill. Without a unit the heading stands alone, and
// open_menu adds the placeholder row. keep_unusable decides whether skills barred by the unit's
// form are left out or listed as disabled.
void pc_skill_menu_phase_t::build_entries(entries_t& rows, bool keep_unusable) {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  const std::shared_ptr<unit_t> unit = commanded();
  auto head = std::make_shared<data_t>();
  head->colour = data_t::colour_heading;
  head->is_heading = true;
  head->cells[1].set_text(menu_text(all_skills ? text_all_skills_heading : text_own_skills_heading, ""),
                          style_left, 0);
  head->cells[2].set_text(menu_text(text_cost_heading, ""), style_right, cost_heading_value,
                          cost_heading_width);
  // An empty text with a fixed width: at font height 20 the 0.5 gives 5 pixels of space after the
  // cost.
  head->cells[3].set_text("", style_left, 0, spacer_width);
  rows.push_back(head);
  if (!unit) return;
  const bool retire = system && system->retire_allowed != 0;
  // Costs are whole numbers, so only the whole part of the spirit counts: 12.9 pays for a cost of
  // 12 but not of 13.
  const float spirit = std::trunc(unit->spirit);

  auto make_row = [&](const skill_record_t& skill, bool enabled, const action_entry_t& entry,
                      bool call_dashes) {
    auto row = std::make_shared<data_t>();
    std::string cost_text = "--";
    float cost = 0.0f;
    // In the own-skills list a call skill shows dashes and carries cost 0. The list of all skills
    // passes false and prints a figure for it.
    if (!(call_dashes && (skill.flags_a & skill_menu_flag_a::call))) {
      const std::optional<int32_t> figure = menu_skill_cost(*unit, skill);
      cost = figure ? static_cast<float>(*figure) : 0.0f;
      cost_text = std::to_string(figure.value_or(0));
    }
    row->enabled = enabled;
    row->colour = enabled ? data_t::colour_enabled : data_t::colour_disabled;
    // Points at the record itself, not a copy. The cursor memory compares these addresses, and the
    // record has to outlive the row.
    row->action = &skill;
    row->skill_entry = entry;
    row->cost = cost;
    row->cells[1].set_text(skill_name(skill), style_left, 0);
    row->cells[2].set_text(cost_text, style_right, 0);
    return row;
  };

  // The full list takes every record not marked not_listed, and the unit's default skill even if
  // it is marked. Neither cost nor command flags disable a row here; only the retire rule does.
  if (all_skills) {
    const skill_record_t* default_skill = unit->default_action_skill();
    for (const skill_record_t* skill : tables().skill_records()) {
      if (!skill) continue;
      if ((skill->flags_b & skill_menu_flag_b::not_listed) && skill != default_skill) continue;
      const bool enabled = (skill->flags_a & skill_menu_flag_a::needs_retire) ? retire : true;
      action_entry_t entry;
      entry.skill = skill;
      entry.required_level = 1;
      // The entry's value field is an integer that carries the bits of a float, so a plain 100
      // would be read as a different number.
      entry.value = std::bit_cast<int32_t>(100.0f);
      rows.push_back(make_row(*skill, enabled, entry, false));
    }
    return;
  }

  std::vector<action_entry_t> list;
  for (const action_entry_t& entry : unit->usable_actions())
    if (entry.kind() == own_skill_kind && entry.skill && !(entry.skill->flags_b & skill_menu_flag_b::not_own))
      list.push_back(entry);
  // The default action goes to the front and skips the kind and not_own filters above, so it is
  // listed even if it would fail them.
  if (std::optional<action_entry_t> first = unit->default_action(); first && first->skill)
    list.insert(list.begin(), *first);
  // Null without a main phase or unit state, and then every row is disabled.
  const bool* may_do = owner && owner->unit_state ? owner->unit_state->may_do : nullptr;
  for (const action_entry_t& entry : list) {
    const skill_record_t& skill = *entry.skill;
    bool usable = true;
    // Forms 1 and 2 bar such skills. open_menu passes false for keep_unusable, so in the menu they
    // vanish instead of turning grey.
    if ((skill.flags_a & skill_menu_flag_a::not_in_forms) && (unit->form == 1 || unit->form == 2)) {
      usable = false;
      if (!keep_unusable) continue;
    }
    // The fourth flag outranks the kind: a skill of kind 1 that carries it is governed by entry 4
    // of may_do, not entry 1. Unflagged skills use entry 1 for kind 1 and entry 2 for any other
    // kind.
    const size_t flag = (skill.flags_b & skill_menu_flag_b::fourth_flag) ? may_do_fourth
                        : skill.kind == basic_skill_kind                 ? may_do_basic
                                                                         : may_do_skill;
    bool enabled = usable && command_enabled && may_do && may_do[flag];
    // Call skills are not held to a cost at this point, in line with the dashes in their row. For
    // the others, a missing cost disables the row just as too high a one does.
    if (!(skill.flags_a & skill_menu_flag_a::call)) {
      const std::optional<int32_t> cost = menu_skill_cost(*unit, skill);
      enabled = enabled && cost && static_cast<float>(*cost) <= spirit;
    }
    if (skill.flags_a & skill_menu_flag_a::needs_retire) enabled = enabled && retire;
    rows.push_back(make_row(skill, enabled, entry, true));
  }
}

}  // namespace kestrin::battle
