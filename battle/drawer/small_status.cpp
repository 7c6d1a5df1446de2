// The small status panel.
#include "battle/drawer/small_status.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "app/Startup.h"
#include "app/dx/D3DFont.h"
#include "battle/drawer/layout.h"
#include "battle/phase/utility.h"
#include "battle/system/battle_record.h"
#include "battle/system/conditions.h"
#include "battle/system/difficulty.h"
#include "battle/system/formulas.h"
#include "battle/system/helpers.h"
#include "battle/system/overlay_hud.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/text_pattern.h"
#include "battle/system/unit.h"
#include "engine/FieldMath.h"
#include "engine/RenderStateScope.h"
#include "menu/Menu2Draw.h"

namespace kestrin::battle {

namespace {

// ---- the panel's texts ----
constexpr int32_t text_unknown = 2;
constexpr int32_t text_grade_even = 64;
constexpr int32_t text_grade_above = 65;
constexpr int32_t text_grade_below = 66;
constexpr int32_t text_ground = 68;
constexpr int32_t text_water = 69;
constexpr int32_t text_jump = 70;
constexpr int32_t text_fly = 71;
constexpr int32_t text_life = 75;
constexpr int32_t text_spirit = 76;
constexpr int32_t text_attack = 77;
constexpr int32_t text_mental = 78;
constexpr int32_t text_special = 87;

// The grade word's pieces (CP932): "格" and the numerals 1 to 10.
constexpr const char* grade_mark = "\x8a\x69";
constexpr const char* grade_numerals[10] = {"\x88\xeb", "\x93\xf3", "\x8e\x51", "\x8e\x6c", "\x8c\xde",
                                            "\x98\x5a", "\x8e\xb5", "\x94\xaa", "\x8b\xe3", "\x8f\x45"};

// Row selectors of add_text.
constexpr int32_t last_row = -2;
// A row of 0 or more names that row directly. A new_row text opens a row, and the last_row texts
// after it share that row's bottom edge, which is how a label and its figures line up. On an empty
// panel last_row opens row 0.
constexpr int32_t new_row = -1;

// The "btlDifficulty" words of the (k, c) pairs: the player's side, the others.
constexpr size_t difficulty_player_k = 2, difficulty_player_c = 3;
constexpr size_t difficulty_other_k = 4, difficulty_other_c = 5;

// A figure's group mask: group 0 units that were called into the battle.
constexpr uint32_t called_player_units = 1u | 0x2000000u;
// The unit whose own cost counts in its figure.
constexpr int32_t leading_unit_id = 1;

// The text size, fixed at the first layout of the run (0: not yet).
int32_t& kept_text_size() {
  // One size shared by every panel of the run, handed out by reference so that build() can set it
  // and forget_status_text_size() can put it back to 0.
  static int32_t size = 0;
  return size;
}

// A text of the table, or the panel's own when the table has none.
std::string panel_text(int32_t id, const char* fallback) { return btl_text(id, fallback); }

// The table's pattern of the id with the arguments, else the built-in pattern with them.
std::string panel_format(int32_t id, const char* fallback, std::initializer_list<text_arg_t> args) {
  if (std::optional<std::string> text = btl_text_format(id, args)) return *text;
  return format_text_pattern(fallback, args).value_or(std::string());
}

int32_t rhe(double v) {
  // Under the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
  // 4. The negated comparison below also catches NaN, which becomes the smallest int32 and never
  // reaches the cast, where it would be undefined.
  const double r = std::nearbyint(v);
  if (!(r >= static_cast<double>(std::numeric_limits<int32_t>::min())))
    return std::numeric_limits<int32_t>::min();
  if (r > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// A value shown as a whole number: truncated, never below 0.
int32_t shown_value(float v) {
  const double t = std::trunc(static_cast<double>(v));
  // The negated test sends NaN to 0 together with zero and negative values. A value of 0.9 also
  // shows as 0, since it is truncated first.
  if (!(t > 0.0)) return 0;
  return t >= static_cast<double>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                       : static_cast<int32_t>(t);
}

// A value truncated to an int, saturating (attack and mental may be below 0).
int32_t truncated(float v) {
  const double t = std::trunc(static_cast<double>(v));
  // NaN passes through std::clamp unchanged and casting it to an integer is undefined, so it has
  // to leave here. Other values lose their fraction toward zero: -3.7 shows as -3.
  if (std::isnan(t)) return 0;
  return static_cast<int32_t>(std::clamp(t, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

std::string decimal(int32_t v) { return format_text_pattern("%d", {v}).value_or(std::string()); }

// The shown name: a called unit's own name, else its record's.
std::string shown_name(const unit_t& u) {
  // Each source is used only when it gives a non-empty name, so a called unit without a name of
  // its own still falls through to its record and then to the table's unknown text.
  if (u.group_flag != 0)
    if (const unit_data_t* data = u.unit_data(); data && !data->name.empty()) return data->name;
  if (u.unitinf) {
    std::string name = u.unitinf->name();
    if (!name.empty()) return name;
  }
  return panel_text(text_unknown, "???");
}

// Reinterprets the 32 bits and does not convert the number: 0x3f800000 becomes 1.0, not
// 1065353216.
float word_as_float(uint32_t w) { return std::bit_cast<float>(w); }

// The spirit rate of the battle's mode.
float mode_spirit_rate() {
  battle_record_t* record = battle_record();
  if (!record) return default_mode_record.spirit_base;
  // A record with no mode chosen yet goes through select_mode(0), and the rate is read from what
  // that returns. The built-in default serves only when there is no battle record.
  return record->mode ? record->mode->spirit_base : record->select_mode(0).spirit_base;
}

// A record's picture at a point and scale.
image_t record_image(int32_t id, float scale, float x, float y) {
  image_source_t source;
  source.set_from_record(scale, battle_image_record(id), x, y);
  return image_t(source);
}

}  // namespace

// ---- values and texts ----

std::string status_grade_word(int32_t grade) {
  if (grade >= 1 && grade <= 10) return std::string(grade_mark) + grade_numerals[grade - 1];
  return format_text_pattern("%s %d", {grade_mark, grade}).value_or(grade_mark);
}

std::string status_grade_text(int32_t grade, int32_t current) {
  const std::string word = status_grade_word(grade);
  // The difference is taken in 64 bits, so neither the subtraction nor the negation below can
  // overflow. Grade 5 with a current 7 gives d = 2 and the built-in pattern adds "+2"; with a
  // current 3 it passes 2 to the pattern that already holds the minus sign.
  const int64_t d = static_cast<int64_t>(current) - grade;
  if (d > 0) return panel_format(text_grade_above, "%s+%d", {word, d});
  if (d < 0) return panel_format(text_grade_below, "%s-%d", {word, -d});
  return panel_format(text_grade_even, "%s", {word});
}

double status_gauge_fill(float value, float maximum, int32_t length) {
  // Written as a negated comparison so that a NaN value also leaves the gauge empty.
  if (!(value >= 1.0f) || length <= 0) return 0.0;
  if (value >= maximum) return length;
  if (length - 1 == 1) return 1.0;
  // The span ends at the largest double below the maximum, so a value just short of full maps to
  // length - 1 and a track longer than one pixel looks full only at the maximum itself.
  const double below = std::nextafter(static_cast<double>(maximum), -std::numeric_limits<double>::infinity());
  // A maximum just above 1 leaves no span to share out: the fill stays one pixel.
  if (!(below - 1.0 > 0.0)) return 1.0;
  // Shares the pixels from 1 to length - 1 over the values from 1 to just below the maximum. For
  // 50 of 100 on a track of 110 this is 1 + 108 * 49 / 99, about 54.5 pixels.
  const double f = 1.0 + (length - 2) * (static_cast<double>(value) - 1.0) / (below - 1.0);
  if (std::isnan(f)) return 1.0;
  return std::clamp(f, 1.0, static_cast<double>(std::max(1, length - 1)));
}

uint32_t status_value_colour(float value, float maximum) {
  // 19 of 100 is orange and 20 of 100 is white. With a maximum of 0, a value of 0 gives NaN, for
  // which the comparison is false, so the row stays white.
  return value / maximum < small_status_drawer_t::low_share ? small_status_drawer_t::low_colour
                                                            : small_status_drawer_t::white;
}

// Zero marks the size as not chosen, so the next layout takes it from the screen scale again. A
// panel that is already built keeps its current style until it is laid out anew.
void forget_status_text_size() { kept_text_size() = 0; }

// ---- the panel ----

void small_status_drawer_t::figure_t::clear() {
  // Dropping icon_made along with the picture makes the next show_figure() create the icon again.
  icon.reset();
  icon_made = false;
  digits.clear();
}

small_status_drawer_t::small_status_drawer_t(const drawer_args_t& args, system_t* owner_)
    : drawer_t(args), owner(owner_) {
  // The ten digit pictures have consecutive ids, and each result is stored even when it is null,
  // so that the index in digit_records stays equal to the digit.
  for (int32_t digit = 0; digit < 10; ++digit)
    digit_records.push_back(find_image_record(first_digit_image + digit));
  // The width of the zero sets the step for all digits: a picture 20 pixels wide gives 16. Without
  // that record, or with a width that is not finite, the step stays 0.
  if (const image_record_t* zero = digit_records[0]) {
    const float width = (zero->rectangle[2] - zero->rectangle[0]) * digit_width_factor;
    digit_advance = std::isfinite(width) ? width : 0.0f;
  }
}

small_status_drawer_t::~small_status_drawer_t() = default;

void small_status_drawer_t::set_status_unit(const std::shared_ptr<unit_t>& shown) {
  // The panel holds the unit weakly and does not keep it alive. Passing the same unit again keeps
  // the finished layout, so this call does not refresh changed life or spirit values; a layout
  // dropped in wants_draw() while the panel is hidden does.
  if (shown == unit.lock()) return;
  unit = shown;
  built = false;
}

void small_status_drawer_t::set_position(float x, float y) {
  // A move needs a full new layout because build() adds the panel's place into the stored
  // coordinates of texts, pictures and hints; shifting them again would count the old place twice.
  if (fixed_position && fixed_position->first == x && fixed_position->second == y) return;
  fixed_position = std::make_pair(x, y);
  built = false;
}

std::pair<float, float> small_status_drawer_t::panel_size() {
  if (!unit.lock()) {
    size[0] = size[1] = 0.0f;
    return {0.0f, 0.0f};
  }
  // Lays out on demand, so the size can be asked for before the first draw. The result is kept for
  // the next wants_draw() unless the difficulty has changed in between.
  if (!built) build();
  return {size[0], size[1]};
}

void small_status_drawer_t::set_frame_value(float value) {
  if (value == frame_value) return;
  frame_value = value;
  built = false;
}

// Returns true only for a visible panel with a live unit, on pass 1 with a equal to 0. The layout
// is brought up to date here because draw() only renders what is stored. While the panel is
// hidden, a call on any pass drops the layout, so the next showing reads the unit's values afresh.
bool small_status_drawer_t::wants_draw(int32_t pass, int32_t a, int32_t /*b*/) {
  if (visible) {
    if (a != 0 || pass != 1) return false;
    if (unit.lock()) {
      if (difficulty_seen != battle_difficulty()) built = false;
      if (!built) build();
      hints.update(true);
      return true;
    }
    built = false;
  } else {
    built = false;
    if (a != 0 || pass != 1) return false;
  }
  hints.update(false);
  return false;
}

// Places one text relative to the panel's own corner and widens the panel to hold it. The texts
// are measured with the first style, so build() must have set up the styles before the first call.
void small_status_drawer_t::add_text(const std::string& text, int32_t row, int32_t align, uint32_t colour,
                                     float x) {
  const text_style_t& style = styles.front();
  win32::SIZE measured{0, 0};
  if (style.font) style.font->MeasureText(&measured, text.data(), text.data() + text.size());
  const int32_t w = measured.cx, h = measured.cy;
  const int32_t lh = style.line_height;
  size_t index = row == last_row  ? (row_bottoms.empty() ? 0 : row_bottoms.size() - 1)
                 : row == new_row ? row_bottoms.size()
                                  : static_cast<size_t>(row);
  // Opens rows until the index exists. Skipped rows get the plain line height, and the wanted one
  // grows if its first text is taller. Texts sit on the row's bottom edge: with a line height of
  // 24, a text 20 high in row 0 has its top at 4. A later, taller text does not enlarge an
  // existing row.
  while (row_bottoms.size() <= index) {
    const int32_t previous = row_bottoms.empty() ? 0 : row_bottoms.back();
    const bool last = row_bottoms.size() == index;
    row_bottoms.push_back(previous + (last ? std::max(h, lh) : lh));
    size[1] = std::max(size[1], static_cast<float>(row_bottoms.back()));
  }
  // The clamp keeps the cast within int32 and leaves room for subtracting the width. For right
  // alignment x is the right edge, so x = 100 and a width of 30 give a left edge of 70.
  int32_t left = static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(x)), -1.0e9, 1.0e9));
  if (align > 0) left -= w;
  const int32_t top = row_bottoms[index] - h;
  size[0] = std::max(size[0], static_cast<float>(left + w));
  texts.push_back({text, left, top, colour, 0});
}

// Hangs the gauge on the bottom of the last row, so it must follow that row's texts. With scale 1,
// text size 20 and a row bottom of 48, the track runs from x 50 to 160 and from y 42 to 46, before
// the offset is added.
void small_status_drawer_t::add_gauge(float value, float maximum, uint32_t colour, float offset) {
  const double s = g_screenScale;
  const int32_t t_size = styles.front().size;
  const double u = t_size / 2.0;
  const int32_t bottom = row_bottoms.empty() ? 0 : row_bottoms.back();
  const int32_t top = rhe(bottom - 6.0 * s);
  const int32_t thickness = rhe(4.0 * (1.0 + (s - 1.0) / 2.0));
  const int32_t right = rhe(16.0 * u + offset);
  const int32_t length = rhe(11.0 * u);
  auto solid = [&](int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c) {
    images.push_back(make_solid_image(static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
                                      static_cast<float>(b), c, false));
  };
  // The shadow is the track's shape moved one pixel right and down. It goes in first because the
  // pictures are drawn in the order they are stored, and the track and fill must cover it.
  solid(right - length + 1, top + 1, right + 1, top + thickness + 1, gauge_shadow_colour);
  solid(right - length, top, right, top + thickness, gauge_track_colour);
  // The fill is anchored at the right end, so a falling value uncovers the track from the left.
  if (const double fill = status_gauge_fill(value, maximum, length); fill > 0.0)
    images.push_back(make_solid_image(static_cast<float>(right - fill), static_cast<float>(top),
                                      static_cast<float>(right), static_cast<float>(top + thickness), colour,
                                      false));
}

// Steps 2 to 7 work in coordinates relative to the panel's corner, and the size grows as texts are
// added. The frame and the placement therefore come after the last text, and only then is
// everything shifted to the screen.
void small_status_drawer_t::build() {
  built = true;
  hints.clear();
  texts.clear();
  images.clear();
  row_bottoms.clear();
  size[0] = size[1] = 0.0f;
  const std::shared_ptr<unit_t> shown = unit.lock();
  if (!shown) return;
  const unit_t& u = *shown;
  const float s = static_cast<float>(g_screenScale);

  // 1. The text metrics, the size fixed once for the run.
  if (kept_text_size() == 0)
    kept_text_size() = std::max(1, static_cast<int32_t>(std::trunc(20.0 * g_screenScale)));
  const int32_t t = kept_text_size();
  // The font is asked for again only when the size differs, and later layouts reuse it. A size of
  // 20 gives a line height of 24, from 1.2 * 20 + 0.5 truncated.
  if (styles.size() != 1 || styles.front().size != t) {
    styles.clear();
    styles.push_back({t, static_cast<int32_t>(std::trunc(1.2 * t + 0.5)), font_for_size(t)});
  }
  // Half the text size is the unit of all columns. The right column stands at 16 units, which is
  // 160 pixels for a text size of 20.
  const float u_ = static_cast<float>(t) / 2.0f;
  const int32_t lh = styles.front().line_height;

  // 2. The kind icon.
  if (u.unit_value >= 1 && u.unit_value <= 3)
    images.push_back(record_image(kind_icon_base + u.unit_value, s, u_ / 2.0f + 4.0f * s, lh / 2.0f));

  // 3. The name and grade.
  const std::string name = shown_name(u);
  const std::string grade = u.group == 0 ? status_grade_text(u.base_level, u.effective_level) : std::string();
  auto width_of = [&](const std::string& text) {
    win32::SIZE m{0, 0};
    if (styles.front().font) styles.front().font->MeasureText(&m, text.data(), text.data() + text.size());
    return static_cast<float>(m.cx);
  };
  const float wn = width_of(name), wg = grade.empty() ? 0.0f : width_of(grade);
  float w1 = 2.0f * u_ + wn;
  if (wg > 0.0f) w1 += u_ + wg;
  // The overflow of a long first row, added to the columns of every later row to keep the right
  // edges in line. With a unit of 10, a name of 120 and a grade of 40, w1 is 20 + 120 + 10 + 40 =
  // 190, so the other rows move right by 30 and also end at 190.
  const float o = std::max(0.0f, w1 - 16.0f * u_);
  add_text(name, new_row, 0, name_colour, 2.0f * u_);
  if (!grade.empty()) add_text(grade, last_row, 1, white, std::max(16.0f * u_, w1));

  // 4. Life and spirit.
  struct pair_row_t {
    int32_t label;
    const char* fallback;
    float value, maximum;
    uint32_t gauge;
  };
  const pair_row_t pairs[] = {{text_life, "Life", u.life, u.max_life, life_gauge_colour},
                              {text_spirit, "Spirit", u.spirit, u.max_spirit, spirit_gauge_colour}};
  for (const pair_row_t& p : pairs) {
    // The colour is judged on the exact value while the figure is truncated: 0.5 of 100 shows as
    // an orange 0, and its gauge has no fill because the value is below 1.
    const uint32_t c = status_value_colour(p.value, p.maximum);
    add_text(panel_text(p.label, p.fallback), new_row, 1, c, 4.0f * u_ + o);
    add_text(decimal(shown_value(p.value)), last_row, 1, c, 10.0f * u_ + o);
    add_text("/", last_row, 1, c, 11.5f * u_ + o);
    add_text(decimal(shown_value(p.maximum)), last_row, 1, c, 16.0f * u_ + o);
    add_gauge(p.value, p.maximum, p.gauge, o);
  }

  // 5. Attack and mental after the difficulty.
  difficulty_seen = battle_difficulty();
  // Works on copies, so the unit keeps its own figures. Without a record for the difficulty they
  // are shown as they are.
  float attack = u.attack, mental = u.mental;
  if (const difficulty_record_t* record = find_difficulty_record(difficulty_seen)) {
    const bool player = u.group == 0;
    const float k = word_as_float(record->words[player ? difficulty_player_k : difficulty_other_k]);
    const float c = word_as_float(record->words[player ? difficulty_player_c : difficulty_other_c]);
    // The factor is a share added on top of the value, not a replacement for it: an attack of 100
    // with k = 0.2 and c = 5 shows 20 + 5 + 100 = 125.
    attack = attack * k + c + attack;
    mental = mental * k + c + mental;
  }
  add_text(panel_text(text_attack, "Attack"), new_row, 0, white, o);
  add_text(decimal(truncated(attack)), last_row, 1, white, 7.0f * u_ + o);
  add_text(panel_text(text_mental, "Mental"), last_row, 0, white, 9.0f * u_ + o);
  add_text(decimal(truncated(mental)), last_row, 1, white, 16.0f * u_ + o);

  // 6. Movement.
  auto move_colour = [](uint16_t v) { return v == 0 ? zero_colour : white; };
  add_text(panel_text(text_ground, "G"), new_row, 0, move_colour(u.ground_move), o);
  add_text(decimal(u.ground_move), last_row, 1, move_colour(u.ground_move), 4.0f * u_ + o);
  add_text(panel_text(text_water, "W"), last_row, 0, move_colour(u.water_move), 6.0f * u_ + o);
  add_text(decimal(u.water_move), last_row, 1, move_colour(u.water_move), 10.0f * u_ + o);
  // A flying unit gets a single word that ends at 12 units, in place of the jump label that starts
  // there and its number.
  if ((u.unit_flags() & unit_fields::flying_flag) != 0) {
    add_text(panel_text(text_fly, "Fly"), last_row, 1, white, 12.0f * u_ + o);
  } else {
    add_text(panel_text(text_jump, "J"), last_row, 0, move_colour(u.jump), 12.0f * u_ + o);
    add_text(decimal(u.jump), last_row, 1, move_colour(u.jump), 16.0f * u_ + o);
  }

  // 7. Special abilities with their descriptions on hover.
  if (!u.traits.empty()) {
    add_text(panel_text(text_special, "Special"), new_row, 0, white, o);
    bool first = true;
    for (const trait_t& trait : u.traits) {
      const std::optional<name_entry_t> entry = btl_name_entry(trait.record.id());
      const std::string label = entry ? entry->texts[0] : panel_text(text_unknown, "???");
      // The first ability shares the heading's row and each further one opens its own. An ability
      // without a table entry still gets a row, but no hint.
      add_text(label, first ? last_row : new_row, 1, white, 16.0f * u_ + o);
      first = false;
      if (!entry) continue;
      // The hint's height comes from the row count and the text size: six rows at size 20 give 5.5
      // * 20 = 110, so the area covers 110 to 129. The zeros for left and right are filled in
      // during step 11, when the width is final.
      const int32_t top = rhe((static_cast<double>(row_bottoms.size()) - 0.5) * t);
      hints.add(win32::POINT{0, top}, win32::RECT{0, top, 0, top + t - 1}, entry->texts[1]);
    }
  }

  // 8. The frame of the unit's side.
  frame = std::make_unique<menu2::CStandardFrameAppearance>(
      size[0] - 2.0f * frame_inset, size[1] - static_cast<float>(lh - t) - 2.0f * frame_inset);
  static constexpr const char* friend_frames[4] = {"frame0_friend", "frame1_friend", "frame2_friend",
                                                   "frame3_friend"};
  static constexpr const char* enemy_frames[4] = {"frame0_enemy", "frame1_enemy", "frame2_enemy",
                                                  "frame3_enemy"};
  const char* const* names = u.group == 0 ? friend_frames : enemy_frames;
  // The order must match the numbers in the picture names: 0 is the background, 1 the vertical
  // edges, 2 the horizontal edges and 3 the corners.
  std::shared_ptr<D3DTexture>* slots[4] = {&frame->background.texture, &frame->verticalEdges.texture,
                                           &frame->horizontalEdges.texture, &frame->corners.texture};
  for (int i = 0; i < 4; ++i) {
    // A missing picture keeps the standard frame's piece rather than leaving a hole.
    std::shared_ptr<D3DTexture> texture = menu2::LoadTexture(names[i]);
    if (texture && texture != *slots[i]) {
      *slots[i] = std::move(texture);
      frame->dirty = true;
    }
  }
  frame->SetScale(frame_value);

  // 9. Placement.
  int32_t px, py;
  if (fixed_position) {
    px = rhe(fixed_position->first);
    py = rhe(fixed_position->second);
  } else {
    // Without a fixed place the panel sits in the bottom right corner: a right edge of 1024 and a
    // width of 160 give 1024 - 180 = 844.
    px = rhe(g_screenRect.right - (size[0] + edge_gap));
    py = rhe(g_screenRect.bottom - (size[1] + edge_gap));
  }
  placed[0] = px;
  placed[1] = py;
  frame_placement = menu2::AppearanceTransform{};
  frame_placement.offsetX = static_cast<float>(px) + frame_inset;
  frame_placement.offsetY = static_cast<float>(py) + frame_inset;
  // Turns the panel's own coordinates into screen coordinates. This may run only once per layout,
  // which holds because build() empties both lists first.
  for (text_item_t& item : texts) {
    item.x += px;
    item.y += py;
  }
  for (image_t& image : images) image.set_position(image.position[0] + px, image.position[1] + py);

  // 10. The corner picture and the figures.
  if (extras && !corner_made) {
    corner_made = true;
    corner = record_image(corner_image, s, static_cast<float>(g_screenRect.left),
                          static_cast<float>(g_screenRect.top));
  }
  if (u.group == 0) {
    place_figures(u, static_cast<float>(py));
  } else {
    // Clears what an earlier player unit left behind, since draw() renders both figures without
    // looking at the unit's group.
    figure_222.clear();
    figure_223.clear();
  }

  // 11. The hints' places.
  const int32_t dx = px + static_cast<int32_t>(frame_inset), dy = py + static_cast<int32_t>(frame_inset);
  for (const std::shared_ptr<balloon_t>& hint : hints.items) {
    // The anchor's x is set outright, while the vertical values are shifted because add() was
    // given panel coordinates. With a width of 160, a unit of 10 and dx = 100, the anchor is at
    // 220 and the area runs from 85 to 245.
    hint->anchor.x = rhe(size[0] - 4.0 * u_) + dx;
    hint->anchor.y += dy;
    hint->area.top += dy;
    hint->area.bottom += dy;
    hint->area.left = dx - rhe(1.5 * u_);
    hint->area.right = hint->area.left + rhe(size[0]);
  }
}

void small_status_drawer_t::place_figures(const unit_t& u, float top) {
  if (!extras) {
    figure_222.clear();
    figure_223.clear();
    return;
  }
  const double s = g_screenScale;
  // The offset from the panel's top, before scaling. At scale 1 it is -16, which puts the income
  // icon 16 pixels above the panel; the cost icon below takes 28 more and sits 44 above it.
  const double cm = 8.0 * (s - 1.0) - 16.0;
  const float right = static_cast<float>(g_screenRect.right);

  // The spirit income of a turn.
  bool on_spot = false;
  int64_t n = 0;
  if (owner) {
    // Adds up the capacity of all spots collected for the unit's group, wherever the unit stands,
    // and notes separately whether its cell belongs to one of them. Without an owner the count
    // stays 0 and the unit counts as off a spot.
    for (const std::shared_ptr<hot_spot_t>& hot : collect_hot_spots(u.group, *owner)) {
      n += hot->capacity;
      if (std::find(hot->cells.begin(), hot->cells.end(), u.cell) != hot->cells.end()) on_spot = true;
    }
  }
  const vec3_t offset = hot_spot_count_offset(static_cast<int32_t>(
      std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
  // The two parts of the rate are added before multiplying. A maximum of 100, a mode rate of 0.1
  // and an offset of 0.05 give 15; a boost factor of 0.2 then raises that to 18.
  double income = static_cast<double>(u.max_spirit) * (mode_spirit_rate() + (on_spot ? offset.y : offset.z));
  if (const condition_entry_t* boost = u.find_condition(spirit_boost_condition)) {
    const float factor = ability_rate_a(boost->record);
    if (factor != 0.0f) income += income * factor;
  }
  // The figure is at least 1 and is capped before the cast, as converting a double beyond the
  // uint32 range is undefined.
  const double rounded = std::max(1.0, static_cast<double>(round_half_even(static_cast<float>(income))));
  const uint32_t shown_income =
      std::isnan(rounded) ? 1u : static_cast<uint32_t>(std::min(rounded, static_cast<double>(UINT32_MAX)));
  show_figure(figure_223, shown_income, spirit_icon, right, static_cast<float>(rhe(top + s * cm)),
              static_cast<float>(rhe(-24.0 * s)));

  // The cost of the called units that hang on this one.
  int64_t cost = 0;
  // A member counts for at least 1, even without race data, so a total of 0 means that no unit was
  // counted and the figure is cleared.
  auto cost_of = [](const unit_t& member) {
    return member.raceinf ? std::max(1, scaled_level_value(*member.raceinf, member.base_level)) : 1;
  };
  if (owner) {
    for (const std::shared_ptr<unit_t>& member : alive_in_groups(owner->units, called_player_units, -1)) {
      const auto* pc = dynamic_cast<const pc_unit_t*>(member.get());
      // Counts only living units whose link leads to this very unit, and skips the unit itself so
      // that its own cost enters solely through the id test below.
      if (pc && member.get() != &u && pc->linked_unit().get() == &u) cost += cost_of(*member);
    }
  }
  if (u.id == leading_unit_id) cost += cost_of(u);
  if (cost >= 1) {
    const double c2 = cm - 28.0;
    show_figure(figure_222, static_cast<uint32_t>(std::min<int64_t>(cost, UINT32_MAX)), count_icon, right,
                static_cast<float>(rhe(top + s * c2)), 0.0f);
  } else {
    figure_222.clear();
  }
}

void small_status_drawer_t::show_figure(figure_t& figure, uint32_t number, int32_t icon_id, float x, float y,
                                        float x_shift) {
  const float s = static_cast<float>(g_screenScale);
  if (!figure.icon_made) {
    figure.icon_made = true;
    figure.icon = record_image(icon_id, s, x, y);
  }
  // The digits are made anew on every call because the number may have changed. At scale 1, an x
  // of 1024 and a shift of -24 start them at 1024 - 12 - 24 = 988.
  figure.digits.clear();
  for (const image_source_t& source :
       number_sources(number, s, static_cast<float>(rhe(x - 12.0f * s + x_shift)),
                      static_cast<float>(rhe(y - 12.0f * s)), -digit_advance, digit_records))
    figure.digits.emplace_back(source);
}

// Relies on wants_draw() having finished the layout. With depth testing off the order of the calls
// decides what lies on top: figures, frame, gauges and icon, texts, and the corner picture last.
void small_status_drawer_t::draw(draw_context_t& context, int32_t /*pass*/, int32_t /*a*/, int32_t /*b*/) {
  context.engage();
  graphic::render_state_scope_t no_depth(D3DRS_ZENABLE, 0);
  for (figure_t* figure : {&figure_222, &figure_223}) {
    figure->icon.draw(true);
    for (image_t& digit : figure->digits) digit.draw(true);
  }
  if (frame) frame->Render(frame_placement);
  for (image_t& image : images) image.draw(true);
  if (!texts.empty() && !styles.empty() && styles.front().font) {
    graphic::render_state_scope_t z_write(D3DRS_ZWRITEENABLE, 0);
    graphic::render_state_scope_t alpha_test(D3DRS_ALPHATESTENABLE, 1);
    // Together with the reference of 0 this drops fully transparent pixels and keeps those with
    // any alpha.
    graphic::render_state_scope_t alpha_function(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    graphic::render_state_scope_t alpha_reference(D3DRS_ALPHAREF, 0);
    D3DFont& font = *styles.front().font;
    static const float outline[6] = {1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f};
    // All outlines are drawn before any coloured text; doing both item by item would let one
    // text's outline cover the letters of a neighbour already drawn.
    for (const text_item_t& item : texts)
      draw_text_in_colour(font, outline_colour, static_cast<float>(item.x), static_cast<float>(item.y),
                          outline, 3, item.text);
    for (const text_item_t& item : texts)
      draw_text_in_colour(font, item.colour, static_cast<float>(item.x), static_cast<float>(item.y), nullptr,
                          0, item.text);
  }
  corner.draw(true);
}

}  // namespace kestrin::battle
