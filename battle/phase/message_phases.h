#pragma once
// The short phases through which the battle talks to the player: message
// boxes that wait for a key (modal) or go to the message window (modeless),
// the result banners, the paged result lines after the battle and the yes/no
// confirmation of the command menus.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/phase/input_phase.h"
#include "battle/system/bases.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/phase_tree.h"
#include "battle/system/tables.h"

namespace menu2 {
class CMenu2;
class CMenu2Item;
}  // namespace menu2

namespace kestrin::battle {

/// The item style of box lines, and the flag that emphasises them.
inline constexpr uint32_t box_item_style = 0x1a;
inline constexpr uint32_t box_item_emphasis = 0x10000;
/// The yes/no title line's colour and style.
inline constexpr uint32_t yes_no_title_colour = 0xff00ffa0u;
inline constexpr uint32_t yes_no_title_style = 0x1001a;
/// The choices' default texts (CP932 bytes of "はい" and "いいえ").
inline constexpr const char* yes_default_text = "\x82\xcd\x82\xa2";
inline constexpr const char* no_default_text = "\x82\xa2\x82\xa2\x82\xa6";
/// The information box's choice: "btlText" 4, else this.
inline constexpr int32_t text_ok_id = 4;
inline constexpr const char* ok_default_text = "OK";
/// "btlText" patterns of the result lines: experience, level gained, skill learned.
inline constexpr int32_t text_experience_id = 163;
inline constexpr int32_t text_level_up_id = 164;
inline constexpr int32_t text_skill_learned_id = 138;
/// A result page takes units until it holds more than this many lines.
inline constexpr size_t result_page_items = 15;
/// The battle result code that shows no result pages.
inline constexpr int32_t result_code_no_pages = 3;
/// The message window's seconds for a modeless message.
inline constexpr double modeless_message_minimum = 2.0;
inline constexpr double modeless_message_maximum = 10.0;
/// Shortcut keys of the yes/no box, as DirectInput codes index the key state: Y takes the first
/// choice, N the second, as in the program's other yes/no questions.
inline constexpr uint8_t shortcut_first_key = 0x15;
inline constexpr uint8_t shortcut_second_key = 0x31;
/// Keys are bytes of the keyboard state, bit 7 down; the previous frame's sit 256 further on.
inline constexpr uint8_t key_down_bit = 0x80;

/// The row height of the battle's boxes for a font size: size x 1.2 + 0.5, truncated.
int32_t box_row_height(int32_t font_size);
/// The width of a box for its widest text: ((length + 1) x font size) / 2, unsigned.
uint32_t box_width(size_t widest, int32_t font_size);
/// The program's message font size.
int32_t message_font_size();

/// Applies a message mode to the condition marks: 1 shows them, 2 leaves them, others hide them.
void apply_marks_mode(int32_t mode);

/// A message box the player closes with a key or a click.
class modal_message_phase_t : public any_input_phase_t {
 public:
  explicit modal_message_phase_t(const message_args_t& args);
  void on_top(bool top) override;
  bool on_cancel() override { return cancel_and_close(*this); }
  bool on_decide() override { return decide_and_close(*this); }

  message_list_t messages;
  int32_t mode;
  bool emphasised;
  std::shared_ptr<menu2::CMenu2> menu;
};

/// A message handed to the message window, which shows it on its own; the phase ends at once.
class modeless_message_phase_t : public phase_t {
 public:
  explicit modeless_message_phase_t(const message_args_t& args);
  void on_top(bool top) override;

  message_list_t messages;
  int32_t mode;
  bool emphasised;
};

/// A result banner the player closes.
class modal_result_phase_t : public any_input_phase_t {
 public:
  explicit modal_result_phase_t(const result_args_t& args)
      : any_input_phase_t(args), banner(args.banner), turn(args.turn) {}
  void on_top(bool top) override;
  bool on_cancel() override { return cancel_and_close(*this); }
  bool on_decide() override { return decide_and_close(*this); }

  int32_t banner;
  int32_t turn;
};

/// A result banner shown without waiting; the phase ends at once.
class modeless_result_phase_t : public phase_t {
 public:
  explicit modeless_result_phase_t(const result_args_t& args)
      : phase_t(args), banner(args.banner), turn(args.turn) {}
  void on_top(bool top) override;

  int32_t banner;
  int32_t turn;
};

/// The pages of experience, level and skill lines after the battle.
class result_phase_t : public any_input_phase_t {
 public:
  using any_input_phase_t::any_input_phase_t;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  bool on_cancel() override { return next_page(); }
  bool on_decide() override { return next_page(); }

  /// Builds the next page; false when there is nothing left to show.
  bool build_menu();
  /// The page after this one, else the end of the phase (true).
  bool next_page();

  int32_t page = 0;
  std::shared_ptr<menu2::CMenu2> menu;
  std::set<int32_t> shown;
  /// The unit pictures of the current page's lines, by the lines' item values less 1.
  std::vector<std::shared_ptr<line_image_t>> images;
};

/// The yes/no confirmation of the command menus.
class yes_no_phase_t : public any_input_phase_t {
 public:
  /// The enable records of the title line and of the first choice.
  class title_t : public virtual_t {};
  class yes_t : public virtual_t {};
  /// The menu item values that carry the records.
  static constexpr uint32_t title_record = 1;
  static constexpr uint32_t yes_record_value = 2;

  explicit yes_no_phase_t(const phase_args_t& args) : any_input_phase_t(args) {}
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  bool on_cancel() override { return on_no(); }
  /// The box's shortcut keys; false when one chose at once (the frame's input is then consumed).
  virtual bool shortcut(bool& consumed, bool top);
  virtual bool on_yes();
  virtual bool on_no();
  /// The box's decide callback: the first choice says yes, a choice without a record no.
  void on_choice(const menu2::CMenu2Item* item);

  std::function<bool()> yes_action;
  std::function<bool()> no_action;
  std::string title;
  int32_t choice_mode = 1;
  bool centered = false;
  std::shared_ptr<menu2::CMenu2> menu;
  std::string caption;
  title_t title_record_object;
  yes_t yes_record;
  std::string yes_text;
  std::string no_text;
};

/// The phase floor's message, banner and result pushes (the turn cycle's services answer with them).
std::shared_ptr<phase_t> push_message_phase(phase_t& parent, const message_args_t& args, bool modal);
std::shared_ptr<phase_t> push_result_banner_phase(phase_t& parent, const result_args_t& args, bool modal);
std::shared_ptr<phase_t> push_result_page_phase(phase_t& parent, const phase_args_t& args);

}  // namespace kestrin::battle
