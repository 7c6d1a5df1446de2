/*
 * Lets the commanded unit pick a spirit to call and hands the pick to the phase that chooses its
 * cell. Coming to the top runs open_lists, which gathers the rows through build_entries, measures
 * their cells into shared column boundaries and opens a passive skill list before the main list.
 * Moving the cursor runs preview, which repaints the grid, the sheet in the comment box and the
 * skill list for that spirit. Deciding a row writes the action, the spirit and its cost into the
 * main phase's unit state, then pushes pc_target_phase_t. Losing the top drops the lists, so the
 * main phase's command memory carries cursor and scroll over to the next opening.
 */
#include "battle/turn/call_menu.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/SettingQueries.h"
#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "battle/drawer/grid_check.h"
#include "battle/drawer/grid_panels.h"
#include "battle/drawer/layout.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/tunables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_data.h"
#include "battle/system/unitinf.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/target_phases.h"
#include "engine/LogStream.h"
#include "menu/Menu2Appearance.h"
#include "menu/Menu2Font.h"
#include "menu/MenuSettings.h"

namespace kestrin::battle {

namespace {

// "btlRace" fields: the grade (16 bits), the flag word, the small values of the sheet (two 16-bit
// moves and a 32-bit jump), and the base, growth and extra values of the level formula.
constexpr size_t race_grade_at = 8;
constexpr size_t race_flags_at = 12;
constexpr size_t race_small_a_at = 16;
constexpr size_t race_small_b_at = 18;
constexpr size_t race_small_c_at = 20;
// Base, growth and extra are blocks of four consecutive floats, value k at + 4 * k, so they fill
// bytes 24-39, 40-55 and 56-71 without a gap.
constexpr size_t race_base_at = 24;
constexpr size_t race_growth_at = 40;
constexpr size_t race_extra_at = 56;
// "btlUnit" fields: the element and the two ability ids that name the traits.
constexpr size_t unit_element_at = 48;
constexpr size_t unit_first_trait_at = 68;
constexpr size_t unit_second_trait_at = 72;
// A spirit has six skill entries of 12 bytes {skill, required grade, value}.
constexpr size_t spirit_skill_count = 6;
// Within an entry the skill id lies at +0 and the required grade at +4, both read as signed 32-bit
// values by fill_skills.
constexpr size_t spirit_skill_bytes = 12;
// "btlSkill" byte offset of the cost field.
constexpr size_t call_skill_cost_at = 28;
// The monster factors of the sheet: btlConfig 101 to 104.
constexpr int32_t sheet_factor_config = 101;
// The difficulty record's pair for the player's side: factor and addend.
constexpr size_t difficulty_factor_word = 2;
// These two index the record's 32-bit words, unlike the byte offsets above, and the words hold
// float bit patterns.
constexpr size_t difficulty_addend_word = 3;
// Row colours.
constexpr uint32_t colour_usable = 0xffffffffu;
constexpr uint32_t colour_unusable = 0xff606060u;
constexpr uint32_t colour_heading = 0xff00ffa0u;
constexpr uint32_t colour_sheet = 0xff000000u;
// The header item flag word of the main list's heading column.
constexpr uint32_t heading_item_flags = 26;
// Cell text styles: 1 left, 0 right.
constexpr uint8_t align_left = 1;
// draw_row tests for align_left alone, so a style other than 1 is drawn right-aligned.
constexpr uint8_t align_right = 0;
// Fallbacks.
constexpr const char* choose_fallback = "Choice spector";
constexpr const char* empty_fallback = "empty";
// The heading's grade label.
constexpr const char* grade_label = "\x8a\x69";  // 格
// The numerals of the grades 1 to 10 (CP932).
constexpr const char* grade_numerals[10] = {"\x88\xeb", "\x93\xf3", "\x8e\x51", "\x8e\x6c", "\x8c\xde",
                                            "\x98\x5a", "\x8e\xb5", "\x94\xaa", "\x8b\xe3", "\x8f\x45"};

// The grade may be 0. The list then shows it as grade 1, while preview works with the calling
// unit's level instead.
uint32_t race_grade(const raceinf_t& r) { return le_u16(r.bytes.data() + race_grade_at); }
uint32_t race_flags(const raceinf_t& r) { return le32(r.bytes.data() + race_flags_at); }
int32_t unit_element(const unitinf_t& u) { return le_i32(u.bytes.data() + unit_element_at); }

int32_t half_even(double v) { return round_half_even_saturating(v); }

// A spirit's cost figure at a grade (a cost field of -102).
class spirit_cost_source_t : public cost_source_t {
 public:
  // The race is borrowed, not owned, and has to outlive this object. skill_cost makes the source
  // on its stack for a single resolve_cost call.
  explicit spirit_cost_source_t(const raceinf_t* race) : race_(race) {}
  int32_t cost(int32_t grade) const override {
    // Without a race no figure can be worked out, so the cost reads as unpayable rather than as
    // free.
    return race_ ? scaled_level_value(*race_, grade) : cost_unpayable;
  }

 private:
  const raceinf_t* race_;
};

// Resolves a skill's cost field against the given spirit and maximum. The race and grade matter
// when the cost is the spirit's own figure, which resolve_cost asks of the source.
int32_t skill_cost(const skill_record_t* skill, const raceinf_t* race, int32_t grade, float spirit,
                   float max_spirit) {
  // No skill means no cost, so a call without an action is affordable for a unit whose spirit is
  // not negative.
  if (!skill) return 0;
  const spirit_cost_source_t source(race);
  return resolve_cost(lef(skill->bytes.data() + call_skill_cost_at), spirit, max_spirit, &source, grade);
}

std::string plain_number(int64_t v) { return std::to_string(v); }

// A text pattern of the battle texts with one text put in; the bare text when the pattern is
// missing or asks for something else (it is data).
std::string name_through(int32_t id, const std::string& text) {
  return btl_text_format(id, {text}).value_or(text);
}

// One spirit before its row is made. Either pointer may be null when a lookup fails; such a spirit
// is dropped later, in build_entries.
struct candidate_t {
  const unitinf_t* unit_record = nullptr;
  const raceinf_t* race = nullptr;
  int32_t key = 0;
};

// Sorts by rising grade, then falling element, then rising key. Of (grade 2, element 1), (grade 1,
// element 2) and (grade 1, element 3), the last comes first and the first comes last. Keys come
// from a set, so the final test leaves no ties.
bool candidate_before(const candidate_t& a, const candidate_t& b) {
  if (a.race && b.race && race_grade(*a.race) != race_grade(*b.race))
    return race_grade(*a.race) < race_grade(*b.race);
  if (a.unit_record && b.unit_record && unit_element(*a.unit_record) != unit_element(*b.unit_record))
    return unit_element(*a.unit_record) > unit_element(*b.unit_record);
  return a.key < b.key;
}

// A cell's laid-out size and offset with the font (text) or its picture.
struct cell_size_t {
  // The width is the space a cell claims in its column, while the measured pair is the text's true
  // extent, which draw_row needs for alignment. Picture cells leave the measured pair and the
  // offset at 0.
  int32_t width = 0, height = 0, offset = 0;
  int32_t measured_width = 0, measured_height = 0;
};

// Text takes precedence over a picture, and a cell with neither measures 0. The cell is not const
// because a picture has to be moved and prepared before its rectangle can be read.
cell_size_t measure_cell(D3DFont* font, int32_t font_height, menu_items_t::cell_t& cell, float indent) {
  cell_size_t out;
  if (cell.text) {
    win32::SIZE size{0, 0};
    if (font && !cell.text->text.empty()) font->MeasureText(&size, cell.text->text.c_str());
    out.measured_width = size.cx;
    out.measured_height = size.cy;
    // NaN takes the measured width. A number is a width in half font heights, whatever the text's
    // length: 4.0 at font height 20 gives 20 * 4.0 * 0.5 = 40 pixels.
    out.width = std::isnan(cell.text->second) ? size.cx : half_even(font_height * cell.text->second * 0.5);
    out.height = size.cy;
    // The indent uses the same half font heights and may be negative: -0.5 at font height 20 moves
    // the text 5 pixels to the left.
    out.offset = half_even(font_height * indent * 0.5);
  } else if (cell.image) {
    cell.image->set_position(0.0f, 0.0f);
    cell.image->prepare();
    if (!cell.image->vertices.empty()) {
      out.width = half_even(cell.image->rectangle[2] - cell.image->rectangle[0]);
      out.height = half_even(cell.image->rectangle[3] - cell.image->rectangle[1]);
    }
  }
  return out;
}

// An image of a "btlImage" record placed at a point (its anchor there), or none.
std::optional<image_t> record_image(int32_t id, float x, float y) {
  const image_record_t* record = find_image_record(id);
  if (!record) return std::nullopt;
  image_source_t source;
  source.set_from_record(std::numeric_limits<float>::quiet_NaN(), record, x, y);
  // A missing texture gives the same empty result as a missing record, so callers test one
  // optional and leave the picture out.
  if (!source.texture) return std::nullopt;
  return image_t(source);
}

comment_line_t sheet_text(std::string text, int32_t x, int32_t y, bool right) {
  comment_line_t line;
  line.text = std::move(text);
  line.colour = colour_sheet;
  line.x_offset = x;
  line.y_offset = y;
  // From the left edge; right-aligned texts end at the left edge plus their offset.
  line.horizontal = right ? 2 : -1;
  line.vertical = -1;
  return line;
}

int32_t screen_width() { return GetMenuSettings().logicalWidth; }
int32_t screen_height() { return GetMenuSettings().logicalHeight; }

}  // namespace

// ---- shared pieces ----

std::string grade_text(int32_t grade, bool padded) {
  // Grades outside 1 to 10 fall back to decimal digits. Padding brings a single digit up to two
  // bytes, the length of each CP932 numeral above: 0 becomes "0 ", while 11 stays as it is.
  if (grade >= 1 && grade <= 10) return grade_numerals[grade - 1];
  std::string text = plain_number(grade);
  if (padded && text.size() < 2) text.append(2 - text.size(), ' ');
  return text;
}

// Works out the four main values of a spirit at a grade. A race flagged as fixed keeps its base
// values; the others go through the level formula, a lower limit and the configured factors. The
// difficulty is applied last and reaches fixed races too. Value 1 also serves preview as the
// spirit's own spirit.
std::array<float, 4> spirit_sheet_values(const raceinf_t& race, int32_t grade,
                                         const difficulty_record_t* difficulty) {
  const uint8_t* r = race.bytes.data();
  const bool fixed = (race_flags(race) & race_fixed_values_flag) != 0;
  std::array<float, 4> v{};
  for (int32_t k = 0; k < 4; ++k) {
    const float base = lef(r + race_base_at + 4 * k);
    v[k] = fixed ? base
                 : level_scaled_value(k, grade, base, lef(r + race_growth_at + 4 * k),
                                      lef(r + race_extra_at + 4 * k));
  }
  if (!fixed) {
    // The lower limit of 1 covers the first two values and comes before the factors: 0.4 is raised
    // to 1, and a configured 0.5 then makes it 1.5.
    v[0] = std::max(v[0], 1.0f);
    v[1] = std::max(v[1], 1.0f);
    // The configured number is an increase over 1, so 0 leaves the value unchanged. Value k uses
    // entry 101 + k.
    for (int32_t k = 0; k < 4; ++k) v[k] *= btl_config(sheet_factor_config + k, 0.0f) + 1.0f;
  }
  if (difficulty) {
    const float factor = std::bit_cast<float>(difficulty->words[difficulty_factor_word]);
    const float addend = std::bit_cast<float>(difficulty->words[difficulty_addend_word]);
    // The original value is added back, so the factor too is an increase: 10 with factor 0.5 and
    // addend 2 gives 5 + 2 + 10 = 17. The first two values are not touched by the difficulty.
    v[2] = v[2] * factor + addend + v[2];
    v[3] = v[3] * factor + addend + v[3];
  }
  return v;
}

// Each row, the heading included, gets a cell per column, so code may index cells by call_column
// without a size check.
pc_call_menu_phase_t::data_t::data_t() : menu_items_t::data_t(false) { cells.resize(call_column::count); }

// ---- the phase ----

pc_call_menu_phase_t::pc_call_menu_phase_t(const args_t& args)
    : pc_cmd_sub_phase_t<command_phase_t>(args),
      enabled(args.enabled),
      all_spirits(args.all_spirits),
      action(args.action),
      item_ref(args.item_ref) {
  dispatcher = args.dispatcher;
}

pc_call_menu_phase_t::~pc_call_menu_phase_t() = default;

// Null when the main phase is gone or has no unit state yet, so callers have to test the result.
std::shared_ptr<unit_t> pc_call_menu_phase_t::commanded() const {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  return owner && owner->unit_state ? owner->unit_state->unit : nullptr;
}

// Collects the spirit keys, sorts them, and appends the heading followed by one row per spirit. It
// does not clear entries first: open_lists does, since this phase can come to the top repeatedly
// and old rows would otherwise stay.
void pc_call_menu_phase_t::build_entries() {
  const std::shared_ptr<unit_t> u = commanded();
  std::vector<candidate_t> candidates;
  std::set<int32_t> keys;
  if (all_spirits) {
    // Both flags must be set. Several unit records may share a race, and the set folds them into
    // one key.
    for (const unitinf_t& r : unit_table().records())
      if ((unit_fields::flags(r) & (spirit_callable_flag | spirit_listed_flag)) ==
          (spirit_callable_flag | spirit_listed_flag))
        keys.insert(static_cast<int32_t>(r.race));
  } else if (u) {
    // The spirits the unit's side has made its own are kept by the persistent record.
    const battle_record_t* record = u->record_owner ? u->record_owner : battle_record();
    // Without a record the set stays empty, which open_lists turns into the row that says so.
    if (record) keys = record->specters;
  }
  for (int32_t key : keys) candidates.push_back({find_unitinf(key, 0).first, find_raceinf(key, 0, 0), key});
  std::stable_sort(candidates.begin(), candidates.end(), candidate_before);

  auto head = std::make_shared<data_t>();
  head->colour = colour_heading;
  head->is_heading = true;
  // NaN lets a heading take its own text's width; the numbers given to the others reserve a fixed
  // width for their column.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  head->cells[call_column::grade].set_text(grade_label, align_left, 0, nan);
  head->cells[call_column::name].set_text(btl_text(text_call_name_heading, ""), align_left, 0, nan);
  head->cells[call_column::element].set_text(btl_text(text_call_element_heading, ""), align_right, 0, 4.0f);
  head->indents[call_column::element] = -0.5f;
  head->cells[call_column::cost].set_text(btl_text(text_call_cost_heading, ""), align_right, 0, 2.25f);
  head->indents[call_column::cost] = 0.75f;
  head->cells[call_column::upkeep].set_text(btl_text(text_call_upkeep_heading, ""), align_right, 0, 3.25f);
  head->indents[call_column::upkeep] = 1.0f;
  head->cells[call_column::spacer].set_text("", align_left, 0, 0.75f);
  // The heading has to be the first entry, because open_lists looks for it at index 0 alone.
  entries.push_back(head);

  // Cost and upkeep of the rows follow the calling unit's level, not the race's grade shown in the
  // first column.
  const int32_t unit_grade = u ? u->level : 1;
  for (const candidate_t& c : candidates) {
    // The lookup takes two steps: the record found with 0 supplies the race's grade, and the
    // second call asks for the record of that grade. If the first finds nothing, g stays 0 and the
    // second repeats the same question.
    const raceinf_t* first = find_raceinf(c.key, 0, 0);
    const uint32_t g = first ? race_grade(*first) : 0;
    const raceinf_t* r = find_raceinf(c.key, 0, static_cast<int32_t>(g));
    const unitinf_t* ur = find_unitinf(c.key, 0).first;
    if (!r || !ur) {
      log_line() << "warning: call menu: the spirit " << c.key
                 << " has no race or unit record; it is left out.";
      continue;
    }
    auto row = std::make_shared<data_t>();
    const int32_t cost = skill_cost(action, r, unit_grade, u ? u->spirit : 0.0f, u ? u->max_spirit : 0.0f);
    const int32_t upkeep = scaled_level_value(*r, unit_grade);
    // Listing all spirits skips the price and also works without a unit; otherwise the unit's
    // spirit, taken as an integer, must reach the cost.
    const bool affordable = all_spirits || (u && static_cast<int64_t>(to_int_saturating(u->spirit)) >= cost);
    // The callable flag is tested again here because keys from the persistent record were not
    // filtered by it. A row that fails stays listed and can still be previewed, but on_row_decided
    // refuses it.
    row->enabled = enabled && affordable && (unit_fields::flags(*ur) & spirit_callable_flag) != 0;
    row->colour = row->enabled ? colour_usable : colour_unusable;
    row->key = c.key;
    row->race = r;
    row->unit_record = ur;
    row->cost = static_cast<float>(cost);
    // This affects the shown numeral alone; the cost and upkeep above were worked out without it.
    const uint32_t grade = race_grade(*r) == 0 ? 1 : race_grade(*r);
    row->cells[call_column::grade].set_text(grade_text(static_cast<int32_t>(grade), true), align_left, 0);
    if (const image_record_t* portrait = find_image_record(unit_model_of(*ur).image))
      row->cells[call_column::portrait].set_icon(portrait);
    row->cells[call_column::name].set_text(ur->name(), align_left, 0);
    row->cells[call_column::cost].set_text(plain_number(cost), align_right, 0);
    row->cells[call_column::upkeep].set_text(plain_number(upkeep), align_right, 0);
    const int32_t element = unit_element(*ur);
    // Elements 1 to 3 have icons, element 0 leaves the cell as it was made, and other values clear
    // it.
    if (element >= 1 && element <= 3)
      row->cells[call_column::element].set_icon_by_id(element_icon_base + element);
    else if (element != 0)
      row->cells[call_column::element].clear();
    entries.push_back(row);
  }
}

// Covering this phase releases both lists and the balloons; returning builds them afresh from the
// unit's current state. What has to survive lies elsewhere: the choice in this phase, the cursor
// and scroll in the main phase.
void pc_call_menu_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (!is_top) {
    menu.reset();
    skill_menu.reset();
    balloons.reset();
    return;
  }
  open_lists();
}

// Builds the whole screen in a fixed order: rows before measuring, column boundaries before the
// list's size, callbacks before the cursor is set. Without a battle system or a commanded unit
// there is nothing to show, and the phase asks to be closed.
void pc_call_menu_phase_t::open_lists() {
  const std::shared_ptr<unit_t> u = commanded();
  if (!system || !u) {
    close_requested = true;
    return;
  }
  // 1. The call skill's reach and the cockpit.
  const range_result_t range = range_cells(u, action, nullptr, nullptr, true, range_kind::of_skill, nullptr);
  cockpit_state_t state(system->board.side_scheme);
  state.caption = enabled ? btl_text(text_call_choose, choose_fallback)
                          : btl_text(text_call_cannot_act, cannot_act_fallback);
  state.cursor_cell = u->cell;
  state.focus_cursor = true;
  state.grid_lines = true;
  // Mode 1 needs a water move strictly above the ground move: 3 on ground and 5 on water give 1,
  // while equal moves give 0.
  state.cursor_mode = u->ground_move < u->water_move ? 1 : 0;
  // This is the reach of the call itself. preview later fills the grid panels of the same numbers,
  // 3 and 4, with the cells for the spirit under the cursor.
  state.panels[3].cells = range.targets;
  state.panels[3].parameter = u->cell;
  state.panels[4].cells = range.rejected;
  apply(state, *system);

  const int32_t font = message_font_size();
  const int32_t row = box_row_height(font);
  // 2. The skill list.
  open_skill_list(font);
  // 3. The rows.
  entries.clear();
  heading.reset();
  column_starts.clear();
  build_entries();
  if (entries.size() == 1 && entries.front()->is_heading) {
    // A list with nothing but the heading gets one row without a unit record. Further down that
    // row is tied to cancel_record, so it is not treated as a spirit.
    auto empty = std::make_shared<data_t>();
    empty->colour = colour_usable;
    empty->cells[call_column::name].set_text(btl_text(text_call_empty, empty_fallback), align_left, 0);
    entries.push_back(empty);
  }
  balloons = std::make_unique<balloon_list_t>();
  if (entries.empty()) {
    std::deque<menu2::CMenu2Item> items;
    items.push_back(menu2::CMenu2Item::CMenu2Item_color(0, btl_text(text_call_empty, empty_fallback).c_str(),
                                                        colour_usable));
    build_menu(std::move(items), {cancel_record});
    return;
  }
  // 4. Columns and items.
  std::shared_ptr<D3DFont> cell_font = font_for_size(font);
  // The vector first gathers the widest cell of each column and is then turned in place into
  // boundaries; the cells' own layout is kept apart for drawing.
  column_starts.assign(call_column::count, 0);
  std::deque<menu2::CMenu2Item> items;
  std::vector<std::shared_ptr<virtual_t>> data;
  for (size_t i = 0; i < entries.size(); ++i) {
    data_t& e = *entries[i];
    for (size_t c = 0; c < call_column::count; ++c) {
      const cell_size_t size = measure_cell(cell_font.get(), font, e.cells[c], e.indents[c]);
      // draw_row reads entries 2, 3 and 4 by number, so the order here and there must stay the
      // same.
      e.cells[c].layout[0] = size.width;
      e.cells[c].layout[1] = size.height;
      e.cells[c].layout[2] = size.measured_width;
      e.cells[c].layout[3] = size.measured_height;
      e.cells[c].layout[4] = size.offset;
      column_starts[c] = std::max(column_starts[c], size.width);
    }
    // The heading has already been measured, so its labels widen the columns, but it becomes the
    // column header instead of an item. From here on, item i is no longer entry i.
    if (i == 0 && e.is_heading) {
      heading = entries[i];
      continue;
    }
    const std::string text =
        e.unit_record ? e.unit_record->name()
                      : (e.cells[call_column::name].text ? e.cells[call_column::name].text->text : "");
    items.push_back(menu2::CMenu2Item::CMenu2Item_color(0, text.c_str(), e.colour));
    // Items and data grow in step, one of each per pass, since build_menu receives them as two
    // separate lists.
    data.push_back(e.unit_record ? std::static_pointer_cast<virtual_t>(entries[i]) : cancel_record);
  }
  const int32_t gap = half_even(g_screenScale * 4.0);
  // Turns widths into running ends. A non-empty column after the first adds the gap, an empty one
  // takes no room: widths 20, 0, 100 with gap 4 become 20, 20, 124.
  for (size_t i = 1; i < call_column::count; ++i) {
    const int32_t widest = column_starts[i];
    column_starts[i] = column_starts[i - 1] + widest + (widest != 0 ? gap : 0);
  }
  // With the leading 0, column i spans boundaries i to i + 1 and the last boundary is the list's
  // width. The example becomes 0, 20, 20, 124.
  column_starts.insert(column_starts.begin(), 0);

  // 5. The comment box.
  if (auto* box = dynamic_cast<comment_drawer_t*>(system->comment.get())) {
    const win32::RECT& layout = g_screenRect;
    const int32_t width = (layout.right - layout.left) * 61 / 100;
    // The shift grows at half the rate of the screen scale: scale 1 gives 116 pixels, scale 2
    // gives 174.
    const int32_t lift = half_even(((g_screenScale - 1.0) * 0.5 + 1.0) * 116.0);
    win32::RECT rect;
    rect.left = screen_width() * 50 / 100 - width * 50 / 100;
    rect.bottom = layout.bottom + lift;
    // One font height and two rows, to hold the three lines on which show_sheet places its texts.
    rect.top = rect.bottom - (font + 2 * row);
    rect.right = rect.left + width;
    const int32_t inner[4] = {font, 0, 0, 0};
    box->set_layout(rect, inner, 1, 1);
    // The texts of the previous user of the box go now; preview puts the sheet in their place.
    box->comment_text.clear();
    box->comment_lines.clear();
    box->comment_images.clear();
    box->set_visible(true);
  }

  // 6. The main list.
  const size_t shown = std::min<size_t>(call_menu_visible_rows, items.size() + (heading ? 1 : 0));
  const int32_t list_width = column_starts.back();
  // The height counts the heading as a row, so five spirits under a heading need six rows as long
  // as the limit allows them.
  const auto size = [list_width, shown, row](const std::deque<menu2::CMenu2Item>&, int32_t) {
    return std::pair<float, float>(static_cast<float>(list_width), static_cast<float>(shown * row));
  };
  const auto position = [](float w, float h) {
    const double sw = screen_width(), sh = screen_height();
    // Centres the list halfway between the layout's left edge and the middle of the screen, but at
    // least 38 scaled pixels in. With left edge 0, screen width 1280 and list width 400 this gives
    // 320 - 200 = 120.
    const double x = std::max(38.0 * g_screenScale, (g_screenRect.left - sw / 2) / 2 + sw / 2 - w / 2.0);
    return std::pair<float, float>(static_cast<float>(half_even(x)),
                                   static_cast<float>(half_even(sh / 2 - 0.625 * h)));
  };
  if (!build_menu(std::move(items), std::move(data), size, position)) return;
  // The callbacks hold the phase weakly. The phase owns the menu that stores them, so a strong
  // pointer would close a cycle and keep both alive.
  std::weak_ptr<phase_t> weak = weak_from_this();
  menu->ItemDraw = [weak](const menu2::CMenu2& list, const menu2::CMenu2Item::SDrawParam& p) {
    if (auto held = std::static_pointer_cast<pc_call_menu_phase_t>(weak.lock())) held->draw_row(list, p);
  };
  if (heading) {
    menu2::CMenu2Item head = menu2::CMenu2Item::CMenu2Item_color(heading_item_flags, " ", heading->colour);
    menu->SetColumnHeader(std::move(head), 0);
  }
  // Set before the cursor is placed below, so that moving it to a remembered spirit can already
  // fill the sheet.
  menu->OnCursorMoved = [weak](menu2::CMenu2& list, const menu2::Cell& cell) {
    if (auto held = std::static_pointer_cast<pc_call_menu_phase_t>(weak.lock())) held->preview(list, cell);
  };

  // 7. The cursor on the remembered spirit, with its scroll.
  int32_t cursor_row = 0;
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  // Key 0 means that no spirit is remembered. A remembered one that has left the list is not
  // found, and the cursor stays on row 0.
  if (owner && owner->command_memory.spirit_key != 0) {
    for (uint32_t i = 0; i < menu->GetRowCount(); ++i) {
      const auto spirit =
          std::dynamic_pointer_cast<data_t>(row_data(menu->item_at(menu2::Cell{0, static_cast<int>(i)})));
      if (spirit && spirit->key == owner->command_memory.spirit_key) {
        cursor_row = static_cast<int32_t>(i);
        menu->Settle();
        // The remembered scroll counts columns and rows; the list scrolls in pixels.
        menu->SetScroll(static_cast<float>(owner->command_memory.spirit_column) * menu->cellWidth,
                        static_cast<float>(owner->command_memory.spirit_row) * menu->rowHeight);
        menu->ApplyScroll();
        break;
      }
    }
  }
  menu->SetCursor(menu2::Cell{0, cursor_row}, true);
  menu->ScrollCursorIntoView();
  if (IsCursorAutoMove()) menu->MoveMouseToCursor(true, false);
  // A cursor that stays on the first row gets its preview from this direct call; other rows rely
  // on OnCursorMoved.
  if (cursor_row == 0) preview(*menu, menu->cursor_);
}

// Opens the two-column list of names and costs, left empty for fill_skills. Its width of 8 font
// heights matches two cells of 4. Failure leaves skill_menu null, which preview and fill_skills
// both allow for.
void pc_call_menu_phase_t::open_skill_list(int32_t font) {
  const int32_t row = box_row_height(font);
  const float extent[2] = {static_cast<float>(8 * font), static_cast<float>(4 * row)};
  // The place mirrors the main list: with left edge 0, screen width 1280 and font 20, the middle
  // of the right half is 960, and 0.35 of the width 160 puts the left edge at 904.
  const double sw = screen_width(), sh = screen_height();
  const float at[2] = {
      static_cast<float>(half_even(sw / 2 - (g_screenRect.left - sw / 2) / 2 - 0.35 * extent[0])),
      static_cast<float>(half_even(sh / 2 - 0.6 * extent[1]))};
  skill_menu = menu2::make_menu(at, extent, nullptr);
  skill_icons.clear();
  if (!skill_menu) return;
  // A new menu asks for the pointer on its cursor. The main list puts the pointer on its own when it
  // opens; this passive list's request, left standing, would then carry the pointer over to it, and the
  // pointer would bring it to the front, where it takes the keys and clicks meant for the main list.
  menu2::CWidget::CancelMouseMove(skill_menu.get());
  skill_menu->font = menu2::GetMenuFont(font, menu_font_kind, false, false, 0, 0.0f);
  skill_menu->SetColumnCount(2);
  const std::string heading_text =
      btl_text_format(text_call_name_pattern, {btl_text(text_call_skills_heading, "")})
          .value_or(btl_text(text_call_skills_heading, ""));
  skill_menu->SetColumnHeader(menu2::CMenu2Item::CMenu2Item_color(0, heading_text.c_str(), colour_heading),
                              0);
  skill_menu->SetColumnHeader(
      menu2::CMenu2Item::CMenu2Item_color(menu2::item_flag::kHRight,
                                          btl_text(text_call_cost_heading, "").c_str(), colour_heading),
      1);
  skill_menu->SetCellSize(static_cast<float>(4 * font), static_cast<float>(row));
  // A passive list: its cursor is not drawn.
  if (auto look = std::dynamic_pointer_cast<menu2::CStandardCursorAppearance>(skill_menu->cursorLook.look))
    std::fill(std::begin(look->colors), std::end(look->colors), 0u);
  std::weak_ptr<phase_t> weak = weak_from_this();
  skill_menu->ItemDraw = [weak](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) {
    const auto held = std::static_pointer_cast<pc_call_menu_phase_t>(weak.lock());
    if (!held || !p.item) return;
    float offset[2] = {0.0f, 0.0f};
    // The item's user number is the icon's index plus one, so 0 means no icon. The heading has a
    // negative row, and the bound check covers items whose icons were cleared.
    if (p.row >= 0 && p.item->user > 0 && p.item->user <= held->skill_icons.size() && p.column == 0) {
      image_t& icon = held->skill_icons[p.item->user - 1];
      if (icon.source) {
        icon.set_position(p.left, p.top + p.height / 2);
        icon.draw(true);
      }
    }
    if (p.row >= 0 && p.column == 1) offset[1] = -static_cast<float>(half_even(g_screenScale * 8.0));
    menu2::DrawText(p, p.item->colors[0], offset);
  };
}

// Draws one row cell by cell along the boundaries in column_starts, using the extents stored by
// open_lists. An item without a row entry of this menu, unless it is the heading, is drawn by its
// plain text from the second column on.
void pc_call_menu_phase_t::draw_row(const menu2::CMenu2& /*list*/, const menu2::CMenu2Item::SDrawParam& p) {
  if (!p.item) return;
  const auto row = std::dynamic_pointer_cast<data_t>(row_data(p.item));
  const data_t* drawn = row.get();
  if (!drawn && p.row < 0 && heading) drawn = heading.get();
  if (!drawn) {
    const float offset[2] = {column_starts.size() > 1 ? static_cast<float>(column_starts[1]) : 0.0f, 0.0f};
    menu2::DrawText(p, p.item->colors[0], offset);
    return;
  }
  if (!p.font) return;
  // There is one boundary more than there are columns, and the loop reads i + 1, so the last
  // boundary must not count as a column.
  const size_t columns = column_starts.empty() ? 0 : column_starts.size() - 1;
  for (size_t i = 0; i < drawn->cells.size() && i < columns; ++i) {
    const menu_items_t::cell_t& cell = drawn->cells[i];
    if (cell.text && !cell.text->text.empty()) {
      const int32_t measured_width = cell.layout[2], measured_height = cell.layout[3],
                    offset = cell.layout[4];
      // Left-aligned text starts at its column's left boundary plus the offset, right-aligned text
      // ends at the right one plus the offset. In a column from 100 to 160, a text 25 wide with
      // offset 5 starts at 140 and ends at 165.
      const float x = cell.text->style == align_left
                          ? p.left + static_cast<float>(column_starts[i] + offset)
                          : p.left + static_cast<float>(column_starts[i + 1] - measured_width + offset);
      // Texts are set on the row's bottom edge, so cells of different measured heights share one
      // lower line.
      const float y = p.top + p.height - static_cast<float>(measured_height);
      draw_text_in_colour(*p.font, drawn->colour, x, y, nullptr, 0, cell.text->text);
    } else if (cell.image) {
      image_t& picture = *cell.image;
      // Prepared at the origin, the picture's rectangle shows where its edges lie relative to its
      // position; the second placing below uses that to centre it.
      picture.set_position(0.0f, 0.0f);
      picture.prepare();
      if (picture.vertices.empty()) continue;
      const float w = picture.rectangle[2] - picture.rectangle[0],
                  h = picture.rectangle[3] - picture.rectangle[1];
      const float left = p.left + (column_starts[i] + column_starts[i + 1]) / 2.0f - w / 2.0f;
      const float top = p.top + p.height / 2.0f - h / 2.0f;
      // Subtracting the rectangle's corner makes up for a position that is not the picture's top
      // left. For a rectangle from -8 to 8 in a column from 100 to 140, left is 112 and the
      // position becomes 112 + 7.5 = 119.5.
      picture.set_position(left - (picture.rectangle[0] + 0.5f), top - (picture.rectangle[1] + 0.5f));
      picture.draw(true);
    }
  }
}

// Shows what the row under the cursor would bring. The old skills, icons and sheet lines go before
// the row is checked, so a row without a spirit leaves the skill list empty.
void pc_call_menu_phase_t::preview(menu2::CMenu2& list, const menu2::Cell& cursor) {
  if (skill_menu) {
    for (menu2::CMenu2::Column& c : skill_menu->columns) c.items.clear();
    skill_menu->dirty |= menu2::CMenu2::kDirtyItems;
  }
  skill_icons.clear();
  sheet_lines.clear();
  sheet_images.clear();
  // Null also keeps update from repeating the preview; show_sheet sets it again once a sheet is
  // shown.
  preview_record = nullptr;
  const auto row = std::dynamic_pointer_cast<data_t>(row_data(list.item_at(cursor)));
  if (!row || !row->race || !row->unit_record || !system) return;
  const std::shared_ptr<unit_t> u = commanded();
  if (!u) return;

  // 3. The grid: where the spirit can be placed.
  const unit_moves_t moves{le_u16(row->race->bytes.data() + race_small_a_at),
                           le_u16(row->race->bytes.data() + race_small_b_at)};
  // The range is asked for the calling unit and its action, but with the spirit's own two moves
  // and unit record, since the spirit is what will stand on the cell.
  const range_result_t range = range_cells_for_placed(u, action, &moves, row->unit_record);
  if (drawer_t* targets = system->grid_panels[3].get()) {
    targets->set_ripple(true);
    targets->set_cells(u->cell, range.targets);
    targets->set_visible(true);
  }
  if (drawer_t* others = system->grid_panels[4].get()) {
    others->set_ripple(false);
    if (auto* panel = dynamic_cast<grid_panel_drawer_t*>(others))
      panel->set_radius_override(std::numeric_limits<float>::quiet_NaN());
    others->set_cells(u->cell, range.rejected);
    others->set_visible(true);
  }
  system->refresh_grid_lines();

  // 4-5. The sheet.
  const int32_t grade = race_grade(*row->race) != 0 ? static_cast<int32_t>(race_grade(*row->race)) : u->level;
  // The sheet and the skills use the race's grade, or the unit's level when that is 0, so their
  // figures can differ from the row's, which follow the unit's level.
  show_sheet(*row, grade);
  // 6. The skills, paid from the spirit's own spirit.
  const std::array<float, 4> values =
      spirit_sheet_values(*row->race, grade, find_difficulty_record(battle_difficulty()));
  // Value 1 is the spirit's own spirit at this grade and pays for its skills.
  fill_skills(*row, grade, values[1]);
}

// Lays the sheet out in units of half a font height and appends to the lines and images that
// preview has emptied. At font size 16 a unit is 8 pixels, so column 12 lies at 96, and the line
// step is 22 (22.4 cut off).
void pc_call_menu_phase_t::show_sheet(const data_t& row, int32_t grade) {
  const int32_t font = message_font_size();
  const double t = font / 2.0;
  const int32_t rowh = static_cast<int32_t>(font * 1.4);
  const int32_t top = static_cast<int32_t>(g_screenScale * 4.0);
  const int32_t left = static_cast<int32_t>(g_screenScale * 2.0);
  const auto at = [t](double k) { return static_cast<int32_t>(t * k); };
  const unitinf_t& ur = *row.unit_record;
  const raceinf_t& r = *row.race;
  // With this flag the third small value is left out and another text stands where its label would
  // be.
  const bool no_third = (unit_fields::flags(ur) & spirit_no_third_flag) != 0;

  if (unit_model_of(ur).image != 0)
    if (auto portrait = record_image(unit_model_of(ur).image, static_cast<float>(half_even(t * 13.75 - left)),
                                     static_cast<float>(t + top)))
      sheet_images.push_back(*portrait);
  sheet_lines.push_back(sheet_text(ur.name(), at(15), top, false));
  const int32_t element = unit_element(ur);
  // Element 0 has neither icon nor name here. Other elements get their text even when no icon can
  // be made.
  if (element != 0) {
    if (auto icon = record_image(element_icon_base + element, static_cast<float>(half_even(t * 28.75 - left)),
                                 static_cast<float>(t + top)))
      sheet_images.push_back(*icon);
    sheet_lines.push_back(
        sheet_text(btl_text(text_call_element_names + element, "") + btl_text(text_call_element_heading, ""),
                   at(30), top, false));
  }
  sheet_lines.push_back(sheet_text(grade_label, left, top, false));
  // Each entry holds a label number, a column in half font heights and a line. Label 6 is missing
  // from the table because the flag above can replace it.
  const int32_t labels[][3] = {{0, 2, 1},  {1, 2, 2},  {2, 15, 1}, {3, 15, 2},
                               {4, 30, 1}, {7, 30, 2}, {5, 41, 1}};
  for (const auto& l : labels)
    sheet_lines.push_back(
        sheet_text(btl_text(text_call_sheet_labels + l[0], ""), at(l[1]), top + l[2] * rowh, false));
  sheet_lines.push_back(
      sheet_text(no_third ? btl_text(text_call_no_third, "") : btl_text(text_call_sheet_labels + 6, ""),
                 at(52), top + rowh, false));
  sheet_lines.push_back(sheet_text(grade_text(grade, false), half_even(2.2 * t), top, false));

  preview_record = battle_record();
  // Remembers the difficulty these figures were made with, so that update can notice a change and
  // show them anew.
  preview_difficulty = battle_difficulty();
  const std::array<float, 4> v = spirit_sheet_values(r, grade, find_difficulty_record(preview_difficulty));
  // Values 0 and 1 stand below each other, and 2 and 3 likewise further right. The columns are
  // where the right-aligned numbers end, not where they start.
  const int32_t value_at[4][2] = {{12, 1}, {12, 2}, {26, 1}, {26, 2}};
  for (size_t k = 0; k < 4; ++k)
    sheet_lines.push_back(sheet_text(plain_number(to_int_saturating(v[k])), at(value_at[k][0]),
                                     top + value_at[k][1] * rowh, true));
  const uint8_t* rb = r.bytes.data();
  sheet_lines.push_back(sheet_text(plain_number(le_u16(rb + race_small_a_at)), at(37), top + rowh, true));
  sheet_lines.push_back(sheet_text(plain_number(le_u16(rb + race_small_b_at)), at(48), top + rowh, true));
  if (!no_third)
    sheet_lines.push_back(sheet_text(plain_number(le_i32(rb + race_small_c_at)), at(59), top + rowh, true));

  // The traits' names on one line, their descriptions in the help balloon.
  std::optional<name_entry_t> e1 = btl_name_entry(le_i32(ur.bytes.data() + unit_first_trait_at));
  std::optional<name_entry_t> e2 = btl_name_entry(le_i32(ur.bytes.data() + unit_second_trait_at));
  // Moves a lone second trait into first place, so the code below can treat e1 as present whenever
  // there is a trait at all.
  if (!e1) std::swap(e1, e2);
  comment_drawer_t* box = dynamic_cast<comment_drawer_t*>(system->comment.get());
  if (e1) {
    std::string line = e1->texts[0];
    std::string help = e1->texts[1];
    if (e2) {
      line += btl_text(text_call_name_joiner, "") + e2->texts[0];
      help += "\r\n" + e2->texts[1];
    }
    sheet_lines.push_back(sheet_text(line, at(36), top + 2 * rowh, false));
    // A balloon that still lives just gets the new text. The weak pointer lets the balloon list
    // decide its lifetime.
    if (const std::shared_ptr<balloon_t> live = help_balloon.lock()) {
      live->set_text(help);
    } else if (balloons) {
      balloons->clear();
      // Sheet positions are relative to the comment box, while the balloon needs its own place, so
      // the box's origin is added: its text area once placed, its anchor before that.
      const win32::RECT origin = box ? (box->placed ? box->text_rect : box->anchor) : win32::RECT{0, 0, 0, 0};
      const int32_t x = at(36) + origin.left, y = top + 2 * rowh + origin.top;
      const int32_t tw = static_cast<int32_t>(t);
      // The point sits in the middle of the top edge of the target rectangle: at font size 16 the
      // rectangle is 16 wide and the point lies 8 from its left.
      help_balloon = balloons->add(win32::POINT{x + tw, y}, win32::RECT{x, y, x + 2 * tw, y + rowh}, help);
    }
  }
  if (box) {
    box->comment_text.clear();
    box->comment_lines = sheet_lines;
    box->comment_images = sheet_images;
  }
}

// Adds the skills the spirit has at this grade to the list preview has emptied. One figure serves
// as current and maximum spirit, so costs are those of a spirit at full strength.
void pc_call_menu_phase_t::fill_skills(const data_t& row, int32_t grade, float spirit) {
  if (!skill_menu) return;
  const uint8_t* ub = row.unit_record->bytes.data();
  for (size_t i = 0; i < spirit_skill_count; ++i) {
    const uint8_t* e = ub + unit_fields::skills_at + i * spirit_skill_bytes;
    const int32_t id = le_i32(e), required = le_i32(e + 4);
    // An id of 0 marks an unused entry. A skill counts from its required grade on: required 3
    // passes at grade 3 or 5, not at 2.
    if (id == 0 || grade < required) continue;
    const skill_record_t* skill = find_skill_record(id);
    if (!skill) continue;
    // Skills with this flag belong to one grade alone: required 2 is listed at grade 2 and gone at
    // grade 3.
    if ((skill->flags_b & skill_exact_grade_flag) && grade != required) continue;
    const int32_t cost = skill_cost(skill, row.race, grade, spirit, spirit);
    const std::optional<name_entry_t> name = btl_name_entry(id);
    const std::string text = name_through(text_call_name_pattern, name ? name->texts[0] : std::string());
    image_t icon;
    if (skill->attribute >= 1 && skill->attribute <= 3)
      if (auto picture = record_image(element_icon_base + skill->attribute, 0.0f, 0.0f)) icon = *picture;
    // An empty icon is stored as well, so the size after the push is this skill's index plus one
    // whether or not it has a picture.
    skill_icons.push_back(icon);
    const uint32_t user = static_cast<uint32_t>(skill_icons.size());
    // Each skill adds one item to both columns, which keeps name and cost on the same row.
    skill_menu->SelectEditColumn(0);
    skill_menu->AddItem(menu2::CMenu2Item::CMenu2Item_color(0, text.c_str(), colour_usable, user));
    skill_menu->SelectEditColumn(1);
    skill_menu->AddItem(menu2::CMenu2Item::CMenu2Item_color(menu2::item_flag::kHRight,
                                                            plain_number(cost).c_str(), colour_usable, user));
  }
  skill_menu->SelectEditColumn(0);
  if (menu) menu->dirty |= menu2::CMenu2::kDirtyItems;
}

bool pc_call_menu_phase_t::update(double seconds, bool consumed, bool is_top) {
  // The sheet depends on the difficulty, so a change while the menu is open repeats the preview
  // for the current cursor.
  if (preview_record && menu && battle_difficulty() != preview_difficulty) preview(*menu, menu->cursor_);
  if (balloons && !balloons->items.empty()) balloons->update(is_top);
  return command_phase_t::update(seconds, consumed, is_top);
}

// Stores the spirit's key and the list's scroll in the main phase, where open_lists looks for
// them. It needs the live menu for the scroll; without one the key alone is updated.
void pc_call_menu_phase_t::remember(const data_t& row) {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (!owner) return;
  owner->command_memory.spirit_key = row.key;
  if (menu) {
    menu->Settle();
    owner->command_memory.spirit_column = menu->firstColumn;
    owner->command_memory.spirit_row = menu->firstRow;
  }
}

// Turns the decided row into the unit's pending choice and opens the choice of a cell. Disabled
// rows and rows without a unit record are refused before anything is changed.
void pc_call_menu_phase_t::on_row_decided(virtual_t& data) {
  auto* row = dynamic_cast<data_t*>(&data);
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (!row || !row->enabled || !row->unit_record || !owner || !owner->unit_state) {
    play_menu_sound(se_refused);
    return;
  }
  // This has to come before the push: covering this phase runs on_top(false), which drops the menu
  // the scroll is read from.
  remember(*row);
  unit_state_t& s = *owner->unit_state;
  // The old choice is cleared first, as the fields set below would otherwise be lost or mixed with
  // leftovers.
  s.clear_choice();
  s.action = action;
  s.choice[2] = item_ref;
  // The spirit, as the choice of its cell previews and places it.
  s.target = std::make_shared<call_target_t>(row->key, row->race, row->unit_record);
  // Without an action there is no name to build the caption from, so the spirit's name stands
  // alone.
  s.caption = action ? btl_name_format(action->id, row->unit_record->name()) : row->unit_record->name();
  // The choice reference: the calling unit, the cost and the item reference; kept here, as the
  // menu stays under the choice of the cell.
  choice = std::make_shared<call_choice_t>();
  choice->unit = s.unit;
  choice->cost = row->cost;
  choice->item_ref = item_ref;
  s.choice_ref = choice;
  pc_target_phase_t::args_t args;
  args.manager = manager;
  args.argument = argument;
  args.main = owner;
  args.dispatcher = dispatcher;
  args.can_act = true;
  if (push<pc_target_phase_t>(args))
    play_menu_sound(se_decide);
  else
    play_menu_sound(se_refused);
}

bool pc_call_menu_phase_t::on_cancel() {
  // Leaving remembers the spirit under the cursor as well, so the next opening returns to it. The
  // row of an empty list has no such entry and leaves the memory as it was.
  if (menu)
    if (const auto row = std::dynamic_pointer_cast<data_t>(row_data(menu->GetCurrentItem()))) remember(*row);
  return cancel_and_close(*this);
}

}  // namespace kestrin::battle
