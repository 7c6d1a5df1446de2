#include "battle/phase/message_phases.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/Startup.h"
#include "app/dx/DIApplication.h"
#include "battle/phase/cockpit.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_events.h"
#include "battle/system/battle_record.h"
#include "battle/system/bytes.h"
#include "battle/system/conditions.h"
#include "battle/system/system.h"
#include "menu/Menu2.h"
#include "menu/Menu2Font.h"

namespace kestrin::battle {

namespace {

/// The "btlUnit" byte offset of a unit's image id.
constexpr size_t unit_image_id_at = 32;
/// The cockpit's grid-line mode that leaves the lines' mode as it is.
constexpr int32_t grid_line_mode_keep = 2;
/// A position the menu library places by itself.
constexpr float default_placement = static_cast<float>(INT32_MIN);

std::string text_or(int32_t id, const char* fallback) {
  std::optional<std::string> text = btl_text_entry(id);
  return text ? *text : std::string(fallback);
}

// A box of the battle at the default place, with the message font.
std::shared_ptr<menu2::CMenu2> make_box(float width, float height, menu2::CMenu2::ResultFn on_result) {
  const float position[2] = {menu2::FitMarker, menu2::FitMarker};
  const float size[2] = {width, height};
  std::shared_ptr<menu2::CMenu2> box = menu2::make_menu(position, size, std::move(on_result));
  if (box) box->font = menu2::GetMenuFont(message_font_size(), menu_font_kind, false, false, 0, 0.0f);
  return box;
}

// The box's result callback runs a response of the phase while the phase lives.
template <class Phase, class F>
menu2::CMenu2::ResultFn phase_callback(Phase& phase, F response) {
  std::weak_ptr<phase_t> weak = phase.weak_from_this();
  return [weak, response](menu2::CMenu2& box, bool decided, const menu2::Cell* cell) {
    const std::shared_ptr<phase_t> held = weak.lock();
    // A phase already taken out (its key ended it this frame) answers no more.
    if (!held || !held->parent()) return;
    response(static_cast<Phase&>(*held), box, decided, cell);
  };
}

}  // namespace

int32_t box_row_height(int32_t font_size) { return static_cast<int32_t>(font_size * 1.2 + 0.5); }

uint32_t box_width(size_t widest, int32_t font_size) {
  return (static_cast<uint32_t>(widest + 1) * static_cast<uint32_t>(font_size)) / 2u;
}

int32_t message_font_size() { return g_baseFontHeight; }

// ---- messages ----

modal_message_phase_t::modal_message_phase_t(const message_args_t& args)
    : any_input_phase_t(args), messages(args.lines), mode(args.mode), emphasised(args.emphasised) {}

void modal_message_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (!is_top) {
    menu.reset();
    return;
  }
  apply_marks_mode(system, mode);
  const int32_t font = message_font_size();
  size_t widest = 0;
  for (const std::string& m : messages) widest = std::max(widest, m.size());
  const int32_t h = box_row_height(font);
  menu = make_box(
      static_cast<float>(box_width(widest, font)), static_cast<float>(messages.size() * h),
      phase_callback(*this, [](modal_message_phase_t& p, menu2::CMenu2&, bool decided, const menu2::Cell*) {
        if (decided) p.on_decide();
      }));
  if (!menu) return;
  const uint32_t style = emphasised ? (box_item_emphasis | box_item_style) : box_item_style;
  for (const std::string& m : messages) menu->AddItem(menu2::CMenu2Item(style, m.c_str()));
  menu->SetCellSize(static_cast<float>(box_width(widest, font)), static_cast<float>(h));
}

modeless_message_phase_t::modeless_message_phase_t(const message_args_t& args)
    : phase_t(args), messages(args.lines), mode(args.mode), emphasised(args.emphasised) {}

void modeless_message_phase_t::on_top(bool is_top) {
  if (!is_top || messages.empty()) return;
  std::vector<message_line_t> lines;
  for (std::string& m : messages) lines.push_back({std::move(m), 0});
  messages.clear();
  if (system && system->message_panel)
    system->message_panel->push_message(std::move(lines), mode, emphasised, modeless_message_minimum,
                                        modeless_message_maximum);
}

// ---- result banners ----

void modal_result_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (is_top && system && system->modeless) system->modeless->show_result(banner, turn);
}

void modeless_result_phase_t::on_top(bool is_top) {
  if (is_top && system && system->modeless) system->modeless->show_result(banner, turn);
}

// ---- result pages ----

void result_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (!is_top) {
    menu.reset();
    return;
  }
  apply_empty_cockpit(system);
  build_menu();
}

bool result_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (is_top && flush_events()) return consumed;
  if (is_top && !menu) {
    end();
    return consumed;
  }
  return any_input_phase_t::update(seconds, consumed, is_top);
}

bool result_phase_t::next_page() {
  ++page;
  if (build_menu()) return false;
  end();
  return true;
}

bool result_phase_t::build_menu() {
  menu.reset();
  images.clear();
  if (page != 0) return false;
  if (!system) return false;
  const result_gains_t& gains = store_battle_result(*system);
  battle_record_t* record = battle_record();
  struct line_t {
    std::string text;
    /// 1 + the index of the line's picture, 0 for none.
    uint32_t image;
  };
  std::vector<line_t> items;
  for (const result_entry_t& entry : gains.entries) {
    if (items.size() > result_page_items) break;
    if (!shown.insert(entry.unit_id).second) continue;
    const std::shared_ptr<unit_data_t> data =
        record ? record->units.find(static_cast<gameid::UNIT_ID>(entry.unit_id)) : nullptr;
    if (!data) continue;
    const int32_t new_level = data->level;
    std::optional<std::string> line;
    if (entry.start_level < new_level)
      line = btl_text_format(text_level_up_id, {data->name, entry.experience, entry.start_level, new_level});
    else
      line = btl_text_format(text_experience_id, {data->name, entry.experience});
    const int32_t image_id = le_i32(data->unitinf.bytes.data() + unit_image_id_at);
    images.push_back(battle_drawers().make_line_image(*system, find_image_record(image_id)));
    items.push_back({line.value_or(std::string()), static_cast<uint32_t>(images.size())});

    const auto known = system->recorded_units.find(entry.unit_id);
    if (known != system->recorded_units.end()) {
      const std::vector<int32_t>& before = known->second.skills;
      for (const skill_entry_t& s : data->skill_entries()) {
        if (id_in_sorted_list(before, s.skill)) continue;
        if (!find_skill_record(s.skill)) continue;
        const std::optional<name_entry_t> name = btl_name_entry(s.skill);
        const std::string skill_name = name ? name->texts[0] : std::string();
        items.push_back({btl_text_format(text_skill_learned_id, {skill_name}).value_or(std::string()), 0});
      }
    }
  }
  bool all_shown = true;
  for (const result_entry_t& entry : gains.entries)
    if (!shown.count(entry.unit_id)) all_shown = false;
  if (!all_shown) page = -1;

  if (!items.empty() && system->result_value != result_code_no_pages) {
    const int32_t font = message_font_size();
    // A unit's line carries its picture before the text: the picture's side counts in its width.
    const float side = static_cast<float>(font) / 2.0f;
    float width = 0.0f;
    for (const line_t& item : items)
      width = std::max(width, static_cast<float>(box_width(item.text.size(), font)) + (item.image ? side : 0.0f));
    const int32_t h = box_row_height(font);
    menu = make_box(
        width, static_cast<float>(items.size() * h),
        phase_callback(*this, [](result_phase_t& p, menu2::CMenu2&, bool decided, const menu2::Cell*) {
          if (decided) p.next_page();
        }));
    if (menu) {
      for (const line_t& item : items)
        menu->AddItem(menu2::CMenu2Item(box_item_style, item.text.c_str(), item.image));
      menu->SetCellSize(width, static_cast<float>(h));
      // A unit's line shows its picture, half the font size square, before its text.
      std::weak_ptr<phase_t> weak = weak_from_this();
      menu->ItemDraw = [weak, side](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) {
        if (!p.item) return;
        float offset[2] = {0.0f, 0.0f};
        const std::shared_ptr<phase_t> held = weak.lock();
        auto* self = static_cast<result_phase_t*>(held.get());
        if (self && p.item->user > 0 && p.item->user <= self->images.size()) {
          if (const std::shared_ptr<line_image_t>& picture = self->images[p.item->user - 1])
            picture->draw(p.left, p.top + (p.height - side) / 2.0f, side, side);
          offset[0] = side;
        }
        menu2::DrawText(p, p.item->colors[std::min<uint32_t>(p.state, 2)], offset);
      };
      play_menu_sound(se_result_page);
      return true;
    }
  }
  ++page;
  return build_menu();
}

// ---- yes/no ----

void yes_no_phase_t::on_top(bool is_top) {
  any_input_phase_t::on_top(is_top);
  if (!is_top) {
    menu.reset();
    return;
  }
  if (system) {
    cockpit_state_t state(system->board.side_scheme);
    state.grid_lines = system->grid_lines && system->grid_lines->visible;
    state.grid_line_mode = grid_line_mode_keep;
    if (!caption.empty()) state.caption = caption;
    apply(state, *system);
  }
  struct choice_t {
    std::string text;
    uint32_t record;
  };
  std::vector<choice_t> choices;
  if (choice_mode == 0) {
    choices.push_back({text_or(text_ok_id, ok_default_text), 0});
  } else {
    choices.push_back({yes_text.empty() ? std::string(yes_default_text) : yes_text, yes_record_value});
    choices.push_back({no_text.empty() ? std::string(no_default_text) : no_text, 0});
  }
  const int32_t font = message_font_size();
  const int32_t h = box_row_height(font);
  // The title counts too: a box narrower than its title would cut it off.
  size_t widest = title.size();
  for (const choice_t& c : choices) widest = std::max(widest, c.text.size());
  const float width = static_cast<float>(box_width(widest, font));
  const float height = static_cast<float>((choices.size() + (title.empty() ? 0 : 1)) * h);
  float position[2] = {default_placement, default_placement};
  if (!centered) {
    dialog_screen_t screen;
    screen.client_width = g_screenRect.right - g_screenRect.left;
    screen.client_height = g_screenRect.bottom - g_screenRect.top;
    screen.visual_left = g_screenRect.left;
    screen.menu_scale = g_screenScale;
    const auto [x, y] = dialog_position(screen, width, height);
    position[0] = static_cast<float>(x);
    position[1] = static_cast<float>(y);
  } else {
    position[0] = position[1] = menu2::FitMarker;
  }
  const float size[2] = {width, height};
  menu = menu2::make_menu(
      position, size,
      phase_callback(*this, [](yes_no_phase_t& p, menu2::CMenu2& box, bool decided, const menu2::Cell* cell) {
        if (!decided) return;
        p.on_choice(cell ? box.item_at(*cell) : box.GetCurrentItem());
      }));
  if (!menu) return;
  menu->font = menu2::GetMenuFont(font, menu_font_kind, false, false, 0, 0.0f);
  if (system) {
    auto filter = std::make_shared<on_menu_reject_shift>(held_inputs(*system));
    menu->InputFilter = [filter](menu2::CMenu2& box, menu2::Input_ID code, bool a, bool b) {
      return (*filter)(box, code, a, b);
    };
  }
  if (!title.empty()) {
    menu->SetItem(menu2::CMenu2Item::CMenu2Item_color(yes_no_title_style, title.c_str(), yes_no_title_colour,
                                                      title_record),
                  0);
  }
  for (const choice_t& c : choices) {
    menu2::CMenu2Item item(box_item_emphasis, c.text.c_str(), c.record);
    // Every state in the first colour.
    for (int i = 1; i < 3; ++i) {
      item.colors[i] = item.colors[0];
      if (++item.version == 0) item.version = 1;
    }
    menu->AddItem(std::move(item));
  }
  menu->SetCellSize(width, static_cast<float>(h));
  if (choice_mode == 2 && menu->GetRowCount() > 0)
    menu->SetCursor(menu2::Cell{menu->cursor_.x, static_cast<int>(menu->GetRowCount()) - 1}, true);
}

bool yes_no_phase_t::update(double seconds, bool consumed, bool is_top) {
  if (!shortcut(consumed, is_top)) return false;
  return any_input_phase_t::update(seconds, consumed, is_top);
}

bool yes_no_phase_t::shortcut(bool& consumed, bool is_top) {
  if (consumed || !is_top || !menu) return true;
  const DIApplication* di = DIapp.get();
  if (!di) return true;
  auto pressed = [di](uint8_t code) { return di->PeekPress(PressKind::kKey, code); };
  int index = -1;
  if (pressed(shortcut_first_key))
    index = 0;
  else if (pressed(shortcut_second_key))
    index = 1;
  if (index < 0) return true;
  if (static_cast<uint32_t>(index) >= menu->GetRowCount()) return true;
  consumed = true;
  menu->SetCursor(menu2::Cell{menu->cursor_.x, index}, true);
  const menu2::CMenu2Item* item = menu->item_at(menu2::Cell{menu->cursor_.x, index});
  if (item && (item->flags & menu2::item_flag::kUnselectable) == 0) {
    // Held: the choice may end the phase and drop the box.
    const std::shared_ptr<menu2::CMenu2> box = menu;
    box->NotifyResult(true, &box->cursor_);
    return false;
  }
  return true;
}

void yes_no_phase_t::on_choice(const menu2::CMenu2Item* item) {
  if (!item) return;
  if (item->user == 0) {
    on_no();
  } else if (item->user == yes_record_value) {
    on_yes();
  } else {
    play_menu_sound(se_refused);
  }
}

bool yes_no_phase_t::on_yes() {
  // A copy runs: the action may clear the callbacks to let go of what they hold.
  if (yes_action) return std::function<bool()>(yes_action)();
  return decide_and_close(*this);
}

bool yes_no_phase_t::on_no() {
  if (no_action) return std::function<bool()>(no_action)();
  play_menu_sound(choice_mode != 0 ? se_cancel : se_decide);
  end();
  return true;
}

// ---- pushes ----

std::shared_ptr<phase_t> push_message_phase(phase_t& parent, const message_args_t& args, bool modal) {
  if (modal) return parent.push<modal_message_phase_t>(args);
  return parent.push<modeless_message_phase_t>(args);
}

std::shared_ptr<phase_t> push_result_banner_phase(phase_t& parent, const result_args_t& args, bool modal) {
  if (modal) return parent.push<modal_result_phase_t>(args);
  return parent.push<modeless_result_phase_t>(args);
}

std::shared_ptr<phase_t> push_result_page_phase(phase_t& parent, const phase_args_t& args) {
  return parent.push<result_phase_t>(args);
}

}  // namespace kestrin::battle
