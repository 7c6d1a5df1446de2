// The battle's banners that take no input.
#include "battle/drawer/modeless_drawer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/MainSettings.h"
#include "app/Startup.h"
#include "battle/drawer/layout.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "engine/RenderStateScope.h"
#include "engine/SkinField.h"

namespace kestrin::battle {

namespace {

// The script the result banners call, and the variables they set first.
constexpr const char* banner_script = "battle";
constexpr const char* banner_stage_variable = "BtlArg0";
constexpr const char* banner_argument_variable = "BtlArg1";
constexpr const char* banner_result_variable = "BtlResult";
constexpr const char* banner_before = "pre_result";
constexpr const char* banner_after = "post_result";

// With the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes
// 4.
float banner_rhe(double v) { return static_cast<float>(std::nearbyint(v)); }

float banner_scale() { return static_cast<float>(g_screenScale); }

// The source width of a record (0 without one).
float banner_record_width(const image_record_t* record) {
  if (!record) return 0.0f;
  const float width = record->rectangle[2] - record->rectangle[0];
  // A width that is not finite counts as 0, so it cannot spread into the slide distance or the
  // digit advance.
  return std::isfinite(width) ? width : 0.0f;
}

// The picture of a record at a point, scale s; false (nothing added) without the record.
bool banner_add(std::vector<image_t>& images, int32_t id, float s, float x, float y) {
  const image_record_t* record = find_image_record(id);
  if (!record) return false;
  image_source_t source;
  source.set_from_record(s, record, 0.0f, 0.0f);
  image_t image(source);
  image.set_position(x, y);
  images.push_back(std::move(image));
  return true;
}

// The digits of a number as a run ending at x (right-aligned), each image placed by its position so
// that the banners move every image alike.
void banner_add_digits(std::vector<image_t>& images, uint32_t number, float s, float x, float y,
                       float advance, const std::vector<const image_record_t*>& records) {
  for (image_source_t source : number_sources(number, s, x, y, -advance, records)) {
    // The point moves from the source to the image because turn_t reads its resting points from
    // the images' positions.
    const float px = source.position[0], py = source.position[1];
    source.position[0] = source.position[1] = 0.0f;
    image_t image(source);
    image.set_position(px, py);
    images.push_back(std::move(image));
  }
}

// The full screen, W by H at the origin.
float banner_screen_width() { return static_cast<float>(Settings().ScreenWidth); }
float banner_screen_height() { return static_cast<float>(Settings().ScreenHeight); }

}  // namespace

float won_digits_x(float dx, float digit_width, int32_t number, float s) {
  // Below 1 the logarithm has no value: such a number is placed as a one-digit one.
  const double places = std::floor(std::log10(static_cast<double>(std::max(number, 1))));
  // A third of a digit's width is added for every digit after the first. With dx 500, width 30 and
  // number 25, scale 1 gives 500 + 10 = 510, and scale 2 gives 500 + 20 + 21 = 541.
  return banner_rhe(static_cast<double>(dx) + static_cast<double>(digit_width) / 3.0 * places * s +
                    21.0 * (static_cast<double>(s) - 1.0));
}

// ---- the fade in, stay and fade out of every banner ----

bool modeless_drawer_t::inout_t::update(double seconds) {
  // Runs one state per call. Time left over when a fade in ends is dropped, so the hold time
  // starts from zero.
  switch (state) {
    case fading_in:
      time += seconds;
      if (time < fade) {
        apply(time / fade, true);
      } else {
        state = shown;
        time = 0.0;
        // Runs before the last apply, which therefore works on the images on_shown has left: the
        // won banner has one copy by then, and it gets the full opacity instead of a third.
        on_shown();
        apply(1.0, true);
      }
      return false;
    case shown:
      time += seconds;
      // The result banners hold for DBL_MAX seconds, so in practice they stay until close is
      // called.
      if (time >= hold) close();
      return false;
    case fading_out:
      // Time counts down from where the fade began, so time / fade is directly the opacity: 0.4
      // seconds left of 0.5 gives 0.8.
      time -= seconds;
      if (time > 0.0) {
        apply(time / fade, false);
        return false;
      }
      state = done;
      time = 0.0;
      apply(0.0, false);
      return true;
    default:
      return true;
  }
}

void modeless_drawer_t::inout_t::draw() {
  for (auto it = images.rbegin(); it != images.rend(); ++it) it->draw(true);
}

// A banner already fading out or done is left alone, so closing it twice does not restart the
// fade.
void modeless_drawer_t::inout_t::close() {
  if (state == fading_in) {
    // The fade turns round where it is: the time reached is the opacity to fade out from.
    state = fading_out;
  } else if (state == shown) {
    // A full fade time makes the fade out start at opacity 1. The update with zero seconds applies
    // that first step at once.
    time = fade;
    state = fading_out;
    update(0.0);
  }
}

// ---- the turn banner ----

modeless_drawer_t::turn_t::turn_t(int32_t side, int32_t number,
                                  const std::vector<const image_record_t*>& digits, float advance)
    : inout_t(fade_seconds, hold_seconds) {
  const float s = banner_scale();
  const float y = banner_rhe(banner_top * s + static_cast<float>(g_screenRect.top));
  if (side == 0) {
    if (const image_record_t* record = find_image_record(player_turn_image)) {
      const float right = static_cast<float>(g_screenRect.right);
      // The digits go in before the turn picture and so are drawn over it. A negative number
      // becomes 0 before the cast, which would otherwise turn it into a huge unsigned one. With
      // the right edge at 1920 and scale 1.5, the run is placed at 1920 - 153 + 10 = 1777.
      banner_add_digits(images, static_cast<uint32_t>(std::max(number, 0)), s,
                        right - digits_left * s + digits_shift * (s - 1.0f), y + digits_down * s, advance,
                        digits);
      banner_add(images, player_turn_image, s, right, y);
      // The sign gives the side: a positive slide starts right of the resting place, the
      // computer's negative one left of it. The extra pixel takes it just past the picture's own
      // width.
      slide = banner_record_width(record) * s + 1.0f;
    }
  } else if (const image_record_t* record = find_image_record(computer_turn_image)) {
    banner_add(images, computer_turn_image, s, static_cast<float>(g_screenRect.left), y);
    slide = -(banner_record_width(record) * s + 1.0f);
  }
  // The resting points must be stored after the last image is added and before apply, which reads
  // base at the index of every image.
  for (const image_t& image : images) base.emplace_back(image.position[0], image.position[1]);
  apply(0.0, true);
}

void modeless_drawer_t::turn_t::apply(double progress, bool /*fading_in_now*/) {
  // The cube root makes the banner rush in and then settle: at progress 0.125 half of the slide is
  // already done, while the opacity is still 0.125. Fading out runs the same path backwards.
  const float offset = static_cast<float>(static_cast<double>(slide) * (1.0 - std::cbrt(progress)));
  for (size_t i = 0; i < images.size(); ++i) {
    images[i].set_opacity(progress);
    // set_position marks the image for a new layout only when the point moved.
    images[i].set_position(base[i].first + offset, base[i].second);
  }
}

// ---- the result banners ----

modeless_drawer_t::result_t::result_t(system_t* battle, int32_t code)
    : inout_t(fade_seconds, DBL_MAX), system(battle), result(code) {
  add_backdrop();
  apply(0.0, true);
}

// Applies nothing, because a virtual call made here would reach result_t's apply and not that of
// the derived class. The lost and won constructors call apply themselves once their images are in
// place.
modeless_drawer_t::result_t::result_t(system_t* battle, int32_t code, double fade_seconds_in, images_later_t)
    : inout_t(fade_seconds_in, DBL_MAX), system(battle), result(code) {}

void modeless_drawer_t::result_t::add_backdrop() {
  images.push_back(
      make_solid_image(0.0f, 0.0f, banner_screen_width(), banner_screen_height(), backdrop_colour, false));
}

void modeless_drawer_t::result_t::apply(double progress, bool /*fading_in_now*/) {
  for (image_t& image : images) image.set_opacity(progress);
}

void modeless_drawer_t::result_t::call_script(const std::string& name) {
  // Without a battle there is no queue to put the request in, so the banner shows but no script is
  // called.
  if (!system) return;
  // The request keeps what it needs by value: the banner may be gone when the root runs it, the
  // battle (whose queue it is) may not.
  system_t* battle = system;
  const int32_t code = result;
  battle->script_keys.push_back([battle, code, name] {
    kestrin::system::root_services_t& services = kestrin::system::services();
    // The stage values are read when the request runs, whereas the result is the one copied when
    // it was queued.
    services.set_script_var(banner_stage_variable, battle->stage_number);
    services.set_script_var(banner_argument_variable, battle->stage_argument);
    services.set_script_var(banner_result_variable, code);
    return kestrin::system::script_key_t{name, banner_script};
  });
}

modeless_drawer_t::lose_t::lose_t(system_t* battle)
    : result_t(battle, result_lost, result_t::fade_seconds, images_later_t{}) {
  const float s = banner_scale();
  banner_add(images, lost_image, s, banner_rhe(banner_screen_width() / 2.0),
             banner_rhe(banner_screen_height() / 2.0));
  // The backdrop goes in last because drawing runs from the last image to the first: added
  // earlier, it would darken the mark.
  add_backdrop();
  apply(0.0, true);
  call_script(banner_before);
}

// Reached only when the fade in completes: a banner closed before that has queued the first script
// call but not this one.
void modeless_drawer_t::lose_t::on_shown() { call_script(banner_after); }

modeless_drawer_t::win_t::win_t(system_t* battle, int32_t number,
                                const std::vector<const image_record_t*>& digits, float advance)
    : result_t(battle, result_won, fade_seconds, images_later_t{}) {
  const float s = banner_scale();
  const float cx = banner_rhe(banner_screen_width() / 2.0), cy = banner_rhe(banner_screen_height() / 2.0);
  const float dx = banner_rhe(cx + score_right * s), dy = banner_rhe(cy - score_up * s);
  const float w0 = digits.empty() ? 0.0f : banner_record_width(digits[0]);
  // The number is raised to at least 1, matching won_digits_x, so the digits drawn and the place
  // worked out for them agree.
  banner_add_digits(images, static_cast<uint32_t>(std::max(number, 1)), s, won_digits_x(dx, w0, number, s),
                    dy, advance, digits);
  banner_add(images, score_image, s, dx, dy);
  for (image_t& image : images) image.set_opacity(0.0);
  // The images lie in a fixed order: score, copies of the won mark, backdrop. The two indexes mark
  // the borders, and both apply and on_shown rely on them.
  score_count = images.size();
  // Without the record no copy is added, copies_end equals score_count, and the range of copies is
  // empty.
  for (int32_t i = 0; i < copies; ++i)
    if (!banner_add(images, won_image, s, cx, cy)) break;
  copies_end = images.size();
  add_backdrop();
  apply(0.0, true);
  call_script(banner_before);
}

void modeless_drawer_t::win_t::apply(double progress, bool fading_in_now) {
  // On the way out the parts share one opacity and keep their scales, and an image already at 0
  // stays hidden.
  if (!fading_in_now) {
    for (image_t& image : images)
      if (image.opacity > 0.0) image.set_opacity(progress);
    return;
  }
  const size_t first = std::min(score_count, images.size()), second = std::min(copies_end, images.size());
  const size_t count = second - first;
  for (size_t i = 0; i < images.size(); ++i) {
    if (i < first) {
      // The high power holds the score back: at progress 0.5 its opacity is about 0.001, at 0.9
      // about 0.35.
      images[i].set_opacity(std::pow(progress, score_power));
    } else if (i < second) {
      // The copies share the opacity, a third of the progress for each of three. Their scales
      // close in on 1: at progress 0.5 they are 1, 1.4 and 1.8. The division is reached only for
      // an index inside the range, so count is at least 1 here.
      images[i].set_opacity(progress / static_cast<double>(count));
      images[i].set_scale(
          static_cast<float>(1.0 + static_cast<double>(i - first) * copy_growth * (1.0 - progress)));
    } else {
      images[i].set_opacity(progress);
    }
  }
}

void modeless_drawer_t::win_t::on_shown() {
  call_script(banner_after);
  const size_t first = std::min(score_count, images.size()), second = std::min(copies_end, images.size());
  // At least two copies are needed for there to be one to remove.
  if (second > first + 1) {
    // Only the last copy stays.
    images.erase(images.begin() + static_cast<std::ptrdiff_t>(first),
                 images.begin() + static_cast<std::ptrdiff_t>(second - 1));
    // The border has to follow the erase, or apply would treat the backdrop as a copy and divide
    // by the wrong count.
    copies_end = score_count + 1;
  }
  // The copy that stays was the largest and had a third of the opacity at most, so it is brought
  // to its final look here.
  for (image_t& image : images) {
    image.set_scale(1.0f);
    image.set_opacity(1.0);
  }
}

// ---- the drawer ----

modeless_drawer_t::modeless_drawer_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), owner(owner_) {
  // A missing record is kept as null, so the index in the list still equals the digit: digit 7 is
  // record 155.
  for (int32_t digit = 0; digit < 10; ++digit)
    digit_records.push_back(find_image_record(first_digit_image + digit));
  // If digit 0 has no record, its width and so the advance are 0.
  digit_advance = digit_advance_factor * banner_record_width(digit_records[0]);
}

void modeless_drawer_t::close_turns() {
  // The cast picks out the turn banners and leaves result banners as they are.
  for (const std::unique_ptr<body_t>& banner : banners)
    if (dynamic_cast<turn_t*>(banner.get())) banner->close();
}

void modeless_drawer_t::request_fixed_step() {
  if (owner) owner->first_frame = true;
  skin_services().arm_flagged_objects();
}

// The old turn banner is not removed: it fades out in the list while the new one slides in.
void modeless_drawer_t::show_turn(int32_t side, int32_t number) {
  close_turns();
  banners.push_back(std::make_unique<turn_t>(side, number, digit_records, digit_advance));
  request_fixed_step();
}

// An earlier result banner is not closed here and stays in the list beside the new one.
void modeless_drawer_t::show_result(int32_t result, int32_t number) {
  close_turns();
  if (result == result_lost)
    banners.push_back(std::make_unique<lose_t>(owner));
  else if (result == result_won)
    banners.push_back(std::make_unique<win_t>(owner, number, digit_records, digit_advance));
  else
    banners.push_back(std::make_unique<result_t>(owner, result));
  request_fixed_step();
}

void modeless_drawer_t::update(double seconds) {
  for (auto it = banners.begin(); it != banners.end();) {
    // Erasing returns the next banner's iterator, so the loop steps forward itself only when
    // nothing was removed.
    if ((*it)->update(seconds))
      it = banners.erase(it);
    else
      ++it;
  }
}

// The banners stay in the list and are still drawn: update drops them once their fade out has
// ended.
void modeless_drawer_t::close_all() {
  for (const std::unique_ptr<body_t>& banner : banners) banner->close();
}

bool modeless_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  return pass == 1 && a == 0 && !banners.empty();
}

void modeless_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  context.engage();
  // With depth testing off the order of drawing decides: the list runs from oldest to newest, so a
  // newer banner covers an older one.
  graphic::render_state_scope_t no_depth(D3DRS_ZENABLE, 0);
  for (const std::unique_ptr<body_t>& banner : banners) banner->draw();
}

}  // namespace kestrin::battle
