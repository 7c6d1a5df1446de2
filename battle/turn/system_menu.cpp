#include "battle/turn/system_menu.h"

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <utility>

#include "battle/phase/cockpit.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/posting.h"
#include "battle/system/records.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/status_list.h"
#include "foundation/StringCast.h"

namespace kestrin::battle {

namespace {

// The rows' texts when "btlText" has none.
constexpr const char* turn_end_fallback = "turn end";
constexpr const char* status_fallback = "status";
constexpr const char* retry_fallback = "battle retry";
constexpr const char* force_win_fallback = "battle win";
constexpr const char* end_turn_fallback = "End turn ?";
constexpr const char* end_battle_fallback = "End battle ?";
constexpr const char* retry_battle_fallback = "Retry battle ?";
// The finalize of a retry skips the low-life scripts.
constexpr bool retry_skips_low_life = true;
// The game end of a force win: the player's side, no wait.
constexpr int32_t force_win_gameend_side = 1;

std::string text_or(int32_t id, const char* fallback) { return btl_text_entry(id).value_or(fallback); }

// A row in one colour whatever its state.
menu2::CMenu2Item plain_row(const std::string& text) {
  menu2::CMenu2Item item(menu_row_plain, text.c_str());
  item.colors[1] = item.colors[2] = item.colors[0];
  return item;
}

}  // namespace

bool retry_available() { return !retry_bytes().empty(); }

bool force_win_available() {
  const battle_record_t* record = battle_record();
  // The difficulty is read (and written back clamped) only for a record that allows it.
  return record && record->value_a == 0 && battle_difficulty() == force_win_difficulty;
}

std::string kanji_number(int64_t value) {
  static const char* const digits[] = {"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  static const char* const small_units[] = {"", "十", "百", "千"};
  static const char* const large_units[] = {"", "万", "億", "兆", "京"};
  if (value == 0) return sjis(digits[0]);
  std::string out;
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) out = "-";
  // Groups of four digits, the highest first.
  uint32_t groups[5] = {0, 0, 0, 0, 0};
  int count = 0;
  while (rest > 0 && count < 5) {
    groups[count++] = static_cast<uint32_t>(rest % 10000);
    rest /= 10000;
  }
  for (int g = count - 1; g >= 0; --g) {
    const uint32_t group = groups[g];
    if (group == 0) continue;
    for (int place = 3; place >= 0; --place) {
      uint32_t d = group;
      for (int i = 0; i < place; ++i) d /= 10;
      d %= 10;
      if (d == 0) continue;
      // One ten, one hundred and one thousand go without their "one".
      if (d != 1 || place == 0) out += sjis(digits[d]);
      out += sjis(small_units[place]);
    }
    out += sjis(large_units[g]);
  }
  return out;
}

std::shared_ptr<sys_command_phase_t> push_sys_command(pc_main_phase_t& main,
                                                      std::shared_ptr<enable_t> last_choice) {
  sys_command_args_t args;
  args.manager = main.manager;
  args.argument = main.argument;
  args.main = std::static_pointer_cast<pc_main_phase_t>(main.shared_from_this());
  args.last_choice = std::move(last_choice);
  return main.push<sys_command_phase_t>(args);
}

sys_command_phase_t::sys_command_phase_t(const sys_command_args_t& args)
    : command_phase_t(args), last_choice(args.last_choice) {}

sys_command_phase_t::~sys_command_phase_t() {
  status_unit.reset();
  last_choice.reset();
}

bool sys_command_phase_t::start() {
  if (!system) return true;
  grid_2 cell = system->grid_cursor.cell;
  if (!system->grid_cursor.active) {
    try {
      cell = system->cursor_cell(false);
    } catch (const std::exception&) {
      // Without a camera the stored cell stands.
    }
  }
  // The unit table's unit on that cell.
  for (const std::shared_ptr<unit_t>& u : system->units)
    if (u && u->cell == cell) {
      status_unit = u;
      break;
    }
  return true;
}

void sys_command_phase_t::on_top(bool is_top) {
  command_phase_t::on_top(is_top);
  if (!is_top || !system) return;
  apply(cockpit_state_t(system->board.side_scheme), *system);

  std::deque<menu2::CMenu2Item> items;
  std::vector<std::shared_ptr<virtual_t>> data;
  items.push_back(plain_row(text_or(text_turn_end_row, turn_end_fallback)));
  data.push_back(turnend_row);
  items.push_back(plain_row(text_or(text_status_row, status_fallback)));
  data.push_back(status_row);
  if (retry_available()) {
    items.push_back(plain_row(text_or(text_retry_row, retry_fallback)));
    data.push_back(retry_row);
  }
  if (force_win_available()) {
    items.push_back(plain_row(text_or(text_force_win_row, force_win_fallback)));
    data.push_back(victory_row);
  }
  // A pattern the turn number does not fit leaves the title empty, as a missing text does.
  const std::string title =
      btl_text_format(text_system_title, {kanji_number(system->board.player_turn)}).value_or(std::string());

  const auto size = [&title](const std::deque<menu2::CMenu2Item>& rows, int32_t font) {
    size_t widest = title.size();
    for (const menu2::CMenu2Item& row : rows) widest = std::max(widest, row.text.size());
    const uint32_t shown = std::min<uint32_t>(static_cast<uint32_t>(rows.size()) + 1, menu_visible_rows);
    return std::pair<float, float>{static_cast<float>(box_width(widest, font)),
                                   static_cast<float>(box_row_height(font) * static_cast<int32_t>(shown))};
  };
  if (!build_menu(std::move(items), std::move(data), size) || !menu) return;
  menu->SetItem(menu2::CMenu2Item::CMenu2Item_color(system_title_flags, title.c_str(), system_title_colour),
                0);
  if (!last_choice) return;
  menu->dirty |= menu2::CMenu2::kDirtyCursor;
  const std::type_info& kind = typeid(*last_choice);
  for (uint32_t row = 0; row < menu->GetRowCount(); ++row) {
    const std::shared_ptr<virtual_t> row_kind =
        row_data(menu->item_at(menu2::Cell{0, static_cast<int>(row)}));
    if (row_kind && typeid(*row_kind) == kind) {
      menu->SetCursor(menu2::Cell{0, static_cast<int>(row)}, true);
      break;
    }
  }
  last_choice.reset();
}

void sys_command_phase_t::on_row_decided(virtual_t& data) {
  const std::shared_ptr<pc_main_phase_t> owner = main_phase();
  if (!owner) {
    play_menu_sound(se_refused);
    return;
  }
  // Held: a decision may take this menu out of the tree.
  const std::shared_ptr<phase_t> self = shared_from_this();
  if (dynamic_cast<turnend_t*>(&data))
    ask_turn_end(*owner);
  else if (dynamic_cast<status_t*>(&data))
    open_status_list(*owner);
  else if (dynamic_cast<forcewin_t*>(&data) && force_win_available())
    ask_force_win(*owner);
  else if (dynamic_cast<retry_t*>(&data) && retry_available())
    ask_retry(*owner);
  else
    play_menu_sound(se_refused);
}

void sys_command_phase_t::ask_turn_end(pc_main_phase_t& owner) {
  last_choice = std::make_shared<turnend_t>();
  std::shared_ptr<yes_no_phase_t> question =
      ask_yes_no(owner, *this, text_or(text_end_turn, end_turn_fallback));
  if (!question) return;
  std::weak_ptr<phase_t> weak_menu = weak_from_this();
  std::weak_ptr<phase_t> weak_main = owner.weak_from_this();
  std::weak_ptr<yes_no_phase_t> weak_question = question;
  question->yes_action = [weak_menu, weak_main, weak_question] {
    const std::shared_ptr<phase_t> held_menu = weak_menu.lock();
    const std::shared_ptr<phase_t> held_main = weak_main.lock();
    const std::shared_ptr<yes_no_phase_t> held_question = weak_question.lock();
    // The menu closes at its next update; the main phase then ends the turn when it is top.
    if (auto* menu_phase = dynamic_cast<sys_command_phase_t*>(held_menu.get()))
      menu_phase->close_requested = true;
    if (auto* main = dynamic_cast<pc_main_phase_t*>(held_main.get())) main->end_confirmed = true;
    if (held_question) held_question->end();
    play_menu_sound(se_decide);
    return true;
  };
}

void sys_command_phase_t::open_status_list(pc_main_phase_t& owner) {
  const std::shared_ptr<unit_t> unit = status_unit.lock();
  const std::shared_ptr<phase_t> held_main = owner.shared_from_this();
  // Every child goes, this menu among them.
  while (!owner.children.empty()) owner.remove_child(owner.children.back().get(), true);
  asp_src_t position;
  position.focused = unit ? unit->id : 0;
  push_status_list(owner, position);
}

void sys_command_phase_t::ask_force_win(pc_main_phase_t& owner) {
  last_choice = std::make_shared<forcewin_t>();
  std::shared_ptr<yes_no_phase_t> question =
      ask_yes_no_mode(owner, *this, text_or(text_end_battle, end_battle_fallback), question_mode_no_first);
  play_menu_sound(se_decide);
  if (!question) return;
  phase_manager_t* phases = manager;
  system_t* battle = system;
  question->yes_action = [phases, battle] {
    if (battle) {
      battle->result_value = force_win_result;
      if (!battle->result.ended) {
        battle->result.record_unit(nullptr);
        battle->result.choose_lead_unit_once();
      }
    }
    if (phases) schedule_gameend(*phases, force_win_gameend_side);
    play_menu_sound(se_decide);
    return true;
  };
}

void sys_command_phase_t::ask_retry(pc_main_phase_t& owner) {
  last_choice = std::make_shared<retry_t>();
  std::shared_ptr<yes_no_phase_t> question = ask_yes_no_mode(
      owner, *this, text_or(text_retry_battle, retry_battle_fallback), question_mode_no_first);
  play_menu_sound(se_decide);
  if (!question) return;
  system_t* battle = system;
  phase_manager_t* phases = manager;
  std::weak_ptr<phase_t> weak_main = owner.weak_from_this();
  question->yes_action = [battle, phases, weak_main] {
    if (battle) {
      battle->result_value = retry_result;
      battle->result.choose_lead_unit_once();
    }
    // The judge leaves a retry undecided, so the finalize alone would hand the turn back: the end of
    // the battle is scheduled as for a force win, and it closes a retry without a show.
    if (phases) schedule_gameend(*phases, force_win_gameend_side);
    const std::shared_ptr<phase_t> held_main = weak_main.lock();
    if (!held_main) return true;
    // Held: clearing the root takes out the question running this action and its menu.
    const std::shared_ptr<phase_t> root = held_main->root();
    root->clear_root_children();
    push_finalize(*root, nullptr, retry_skips_low_life);
    return true;
  };
}

}  // namespace kestrin::battle
