#pragma once
// The system menu the player's cancel opens over the main phase: ending the
// turn, the status list of every unit, retrying the battle while a retry copy
// is kept, and winning at once at the easiest difficulty.

#include <cstdint>
#include <memory>
#include <string>

#include "battle/system/battle_record.h"
#include "battle/turn/command_menu.h"

namespace kestrin::battle {

/// "btlText" of the rows, the questions and the title.
inline constexpr int32_t text_turn_end_row = 44;
inline constexpr int32_t text_force_win_row = 46;
inline constexpr int32_t text_end_battle = 47;
inline constexpr int32_t text_retry_row = 48;
inline constexpr int32_t text_retry_battle = 49;
inline constexpr int32_t text_status_row = 51;
inline constexpr int32_t text_system_title = 160;
/// The title row's flags and colour.
inline constexpr uint32_t system_title_flags = 0x1001a;
inline constexpr uint32_t system_title_colour = 0xFF00FFA0u;
/// The difficulty at which the battle may be won at once.
inline constexpr int32_t force_win_difficulty = -2;
/// The result codes the force win and the retry leave for the end of the battle: a won battle, and
/// one to be fought again (the story reads them as such).
inline constexpr int32_t force_win_result = BTLRESULT_Win;
inline constexpr int32_t retry_result = BTLRESULT_Retry;
/// The question mode with the cursor on no.
inline constexpr int32_t question_mode_no_first = 2;

/// The install arguments: the main phase and the kind of row the cursor starts on (may be empty).
struct sys_command_args_t : pc_sub_args_t {
  std::shared_ptr<enable_t> last_choice;
};

/// The system menu.
class sys_command_phase_t : public command_phase_t {
 public:
  /// The row data records, one kind per row.
  class turnend_t : public enable_t {};
  class status_t : public enable_t {};
  class retry_t : public enable_t {};
  class forcewin_t : public enable_t {};

  explicit sys_command_phase_t(const sys_command_args_t& args);
  ~sys_command_phase_t() override;
  /// Keeps the unit under the cursor for the status list; always true.
  bool start() override;
  /// Builds the menu when top, drops it otherwise.
  void on_top(bool top) override;
  /// Runs the chosen entry; a kind no longer allowed plays "se003".
  void on_row_decided(virtual_t& data) override;

  std::shared_ptr<turnend_t> turnend_row = std::make_shared<turnend_t>();
  std::shared_ptr<forcewin_t> victory_row = std::make_shared<forcewin_t>();
  std::shared_ptr<retry_t> retry_row = std::make_shared<retry_t>();
  std::shared_ptr<status_t> status_row = std::make_shared<status_t>();
  /// The kind last decided: the cursor goes back to its row when the menu is built again.
  std::shared_ptr<enable_t> last_choice;
  std::weak_ptr<unit_t> status_unit;

 private:
  void ask_turn_end(pc_main_phase_t& owner);
  void open_status_list(pc_main_phase_t& owner);
  void ask_force_win(pc_main_phase_t& owner);
  void ask_retry(pc_main_phase_t& owner);
};

/// Pushes the system menu on the main phase with the kind its cursor starts on; empty when it failed.
std::shared_ptr<sys_command_phase_t> push_sys_command(pc_main_phase_t& main,
                                                      std::shared_ptr<enable_t> last_choice);

/// Whether a retry copy of the battle record is kept.
bool retry_available();
/// Whether the battle may be won at once: the record's first value is 0 at difficulty -2.
bool force_win_available();
/// The number in kanji numerals (CP932): "〇" for 0, "十二" for 12, "百五" for 105.
std::string kanji_number(int64_t value);

}  // namespace kestrin::battle
