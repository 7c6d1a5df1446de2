#pragma once
// The puppet: a battle unit's body on the field. It owns the unit's skin,
// keeps its grid position, facing, fades and the bob of hovering units, and
// plays what the unit does as commands on two queues, the animation queue
// and the action queue. A queue runs its commands at once until one makes
// it halt or wait; the skin's per-frame call resumes it.

#include <bit>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "battle/system/grid.h"
#include "battle/system/unit.h"
#include "battle/system/unit_puppet.h"
#include "engine/Skin.h"
#include "field/CollisionMesh.h"

namespace kestrin::battle {

class field_puppet_t;

/// One step of a puppet's timeline.
class puppet_command_t {
 public:
  virtual ~puppet_command_t() = default;
  /// Runs the step; `owner` holds this command and may be emptied by it (move executors).
  virtual void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) = 0;
};
/// Commands of the action queue.
class action_command_t : public puppet_command_t {};
/// Commands of the animation queue.
class anime_command_t : public puppet_command_t {};

/// A timed fade of one value.
struct fade_t {
  double elapsed = 0.0;
  double duration = 0.0;
  float start = 1.0f;
  float target = 1.0f;
  float current = 1.0f;
  /// Starts a fade; false when the target is already both target and current.
  bool retarget(float value, double seconds);
  /// Advances a running fade; false when it was not running (the usual case, asked every frame, answers
  /// without the call).
  bool advance(double seconds) { return elapsed < duration && step(seconds); }
  /// One step of a running fade.
  bool step(double seconds);
};

/// Idle names every puppet starts with, and the walking one.
inline constexpr const char* stand_anime_name = "@stand";
inline constexpr const char* air_anime_name = "@air";
inline constexpr const char* run_anime_name = "run";

/// A unit's body with its two command queues.
class field_puppet_t : public puppet_t, public skin_owner_t {
 public:
  /// A move executor: lives on as the puppet's executor while the action queue is halted.
  class action_execute_t : public action_command_t {
   public:
    void execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) override;
    /// Called once when the executor takes over.
    virtual void start(field_puppet_t& /*puppet*/) {}
    /// Each puppet update; false when the move is over.
    virtual bool update(field_puppet_t& puppet, double seconds) = 0;

    /// The puppet it moves, set by `start` (none: the move is over at its first update).
    field_puppet_t* puppet = nullptr;
  };
  // The move executors (move_executors.h).
  class base_move_execute_t;
  class ground_move_execute_t;
  class ground_jump_execute_t;
  class air_move_execute_t;
  class burpup_execute_t;

  class command_queue_t {
   public:
    /// Runs the waiting commands; true when the queue reports a change. An idle or halted queue (the
    /// usual cases, asked every frame; a halted one waits for its executor or animation) answers
    /// without the call.
    bool run(field_puppet_t& puppet) {
      if (halted || (!waiting() && commands.empty() && !ran && !refresh)) return false;
      return run_commands(puppet);
    }
    /// Halted, waiting on another queue or waiting a time.
    bool active() const { return halted || waiting_on || wait > 0.0; }
    /// Waiting on another queue or a time (a halt alone is not a wait).
    bool waiting() const { return waiting_on || wait > 0.0; }
    /// Counts down the wait and drops a finished other-queue wait.
    void tick(double seconds) {
      if (wait > 0.0 || waiting_on) tick_waits(seconds);
    }

    std::list<std::unique_ptr<puppet_command_t>> commands;
    double wait = 0.0;
    command_queue_t* waiting_on = nullptr;
    bool halted = false;
    bool refresh = false;
    bool ran = true;

   private:
    bool run_commands(field_puppet_t& puppet);
    void tick_waits(double seconds);
  };

  explicit field_puppet_t(const puppet_record_t& record);
  ~field_puppet_t() override;
  void leave_battle() override;
  field_puppet_t(const field_puppet_t&) = delete;
  field_puppet_t& operator=(const field_puppet_t&) = delete;

  /// Loads the skin and puts the puppet on the field; the load's `initialize_error` passes out.
  bool bind_skin(const puppet_record_t& record);
  /// The same with a skin already made (false without one).
  bool bind_skin(const puppet_record_t& record, std::shared_ptr<skin_t> made);
  /// Swaps in a new skin for a path, keeping where and how the old one stood; false without one.
  bool create(const std::string& path, float size, int32_t skin_value = 0);

  void push_anime(std::unique_ptr<puppet_command_t> command);
  void push_action(std::unique_ptr<puppet_command_t> command);
  /// Takes the waiting action commands out, runs `push` and puts them back behind what it queued.
  /// (A template: every move leg passes one, and a closure in a `std::function` was an allocation.)
  template <class Push>
  void set_action_aside(Push&& push) {
    std::list<std::unique_ptr<puppet_command_t>> waiting = std::move(action_queue.commands);
    action_queue.commands.clear();
    push();
    action_queue.commands.splice(action_queue.commands.end(), waiting);
  }

  void set_position(float gx, float gy);
  void move_keeping_elevation(float gx, float gy);
  /// Stands at a grid position as it is (its height kept, not put on the ground).
  void place_at(const grid_position_t& at);
  /// The facing 0-3 nearest the skin's yaw.
  int32_t direction() const override;
  /// Turns to a facing (0 for one outside 0-3).
  void set_facing(int64_t facing);
  void set_alpha(float target, double seconds);
  void set_lightness(float target, double seconds);
  bool is_busy() const override { return action_queue.active() || anime_queue.active(); }
  float visual_height() const override;
  float body_height() const override { return skin ? skin_body_height(*skin, size_factor) : FLT_MIN; }
  void clear_alpha_fade() override;
  void set_alpha_now(float value) override { set_alpha(value, 0.0); }
  std::optional<float> skin_size_factor() const override;
  std::shared_ptr<skin_t> body_skin() const override { return skin; }
  bool play_named(const std::string& name);
  void clear_pending_animes();
  /// The idle animation when nothing else plays: with nothing waiting in the animation queue and the
  /// skin playing (every frame of an idle puppet), nothing is done.
  void play_stand() {
    if (!anime_queue.run(*this) && skin && skin->playing) return;
    start_stand();
  }
  /// Starts the idle animation (standing, or floating when airborne).
  void start_stand();
  /// One frame of puppet time (frame time scaled by the skin's speed). Most frames of most puppets
  /// are quiet (no fade, command, wait, move, lift or change of idle state) and only count the time
  /// and, when hovering, bob; those are told apart here with a few flags.
  void update(double seconds) {
    since_moved += seconds;
    if (!quiet()) return busy_update(seconds);
    if (!(hover > 0.0f)) return;
    // The usual hovering frame straight to the bob in place (`bob_step` would choose it too, a call later).
    if (grid.cached_gx != grid.gx || grid.cached_gy != grid.gy) return bob_step(seconds, false);
    hover_clock += seconds;
    bob_in_place(seconds);
  }
  /// The skin's advance drives the puppet.
  void skin_advanced(double seconds) final { update(seconds); }
  void update_transform();

  // ---- moves (move_planning.cpp) ----
  /// One straight leg of a move to the target cell; the move goes on with a new move command.
  void start_move(const grid_2& target, float speed);
  void move_leg(const grid_2& end, const grid_2& target, float speed);
  /// A straight flight to a position, and the default idle names back when animated.
  void warp(const grid_position_t& destination, int32_t trail, bool face, bool animate, float speed);
  /// An arc from a start to an end over a time.
  void burp_up(const grid_position_t& start, const grid_position_t& end, double duration);
  /// Bumps the shadow's lifted bit to the airborne state and the running flights.
  void refresh_lifted() { contact.flags = (contact.flags & ~1u) | ((airborne || flights > 0) ? 1u : 0u); }
  /// The landing pause of the skin's record; 0 without one.
  float landing_pause() const;

  /// What the shadow asks: the ground-contact record it is drawn with (the contact, or the ground the
  /// skin found under itself when it follows the ground), its opacity and whether the body is moving.
  ::CollisionWalker* shadow_record();
  float shadow_opacity() const;
  bool shadow_in_motion() const;

  // ---- what effects and the unit ask of a body ----
  vec3_t attachment_point(int32_t number) override;
  float effect_height() const override;
  float screen_lift() const override { return lift; }
  void push_alpha(float value, double duration) override;
  void queue_wait(double seconds) override;
  void queue_callback(std::function<void()> callback) override;
  void set_elevation(float height) override;
  void set_hover(float height) override { hover = height; }
  vec3_t ground_position() const override;
  void push_move(const grid_2& cell, float speed) override;
  void push_warp(float distance, float speed) override;
  void push_warp(const grid_2& cell, float speed, int32_t trail) override;
  void push_warp(const grid_position_t& at, float speed, int32_t trail) override;
  void push_burpup(const grid_position_t& start, const grid_2& cell, double duration) override;

  // What every frame reads comes first, together: a battle advances many puppets a frame.
  std::shared_ptr<skin_t> skin;
  command_queue_t anime_queue;
  command_queue_t action_queue;
  std::unique_ptr<action_execute_t> executor;
  fade_t alpha_fade;
  fade_t lightness_fade;
  double since_moved = 0.0;
  double hover_clock = 0.0;
  grid_position_t grid;
  float hover = 0.0f;
  float bob = 0.0f;
  float lift = 0.0f;
  bool airborne = false;
  bool was_airborne = false;
  grid_2 last_cell{0, 0};

 private:
  /// The plane position whose cell was last checked.
  float cell_checked_gx_ = 0.0f;
  float cell_checked_gy_ = 0.0f;

 public:
  int32_t flights = 0;
  /// Where the skin and the shadow were last put (x FLT_MAX: not yet).
  struct placed_t {
    float gx = 0.0f;
    float gy = 0.0f;
    float height = 0.0f;
  } placed;
  /// The ground-contact record the shadow is drawn with: its sizes (2.0 and 4.0 until the skin is
  /// bound), the face under the body and, in bit 0 of its flags, whether the body is lifted off the ground.
  ::CollisionWalker contact = make_contact();

  battle_state_t* system = nullptr;
  /// The contact moved onto the ground a ground-following skin found (kept for `shadow_record`).
  ::CollisionWalker probed_contact = make_contact();

  /// The model data the skin was loaded from (the ghosts of a trail load it again).
  skin_description_t look;
  std::string stand_name = stand_anime_name;
  std::string air_stand_name = air_anime_name;
  std::string stand_override;
  std::string air_stand_override;
  bool stand_ok = false;
  double idle_speed = 1.0;
  float size_factor = 1.0f;
  vec3_t lift_offset;
  /// A fallen unit stands on the puppet's cell.
  bool over_fallen_unit = false;
  /// Times the fallen-unit search ran (a cell change each).
  int32_t fallen_searches = 0;

 private:
  static ::CollisionWalker make_contact() {
    ::CollisionWalker c;
    c.radius = 2.0f;
    c.height = 4.0f;
    return c;
  }
  void hook_skin();
  /// A frame does nothing but count the time (and bob): the queues idle, the idle animation playing.
  /// The flags, pointers, waits and lift are or-ed together and their bits tested at once (a wait or
  /// lift of -0 only takes the full frame, which then does just the same).
  bool quiet() const {
    const uint64_t any = std::bit_cast<uint64_t>(anime_queue.wait) | std::bit_cast<uint64_t>(action_queue.wait) |
                         reinterpret_cast<uintptr_t>(anime_queue.waiting_on) |
                         reinterpret_cast<uintptr_t>(action_queue.waiting_on) |
                         reinterpret_cast<uintptr_t>(executor.get()) | std::bit_cast<uint32_t>(lift) |
                         static_cast<uint32_t>(anime_queue.halted | anime_queue.ran | anime_queue.refresh |
                                               action_queue.halted | action_queue.ran | action_queue.refresh |
                                               (airborne != was_airborne));
    return any == 0 && anime_queue.commands.empty() && action_queue.commands.empty() &&
           !(alpha_fade.elapsed < alpha_fade.duration) && !(lightness_fade.elapsed < lightness_fade.duration) &&
           skin && skin->playing;
  }
  /// The frame's work after the time is counted, when it is not quiet.
  void busy_update(double seconds);
  /// A hovering puppet's bob for the frame: towards hover plus bob, at most a unit a second, when its
  /// actions are not halted; `lifted`: the transform is brought up to date even without a change.
  void bob_step(double seconds, bool lifted);
  /// The bob's usual frame, its clock already advanced: in place over ground already read, with a skin,
  /// its actions not halted and no lift.
  void bob_in_place(double seconds);
  /// Sets the bob for the hover clock and answers the height to stand at from `current`: hover plus the
  /// bob, or, far from it, at most a unit a second towards it.
  float bob_height(float current, double seconds);
  /// After a move on the grid: where the body was put, whether it is airborne, its shadow's face.
  void note_moved(const D3DXVECTOR3& world);
  /// The skin at a world point (each coordinate written only when it changed).
  void put_skin_at(const D3DXVECTOR3& world);
  /// The fallen-unit search when the puppet's cell changed.
  void check_cell();
  /// The skin (and the shadow's face) put where the grid position says.
  void transform_to_grid();
  void apply_alpha();
  void apply_lightness();
  /// Queues a command at the back of a queue, in a list node an earlier command left (a walk queues a
  /// few commands a leg; the nodes go round instead of being allocated and freed each time).
  void queue_command(command_queue_t& queue, std::unique_ptr<puppet_command_t> command) {
    if (spare_nodes_.empty()) {
      queue.commands.push_back(std::move(command));
    } else {
      queue.commands.splice(queue.commands.end(), spare_nodes_, spare_nodes_.begin());
      queue.commands.back() = std::move(command);
    }
  }
  /// Emptied list nodes of run commands, for `queue_command` to fill again.
  std::list<std::unique_ptr<puppet_command_t>> spare_nodes_;
  bool registered_ = false;
};

/// The idle speed of a new puppet from one draw of the program-wide generator.
double draw_idle_speed();

/// Makes a body: constructs, binds the skin and lists it. Throws `initialize_error` when the look
/// cannot be loaded (nothing is listed then).
std::unique_ptr<field_puppet_t> make_puppet(const puppet_record_t& record);

}  // namespace kestrin::battle
