#include "battle/action/puppet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "foundation/Random.h"
#include "battle/action/geometry.h"
#include "battle/action/puppet_commands.h"
#include "battle/system/battle_state.h"
#include "battle/system/projection.h"
#include "engine/Skin.h"
#include "field/FieldCollision.h"

namespace kestrin::battle {

namespace {

constexpr double puppet_half_pi = std::numbers::pi / 2.0;
/// How long after the last move the shadow still counts the puppet as moving.
constexpr double puppet_shadow_motion_seconds = 0.1;
/// Closer than this the bob takes its height at once.
constexpr float puppet_hover_snap = 0.01f;
/// Screen pixels below the body at which the lift is measured.
constexpr float puppet_lift_pixels = 10.0f;
/// Keeps the model off the ground it stands on.
constexpr float puppet_ground_gap = 0.01f;
/// Where the effects aim on a body: half its height.
constexpr float puppet_anchor_fraction = 0.5f;

std::string puppet_strip_at(const std::string& name) {
  return !name.empty() && name[0] == '@' ? name.substr(1) : name;
}

/// Whether a plane coordinate lies in cell c as `cell_of` rounds it: g + 65535 in single precision
/// within [c + 65535, c + 65536). Both ends are exact and the sum is not negative there, so truncation
/// is the floor; outside that range (and for NaN) this answers false and the full rounding decides.
/// A walking puppet moves every frame but changes cell a few times a leg; this spares the rounding.
bool puppet_in_cell(float g, int32_t c) {
  if (c < -65535 || c > (1 << 23)) return false;
  const float v = g + 65535.0f;
  return v >= static_cast<float>(c + 65535) && v < static_cast<float>(c + 65536);
}

/// A grid position's height above the ground, as `elevation()` answers it, without the call when the
/// ground under the position is read already (a hovering puppet's bob each frame, in place).
float puppet_elevation(grid_position_t& g) {
  if (g.cached_gx == g.gx && g.cached_gy == g.gy) return g.height - g.ground;
  return g.elevation();
}

/// Puts a grid position a height above the ground, as `set_elevation` does, likewise.
void puppet_set_elevation(grid_position_t& g, float e) {
  if (g.cached_gx == g.gx && g.cached_gy == g.gy)
    g.height = g.ground + e;
  else
    g.set_elevation(e);
}

int32_t puppet_clamp_byte(float v) { return std::clamp(static_cast<int32_t>(v), 0, 255); }

/// Starts a looping idle motion from its name with one leading "@" (it keeps the motion looping and
/// ending on signal as the plain form does); false when the look refused it. The callback form is
/// used only because it tells a refused motion (it then asks to stop), and the callback is dropped
/// again at once.
bool puppet_play_loop(skin_t& skin, const std::string& text) {
  std::weak_ptr<skin_t> alive = skin.weak_from_this();
  if (!skin.play(0.0, text, [](skin_t&, double, skin_t::stop_state) {}) || alive.expired()) return false;
  const bool started = !skin.pending_stop;
  skin.callback = nullptr;
  skin.pending_stop = false;
  if (started) skin.interruptible = true;  // an idle animation may always be cut short
  return started;
}

}  // namespace

// ---- fades ----

bool fade_t::retarget(float value, double seconds) {
  if (value == target && value == current) return false;
  elapsed = 0.0;
  target = value;
  if (seconds > 0.0) {
    duration = seconds;
    start = current;
  } else {
    duration = 0.0;
    start = current = target;
  }
  return true;
}

bool fade_t::step(double seconds) {
  elapsed += seconds;
  if (elapsed >= duration)
    start = current = target;
  else if (start == target)
    current = start;
  else
    current = start + static_cast<float>(elapsed / duration) * (target - start);
  return true;
}

// ---- queues ----

void field_puppet_t::action_execute_t::execute(field_puppet_t& puppet, std::unique_ptr<puppet_command_t>& owner) {
  owner.release();
  puppet.executor.reset(this);
  start(puppet);
  puppet.action_queue.halted = true;
}

bool field_puppet_t::command_queue_t::run_commands(field_puppet_t& puppet) {
  if (halted) return false;
  if (!waiting()) {
    while (!commands.empty()) {
      std::unique_ptr<puppet_command_t> command = std::move(commands.front());
      puppet.spare_nodes_.splice(puppet.spare_nodes_.end(), commands, commands.begin());
      ran = true;
      if (command) command->execute(puppet, command);
      if (halted) return false;
      if (waiting()) break;
    }
    if (!waiting() && ran) {
      ran = false;
      return true;
    }
  }
  if (refresh) {
    refresh = false;
    return true;
  }
  return false;
}

void field_puppet_t::command_queue_t::tick_waits(double seconds) {
  if (wait > 0.0) wait = std::max(0.0, wait - seconds);
  if (waiting_on && !waiting_on->halted && !waiting_on->waiting_on && waiting_on->wait <= 0.0) waiting_on = nullptr;
}

// ---- life ----

double draw_idle_speed() {
  const uint32_t r = GlobalRandom().Next();
  return static_cast<double>(static_cast<int32_t>((r >> 1) % 5) - 2) * 0.05 + 1.0;
}

field_puppet_t::field_puppet_t(const puppet_record_t& record)
    : lift(record.height_scale), system(record.battle), idle_speed(draw_idle_speed()), size_factor(record.body_scale) {
  placed.gx = FLT_MAX;
}

field_puppet_t::~field_puppet_t() {
  if (skin) {
    skin->owner = nullptr;
    skin->advance_hook = nullptr;
    skin->callback = nullptr;
  }
  if (registered_ && system) std::erase(system->puppets, this);
  executor.reset();
  action_queue.commands.clear();
  anime_queue.commands.clear();
}

void field_puppet_t::leave_battle() {
  registered_ = false;
  system = nullptr;
}

void field_puppet_t::hook_skin() {
  // The skin may outlive its puppet in a cache; the destructor unhooks it.
  skin->owner = this;
  placed.gx = FLT_MAX;
}

bool field_puppet_t::bind_skin(const puppet_record_t& record) {
  skin_description_t d;
  d.scale = 1.0f;
  d.advanced_by_list = true;
  d.name = record.path;
  d.variant = record.skin_value;
  d.field = record.battle ? record.battle->field : nullptr;
  return bind_skin(record, create_skin(d));
}

bool field_puppet_t::bind_skin(const puppet_record_t& record, std::shared_ptr<skin_t> made) {
  if (!made) return false;
  skin = std::move(made);
  look = skin_description_t{};
  look.advanced_by_list = true;
  look.name = record.path;
  look.variant = record.skin_value;
  hook_skin();
  last_cell.x = -1;
  inverse_scale = 1.0f;
  contact.radius = skin->table_size() * skin->scale * size_factor;
  contact.height = skin->table_height() * skin->scale;
  set_facing(record.facing);
  const grid_position_t centre(record.cell);
  set_position(centre.gx, centre.gy);
  play_stand();
  if (system) {
    system->puppets.push_back(this);
    registered_ = true;
  }
  return true;
}

bool field_puppet_t::create(const std::string& path, float size, int32_t skin_value) {
  size_factor = size;
  skin_description_t d;
  d.scale = 1.0f;
  d.advanced_by_list = true;
  d.name = path;
  d.variant = skin_value;
  std::shared_ptr<skin_t> old = skin;
  d.field = old ? old->field.lock() : (system ? system->field : nullptr);
  std::shared_ptr<skin_t> next = create_skin(d);
  if (!next) return false;
  if (old) {
    old->owner = nullptr;
    old->advance_hook = nullptr;
    old->callback = nullptr;
  }
  skin = std::move(next);
  d.field.reset();  // the field is taken from the skin when the look is loaded again
  look = d;
  hook_skin();
  last_cell.x = -1;
  if (old) {
    skin->position = old->position;
    skin->facing = old->facing;
    skin->alpha_factor = old->alpha_factor;
    skin->alpha = old->alpha;
    skin->shown = old->shown;
    set_action_aside([this] { push_anime(make_passive_anime()); });
  }
  play_stand();
  return true;
}

// ---- pushes ----

void field_puppet_t::push_anime(std::unique_ptr<puppet_command_t> command) {
  if (!command) return;
  queue_command(anime_queue, std::move(command));
  play_stand();
}

void field_puppet_t::push_action(std::unique_ptr<puppet_command_t> command) {
  if (!command) return;
  queue_command(action_queue, std::move(command));
  action_queue.run(*this);
}

// ---- place and look ----

void field_puppet_t::set_position(float gx, float gy) {
  grid.gx = gx;
  grid.gy = gy;
  grid.set_elevation(hover + bob);
  elevation = puppet_elevation(grid);
  update_transform();
}

void field_puppet_t::move_keeping_elevation(float gx, float gy) {
  const float e = puppet_elevation(grid);
  grid.gx = gx;
  grid.gy = gy;
  grid.set_elevation(e);
  update_transform();
}

void field_puppet_t::place_at(const grid_position_t& at) {
  grid.gx = at.gx;
  grid.gy = at.gy;
  grid.height = at.height;
  elevation = grid.elevation();
  update_transform();
}

int32_t field_puppet_t::direction() const {
  const double yaw = skin ? skin->facing : 0.0;
  const double d = std::floor((puppet_half_pi - yaw) / puppet_half_pi + 0.5);
  const int64_t i = static_cast<int64_t>(d);
  return static_cast<int32_t>(((i % 4) + 4) % 4);
}

void field_puppet_t::set_facing(int64_t facing) {
  // A facing outside 0-3 would give a NaN yaw; the way back into the battle takes it as 0.
  if (facing < 0 || facing > 3) facing = 0;
  if (skin) skin->facing = static_cast<float>(puppet_half_pi - static_cast<double>(facing) * puppet_half_pi);
}

void field_puppet_t::apply_alpha() {
  alpha = alpha_fade.current;
  if (!skin) return;
  const float v = alpha_fade.current;
  skin->alpha_factor = std::clamp(v, 0.0f, 1.0f);
  skin->alpha = puppet_clamp_byte(std::floor(v * 255.0f + 0.5f));
}

void field_puppet_t::apply_lightness() {
  if (!skin) return;
  const float v = lightness_fade.current;
  skin->brightness = std::clamp(v, 0.0f, 1.0f);
  const uint32_t c = static_cast<uint32_t>(puppet_clamp_byte(v * 255.0f));
  skin->color = 0xFF000000u | (c << 16) | (c << 8) | c;
}

float field_puppet_t::visual_height() const {
  if (!skin) return FLT_MIN;
  return skin->scale * skin->extra_scale * look.scale * size_factor;
}

void field_puppet_t::clear_alpha_fade() {
  if (!(alpha_fade.elapsed < alpha_fade.duration)) return;
  alpha_fade = fade_t{};
  alpha_fade.start = alpha_fade.target = alpha_fade.current = 0.0f;
  apply_alpha();
}

std::optional<float> field_puppet_t::skin_size_factor() const {
  if (!skin) return std::nullopt;
  return size_factor;
}

void field_puppet_t::set_alpha(float target, double seconds) {
  if (alpha_fade.retarget(target, seconds) && !(seconds > 0.0)) apply_alpha();
}

void field_puppet_t::set_lightness(float target, double seconds) {
  if (lightness_fade.retarget(target, seconds) && !(seconds > 0.0)) apply_lightness();
}

// ---- animations ----

void field_puppet_t::start_stand() {
  stand_ok = true;
  const std::string& idle = airborne ? air_stand_name : stand_name;
  const std::string& over = airborne ? air_stand_override : stand_override;
  const std::string& name = !over.empty() && !idle.empty() && idle[0] == '@' ? over : idle;
  // The name played with one "@" in front: a name that has one already (the usual idle names) plays
  // as it is, without a copy.
  const bool marked = !name.empty() && name[0] == '@';
  if (!skin || !(marked ? puppet_play_loop(*skin, name) : puppet_play_loop(*skin, "@" + name))) stand_ok = false;
  if (skin) skin->speed = stand_ok ? idle_speed : 1.0;
}

bool field_puppet_t::play_named(const std::string& name) {
  if (name.empty() || !skin) return false;
  stand_ok = false;
  skin->speed = 1.0;
  std::weak_ptr<skin_t> alive = skin;
  const bool ok = skin->play(0.0, puppet_strip_at(name), [this](skin_t&, double, skin_t::stop_state state) {
    if (state != skin_t::stop_state::finished) return;
    anime_queue.halted = false;
    play_stand();
  });
  if (!ok || alive.expired()) return false;
  // A motion the look refused asks to stop at once (to report its end on the next advance).
  if (skin->pending_stop) {
    // A refused animation must not report its end later and restart the idle one twice.
    skin->callback = nullptr;
    skin->pending_stop = false;
    return false;
  }
  anime_queue.halted = true;
  return true;
}

void field_puppet_t::clear_pending_animes() {
  anime_queue.wait = 0.0;
  anime_queue.waiting_on = nullptr;
  std::erase_if(anime_queue.commands, [](const std::unique_ptr<puppet_command_t>& c) {
    return dynamic_cast<t_rawpassive_anime_t<0>*>(c.get()) == nullptr;
  });
  if (!anime_queue.halted) play_stand();
}

// ---- frame ----

void field_puppet_t::busy_update(double seconds) {
  if (alpha_fade.advance(seconds)) apply_alpha();
  if (lightness_fade.advance(seconds)) apply_lightness();
  if (anime_queue.halted && !anime_queue.waiting() && !anime_queue.commands.empty() && skin && skin->interruptible)
    skin->pending_stop = true;
  if (airborne != was_airborne) {
    was_airborne = airborne;
    anime_queue.refresh = true;
  }
  if (executor && !executor->update(*this, seconds)) {
    executor.reset();
    action_queue.halted = false;
    action_queue.run(*this);
  }
  const bool lifted = lift != 0.0f;
  if (hover > 0.0f)
    bob_step(seconds, lifted);
  else if (lifted)
    update_transform();
  anime_queue.tick(seconds);
  if (!anime_queue.waiting()) play_stand();
  action_queue.tick(seconds);
  if (!action_queue.waiting()) action_queue.run(*this);
}

inline void field_puppet_t::note_moved(const D3DXVECTOR3& world) {
  placed = {grid.gx, grid.gy, grid.height};
  airborne = puppet_elevation(grid) > 0.0f;
  refresh_lifted();
  // The shadow's record follows the body onto the face under it (the battle's walk mesh, else the
  // program's default one).
  ::Collision* mesh = field::current_collision ? field::current_collision->mesh() : nullptr;
  if (!mesh) mesh = ::Collision_Default();
  if (mesh) mesh->FindFace(&contact, world);
  since_moved = 0.0;
}

inline void field_puppet_t::put_skin_at(const D3DXVECTOR3& world) {
  // Stored one by one: copied whole, the vector was read back from the stack as it was being written.
  D3DXVECTOR3& at = skin->position;
  if (at.x != world.x || at.y != world.y || at.z != world.z) {
    at.x = world.x;
    at.y = world.y;
    at.z = world.z;
  }
}

namespace {
/// The bob at a time of the hover clock.
float bob_at(double clock) { return static_cast<float>(((1.0 - std::fabs(std::cos(clock))) * 2.0 - 1.0) * 0.5); }
}  // namespace

inline float field_puppet_t::bob_height(float current, double seconds) {
  // Worked out either way and chosen without a branch: which way it goes changes with the bob's phase,
  // and a mispredicted branch here cost more than the clamp.
  const float step = static_cast<float>(seconds);
  const float lo = current - step, hi = current + step;
  bob = bob_at(hover_clock);
  const float free = hover + bob;
  const float above = free < lo ? lo : free;  // std::clamp(free, lo, hi), spelt out
  const float clamped = hi < above ? hi : above;
  return std::fabs(free - current) > puppet_hover_snap ? clamped : free;
}

void field_puppet_t::bob_step(double seconds, bool lifted) {
  hover_clock += seconds;
  if (!lifted && skin && !action_queue.halted && grid.cached_gx == grid.gx && grid.cached_gy == grid.gy)
    return bob_in_place(seconds);
  if (!action_queue.halted) {
    const float current = puppet_elevation(grid);
    const float wanted = bob_height(current, seconds);
    if (wanted != current) {
      puppet_set_elevation(grid, wanted);
      elevation = wanted;
      update_transform();
    } else if (lifted) {
      update_transform();
    }
  } else {
    bob = bob_at(hover_clock);
    if (lifted) update_transform();
  }
}

void field_puppet_t::bob_in_place(double seconds) {
  // As `bob_step` and `transform_to_grid` without a lift would do it, over ground already read: the
  // ground's cache is not looked at again, nor the lift, and the cell's check and the skin's placing
  // are done here without their calls.
  const float current = grid.height - grid.ground;
  const float wanted = bob_height(current, seconds);
  if (!(wanted != current)) return;
  grid.height = grid.ground + wanted;
  elevation = wanted;
  if (last_cell.x == -1 || grid.gx != cell_checked_gx_ || grid.gy != cell_checked_gy_) return update_transform();
  // `transform_to_grid` without a lift, over ground already read.
  if (grid.gx == placed.gx && grid.gy == placed.gy && grid.height == placed.height) return;
  D3DXVECTOR3 world = grid.to_world();
  note_moved(world);
  world.y += puppet_ground_gap;
  put_skin_at(world);
}

void field_puppet_t::update_transform() {
  // The cell changes only with the plane position: a bob or a climb in place keeps it.
  if (last_cell.x == -1 || grid.gx != cell_checked_gx_ || grid.gy != cell_checked_gy_) {
    cell_checked_gx_ = grid.gx;
    cell_checked_gy_ = grid.gy;
    check_cell();
  }
  transform_to_grid();
}

void field_puppet_t::check_cell() {
  if (puppet_in_cell(grid.gx, last_cell.x) && puppet_in_cell(grid.gy, last_cell.y)) return;
  const grid_2 cell = cell_of(grid);
  if (cell != last_cell) {
    last_cell = cell;
    ++fallen_searches;
    bool fallen = false;
    if (system)
      for (const std::shared_ptr<unit_t>& u : system->units)
        if (u && u->cell == cell && u->life < 1.0f) {
          fallen = true;
          break;
        }
    over_fallen_unit = fallen;
  }
}

void field_puppet_t::transform_to_grid() {
  const bool moved = grid.gx != placed.gx || grid.gy != placed.gy || grid.height != placed.height;
  if (lift == 0.0f && !moved) return;
  D3DXVECTOR3 world = grid.to_world();
  if (moved) note_moved(world);
  if (lift != 0.0f) {
    D3DXVECTOR3 screen;
    if (graphic::vec3_project(&screen, &world)) {
      const ground_hit_t hit = unproject_to_ground(screen.x, screen.y + puppet_lift_pixels, world.y);
      if (hit.hit) {
        D3DXVECTOR3 off(hit.point.x - world.x, 0.0f, hit.point.z - world.z);
        const float len = std::sqrt(off.x * off.x + off.z * off.z);
        if (len > 0.0f) off = D3DXVECTOR3(off.x * lift / len, 0.0f, off.z * lift / len);
        lift_offset = {off.x, off.y, off.z};
      }
    }
    world = D3DXVECTOR3(world.x + lift_offset.x, world.y + lift_offset.y, world.z + lift_offset.z);
  }
  world.y += puppet_ground_gap;
  if (skin) put_skin_at(world);
}

// ---- what the shadow, the effects and the unit ask ----

::CollisionWalker* field_puppet_t::shadow_record() {
  if (!skin) return &contact;
  field::ground_query_t asked;
  asked.size = contact.radius;
  asked.height = contact.height;
  asked.face = contact.face;
  asked.point = contact.position;
  const field::ground_query_t* answer = skin->ground_probe(&asked);
  if (!answer || answer == &asked) return &contact;
  probed_contact = contact;
  probed_contact.face = answer->face;
  probed_contact.position = answer->point;
  probed_contact.ground = answer->point;
  return &probed_contact;
}

float field_puppet_t::shadow_opacity() const { return skin ? skin->alpha_factor : alpha_fade.current; }

bool field_puppet_t::shadow_in_motion() const {
  return since_moved < puppet_shadow_motion_seconds || action_queue.halted || action_queue.waiting();
}

vec3_t field_puppet_t::attachment_point(int32_t) {
  if (!skin) return ground_position();
  const D3DXVECTOR3 p = skin->point_at(puppet_anchor_fraction, true);
  return {p.x, p.y, p.z};
}

float field_puppet_t::effect_height() const { return skin ? skin->scale * lift : 0.0f; }

void field_puppet_t::push_alpha(float value, double duration) { push_action(make_alpha(value, duration)); }

void field_puppet_t::queue_wait(double seconds) { push_action(make_action_wait(seconds)); }

void field_puppet_t::queue_callback(std::function<void()> callback) {
  if (!callback) return;
  push_action(make_callback([f = std::move(callback)](field_puppet_t&) { f(); }));
}

void field_puppet_t::set_elevation(float height) {
  grid.set_elevation(height);
  elevation = height;
  update_transform();
}

vec3_t field_puppet_t::ground_position() const {
  grid_position_t g = grid;
  const D3DXVECTOR3 w = g.to_world();
  return {w.x, w.y - g.elevation(), w.z};
}

// ---- the factory ----

std::unique_ptr<field_puppet_t> make_puppet(const puppet_record_t& record) {
  auto puppet = std::make_unique<field_puppet_t>(record);
  if (!puppet->bind_skin(record)) throw initialize_error("kestrin::battle::puppet_t");
  return puppet;
}

}  // namespace kestrin::battle
