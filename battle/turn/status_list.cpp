/*
 * Builds and runs a three-column grid of unit panels from which one unit is picked. open sorts the
 * battle's units, makes a record for each in cells and stores the record's index plus one in the
 * menu item, which is how cell_data gets from a grid cell back to a unit. The menu then calls back
 * for drawing, cursor moves and decisions. on_top saves the cursor's unit and the scroll in
 * position before the phase is covered, and open rebuilds the grid from them. Records hold their
 * units weakly, so handlers check that the unit still exists before acting on it.
 */
#include "battle/turn/status_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/Startup.h"
#include "battle/drawer/small_status.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/records.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/system_menu.h"
#include "menu/Menu2Draw.h"
#include "menu/Menu2Font.h"
#include "platform/d3d9/Device.h"

namespace kestrin::battle {

namespace {

// The cockpit's small status panel hidden whatever the side scheme says.
constexpr int32_t status_panel_hidden = 0;
// The cell size rule: the height's share of the layout, the width factor's range over the scale.
constexpr double cell_height_share = 0.99;
// The factor climbs in a straight line from 0.972 at scale 1.0 to 0.985 at scale 1.874 (1 + the
// span) and is clamped outside that range.
constexpr double width_factor_low = 0.972;
constexpr double width_factor_high = 0.985;
constexpr double width_factor_span = 0.874;
constexpr double width_factor_rise = 0.013;
constexpr double cell_width_bias = 0.905;
// The panels' frame value over the scale.
constexpr float frame_value_low = 0.9f;
constexpr float frame_value_high = 1.0f;

// A unit that is gone gives 0, the same value asp_src_t uses for no unit.
int32_t unit_id(const std::weak_ptr<unit_t>& unit) {
  const std::shared_ptr<unit_t> u = unit.lock();
  return u ? u->id : 0;
}

}  // namespace

// ---- the order and the sizes ----

bool status_order(const unit_t& a, const unit_t& b) {
  if (a.group != b.group) return a.group < b.group;
  const bool a_called = a.group_flag != 0, b_called = b.group_flag != 0;
  // When just one of the two is called, a goes first exactly if b is the called one. The three
  // flag tests below work the other way round: the unit with the flag set goes first.
  if (a_called != b_called) return b_called;
  if (a.is_stage_flag_16() != b.is_stage_flag_16()) return a.is_stage_flag_16();
  if (a.is_stage_flag_17() != b.is_stage_flag_17()) return a.is_stage_flag_17();
  if (a.extra() != b.extra()) return a.extra();
  // Ids decide only when race and form both match. The casts below make the comparison unsigned,
  // so a negative value would sort after every non-negative one.
  if (a.race == b.race && a.initial_form == b.initial_form) return a.id < b.id;
  const uint32_t av = static_cast<uint32_t>(a.initial_form), bv = static_cast<uint32_t>(b.initial_form);
  if (av != bv) return av < bv;
  return static_cast<uint32_t>(a.race) < static_cast<uint32_t>(b.race);
}

// For a 1920 x 1080 layout at scale 1.0 the height is 1080 x 0.99 / 3 = 356.4, rounded to 356, and
// the width is 1920 x 0.972 / 3 + 0.905 = 622.985, cut to 622. Whole-pixel cells keep the grid's
// edges on pixels.
std::pair<float, float> status_cell_size(int32_t layout_width, int32_t layout_height, double base_scale) {
  const double height = std::nearbyint(static_cast<double>(layout_height) * cell_height_share / 3.0);
  const double factor =
      std::clamp(width_factor_low + (base_scale - 1.0) / width_factor_span * width_factor_rise,
                 width_factor_low, width_factor_high);
  const double width = std::trunc(static_cast<double>(layout_width) * factor / 3.0 + cell_width_bias);
  return {static_cast<float>(width), static_cast<float>(height)};
}

// Scale 1.1 gives 0.95 and 1.2 gives 1.0; smaller scales stay at 0.9 and larger ones at 1.0.
float status_frame_value(double base_scale) {
  const float rising = frame_value_low + static_cast<float>((base_scale - 1.0) / 0.2 * 0.1);
  return std::max(frame_value_low, std::min(frame_value_high, rising));
}

// ---- the cursor look ----

pc_all_status_phase_t::cursor_appearance_t::cursor_appearance_t() {
  rectangles[0].colour = status_cursor_shade_colour;
  rectangles[0].outline = false;
  rectangles[1].colour = status_cursor_outline_colour;
  rectangles[1].outline = true;
}

void pc_all_status_phase_t::cursor_appearance_t::draw_rectangle(rectangle_t& rectangle,
                                                                const menu2::AppearanceTransform& t,
                                                                float opacity) {
  const float w = width - 1.0f, h = height - 1.0f;
  // The image is built on the first draw and again only when the cell size changes. Its colour and
  // outline are fixed at that moment, so changing those fields later does not alter an existing
  // image.
  if (!rectangle.image || rectangle.size[0] != w || rectangle.size[1] != h) {
    rectangle.image =
        std::make_shared<image_t>(make_solid_image(0.0f, 0.0f, w, h, rectangle.colour, rectangle.outline));
    rectangle.size[0] = w;
    rectangle.size[1] = h;
  }
  image_t& image = *rectangle.image;
  if (image.position[0] != t.offsetX || image.position[1] != t.offsetY)
    image.set_position(t.offsetX, t.offsetY);
  if (image.scale[0] != t.scale || image.scale[1] != t.scale) image.set_scale(t.scale);
  image.set_opacity(opacity);
  // The rectangles blend over what is drawn; the device's states come back after.
  menu2::RenderStateGuard blend(D3DRS_ALPHABLENDENABLE, 1);
  menu2::RenderStateGuard source(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  menu2::RenderStateGuard destination(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  image.draw(true);
}

void pc_all_status_phase_t::cursor_appearance_t::DrawImpl(const menu2::AppearanceTransform& t) {
  // The pulse is full at clock 0, zero at pi/4 and full again at pi/2. It scales only the two
  // rectangles; the standard bar between them gets the transform unchanged.
  const float pulse = static_cast<float>(std::fabs(std::cos(2.0 * clock)));
  draw_rectangle(rectangles[0], t, t.opacity * pulse);
  menu2::CStandardCursorAppearance::DrawImpl(t);
  draw_rectangle(rectangles[1], t, t.opacity * pulse);
}

// ---- the input filter ----

menu2::Input_ID on_box_menu_reject_shift::operator()(menu2::CMenu2& menu, menu2::Input_ID code, bool repeat,
                                                     bool from_pointer) {
  // The inherited filter goes first, and whatever it turns into another code is passed on without
  // any wrapping.
  const menu2::Input_ID passed = on_menu_reject_shift::operator()(menu, code, repeat, from_pointer);
  if (passed != code) return passed;
  if (code != menu2::kInputLeft && code != menu2::kInputRight) return code;
  const int columns = static_cast<int>(menu.columns.size());
  const int rows = static_cast<int>(menu.GetRowCount());
  if (columns <= 0 || rows <= 0) return code;
  const menu2::Cell at = menu.cursor_;
  menu2::Cell to = at;
  if (code == menu2::kInputLeft) {
    // A move inside the row is left to the menu. Only the row's edge is handled here: with three
    // columns, Left at {0, 1} goes to {2, 0}.
    if (at.x > 0) return code;
    if (at.y > 0) {
      to = {columns - 1, at.y - 1};
    } else {
      // A held key stops at the end of the list instead of cycling through it; a fresh press is
      // needed to wrap.
      if (repeat) return static_cast<menu2::Input_ID>(-1);
      to = {columns - 1, rows - 1};
      // A short last row leaves that cell empty: the wrap lands on the last unit instead.
      while (!menu.item_at(to) && (to.x > 0 || to.y > 0)) {
        // Steps back in reading order until an item is found or {0, 0} is reached. With seven
        // units in three columns the search starts at {2, 2}, passes {1, 2} and stops at {0, 2}.
        if (--to.x < 0) {
          to.x = columns - 1;
          --to.y;
        }
      }
    }
  } else {
    if (at.x < columns - 1) return code;
    if (at.y < rows - 1) {
      // No search for a filled cell is needed here: open deals units from the first column on, so
      // each row that exists has an item in column 0.
      to = {0, at.y + 1};
    } else {
      if (repeat) return static_cast<menu2::Input_ID>(-1);
      to = {0, 0};
    }
  }
  // The input is swallowed by the -1 below, so all that goes with a move is done here: the
  // callback that moves the field's cursor, the scrolling and the mouse position.
  menu.SetCursor(to, true);
  if (menu.OnCursorMoved) menu.OnCursorMoved(menu, menu.cursor_);
  menu.ScrollCursorIntoView();
  menu.MoveMouseToCursor(true, false);
  return static_cast<menu2::Input_ID>(-1);
}

// ---- the phase ----

std::shared_ptr<pc_all_status_phase_t> push_status_list(pc_main_phase_t& main, const asp_src_t& position) {
  pc_all_status_args_t args;
  args.manager = main.manager;
  args.argument = main.argument;
  args.main = std::static_pointer_cast<pc_main_phase_t>(main.shared_from_this());
  args.position = position;
  return main.push<pc_all_status_phase_t>(args);
}

pc_all_status_phase_t::pc_all_status_phase_t(const pc_all_status_args_t& args)
    : command_phase_t(args), position(args.position) {}

pc_all_status_phase_t::~pc_all_status_phase_t() { menu.reset(); }

void pc_all_status_phase_t::on_top(bool is_top) {
  // Must come before the base call, which may drop the menu that the position is read from.
  if (!is_top && menu) position = current_position();
  command_phase_t::on_top(is_top);
  if (is_top) open();
}

asp_src_t pc_all_status_phase_t::current_position() const {
  asp_src_t out;
  // Without a menu the result is the default position: no unit, scroll at the start.
  if (!menu) return out;
  menu->Settle();
  if (const std::shared_ptr<unit_data_t> data = cell_data(*menu, menu->cursor_))
    out.focused = unit_id(data->unit);
  out.scroll_column = menu->firstColumn;
  out.scroll_row = menu->firstRow;
  return out;
}

std::shared_ptr<pc_all_status_phase_t::unit_data_t> pc_all_status_phase_t::cell_data(
    menu2::CMenu2& box, const menu2::Cell& cell) const {
  const menu2::CMenu2Item* item = box.item_at(cell);
  // The user value counts from 1, and 0 marks an item without a record. Both bounds are checked,
  // so an empty cell or a stale index gives null.
  if (!item || item->user == 0 || item->user > cells.size()) return nullptr;
  return cells[item->user - 1];
}

void pc_all_status_phase_t::open() {
  if (!system) return;
  cockpit_state_t state(system->board.side_scheme);
  state.cursor_panel = true;
  state.grid_lines = false;
  state.side_scheme = status_panel_hidden;
  apply(state, *system);

  std::vector<std::shared_ptr<unit_t>> units;
  for (const std::shared_ptr<unit_t>& u : system->units)
    if (u) units.push_back(u);
  // Being stable, the sort leaves units that compare equal in the order of the unit table.
  std::stable_sort(units.begin(), units.end(),
                   [](const std::shared_ptr<unit_t>& a, const std::shared_ptr<unit_t>& b) {
                     return status_order(*a, *b);
                   });

  const float frame_value = status_frame_value(g_screenScale);
  cells.clear();
  std::deque<menu2::CMenu2Item> lists[status_list_columns];
  for (size_t k = 0; k < units.size(); ++k) {
    auto data = std::make_shared<unit_data_t>();
    data->unit = units[k];
    data->panel = system->make_drawer({drawer_kind_t::small_status});
    // The corner picture and the two figures belong to the screen's edges, where the battle's own
    // panel shows them: a list panel placed in its cell would draw every party member's figures on
    // one spot at the edge, cut by the list's cells.
    if (auto* panel = dynamic_cast<small_status_drawer_t*>(data->panel.get())) panel->extras = false;
    data->panel->set_status_unit(units[k]);
    data->panel->set_frame_value(frame_value);
    // Panels stay hidden except while draw_cell draws them, so they appear only inside their
    // cells.
    data->panel->set_visible(false);
    cells.push_back(data);
    // The item has no text because ItemDraw paints the cell; its user value is the record's index
    // in cells plus one.
    menu2::CMenu2Item item(0, "", static_cast<uint32_t>(k + 1));
    // Dealing the units out in turn makes the sorted order read left to right, then down: index 4
    // goes to column 1, row 1.
    lists[k % status_list_columns].push_back(std::move(item));
  }

  const auto [cell_w, cell_h] = status_cell_size(g_screenRect.right - g_screenRect.left,
                                                 g_screenRect.bottom - g_screenRect.top, g_screenScale);
  const float at[2] = {menu2::FitMarker, menu2::FitMarker};
  // The column count serves as the number of visible rows too, and status_cell_size divides by a
  // literal 3, so these have to change together.
  const float extent[2] = {status_list_columns * cell_w, status_list_columns * cell_h};
  // The phase owns the menu and the menu owns these callbacks; a strong pointer here would form a
  // cycle and keep the phase alive.
  std::weak_ptr<phase_t> weak = weak_from_this();
  auto self_call = [weak](auto&& call) {
    const std::shared_ptr<phase_t> held = weak.lock();
    // A phase already taken out answers no more.
    if (!held || !held->parent()) return;
    call(static_cast<pc_all_status_phase_t&>(*held));
  };
  menu = menu2::make_menu(at, extent, [self_call](menu2::CMenu2& box, bool decided, const menu2::Cell* cell) {
    self_call([&](pc_all_status_phase_t& p) { p.on_menu_result(box, decided, cell); });
  });
  if (!menu) return;
  menu->font = menu2::GetMenuFont(message_font_size(), menu_font_kind, false, false, 0, 0.0f);
  menu->SetCellSize(cell_w, cell_h);
  menu->SetWrap(true, menu->horizontalWrap);
  menu->showScrollBars = false;
  menu->showArrows = false;
  menu->SetCursorAppearance(std::make_shared<cursor_appearance_t>());
  menu->SetColumnCount(status_list_columns);
  for (int i = 0; i < status_list_columns; ++i) {
    // AddItem fills the column selected for editing, so the selection has to move along with the
    // lists and is put back to the first column afterwards.
    menu->SelectEditColumn(i);
    for (menu2::CMenu2Item& item : lists[i]) menu->AddItem(std::move(item));
  }
  menu->SelectEditColumn(0);
  // Shared so that every copy of the callback works on the same filter object and its state.
  auto filter = std::make_shared<on_box_menu_reject_shift>(held_inputs(*system));
  menu->InputFilter = [filter](menu2::CMenu2& box, menu2::Input_ID code, bool repeat, bool from_pointer) {
    return (*filter)(box, code, repeat, from_pointer);
  };
  menu->ItemDraw = [weak](const menu2::CMenu2& /*box*/, const menu2::CMenu2Item::SDrawParam& p) {
    if (const std::shared_ptr<phase_t> held = weak.lock())
      static_cast<pc_all_status_phase_t&>(*held).draw_cell(p);
  };
  menu->OnCursorMoved = [self_call](menu2::CMenu2& box, const menu2::Cell& cell) {
    self_call([&](pc_all_status_phase_t& p) { p.on_cursor_moved(box, cell); });
  };

  // The saved scroll counts cells while SetScroll takes a distance: row 2 with cells 356 high
  // becomes 712.
  menu->SetScroll(static_cast<float>(position.scroll_column) * cell_w,
                  static_cast<float>(position.scroll_row) * cell_h);
  // The unit is looked up by id, not by its old cell, since the order may have changed in between.
  // If it is no longer listed the cursor is left where it was.
  if (position.focused != 0) {
    bool found = false;
    for (int column = 0; column < status_list_columns && !found; ++column)
      for (int row = 0; row < static_cast<int>(menu->columns[column].items.size()) && !found; ++row)
        if (const std::shared_ptr<unit_data_t> data = cell_data(*menu, menu2::Cell{column, row});
            data && unit_id(data->unit) == position.focused) {
          menu->SetCursor(menu2::Cell{column, row}, false);
          found = true;
        }
  }
  // The saved position is used up here; on_top stores a new one when the phase is next covered. If
  // the menu could not be made, the early return above leaves it intact.
  position = asp_src_t{};
  // Runs after both the scroll and the cursor are restored, so a focused unit outside the saved
  // scroll is still brought into view.
  menu->ScrollCursorIntoView();
  menu->UpdateLayout();
  menu->UpdateScrollRange();
  menu->UpdateCursorAppearance();
  // Called by hand so that the field's cursor is on the highlighted unit before the player's first
  // move.
  on_cursor_moved(*menu, menu->cursor_);
  menu->previousCursor = menu->cursor_;
}

void pc_all_status_phase_t::on_cursor_moved(menu2::CMenu2& box, const menu2::Cell& cell) {
  box.dirty |= menu2::CMenu2::kDirtyCursor;
  const std::shared_ptr<unit_data_t> data = cell_data(box, cell);
  const std::shared_ptr<unit_t> unit = data ? data->unit.lock() : nullptr;
  // With an empty cell or a unit that is gone, the field's cursor image stays on its last cell.
  if (!unit || !system || !system->grid_images[0]) return;
  system->grid_images[0]->set_single_cell(unit->cell);
}

void pc_all_status_phase_t::draw_cell(const menu2::CMenu2Item::SDrawParam& p) {
  if (!p.item || p.item->user == 0 || p.item->user > cells.size()) return;
  unit_data_t& data = *cells[p.item->user - 1];
  if (!data.panel) return;
  // A unit that is gone counts as size zero, which puts its panel's corner at the cell's centre.
  const auto [w, h] = data.unit.lock() ? data.panel->panel_size() : std::pair<float, float>{0.0f, 0.0f};
  // Centres the panel on whole pixels: left 100, cell width 622 and panel width 500 give 100 + 311
  // - 250 = 161.
  const float x = static_cast<float>(std::nearbyint(p.left + p.width / 2.0f - w / 2.0f));
  const float y = static_cast<float>(std::nearbyint(p.top + p.height / 2.0f - h / 2.0f));
  // The panel is moved only when its place changes, as it does on scrolling; placed_once forces
  // the first placement whatever the stored values are.
  if (!data.placed_once || data.placed[0] != x || data.placed[1] != y) {
    data.placed[0] = x;
    data.placed[1] = y;
    data.placed_once = true;
    data.panel->set_position(x, y);
  }
  data.panel->set_visible(true);
  draw_now(*data.panel);
  data.panel->set_visible(false);
}

void pc_all_status_phase_t::on_menu_result(menu2::CMenu2& box, bool decided, const menu2::Cell* cell) {
  if (!decided) return;
  // Without a cell from the menu, the decision applies to the cursor's cell.
  const std::shared_ptr<unit_data_t> data = cell_data(box, cell ? *cell : box.cursor_);
  const std::shared_ptr<unit_t> unit = data ? data->unit.lock() : nullptr;
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  // A refusal leaves the list open, so another unit can be chosen.
  if (!unit || !owner || !system) {
    play_menu_sound(se_refused);
    return;
  }
  // Held: the move area's push and this phase's end change the tree.
  const std::shared_ptr<phase_t> self = shared_from_this();
  system->look_at_unit(*unit, status_look_time);
  // Read while the menu still exists. The focus is then set to the decided unit, because the cell
  // passed in may differ from the cursor's.
  auto list_position = std::make_shared<asp_src_t>(current_position());
  list_position->focused = unit->id;
  // The main phase gets a fresh state for this unit and an empty command memory before the move
  // area opens, so nothing from an earlier unit carries over.
  owner->unit_state = std::make_unique<unit_state_t>(unit);
  owner->command_memory = command_memory_t{};
  owner->open_move_area(unit, list_position);
  play_menu_sound(se_decide);
  end();
}

bool pc_all_status_phase_t::on_cancel() {
  // Keeps this phase alive until the function returns, as end may release the tree's hold on it.
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (const std::shared_ptr<pc_main_phase_t> owner = main_phase()) {
    owner->unit_state.reset();
    // The status_t given as the last choice is what makes the system menu put its cursor on the
    // row of that type. If the main phase is gone, the list just closes.
    push_sys_command(*owner, std::make_shared<sys_command_phase_t::status_t>());
  }
  play_menu_sound(se_cancel);
  end();
  return true;
}

}  // namespace kestrin::battle
