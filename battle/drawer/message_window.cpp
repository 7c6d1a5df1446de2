// The battle's message window.
#include "battle/drawer/message_window.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "app/Startup.h"
#include "app/dx/DIApplication.h"
#include "battle/system/battle_events.h"
#include "battle/system/system.h"
#include "foundation/Timer.h"
#include "menu/Menu2.h"
#include "menu/Menu2Font.h"
#include "menu/Menu2Widgets.h"

namespace kestrin::battle {

namespace {

constexpr uint8_t message_down_bit = 0x80;

// A byte's press against its snapshot byte: the snapshot takes the byte's state; true for a new press.
bool message_byte_press(uint8_t now, uint8_t& remembered) {
  if (!(now & message_down_bit)) {
    // Forgetting the released key lets its next press count as new, even if it was held when the
    // message opened.
    remembered = static_cast<uint8_t>(remembered & ~message_down_bit);
    return false;
  }
  if (remembered & message_down_bit) return false;
  remembered = static_cast<uint8_t>(remembered | message_down_bit);
  return true;
}

// The widget in front of the widget list, or null.
menu2::CWidget* message_front_widget() {
  menu2::CWidgets& list = menu2::CWidgets::Instance();
  list.TopGroup();  // sorts the list when marked
  return list.entries_.empty() ? nullptr : list.entries_.front().element;
}

// The fraction is cut off: a screen scale of 1.28 gives 25.
int32_t message_hud_font_size() { return static_cast<int32_t>(g_screenScale * 20.0); }

}  // namespace

std::shared_ptr<menu2::CMenu2> make_message_box(const float (&position)[2], const float (&size)[2]) {
  std::shared_ptr<menu2::CMenu2> box = menu2::make_menu(position, size, nullptr);
  if (!box) return nullptr;
  // The box shows lines only: no cursor, bars or arrows.
  box->showCursor = false;
  box->showScrollBars = false;
  box->showArrows = false;
  return box;
}

// The lowest double as closing time makes the last close look endlessly long ago until a message
// has really closed.
message_window_t::message_window_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), owner(owner_), closed_at(-DBL_MAX), make_box(make_message_box) {}

message_window_t::~message_window_t() = default;

void message_window_t::push(std::vector<message_line_t> lines, int32_t style, bool emphasis,
                            double min_seconds, double max_seconds) {
  // Nothing opens here: the message waits for update, which takes the queue from its front.
  queue.push_back(message_t{std::move(lines), style, emphasis, min_seconds, max_seconds});
}

void message_window_t::snapshot() {
  // Clearing first leaves the pad form that is not read below at zero.
  input = input_snapshot_t();
  if (!DIapp) return;
  input.mouse[0] = DIapp->Mouse.Buttons[0];
  input.mouse[1] = DIapp->Mouse.Buttons[1];
  std::copy(DIapp->Keyboard.begin(), DIapp->Keyboard.end(), input.keys);
  if (DIapp->XPad)
    input.pad_word = DIapp->XPad->Current.Buttons;
  else
    std::memcpy(input.pad, DIapp->Pad.rgbButtons, sizeof(input.pad));
}

bool message_window_t::new_press() {
  if (!DIapp) return false;
  // Every byte is looked at, so a press seen now counts as held from here on.
  bool pressed = false;
  for (int i = 0; i < 2; ++i)
    pressed |= message_byte_press(DIapp->Mouse.Buttons[static_cast<size_t>(i)], input.mouse[i]);
  for (size_t i = 0; i < std::size(input.keys); ++i)
    pressed |= message_byte_press(DIapp->Keyboard[i], input.keys[i]);
  if (DIapp->XPad) {
    const uint16_t now = DIapp->XPad->Current.Buttons;
    // Buttons are compared one mask at a time, so a second button pressed while another is held
    // still counts as new. Bits outside the masks are ignored.
    for (uint16_t mask : kXInputButtonMasks) {
      if (!(now & mask)) {
        input.pad_word = static_cast<uint16_t>(input.pad_word & ~mask);
      } else if (!(input.pad_word & mask)) {
        input.pad_word = static_cast<uint16_t>(input.pad_word | mask);
        pressed = true;
      }
    }
  } else {
    for (size_t i = 0; i < std::size(input.pad); ++i)
      pressed |= message_byte_press(DIapp->Pad.rgbButtons[i], input.pad[i]);
  }
  return pressed;
}

void message_window_t::close() {
  window.reset();
  message_lines.clear();
  closed_at = TimerSeconds();
}

void message_window_t::update(double seconds) {
  if (window) {
    elapsed += seconds;
    const bool pressed = new_press();
    // With a minimum of 2 and a maximum of 5 seconds, the message closes at 2 if another waits,
    // otherwise at 5. A press after the guard closes it even before the minimum. A press at 0.1
    // seconds is ignored, and since new_press has already noted it as held, keeping the key down
    // does not close the message later: it takes a fresh press.
    const bool stays =
        (!pressed || elapsed < press_guard) && (elapsed < minimum || queue.empty()) && elapsed < maximum;
    if (stays) {
      if (message_front_widget() != window.get()) {
        window->SetShown(true);
        window->BringToFront();
        // Shown only for the move: the box takes no input.
        if (window->shown) window->shown = false;
      }
      return;
    }
    // Control falls through to the queue, so the next message replaces this one without a gap. It
    // starts at zero and gets none of this update's seconds.
    close();
  }
  // A message whose box cannot be made is dropped, and the loop tries the one after it.
  while (!queue.empty()) {
    message_t next = std::move(queue.front());
    queue.pop_front();
    if (open(std::move(next))) return;
  }
}

bool message_window_t::open(message_t message) {
  message_lines = std::move(message.lines);
  minimum = message.minimum;
  maximum = message.maximum;
  elapsed = 0.0;
  // Keys already held at this moment are recorded as down, so the press that closed the previous
  // message cannot close this one too.
  snapshot();

  apply_marks_mode(owner, message.style);

  const int32_t font_size = message_hud_font_size();
  const uint32_t flags = message.emphasis ? emphasis_flags : line_flags;
  size_t longest = 0;
  for (const message_line_t& line : message_lines) longest = std::max(longest, line.text.size());
  // Adding 0.5 before the cast rounds to the nearest pixel: font size 23 gives 27.6 and so 28.
  const float item_height = static_cast<float>(static_cast<int32_t>(font_size * 1.2 + 0.5));
  // Half the font size is allowed per character, with one character to spare: 19 characters at
  // size 20 make (19 + 1) * 20 / 2 = 200 pixels. The height is an exact multiple of the row
  // height, so every line has its row.
  const float size[2] = {static_cast<float>(static_cast<int64_t>(longest + 1) * font_size / 2),
                         item_height * static_cast<float>(message_lines.size())};
  const win32::RECT& layout = g_screenRect;
  const float position[2] = {
      static_cast<float>(layout.left + (layout.right - layout.left) / 2) - size[0] / 2.0f,
      static_cast<float>(layout.top + box_top * g_screenScale)};
  // An empty make_box is handled like a failed one: window stays null, and update moves on to the
  // next message.
  std::shared_ptr<menu2::CMenu2> box = make_box ? make_box(position, size) : nullptr;
  if (!box) {
    message_lines.clear();
    return false;
  }
  box->font = menu2::GetMenuFont(font_size, 1, false, false, 0, 0);
  for (const message_line_t& line : message_lines)
    box->AddItem(menu2::CMenu2Item::CMenu2Item_color(flags, line.text.c_str(), line_colour,
                                                     static_cast<uint32_t>(line.value), ""));
  // A cell as wide as the box gives one line per row.
  box->SetCellSize(size[0], item_height);
  box->ItemDraw = [](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& p) {
    if (p.item) menu2::DrawText(p, p.item->colors[0], nullptr);
  };
  box->SetCursor(menu2::Cell{0, 0}, false);
  // The box starts in the same state that update restores after moving it to the front.
  box->shown = false;
  window = std::move(box);
  return true;
}

}  // namespace kestrin::battle
