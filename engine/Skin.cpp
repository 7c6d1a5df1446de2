/*
 * Runs a skin's life from creation to removal from the draw list. `create_skin` picks the kind by
 * the files that exist, and `initialize` looks up the skin's tables. `play` turns a motion text
 * into a request plus follow-up steps and starts it; `advance` then handles waiting ends, runs the
 * hooks and passes scaled time to `update`. Every end goes through `finish_motion`, which starts
 * the next step or reports to the callback. Callbacks and hooks may destroy the skin, so these
 * methods return false when it is gone, and the caller must not touch it afterwards.
 */
#include "engine/Skin.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/ArticulatedSkin.h"
#include "engine/BillboardSkin.h"
#include "engine/ModelSkin.h"
#include "engine/SpriteSkin.h"
#include "foundation/CharLower.h"
#include "foundation/FileKind.h"
#include "platform/win32/CodePage.h"

namespace kestrin {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// The position of the first character c at or after from, whole characters only (a trail byte
/// that happens to equal c is not one); npos when none.
size_t FindChar(const std::string& text, size_t from, char c) {
  for (size_t i = from; i < text.size();) {
    // In a double-byte code page such as 932, the second byte of a character can have the value of
    // ']', so both bytes are skipped together. A lead byte at the very end moves `i` past the
    // size, which just ends the loop.
    if (win32::IsDBCSLeadByte(static_cast<unsigned char>(text[i]))) {
      i += 2;
      continue;
    }
    if (text[i] == c) return i;
    ++i;
  }
  return std::string::npos;
}

/// The member of an object, or null.
const deserialize::value_t* Member(const deserialize::object_t* object, const std::string& name) {
  // Accepting null lets callers chain lookups through tables a skin may lack. The result points
  // into the object and lasts only as long as the entry does.
  if (!object) return nullptr;
  auto it = object->find(name);
  return it == object->end() ? nullptr : &it->second;
}

bool FileExists(FileKind kind, const std::string& name) {
  char path[kMaxPathBytes];
  FormatFilePath(path, kind, name.c_str());
  return FindFile(path) == 1;
}

}  // namespace

// ---- motions ----

motion_request_t skin_t::parse_motion(std::string_view text, const std::string& default_name,
                                      std::optional<float> short_value) {
  motion_request_t r;
  r.name = std::string(text);
  // The table's pull value is only a starting point; prefixes in the text can replace or cancel it
  // below.
  if (short_value && !std::isnan(*short_value)) {
    r.flags |= kMotionPull;
    r.value = *short_value;
  }
  // Empty text keeps an empty name; `default_name` is used only for text made up entirely of
  // prefixes.
  if (text.empty()) return r;

  const std::string lower = LowerMultiByte(text);
  size_t i = 0;
  bool prefixed = false;
  // Prefixes may come in any order and number, and a later pull prefix overrides an earlier one.
  // "@[0.2]Run" gives loop, ends on signal and pull with value 0.2, and the name "run".
  while (i < lower.size()) {
    const char c = lower[i];
    if (c == '#') {
      // A pull with NaN as its value, which also replaces a number taken from `short_value`.
      r.flags |= kMotionPull;
      r.value = kNaN;
      ++i;
    } else if (c == '*') {
      r.flags |= kMotionEndsOnSignal;
      ++i;
    } else if (c == '@') {
      r.flags |= kMotionLoop | kMotionEndsOnSignal;
      ++i;
    } else if (c == '[') {
      size_t close = FindChar(lower, i + 1, ']');
      // Without a closing bracket the '[' is no prefix and stays as the start of the name.
      if (close == std::string::npos) break;
      if (close == i + 1) {
        // Empty brackets cancel the pull, including one that came from `short_value`.
        r.flags &= ~kMotionPull;
        r.value = kNaN;
      } else {
        // strtod gives 0 for text that is not a number, so such brackets still ask for a pull, of
        // value 0.
        r.value = float(std::strtod(lower.substr(i + 1, close - i - 1).c_str(), nullptr));
        r.flags |= kMotionPull;
      }
      i = close + 1;
    } else {
      break;  // a double-byte character's lead byte ends the prefixes too
    }
    prefixed = true;
  }
  if (i >= lower.size())
    r.name = default_name;
  else
    r.name = prefixed ? lower.substr(i) : lower;
  return r;
}

resolved_motion_t skin_t::resolve_motion(std::string_view text) const {
  resolved_motion_t out;
  // The default name is empty here because the text is itself the key for the table lookup.
  out.request = parse_motion(text, std::string(), short_value);
  const deserialize::value_t* member = Member(motion_table, out.request.name);
  // A motion without an entry is played under its own name with the flags from its text.
  if (!member) return out;
  // The entry replaces the whole request, flags included, and is not looked up again. If "run"
  // maps to "@", the name stays "run" and the motion loops.
  if (member->is_leaf() && deserialize::tag_kind(*member->tag()) == deserialize::kind_string) {
    out.request = parse_motion(member->to_string(), out.request.name, short_value);
  } else if (const deserialize::array_t* steps = member->as_array_or_null(); steps && !steps->empty()) {
    out.request = parse_motion((*steps)[0].to_string(), out.request.name, short_value);
    // Steps are stored last first because `finish_motion` takes them from the back: entries a, b,
    // c give request a and sequence {c, b}. A step made only of prefixes repeats the first step's
    // name.
    for (size_t k = steps->size() - 1; k >= 1; --k) {
      motion_request_t step = parse_motion((*steps)[k].to_string(), out.request.name, short_value);
      if (!step.name.empty()) out.sequence.push_back(std::move(step));
    }
  }
  return out;
}

const resolved_motion_t& skin_t::resolve_motion_kept(const std::string& text) {
  // A NaN pull value is kept as itself: compared by its bits, not by ==.
  const auto same_value = [](const std::optional<float>& a, const std::optional<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::memcmp(&*a, &*b, sizeof(float)) == 0;
  };
  // Answers depend on the table and the pull value, so a change of either drops them all. The
  // table is compared by address, not by content.
  if (kept_table_ != motion_table || !same_value(kept_short_value_, short_value)) {
    kept_motions_.clear();
    kept_next_ = 0;
    kept_table_ = motion_table;
    kept_short_value_ = short_value;
  }
  for (const kept_motion_t& k : kept_motions_)
    if (k.text == text) return k.resolved;
  // A skin asked for many names keeps the last few (replaced in turn), never a growing list.
  constexpr size_t kKeptMotions = 8;
  // The vector may move its elements as it grows, so a reference returned by an earlier call must
  // not be used after this one.
  if (kept_motions_.size() < kKeptMotions) {
    kept_motions_.push_back({text, resolve_motion(text)});
    return kept_motions_.back().resolved;
  }
  // The ninth different name overwrites slot 0, the tenth slot 1, and so on round the eight slots.
  kept_motion_t& slot = kept_motions_[kept_next_];
  kept_next_ = (kept_next_ + 1) % kKeptMotions;
  slot.text = text;
  slot.resolved = resolve_motion(text);
  return slot.resolved;
}

std::vector<double> skin_t::motion_timings(const std::string& name) const {
  std::vector<double> times;
  if (const deserialize::value_t* member = Member(timing_table, name)) {
    if (const deserialize::array_t* list = member->as_array_or_null()) {
      for (const deserialize::value_t& v : *list) times.push_back(v.to_double());
    } else if (is_number(*member)) {
      times.push_back(member->to_double());
    }
  }
  // Without timings the motion's length serves as its single time, taken just short of the end and
  // never below 0.
  if (times.empty())
    if (const deserialize::value_t* length = Member(length_table, name); length && is_number(*length))
      times.push_back(std::max(0.0, length->to_double() - DBL_EPSILON));
  return times;
}

double skin_t::motion_length(const std::string& name) const {
  if (const deserialize::value_t* length = Member(length_table, name); length && is_number(*length))
    return length->to_double();
  std::vector<double> times = motion_timings(requested_motion);
  return (times.empty() ? 0.0 : times.front()) + DBL_EPSILON;
}

bool skin_t::stop(stop_state state) {
  // With nothing playing, no callback runs and the skin surely still exists.
  if (!playing) return true;
  // Meant for a derived destructor, while `end_motion` still reaches that class. The weak pointer
  // has already expired by then, so the check below would be meaningless.
  if (state == stop_state::destroyed) {
    finish_motion(state);
    return true;
  }
  // Needs a skin held by a shared pointer; otherwise the weak pointer is empty and the skin would
  // count as gone.
  std::weak_ptr<skin_t> alive = weak_from_this();
  finish_motion(state);
  return !alive.expired();
}

void skin_t::finish_motion(stop_state state) {
  // Moved to a local so that it is called at most once, outlives the skin if it destroys it, and
  // can itself start a new motion with a new callback.
  callback_t done = std::move(callback);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly.
  callback = nullptr;
  pending_stop = false;
  ends_on_signal = false;
  end_signal = false;
  double remaining = 0;
  end_motion(state, remaining);
  playing = false;
  // Only a motion that finished goes on to its follow-up steps; a replaced or destroyed one drops
  // them.
  if (state != stop_state::finished) pending_sequence.clear();
  while (state == stop_state::finished && !pending_sequence.empty()) {
    motion_request_t next = std::move(pending_sequence.back());
    pending_sequence.pop_back();
    const bool loop = next.flags & kMotionLoop;
    const bool same = loop && next.name == current_motion.name;
    // A step that cannot start is skipped and the next one tried; if none starts, the callback
    // below reports the end.
    if (!start_motion(next.name, loop, same)) continue;
    playing = true;
    looping = loop;
    ends_on_signal = next.flags & (kMotionLoop | kMotionEndsOnSignal);
    current_motion = std::move(next);
    end_signal = false;
    pending_stop = false;
    // The callback passes on to the new step, so it reports once, after the last step rather than
    // after each.
    callback = std::move(done);
    return;
  }
  // Must stay last: the callback may destroy the skin, and no member is touched after it.
  if (done) done(*this, remaining, state);
}

bool skin_t::play(double start, const std::string& name) {
  // Ending the old motion runs its callback, which may destroy the skin.
  if (!stop(stop_state::replaced)) return false;
  // The kept answer stands until the next play, and no look's start plays again.
  const resolved_motion_t& resolved = resolve_motion_kept(name);
  // Compared before `current_motion` is overwritten below.
  const bool same = resolved.request.name == current_motion.name;
  const bool started = start_motion(resolved.request.name, true, same);
  playing = true;
  requested_motion = name;
  current_motion = resolved.request;
  if (!pending_sequence.empty() || !resolved.sequence.empty()) pending_sequence = resolved.sequence;  // mostly both empty
  end_signal = false;
  looping = true;
  // This form loops whatever the text's flags say, so the motion ends only by a signal, a stop or
  // another play.
  ends_on_signal = true;
  interruptible = true;
  callback = nullptr;
  pending_stop = false;
  // Starting partway calls `update` directly, so `start` is not scaled by `speed` and no hook
  // runs.
  if (started && start > 0) {
    std::weak_ptr<skin_t> alive = weak_from_this();
    update(start);
    return !alive.expired();
  }
  return true;
}

bool skin_t::play(double start, const std::string& name, callback_t done) {
  if (!stop(stop_state::replaced)) return false;
  const resolved_motion_t& resolved = resolve_motion_kept(name);
  const bool loop = resolved.request.flags & kMotionLoop;
  // Only a looping motion can count as the same one; a repeated one-shot is always started as new.
  const bool same = loop && resolved.request.name == current_motion.name;
  const bool started = start_motion(resolved.request.name, loop, same);
  playing = true;
  requested_motion = name;
  // A looping motion has no end of its own, so it must also accept the signal.
  ends_on_signal = resolved.request.flags & (kMotionLoop | kMotionEndsOnSignal);
  current_motion = resolved.request;
  if (!pending_sequence.empty() || !resolved.sequence.empty()) pending_sequence = resolved.sequence;  // mostly both empty
  looping = loop;
  end_signal = false;
  callback = std::move(done);
  // A motion that could not start still reports, in the next advance.
  pending_stop = !started && callback;
  if (started && start > 0) {
    std::weak_ptr<skin_t> alive = weak_from_this();
    update(start);
    return !alive.expired();
  }
  return true;
}

// ---- frame ----

bool skin_t::advance(double dt) {
  // A pause gives a step of 0 instead of skipping the frame: waiting ends, hooks and `update`
  // still run. Unpaused, speed 2 and dt 0.016 give 0.032.
  const double scaled = pause_count > 0 ? 0.0 : speed * dt;
  if (pending_stop) {
    // Cleared before the stop, because the callback may play a new motion that sets it again.
    pending_stop = false;
    if (!stop(stop_state::finished)) return false;
  }
  if (end_signal) {
    // The signal is used up even when the current motion ignores it, so it cannot end a later one.
    end_signal = false;
    if (ends_on_signal && !stop(stop_state::finished)) return false;
  }
  std::weak_ptr<skin_t> alive = weak_from_this();
  // The hooks run from copies: one may destroy the skin, and with it the member.
  if (advance_hook) {
    hook_t hook = advance_hook;
    hook(*this, scaled);
    if (alive.expired()) return false;
  }
  if (owner_hook) {
    hook_t hook = owner_hook;
    hook(*this, scaled);
    if (alive.expired()) return false;
  }
  if (owner) {
    owner->skin_advanced(scaled);
    if (alive.expired()) return false;
  }
  return update(scaled);
}

D3DXVECTOR3 skin_t::vertical_point(float fraction) const {
  // Without a record the height is a tiny positive number, which leaves the point practically at
  // the position. The power flattens tall skins: a height of 32 becomes 16, so fraction 0.5 lies 8
  // above the position.
  const float h = record ? scale * extra_scale * record->height * height_factor : FLT_MIN;
  return position + D3DXVECTOR3(0, std::pow(h, 0.8f) * fraction, 0);
}

D3DXVECTOR3 skin_t::point_at(float fraction, bool /*straight_up*/) { return vertical_point(fraction); }

D3DXVECTOR3 skin_t::anchor() {
  anchor_cache = point_at(0.5f, true);
  return anchor_cache;
}

// ---- life ----

bool skin_t::initialize(const skin_description_t& d) {
  // Comes first because the draw-list step below needs `field`.
  adopt(d);
  if (!record_looked_up) {
    // Set even if nothing is found, so initializing again does not repeat the search.
    record_looked_up = true;
    record = find_btl_skin(d.name, d.variant);
  }
  const std::string name = LowerMultiByte(d.name);
  const deserialize::object_t* motions = skin_table_section(kMotionSection);
  const deserialize::value_t* own = Member(motions, name);
  // An entry that is not an object counts as missing and leads to the fallback entry; timings and
  // lengths have no such fallback.
  motion_table = own ? own->as_object_or_null() : nullptr;
  if (!motion_table)
    if (const deserialize::value_t* fallback = Member(motions, std::string()))
      motion_table = fallback->as_object_or_null();
  const deserialize::value_t* timings = Member(skin_table_section(kTimingSection), name);
  timing_table = timings ? timings->as_object_or_null() : nullptr;
  const deserialize::value_t* lengths = Member(skin_table_section(kLengthSection), name);
  length_table = lengths ? lengths->as_object_or_null() : nullptr;
  // Cleared first so that a value from an earlier initialization does not survive.
  short_value.reset();
  if (const deserialize::value_t* pull = Member(motion_table, kShortMember); pull && is_number(*pull))
    short_value = float(pull->to_double());

  std::shared_ptr<field::skin_field_t> scene = field.lock();
  // A skin that already has a `list` stays out of the field's draw list. The flag records which
  // case applied, so the destructor removes only what was added here.
  if (!list && scene) {
    scene->draw_list().add(*this);
    scene->draw_list().mark_changed();
    in_draw_list = true;
  } else {
    in_draw_list = false;
  }
  return true;
}

void skin_t::adopt(const skin_description_t& d) {
  scale = d.scale;
  advanced_by_list = d.advanced_by_list;
  description = d;
  // The kept description drops its field; the skin reaches the field through `field` alone,
  // locking it before use.
  description.field.reset();
  field = d.field;
}

skin_t::~skin_t() {
  // The field may be gone before the skin, in which case there is no list left to leave.
  if (in_draw_list)
    if (std::shared_ptr<field::skin_field_t> scene = field.lock()) scene->draw_list().remove(this);
}

// ---- null skin ----

null_skin_t::~null_skin_t() { stop(stop_state::destroyed); }

bool null_skin_t::start_motion(const std::string& name, bool loop, bool /*same*/) {
  // An infinite timer stays infinite when time is subtracted, so a loop never finishes by itself.
  timer = loop ? std::numeric_limits<double>::infinity() : kMotionSeconds;
  last_started = name;
  return true;
}

void null_skin_t::end_motion(stop_state /*state*/, double& remaining) {
  // A timer below 0 is the time by which the step overshot the end: 0.1 left and a step of 0.25
  // give 0.15 remaining. An infinite timer gives 0.
  remaining = std::max(0.0, -timer);
  timer = std::numeric_limits<double>::infinity();
}

bool null_skin_t::update(double dt) {
  if (!playing) return true;
  timer -= dt;
  // The stop may start a follow-up step or destroy the skin, so its answer is returned as it is.
  if (timer <= 0) return stop(stop_state::finished);
  return true;
}

// ---- making ----

std::shared_ptr<skin_t> make_null_skin(const skin_description_t& description) {
  return make_skin<null_skin_t>(description, "kestrin::null_skin_t");
}

std::shared_ptr<skin_t> create_skin(const skin_description_t& description) {
  std::shared_ptr<skin_t> skin;
  // The order sets the priority when a name has several files: mesh, then articulated, then
  // sprite, which is tried without a file check.
  if (FileExists(file_kind::kMesh, description.name))
    skin = make_model_skin(description);
  else if (FileExists(file_kind::kArticulated, description.name))
    skin = make_articulated_skin(description);
  else
    skin = make_sprite_skin(description);
  // If the chosen kind cannot be made, the null skin stands in; the other kinds are not tried.
  return skin ? skin : make_null_skin(description);
}

void clear_skin_caches() {
  clear_direction_modes();
  clear_deferred_skin_holds();
}

}  // namespace kestrin
