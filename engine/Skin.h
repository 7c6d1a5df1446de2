#pragma once
// Skins: the drawn body of a battle unit or of another figure on a field map.
// A skin stands at a position in the field's draw list and plays motions
// (named animations) that its owner asks for, with aliases, sequences and
// timings from the skin table. Four kinds exist: a model (an X file), an
// articulated SpriteStudio 5 project, a sprite file, and the null skin that
// draws nothing and plays every motion as a short wait.
//
// Owners' callbacks may destroy the skin they are called for, so every
// operation that runs one checks a weak reference afterwards and answers
// false instead of touching a destroyed skin.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/DrawList.h"
#include "engine/SkinField.h"
#include "engine/SkinTable.h"

namespace kestrin {

/// What a skin is made from.
struct skin_description_t {
  float scale = 1;
  /// The draw list calls `advance` every frame (owners that drive the skin themselves leave it off).
  bool advanced_by_list = false;
  /// The look's name, lower case.
  std::string name;
  /// With the name, the skin's "btlSkin" record.
  int32_t variant = 0;
  /// The field the skin stands in.
  std::shared_ptr<field::skin_field_t> field;
};

/// A look that could not be loaded; the message is the kind's class name.
class initialize_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Motion request flags.
inline constexpr uint32_t kMotionLoop = 1;
inline constexpr uint32_t kMotionEndsOnSignal = 2;
inline constexpr uint32_t kMotionPull = 4;

/// A motion to play: its name, flags and value (the camera pull with kMotionPull; NaN: the default).
struct motion_request_t {
  std::string name;
  uint32_t flags = 0;
  float value = std::numeric_limits<float>::quiet_NaN();
};

/// The motion to play now and those to play after it (the next one at the back).
struct resolved_motion_t {
  motion_request_t request;
  std::vector<motion_request_t> sequence;
};

/// A long-lived owner that a skin tells of each advance, where an owner hook would run: a plain call
/// through a pointer, with no copy of a closure each frame. The owner clears the pointer before it goes.
class skin_owner_t {
 public:
  /// One advance of the skin, in its scaled seconds.
  virtual void skin_advanced(double seconds) = 0;

 protected:
  ~skin_owner_t() = default;
};

/// The common skin.
class skin_t : public field::drawable_t, public std::enable_shared_from_this<skin_t> {
 public:
  /// How a motion ended.
  enum class stop_state : int32_t {
    finished = 0,   ///< it came to its end, or the owner's end signal ended it
    stopped = 1,    ///< an owner stopped the skin
    replaced = 2,   ///< a new motion was started
    destroyed = 3,  ///< the skin is being destroyed
  };
  /// (skin, scaled seconds)
  using hook_t = std::function<void(skin_t&, double)>;
  /// (skin, remaining seconds, how it ended)
  using callback_t = std::function<void(skin_t&, double, stop_state)>;

  ~skin_t() override;

  /// The point at half the skin's height (kept in `anchor_cache`).
  D3DXVECTOR3 anchor() override;
  /// Once a frame; false when the skin was destroyed during the call.
  bool advance(double dt) override;

  /// Loads the look; the base part looks up the table entries and joins the field's draw list.
  virtual bool initialize(const skin_description_t& description);
  /// A point above the position: a fraction of the skin's height, straight up or up on the screen.
  virtual D3DXVECTOR3 point_at(float fraction, bool straight_up);
  /// Brings the look up to date at once.
  virtual void refresh() {}
  /// The ground under the skin, or the record given when the skin does not follow the ground.
  virtual const field::ground_query_t* ground_probe(const field::ground_query_t* record) { return record; }
  /// Starts a resolved motion on the look; false for an empty or unknown name.
  virtual bool start_motion(const std::string& name, bool loop, bool same) = 0;
  /// Ends the look's motion; remaining gets the seconds it had left (0 when the kind has none).
  virtual void end_motion(stop_state state, double& remaining) = 0;
  /// Advances the look; false when the skin was destroyed during the call.
  virtual bool update(double dt) = 0;

  /// Starts a looping motion that ends on the owner's signal; false when the skin did not survive
  /// the end of the previous one.
  bool play(double start, const std::string& name);
  /// Starts a motion whose end is reported to the callback.
  bool play(double start, const std::string& name, callback_t callback);
  /// Ends the motion and its sequence; whether the skin still exists afterwards.
  bool stop(stop_state state);

  /// A motion request from text with its prefixes: '#' pull by default, '*' ends on signal,
  /// '@' loops and ends on signal, "[x]" pull by x ("[]": no pull).
  static motion_request_t parse_motion(std::string_view text, const std::string& default_name,
                                       std::optional<float> short_value);
  /// The request to play now and its sequence, through the skin's motion table when it has one.
  resolved_motion_t resolve_motion(std::string_view text) const;
  /// The same, kept from the last plays of the text: owners play a few names over and over (an idle
  /// loop, a walk, a jump), and reading one again lowers and copies it each time. The kept answers
  /// go when the motion table or the pull value changes. The reference lasts until the next call.
  const resolved_motion_t& resolve_motion_kept(const std::string& text);
  /// The hit times of a motion, in seconds from its start.
  std::vector<double> motion_timings(const std::string& name) const;
  /// The length of a motion in seconds.
  double motion_length(const std::string& name) const;

  // ---- set by owners ----
  float scale = 1;
  float extra_scale = 1;
  float alpha_factor = 1;
  float brightness = 1;
  float part_value = 1;
  int32_t alpha = 255;
  uint32_t color = 0xFFFFFFFF;
  float height_factor = 1;
  /// Yaw in radians.
  float facing = 0;
  double speed = 1;
  /// Above 0 the skin's time stands still.
  int32_t pause_count = 0;
  hook_t advance_hook;
  hook_t owner_hook;
  /// Told of each advance right after the owner hook.
  skin_owner_t* owner = nullptr;
  bool pull_toward_camera = false;
  /// Set by the owner when its movement ended; ends a motion that ends on signal.
  bool end_signal = false;
  /// The running motion may be cut short by its owner (always so for a looping one started by `play`).
  bool interruptible = true;
  // The skin's own flags that each advance reads, beside the owner's above.
  bool playing = false;
  bool ends_on_signal = false;
  bool looping = false;
  bool in_draw_list = false;
  bool pending_stop = false;

  // ---- the skin's own state ----
  std::weak_ptr<field::skin_field_t> field;
  /// The description it was made from (without the field).
  skin_description_t description;
  const btl_skin_record_t* record = nullptr;
  bool record_looked_up = false;
  /// The record's size and height, or what a skin without a record is taken to have.
  float table_size() const { return record ? record->size : kDefaultSkinSize; }
  float table_height() const { return record ? record->height : kDefaultSkinHeight; }
  std::optional<float> short_value;
  std::string requested_motion;
  motion_request_t current_motion;
  std::vector<motion_request_t> pending_sequence;
  std::string last_started;
  callback_t callback;
  D3DXVECTOR3 anchor_cache{0, 0, 0};
  /// The skin's entries of the skin table's sections "1", "4" and "5", or null.
  const deserialize::object_t* motion_table = nullptr;
  const deserialize::object_t* timing_table = nullptr;
  const deserialize::object_t* length_table = nullptr;

 protected:
  /// Motions resolved through `resolve_motion_kept`, with the table and pull value they were read with.
  struct kept_motion_t {
    std::string text;
    resolved_motion_t resolved;
  };
  std::vector<kept_motion_t> kept_motions_;
  const deserialize::object_t* kept_table_ = nullptr;
  std::optional<float> kept_short_value_;
  size_t kept_next_ = 0;

  skin_t() = default;
  /// Takes scale, flags, name, variant and field from a description (each kind does it first).
  void adopt(const skin_description_t& description);
  /// Ends the motion: runs the next step of its sequence or the callback.
  void finish_motion(stop_state state);
  /// The straight-up point of `point_at`.
  D3DXVECTOR3 vertical_point(float fraction) const;
};

/// The skin that draws nothing and plays every motion as a 0.1 s wait.
class null_skin_t : public skin_t {
 public:
  /// Seconds a motion that does not loop lasts.
  static constexpr double kMotionSeconds = 0.1;

  ~null_skin_t() override;
  void prepare() override {}
  void draw(int) override {}
  bool start_motion(const std::string& name, bool loop, bool same) override;
  void end_motion(stop_state state, double& remaining) override;
  bool update(double dt) override;

  double timer = std::numeric_limits<double>::infinity();
};

/// Makes the skin whose look files exist for the name (model, else articulated, else sprite);
/// throws `initialize_error` when its look cannot be loaded.
std::shared_ptr<skin_t> create_skin(const skin_description_t& description);
std::shared_ptr<skin_t> make_null_skin(const skin_description_t& description);

/// Constructs a skin of a kind and initializes it; throws `initialize_error` naming the kind.
template <class T>
std::shared_ptr<skin_t> make_skin(const skin_description_t& description, const char* kind_name) {
  std::shared_ptr<T> skin = std::make_shared<T>();
  if (!skin->initialize(description)) throw initialize_error(kind_name);
  return skin;
}

/// Empties the process-wide caches of the skins (direction modes, deferred holds); the battle's
/// cache release calls it.
void clear_skin_caches();

}  // namespace kestrin
