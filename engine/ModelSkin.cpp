/*
 * Runs a skin whose body is a loaded D3DObject: each update turns it towards its facing, rebuilds
 * the world matrix and advances the animation. Motions report back through the model's
 * EventFunction. When a non-looping motion ends, the skin parks a strong reference to itself in a
 * shared list, and a later step of update drops it, so the skin is not destroyed inside its own
 * callback.
 */
#include "engine/ModelSkin.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/dx/D3DObject.h"
#include "engine/Camera.h"
#include "engine/LogStream.h"
#include "engine/Periodic.h"
#include "foundation/FileKind.h"

namespace kestrin {

namespace {

constexpr double kPi = 3.14159265358979323846;
/// Turning speed: the step per second is the turn's largest size × this / π.
constexpr double kTurnRate = 2 * kPi * 4;
/// The model's front looks along -x at yaw 0.
constexpr float kModelYawOffset = float(3 * kPi / 2);
/// Model flags the skin sets: rebuild on load, and apply the animation while it advances.
constexpr uint32_t kModelFlagLoaded = 0x1, kModelFlagAdvancing = 0x2;

// Shared by all model skins, so one skin's clearing releases the others' holds too.
std::vector<std::shared_ptr<skin_t>>& DeferredHolds() {
  static std::vector<std::shared_ptr<skin_t>> holds;
  return holds;
}

/// a × b, leaving out a factor that is the shared identity.
std::shared_ptr<D3DXMATRIX> Multiply(const std::shared_ptr<D3DXMATRIX>& a,
                                     const std::shared_ptr<D3DXMATRIX>& b) {
  // Identity is recognised by pointer, not by contents. The result may be one of the inputs, so
  // don't write through it.
  const std::shared_ptr<D3DXMATRIX> identity = shared_identity_matrix();
  if (a == identity) return b;
  if (b == identity) return a;
  return std::make_shared<D3DXMATRIX>(*a * *b);
}

}  // namespace

void clear_deferred_skin_holds() {
  // Moved out first: a skin released here may be destroyed and touch the holds itself.
  std::vector<std::shared_ptr<skin_t>> held = std::move(DeferredHolds());
  DeferredHolds().clear();
}

std::shared_ptr<skin_t> make_model_skin(const skin_description_t& description) {
  return make_skin<model_skin_t>(description, "kestrin::model_skin_t");
}

model_skin_t::~model_skin_t() {
  stop(stop_state::destroyed);
  // Other owners may keep the model alive after the skin is gone.
  if (model) model->EventFunction = nullptr;
}

bool model_skin_t::initialize(const skin_description_t& d) {
  adopt(d);
  world = shared_identity_matrix();
  char path[kMaxPathBytes];
  FormatFilePath(path, file_kind::kMesh, d.name.c_str());
  std::shared_ptr<field::skin_field_t> scene = d.field ? d.field : std::make_shared<field::skin_field_t>();
  std::shared_ptr<D3DObject> loaded = scene->load_model(path);
  if (!loaded) {
    log_line() << "model load error: " << d.name;
    return false;
  }
  model = std::move(loaded);
  if (model->AnimationController) model->SetAnimation(0, 0.0);
  model->Flags = (model->Flags | kModelFlagLoaded) & ~kModelFlagAdvancing;
  scene->set_models_changed();
  skin_services().arm_flagged_objects();
  // A failed load returns earlier, so the base initialisation runs only with a model in place.
  return skin_t::initialize(d);
}

void model_skin_t::on_model_event(const void* key) {
  // Only the end key (no data) ends a motion, and only one that does not loop.
  if (key || looping) return;
  // Taken before stop, which may make the owners let go of this skin; end_pending tells update to
  // release it.
  DeferredHolds().push_back(shared_from_this());
  end_pending = true;
  stop(stop_state::finished);
}

bool model_skin_t::start_motion(const std::string& name, bool loop, bool same) {
  (void)loop;
  if (same) return true;
  if (!model) return false;
  double transition = 0;
  // Blends only when the table lists this pair of motions; otherwise the change is a hard cut.
  if (transitions)
    if (auto it = transitions->find(last_started); it != transitions->end() && it->second.count(name))
      transition = kMotionTransitionSeconds;
  ++starts;
  // Detached first, so an event raised during the switch can't end the new motion.
  model->EventFunction = nullptr;
  if (name.empty()) return false;
  const bool found = SUCCEEDED(model->SetAnimation(name.c_str(), transition));
  // The model stores this callback and the skin owns the model, so a strong reference would form a
  // cycle.
  std::weak_ptr<skin_t> weak = weak_from_this();
  model->EventFunction = [weak](D3DObject*, const char*, const D3DObjectEventKey* key, void*) {
    if (std::shared_ptr<skin_t> self = weak.lock()) {
      skin_t& skin = *self;
      self.reset();
      static_cast<model_skin_t&>(skin).on_model_event(key);
    }
  };
  if (found) last_started = name;
  return found;
}

void model_skin_t::end_motion(stop_state, double& remaining) { remaining = 0; }

void model_skin_t::turn(double dt) {
  // NaN means no yaw yet: the first turn takes the facing directly.
  if (std::isnan(current_yaw)) current_yaw = facing;
  if (current_yaw == facing) return;
  // Takes the short way round: from -3.0 to 3.0 gives about -0.28, not 6.0.
  const double d = wrap_to_period(2 * kPi, double(facing) - current_yaw + kPi) - kPi;
  // Never more than the remaining angle, so a step capped at it can't overshoot: a half turn gives
  // π, a quarter turn 1.11.
  const double size = kPi * std::pow(std::abs(d) / kPi, 1.5);
  // Keeping the largest size holds the speed steady until the cap takes over: 8 × 1.11, or about
  // 8.9 radians per second, for a quarter turn.
  turn_reach = std::max(turn_reach, float(size));
  // The capped steps shrink with the angle, so without the snap the turn would only creep towards
  // its end.
  if (size <= kTurnSnap) {
    current_yaw = facing;
    turn_reach = 0;
    return;
  }
  const double step = std::min(turn_reach / kPi * dt * kTurnRate, size);
  current_yaw += float(d < 0 ? -step : step);
}

std::shared_ptr<D3DXMATRIX> model_skin_t::world_matrix() const {
  const float s = scale * extra_scale;
  // D3DX applies the left factor first: scale, turn, then move. Turning after the move would swing
  // the model round the world origin.
  return Multiply(
      Multiply(graphic::make_scaling(s, s, s), graphic::make_rotation_y(kModelYawOffset - current_yaw)),
      graphic::make_translation(position));
}

bool model_skin_t::update(double dt) {
  // A paused skin still runs every step, with zero time, so its matrix and alpha stay current.
  const double step = playing && pause_count <= 0 ? dt : 0.0;
  turn(step);
  world = world_matrix();
  std::weak_ptr<skin_t> alive = weak_from_this();
  // The local reference keeps the model alive if advancing it destroys this skin.
  if (std::shared_ptr<D3DObject> keep = model) {
    keep->WorldMatrix = *world;
    keep->Flags |= kModelFlagAdvancing;
    if (std::shared_ptr<field::skin_field_t> scene = field.lock())
      scene->advance_model(*keep, step);
    else
      field::skin_field_t().advance_model(*keep, step);
    // The skin is gone, so no member may be touched from here.
    if (alive.expired()) return false;
    keep->Flags &= ~kModelFlagAdvancing;
  }
  if (ground_follow) ground_point = ground_follow->point;
  // Walks the mesh containers only when alpha has changed.
  if (model && alpha != applied_alpha) {
    EnumMeshContainers(model->RootFrame, SetMeshAlphaCallback,
                       reinterpret_cast<void*>(static_cast<intptr_t>(alpha)));
    applied_alpha = alpha;
  }
  if (end_pending) {
    // Cleared before the holds, whose release may destroy this skin; after that only the local
    // weak pointer is used.
    end_pending = false;
    clear_deferred_skin_holds();
    return !alive.expired();
  }
  return true;
}

// Without ground_follow the caller's query passes through. Otherwise the result belongs to the
// skin, is reused between calls and keeps its last contents once the field is gone.
const field::ground_query_t* model_skin_t::ground_probe(const field::ground_query_t* query) {
  if (!ground_follow) return query;
  if (!ground_query) {
    ground_query = std::make_unique<field::ground_query_t>();
    ground_query->size = table_size();
    ground_query->height = kDefaultSkinHeight;
  }
  if (std::shared_ptr<field::skin_field_t> scene = field.lock())
    scene->find_face(*ground_query, ground_point);
  return ground_query.get();
}

}  // namespace kestrin
