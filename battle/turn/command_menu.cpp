/*
 * Fills menu cells, runs a battle phase that shows a command menu, and offers helpers for drawing,
 * queueing actions and remembering the cursor. The phase's `build_menu` stores one data object per
 * row and links each row to it by a number. A decision, by the menu's own input or by a number key
 * caught in `update`, comes back through the menu's result callback to `on_menu_decided`, which
 * finds the data again and either cancels or hands it on. The menu lives only while the phase is
 * on top, so it must be built again afterwards.
 */
#include "battle/turn/command_menu.h"

#include <algorithm>
#include <optional>

#include "app/dx/DIApplication.h"
#include "battle/action/puppet.h"
#include "battle/drawer/grid_lines.h"
#include "battle/phase/message_phases.h"
#include "battle/system/action_request.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/grid.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_puppet.h"
#include "battle/turn/pc_main_phase.h"
#include "menu/Menu2Font.h"

namespace kestrin::battle {

namespace {

// The number keys "1" to "9" and "0" (DirectInput codes), for rows 0 to 9.
constexpr uint8_t shortcut_keys[10] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
// The screen pass of the drawers, asked with no flags.
constexpr int32_t screen_pass = 1;

bool key_just_pressed(const DIApplication& di, uint8_t code) { return di.PeekPress(PressKind::kKey, code); }

}  // namespace

// ---- row data ----

void menu_items_t::cell_t::reset_layout() { std::fill(std::begin(layout), std::end(layout), 0); }

void menu_items_t::cell_t::clear() {
  text.reset();
  image.reset();
  reset_layout();
}

// Passes NaN as the second value, so a cell with one number goes through the same setter as a cell
// with two.
void menu_items_t::cell_t::set_text(std::string value_text, uint8_t style, float value) {
  set_text(std::move(value_text), style, value, std::numeric_limits<float>::quiet_NaN());
}

// A cell holds a text or an image, not both: each setter drops the other and zeroes the layout
// worked out for the old content. The text is a new object rather than an edit of the old one, so
// whoever still shares the old text sees no change.
void menu_items_t::cell_t::set_text(std::string value_text, uint8_t style, float value, float second) {
  text = std::make_shared<content_t::text_t>(content_t::text_t{std::move(value_text), style, value, second});
  image.reset();
  reset_layout();
}

void menu_items_t::cell_t::set_image(const image_t& picture) {
  text.reset();
  image = std::make_shared<image_t>(picture);
  reset_layout();
}

// A null record empties the cell, so an old icon or text does not stay behind.
void menu_items_t::cell_t::set_icon(const image_record_t* record) {
  if (!record) {
    clear();
    return;
  }
  image_source_t source;
  // A NaN scale takes the layout scale.
  source.set_from_record(std::numeric_limits<float>::quiet_NaN(), record, 0.0f, 0.0f);
  set_image(image_t(source));
}

void menu_items_t::cell_t::set_icon_by_id(int32_t id) { set_icon(find_image_record(id)); }

// ---- the menu phase ----

std::pair<float, float> standard_menu_size(const std::deque<menu2::CMenu2Item>& rows, int32_t font) {
  size_t widest = 0;
  for (const menu2::CMenu2Item& row : rows) widest = std::max(widest, row.text.size());
  // Rows beyond `menu_visible_rows` add no height, but line widths are taken over every row, so
  // the box still fits text that is scrolled out of view.
  const uint32_t shown = std::min<uint32_t>(static_cast<uint32_t>(rows.size()), menu_visible_rows);
  return {static_cast<float>(box_width(widest, font)), static_cast<float>(box_row_height(font) * shown)};
}

void command_phase_t::refresh() {
  // A move preview may have carried the commanded unit off: it goes back without the collision
  // hearing of it, as nothing really moved.
  if (const std::shared_ptr<pc_main_phase_t> owner = main_phase())
    if (owner->unit_state && owner->unit_state->unit) owner->unit_state->put_back(false);
  phase_t::refresh();
}

void command_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (!is_top) menu.reset();
}

// A requested close comes before any input, so a closing phase takes no further decision. When a
// shortcut has decided a row, the base update is skipped, because that decision may already have
// ended the phase.
bool command_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (close_requested) {
    end();
    return false;
  }
  if (!on_shortcut(consumed, is_top)) return false;
  return any_input_phase_t::update(seconds, consumed, is_top);
}

// Returns false only when a row was decided. Key "1" is index 0 and "0" is index 9, so "0" needs
// at least ten rows; a key past the last row is left unconsumed. A disabled row still takes the
// cursor and the key, but the normal update goes on.
bool command_phase_t::on_shortcut(bool& consumed, bool is_top) {
  if (consumed || !is_top || !menu) return true;
  const DIApplication* di = DIapp.get();
  if (!di) return true;
  int index = -1;
  for (int i = 0; i < 10 && index < 0; ++i)
    if (key_just_pressed(*di, shortcut_keys[i])) index = i;
  if (index < 0 || static_cast<uint32_t>(index) >= menu->GetRowCount()) return true;
  consumed = true;
  // Held: the decision may end the phase and drop the menu.
  const std::shared_ptr<menu2::CMenu2> held = menu;
  const std::shared_ptr<phase_t> self = shared_from_this();
  // The cursor keeps its column and only the row changes.
  const menu2::Cell cell{held->cursor_.x, index};
  held->SetCursor(cell, true);
  if (held->OnCursorMoved) held->OnCursorMoved(*held, cell);
  const menu2::CMenu2Item* row = held->item_at(cell);
  if (held->OnResult && row && row_usable(*row, true)) {
    held->NotifyResult(true, &held->cursor_);
    return false;
  }
  return true;
}

bool command_phase_t::row_usable(const menu2::CMenu2Item& row, bool /*cursor_moved*/) {
  return (row.flags & menu_row_disabled) == 0;
}

// The user value is the index plus 1, so 0 means a row without data: value 3 gives `rows[2]`. Null
// here makes the decision play the refusal sound.
std::shared_ptr<virtual_t> command_phase_t::row_data(const menu2::CMenu2Item* row) const {
  if (!row || row->user == 0 || row->user > rows.size()) return nullptr;
  return rows[row->user - 1];
}

void command_phase_t::on_menu_decided(const menu2::CMenu2Item* row) {
  const std::shared_ptr<virtual_t> data = row_data(row);
  if (!data) {
    play_menu_sound(se_refused);
    return;
  }
  // Held: the decision may clear the phases and the rows.
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (dynamic_cast<cancel_t*>(data.get()))
    on_cancel();
  else
    on_row_decided(*data);
}

// Returns false when no menu could be made; `rows` then keeps its earlier content. The size is
// measured first, since the items are moved into the menu at the end.
bool command_phase_t::build_menu(std::deque<menu2::CMenu2Item> items,
                                 std::vector<std::shared_ptr<virtual_t>> data, const menu_size_t& size,
                                 const menu_position_t& position) {
  const int32_t font = message_font_size();
  const auto [width, height] = size ? size(items, font) : standard_menu_size(items, font);
  float at[2] = {menu2::FitMarker, menu2::FitMarker};
  if (position) std::tie(at[0], at[1]) = position(width, height);
  const float extent[2] = {width, height};
  // The phase owns the menu and the menu owns this callback, so a strong pointer here would keep
  // both alive forever.
  std::weak_ptr<phase_t> weak = weak_from_this();
  menu = menu2::make_menu(at, extent, [weak](menu2::CMenu2& box, bool decided, const menu2::Cell* cell) {
    const std::shared_ptr<phase_t> held = weak.lock();
    // A phase already taken out answers no more.
    if (!decided || !held || !held->parent()) return;
    static_cast<command_phase_t&>(*held).on_menu_decided(cell ? box.item_at(*cell) : box.GetCurrentItem());
  });
  if (!menu) return false;
  menu->font = menu2::GetMenuFont(font, menu_font_kind, false, false, 0, 0.0f);
  if (system) {
    // Shared, so every copy of the callback works on the same filter and its state.
    auto filter = std::make_shared<on_menu_reject_shift>(held_inputs(*system));
    menu->InputFilter = [filter](menu2::CMenu2& box, menu2::Input_ID code, bool a, bool b) {
      return (*filter)(box, code, a, b);
    };
  }
  rows = std::move(data);
  // Each row carries its data object by a user value: its index in `rows` plus 1.
  uint32_t index = 0;
  for (menu2::CMenu2Item& item : items) {
    ++index;
    // Needs `rows` already replaced above. With data {a, null, c} the three items get 1, 0 and 3.
    item.user = index <= rows.size() && rows[index - 1] ? index : 0;
    menu->AddItem(std::move(item));
  }
  menu->SetCellSize(width, static_cast<float>(box_row_height(font)));
  return true;
}

// ---- helpers ----

std::shared_ptr<bool> place_grid_line_request(system_t& battle, int32_t stack, bool shown) {
  weak_stacks_t* requests = grid_line_requests(battle);
  if (!requests) return nullptr;
  return requests->push(stack, shown);
}

void draw_now(drawer_t& drawer) {
  if (!drawer.wants_draw(screen_pass, 0, 0)) return;
  draw_context_t context;
  drawer.draw(context, screen_pass, 0, 0);
}

// Without a choice the acting unit itself pays and the cost keeps its default. The request goes to
// the back of the queue, behind those already waiting.
void action_request(std::deque<action_request_t>& queue, const std::shared_ptr<unit_t>& unit,
                    const skill_record_t* skill, const std::shared_ptr<choice_ref_t>& choice,
                    std::shared_ptr<unit_t> called, grid_2 cell, std::vector<grid_2> covered,
                    std::optional<grid_2> extra) {
  action_request_t request;
  request.actor = unit;
  request.skill = skill;
  request.cost_unit = choice ? choice->unit : unit;
  if (choice) request.cost = choice->cost;
  request.called_unit = std::move(called);
  request.target_cell = cell;
  request.cells = std::move(covered);
  request.optional_cell = extra;
  queue.push_back(std::move(request));
}

// Item 0 leaves the memory untouched. Without a menu the old scroll numbers remain but are marked
// as not saved.
void remember_menu_cursor(command_memory_t& memory, uint32_t item, menu2::CMenu2* menu) {
  if (item == 0) return;
  memory.saved_item = item;
  if (menu) {
    // Must come before the reads below, which take the scroll position it leaves.
    menu->Settle();
    memory.scroll[0] = menu->firstColumn;
    memory.scroll[1] = menu->firstRow;
    memory.scroll_saved = true;
  } else {
    memory.scroll_saved = false;
  }
  // Runs with or without a menu: the entries stay and only their skill is forgotten.
  for (command_memory_t::skill_choice_t& choice : memory.skill_choices) choice.skill = nullptr;
}

}  // namespace kestrin::battle
