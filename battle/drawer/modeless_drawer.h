#pragma once
// The battle's banners that take no input: the sliding turn banner at the
// start of each side's turn and the result banners at the end of a battle.
// Each banner fades in, stays and fades out again; the won and lost banners
// hand the battle's result to the script "battle" through the engine root's
// queue of script calls.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "battle/drawer/image.h"
#include "battle/system/battle_drawer.h"

namespace kestrin::battle {

struct image_record_t;

/// The battle's banner drawer.
class modeless_drawer_t : public drawer_t {
 public:
  /// The "btlImage" records of the banners: the player's and the computer's turn, the won and lost
  /// marks, the score beside the won mark, and the digits 0 to 9.
  static constexpr int32_t player_turn_image = 11;
  static constexpr int32_t computer_turn_image = 12;
  static constexpr int32_t won_image = 13;
  static constexpr int32_t lost_image = 14;
  static constexpr int32_t score_image = 15;
  static constexpr int32_t first_digit_image = 148;
  /// The digits' advance is this much of digit 0's width.
  static constexpr float digit_advance_factor = 0.8f;
  /// The dark backdrop of the result banners.
  static constexpr uint32_t backdrop_colour = 0x80000000u;
  /// The result codes the script hears of.
  static constexpr int32_t result_won = 1;
  static constexpr int32_t result_lost = -1;

  /// A banner.
  class body_t {
   public:
    virtual ~body_t() = default;
    /// Advances the banner; true once it has finished.
    virtual bool update(double seconds) = 0;
    virtual void draw() = 0;
    virtual void close() = 0;
  };

  /// A banner that fades in, stays for its hold time and fades out again.
  class inout_t : public body_t {
   public:
    /// The states: fading in, shown, fading out, done.
    static constexpr int32_t fading_in = 0, shown = 1, fading_out = 2, done = 3;

    inout_t(double fade_seconds, double hold_seconds) : fade(fade_seconds), hold(hold_seconds) {}
    bool update(double seconds) override;
    /// Draws the images from the last added to the first, so the first added is on top.
    void draw() override;
    /// Fading in: fades back out from the opacity reached; shown: starts fading out.
    void close() override;
    /// Shows the banner at a progress 0 to 1.
    virtual void apply(double progress, bool fading_in_now) = 0;
    /// Called once when the banner is fully shown.
    virtual void on_shown() {}

    int32_t state = fading_in;
    /// Seconds in the state (counting down while fading out).
    double time = 0.0;
    double fade;
    double hold;
    std::vector<image_t> images;
  };

  /// The turn banner: slides in from beyond the layout's edge (the player's from the right with the
  /// turn number, the computer's from the left) while it fades in.
  class turn_t : public inout_t {
   public:
    static constexpr double fade_seconds = 0.5;
    static constexpr double hold_seconds = 5.0;
    /// The player's digits: this far left of the layout's right edge and this far below the top.
    static constexpr float digits_left = 102.0f;
    static constexpr float digits_shift = 20.0f;
    static constexpr float digits_down = 80.0f;
    /// The banner's top below the layout's top (design pixels).
    static constexpr float banner_top = 24.0f;

    turn_t(int32_t side, int32_t number, const std::vector<const image_record_t*>& digits, float advance);
    /// The slide o = offset × (1 - progress^(1/3)) and the opacity progress.
    void apply(double progress, bool fading_in_now) override;

    std::vector<std::pair<float, float>> base;
    float slide = 0.0f;
  };

  /// A result banner; the plain one darkens the screen and tells the script nothing.
  class result_t : public inout_t {
   public:
    static constexpr double fade_seconds = 0.5;

    /// The plain banner of any other result: the backdrop alone.
    result_t(system_t* battle, int32_t code);
    void apply(double progress, bool fading_in_now) override;
    /// Queues a call of the function of the script "battle" on the engine root, with "BtlArg0",
    /// "BtlArg1" and "BtlResult" set to the stage number, the stage argument and the result.
    void call_script(const std::string& name);

    system_t* system;
    int32_t result;

   protected:
    /// The won and lost banners build their own images.
    struct images_later_t {};
    result_t(system_t* battle, int32_t code, double fade_seconds_in, images_later_t);
    /// The full-screen dark backdrop.
    void add_backdrop();
  };

  /// The lost banner: the lost mark over the backdrop.
  class lose_t : public result_t {
   public:
    explicit lose_t(system_t* battle);
    void on_shown() override;
  };

  /// The won banner: three copies of the won mark at scales 1, 1.8 and 2.6 merge into one while the
  /// score (the turn number beside its picture) fades in late.
  class win_t : public result_t {
   public:
    static constexpr double fade_seconds = 0.25;
    /// The copies of the won mark and how far each grows per copy index.
    static constexpr int32_t copies = 3;
    static constexpr double copy_growth = 0.8;
    /// The score fades in as progress^10.
    static constexpr double score_power = 10.0;
    /// The score's point: this far right of and above the screen's centre (design pixels), and the
    /// digits' shift per layout scale above 1.
    static constexpr float score_right = 102.0f;
    static constexpr float score_up = 196.0f;
    static constexpr float digits_shift = 21.0f;

    win_t(system_t* battle, int32_t number, const std::vector<const image_record_t*>& digits, float advance);
    void apply(double progress, bool fading_in_now) override;
    void on_shown() override;

    /// The score's images (digits and score picture), and the index just past the copies.
    size_t score_count = 0;
    size_t copies_end = 0;
  };

  modeless_drawer_t(const drawer_args_t& args, system_t* owner);
  /// Closes the turn banners shown and adds the turn banner of the side (0 the player's).
  void show_turn(int32_t side, int32_t number) override;
  /// Closes the turn banners shown and adds the result banner (1 won, -1 lost, else plain).
  void show_result(int32_t result, int32_t number) override;
  /// Advances every banner and drops those that finished.
  void update(double seconds) override;
  /// Closes every banner.
  void close_all() override;
  bool wants_draw(int32_t pass, int32_t a, int32_t b) override;
  void draw(draw_context_t& context, int32_t pass, int32_t a, int32_t b) override;

  system_t* owner = nullptr;
  float digit_advance = 0.0f;
  std::vector<const image_record_t*> digit_records;
  std::deque<std::unique_ptr<body_t>> banners;

 private:
  /// Every turn banner shown gets close().
  void close_turns();
  /// The engine root's next frame is a fixed step.
  void request_fixed_step();
};

/// The x of the won banner's digit run: D.x + (w0 / 3) × floor(log10(number)) × s + 21 (s - 1),
/// rounded half to even, with a number below 1 counted as 1.
float won_digits_x(float dx, float digit_width, int32_t number, float s);

}  // namespace kestrin::battle
