#pragma once
// The battle's plain text lines: a caption centred on a band of the screen
// over a plate, whose timed texts cross-fade one into the next, and the
// developer's text drawer, whose texts carry a one-pixel outline chosen for
// contrast.

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/drawer/image.h"
#include "battle/system/battle_drawer.h"
#include "engine/RenderStateScope.h"

class D3DFont;

namespace kestrin::battle {

/// Depth writes off, alpha test on, alpha greater than 0, while it lives: text cells and row cells draw
/// only where they cover.
struct text_cell_states_t {
  graphic::render_state_scope_t z_write{D3DRS_ZWRITEENABLE, 0};
  graphic::render_state_scope_t alpha_test{D3DRS_ALPHATESTENABLE, 1};
  graphic::render_state_scope_t alpha_function{D3DRS_ALPHAFUNC, D3DCMP_GREATER};
  graphic::render_state_scope_t alpha_reference{D3DRS_ALPHAREF, 0};
};

/// A text on the text drawer's list.
struct text_entry_t {
  int32_t x = 0, y = 0;
  std::string text;
  std::shared_ptr<D3DFont> font;
  /// ARGB.
  uint32_t colour = 0xffffffffu;
};

/// The developer's texts, each drawn over an outline in black or white.
class text_drawer_t : public drawer_t {
 public:
  /// Red + green + blue below this gets a white outline, else a black one.
  static constexpr uint32_t outline_threshold = 384;

  explicit text_drawer_t(const drawer_args_t& args) : drawer_t(args) {}
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  /// Appends an entry (the drawer keeps it only while the caller does).
  void add(const std::shared_ptr<text_entry_t>& entry) { entries.push_back(entry); }
  /// The outline colour of a text colour.
  static uint32_t outline_colour(uint32_t colour);
  /// The eight one-pixel offsets of the outline, rows first.
  static const float (&outline_offsets())[16];

  std::vector<std::weak_ptr<text_entry_t>> entries;
  std::map<int32_t, std::weak_ptr<text_entry_t>> keyed_entries;
};

/// One line of a caption on show.
struct caption_state_t {
  enum phase_t : int32_t { fading_in = 0, shown = 1, fading_out = 2, gone = 3 };
  /// Steps the fade by the time (4 per second).
  void step(double seconds);
  bool alive() const { return phase < gone; }

  std::string text;
  int32_t phase = fading_in;
  double alpha = 0.0;
  int32_t x = 0, y = 0;
  bool showing = false;
  bool dirty = false;
  double elapsed = 0.0;
  /// NaN: until replaced.
  double duration = std::numeric_limits<double>::quiet_NaN();
};

/// A caption: a base text and a queue of timed texts on a band of the screen.
class caption_drawer_t : public drawer_t {
 public:
  /// Fades run at this many per second.
  static constexpr double fade_rate = 4.0;
  /// The plate's picture in the battle image table.
  static constexpr int32_t plate_image = 2;

  /// Built with the band (design pixels from the top of the 1024 × 576 area); visible at once.
  caption_drawer_t(const drawer_args_t& args, system_t* owner);
  /// Captions cannot be hidden.
  void set_visible(bool on) override;
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;
  void update(double seconds) override;
  void set_text(const std::string& text) override;
  void show_for(double seconds, const std::string& text) override;

  system_t* owner = nullptr;
  float centre_x = 0.0f, centre_y = 0.0f;
  float plate_scale = 1.5f;
  int32_t font_size = 20;
  /// Made with the first caption.
  std::unique_ptr<image_t> plate;
  std::shared_ptr<D3DFont> font;
  std::deque<std::pair<std::string, double>> queue;
  std::string base_text;
  caption_state_t current;
  std::deque<caption_state_t> leaving;
  double opacity = 0.0;

 private:
  void start_showing(const std::string& text, double duration, double seconds);
};

}  // namespace kestrin::battle
