/*
 * Runs the field scene: it advances the camera, shakes and draw list, draws each frame and turns
 * screen points into ground positions. draw_scene settles the camera and environment, takes the
 * view snapshot that picking relies on, then draws the field, which calls draw_pass for each blend
 * group through the callback given at load. draw_pass puts ground layer, overlays, listed objects
 * and effects into that group. Effect time gathers in update and is spent at the first pass drawn.
 * While an external camera is held, the scene leaves the view alone and only reads it.
 */
#include "field/FieldScene.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/dx/D3DApplication.h"
#include "effect/Effect.h"
#include "effect/EffectLight.h"
#include "engine/RenderStateScope.h"
#include "engine/FieldMath.h"
#include "field/RenderScopes.h"
#include "field/SceneObject.h"
#include "field/ViewSnapshot.h"

namespace kestrin::field {

namespace {

constexpr float kRadToDeg = 57.295776f;
constexpr uint32_t kAlphaRefDraw = 32;
constexpr uint32_t kAllEffectMasks = 0xFFFFFFFFu;
constexpr uint32_t kModulate2x = 5;

// Null until the application has a device; callers test it, so the scene can run without one.
IDirect3DDevice9* device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

using state_t = graphic::render_state_scope_t;
// The world transform for a scope, mirrored into the application's kept world as every transform
// scope does.
struct world_scope_t : graphic::transform_scope_t {
  explicit world_scope_t(const D3DXMATRIX& m) : transform_scope_t(D3DTS_WORLD, m) {}
};

bool layer_has_effects(int layer) { return CEffect::LayerCount(layer) > 0 && CEffect::TableCount() > 0; }

// Captures the effect context, draws layers in order with the world saved, restores the world. Every
// effect of the layers draws, whatever draw mask another scene's layer draw left in force (the story
// draws only its particle scene's group).
void draw_effect_layers(std::initializer_list<int> layers, int restoreLayer) {
  uint32_t& mask = CEffect::CurrentDrawMask();
  const uint32_t kept = mask;
  mask = kAllEffectMasks;
  CEffectContext::Capture();
  D3DXMATRIX world(kIdentityMatrix);
  IDirect3DDevice9* d = device();
  if (d) d->GetTransform(D3DTS_WORLD, &world);
  for (int layer : layers) {
    CEffect::CurrentLayer() = layer;
    CEffect::DrawCurrentLayer();
  }
  // The current layer ends as the value the caller names, not as it was before. The draw mask and
  // world transform do get their earlier values back.
  CEffect::CurrentLayer() = restoreLayer;
  mask = kept;
  if (d) {
    D3dapp->World = world;
    d->SetTransform(D3DTS_WORLD, &world);
  }
}

}  // namespace

system_t::system_t(std::unique_ptr<field_t> field, std::unique_ptr<collision_t> collision,
                   const std::string& default_script)
    : kestrin::system::system_t(default_script),
      field_(field ? std::move(field) : make_default_field()),
      collision_(collision ? std::move(collision) : make_default_collision()) {
  // Plain pointers to objects this scene owns; they are valid only as long as it lives.
  current_field = field_.get();
  current_collision_ = collision_.get();
  // All three start on one shared camera object, so a writer has to detach its own copy first, as
  // draw_scene does.
  spare_camera = render_camera = last_camera = graphic::default_camera();
  reset_grid();
  // The provider captures this, so the destructor has to remove it under the same key.
  overlay.text_providers[kCameraDebugTextKey] = [this] { return debug_text_camera(); };
  camera_.emplace();
}

system_t::~system_t() {
  // Effects and drawn objects go first, while the field and collision still exist.
  CEffect::DeleteAll();
  draw_list->clear();
  draw_list.reset();
  shakes.clear();
  follow_offset.reset();
  followed_.reset();
  overlay.text_providers.erase(kCameraDebugTextKey);
  camera_.reset();
  collision_.reset();
  field_.reset();
}

camera_target_t& system_t::camera() {
  if (!camera_) throw std::runtime_error("empty.");
  return *camera_;
}

void system_t::follow(const std::shared_ptr<halvik::CObject>& object, float speed) {
  followed_ = object;
  follow_speed = speed;
  // A speed of FLT_MAX jumps to the object at once. Any slower speed only records the target here,
  // and update moves the camera towards it.
  if (speed >= FLT_MAX && object && camera_) {
    D3DXVECTOR3 point = object->GetPos();
    // The offset is subtracted: an object at (10,0,5) with offset (0,-2,0) puts the camera target
    // at (10,2,5).
    if (follow_offset) point -= *follow_offset;
    camera().set_point(point, FLT_MAX);
  }
}

bool system_t::load(field_load_args_t args, const collision_t::initialize_t& walk) {
  // Collision loads first; if it fails, the field is not touched.
  if (!collision_->load(walk)) return false;
  const draw_callback_t callback = [this](const field_t& f, int p, unsigned long flags) {
    return draw_pass(f, p, flags);
  };
  // The callback is a local, so this pointer is good only for the duration of the load call.
  args.callback = &callback;
  return field_->load(args);
}

bool system_t::update(double dt) {
  // time_scale affects the maps alone; effects, objects, shakes and camera run on the unscaled
  // step.
  if (field_ && field_->enabled && field_->map)
    GetFieldMapSeam().UpdateMaps(time_scale ? dt * *time_scale : dt);
  // Time adds up until a pass is drawn: two updates of 0.016 without a draw give the effects one
  // step of 0.032.
  effect_time += dt;
  draw_list->update(dt);
  // A scene whose controller is not made yet (a battle before its field) keeps its camera still.
  if (auto object = followed(); object && camera_) {
    D3DXVECTOR3 target = object->GetPos();
    if (follow_offset) target -= *follow_offset;
    // The new target is set before the camera steps below, so the camera follows this frame's
    // position.
    camera_->set_point(target, follow_speed);
  }
  age_shakes(shakes, dt);
  if (camera_) camera_->step(dt);
  return true;
}

void system_t::shake_step() {
  // Runs once more after the last shake has ended, to clear its offset. While the scene may not
  // act, the method returns early and the last offset stays.
  if (!(shake_applied || !shakes.empty())) return;
  if (!may_update_now || not_playing() || !may_act()) return;
  shake_offset = D3DXVECTOR3(0, 0, 0);
  shake_strength = 0;
  if (shakes.empty()) {
    shake_applied = false;
    return;
  }
  const shake_result_t r = compute_shake(shakes);
  shake_offset = r.offset;
  shake_strength = r.strength;
  shake_applied = r.applied;
}

void system_t::draw_scene() {
  if (!field_) {
    graphic::take_view_snapshot();
    return;
  }
  shake_step();

  // Makes sure this camera is not shared before it is written, so other holders of the old object
  // keep their values.
  cow_ptr<graphic::raw_camera_t>::detach(render_camera, graphic::default_camera().get());
  if (camera_) *render_camera = camera_->current();
  // Copied before the limits and the shake are applied, so last_camera holds the steady view.
  last_camera = std::make_shared<graphic::raw_camera_t>(*render_camera);
  graphic::raw_camera_t& cam = *render_camera;
  cam.orbit.y = std::clamp(cam.orbit.y, -kRenderPitchLimit, kRenderPitchLimit);
  cam.orbit.z = std::max(cam.orbit.z, kRenderMinDistance);
  cam.target += shake_offset;
  draw_list->sort_request = true;

  FieldMapSeam& seam = GetFieldMapSeam();
  SFieldEnvironment& env = field_->working;
  if (external_camera_count <= 0) {
    env.cameraTarget[0] = cam.target.x;
    env.cameraTarget[1] = cam.target.y;
    env.cameraTarget[2] = cam.target.z;
    env.cameraAxis = cam.orbit.x;
    env.cameraAngle = cam.orbit.y;
    env.cameraZoom = cam.orbit.z;
    seam.ApplyEnvironment(env);
    view_yaw = cam.orbit.x;
  } else {
    seam.ApplyEnvironmentWithoutView(env);
    // The angle from target to eye, turned by half a circle to match the orbit's yaw: an eye on
    // the -x side gives pi - pi = 0.
    if (D3dapp) view_yaw = std::atan2(D3dapp->Eye.z - D3dapp->At.z, D3dapp->Eye.x - D3dapp->At.x) - kPi;
  }

  dimming_t dimming;
  if (dim_level < 1.0f && device()) {
    D3DXVECTOR3 aim = D3dapp->At;
    if (auto object = followed()) aim = object->GetPos();
    // Comes after the environment has set the lights, and is undone at the end of the frame, so
    // the dimming covers just this scene's drawing.
    dimming.apply(*device(), dim_level, D3dapp->Eye, aim, dim_exempt_lights, light_slots);
  }
  // Taken once view and projection are final; a pick made later uses these matrices, not whatever
  // the device holds by then.
  graphic::take_view_snapshot();

  {
    graphic::scene_states_scope_t scope;
    if (external_camera_count > 0) draw_list->sort_request = true;
    draw_objects();
    // Stored after the objects have drawn and before the field draws and the world is reset.
    if (device()) device()->GetTransform(D3DTS_WORLD, &field_world);
    field_->draw();
    reset_world_transform();
  }
  if (external_camera_count > 0) {
    // Keeps the external view, so that release_external_camera can continue from where it stood.
    last_frame_external = true;
    if (D3dapp) D3D_GetView(&external_eye, &external_at, &external_up);
  } else {
    last_frame_external = false;
  }
  if (dimming.applied() && device()) dimming.restore(*device());
}

void system_t::draw_hud() {
  // Clears the once-per-frame marks, so the next frame captures the effect context and draws layer
  // 5 again.
  effect_layer5_drawn = false;
  if (effects_captured) {
    effects_captured = false;
    CEffectContext::Get().captured = false;
  }
  kestrin::system::system_t::draw_hud();
}

void system_t::reset_world_transform() {
  if (IDirect3DDevice9* d = device()) {
    D3dapp->World = D3DXMATRIX(kIdentityMatrix);
    d->SetTransform(D3DTS_WORLD, shared_identity_matrix().get());
  }
}

bool system_t::draw_pass(const field_t& field, int pass, unsigned long flags) {
  // The reflection and under-water views show the map alone.
  if (flags != 0) return true;
  // Shadows lie under everything the alpha-test pass draws.
  if (pass == pass::kAlphaTest) draw_shadows();
  world_scope_t identity{D3DXMATRIX(kIdentityMatrix)};
  {
    uint32_t ref = 0;
    IDirect3DDevice9* d = device();
    const bool read = d && SUCCEEDED(d->GetRenderState(D3DRS_ALPHAREF, &ref));
    // The ground layer draws with a reference of at most 1: 32 becomes 1 and 0 stays 0. The old
    // value is restored only if it could be read.
    if (read) d->SetRenderState(D3DRS_ALPHAREF, std::min<uint32_t>(ref, 1));
    if (pass == pass::kAlphaTest) {
      // The ground layer uses the field's own world transform; the rest of the pass stays on
      // identity.
      world_scope_t world(field.world);
      draw_ground_layer();
    }
    if (read) d->SetRenderState(D3DRS_ALPHAREF, ref);
  }
  bool result;
  {
    state_t ref(D3DRS_ALPHAREF, kAlphaRefDraw);
    state_t zwrite(D3DRS_ZWRITEENABLE, 1);
    state_t test(D3DRS_ALPHATESTENABLE, 1);
    state_t func(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Overlays are drawn on both sides of the object list, with the flag telling the two calls
    // apart.
    draw_overlays(pass, 0, true);
    result = draw_list->draw_pass(pass);
    draw_overlays(pass, 0, false);
  }
  // Outside the block above, so the effects do not inherit its alpha-test states.
  draw_effects(pass);
  return result;
}

void system_t::prepare_effects() {
  if (!effects_captured) {
    effects_captured = true;
    CEffectContext::Capture();
    efEffect::CLight::SetAll();
  }
  // The gathered time is zeroed once used, so later passes of the same frame do not advance the
  // effects again.
  if (effect_time > 0) {
    CEffect::UpdateAll(effect_time);
    effect_time = 0;
  }
  // Layer 5 draws once a frame, ahead of the effects of whichever pass comes first.
  if (!effect_layer5_drawn) {
    effect_layer5_drawn = true;
    if (layer_has_effects(5)) {
      state_t specular(D3DRS_SPECULARENABLE, 0);
      state_t fog(D3DRS_FOGENABLE, 0);
      state_t lighting(D3DRS_LIGHTING, 0);
      draw_effect_layers({5}, 5);
      CEffectContext::Get().captured = false;
    }
  }
}

void system_t::draw_effects(int pass) {
  prepare_effects();
  if (pass == pass::kOpaque) {
    state_t func(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    state_t z(D3DRS_ZENABLE, 1);
    state_t zwrite(D3DRS_ZWRITEENABLE, 1);
    CEffect::DrawLayer(0, kAllEffectMasks);
    return;
  }
  // From here on effects neither test nor write depth; only the opaque pass above does both.
  state_t z(D3DRS_ZENABLE, 0);
  state_t zwrite(D3DRS_ZWRITEENABLE, 0);
  switch (pass) {
    case pass::kAdditive:
      if (layer_has_effects(2) || layer_has_effects(3)) {
        CEffectContext::Capture();
        IDirect3DDevice9* d = device();
        uint32_t colorOp = 0;
        const bool read = d && SUCCEEDED(d->GetTextureStageState(0, D3DTSS_COLOROP, &colorOp));
        // Doubled modulation applies to layer 3 alone and is put back before layer 2 draws.
        if (read) d->SetTextureStageState(0, D3DTSS_COLOROP, kModulate2x);
        draw_effect_layers({3}, 3);
        if (read) d->SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
        draw_effect_layers({2}, 3);
        CEffectContext::Get().captured = false;
      }
      break;
    case pass::kSubtractive:
      if (layer_has_effects(4)) draw_effect_layers({4}, 4);
      break;
    case pass::kOverlay: {
      graphic::render_states_scope_t scope;
      if (layer_has_effects(6)) draw_effect_layers({6}, 6);
      break;
    }
    case pass::kAlpha:
      if (layer_has_effects(1) || layer_has_effects(2)) {
        state_t func(D3DRS_ALPHAFUNC, D3DCMP_LESS);
        // Layer 2 draws in this pass as well as in the additive one.
        draw_effect_layers({1, 2}, 1);
      }
      break;
    default:
      break;
  }
}

pick_t system_t::pick(float x, float y) {
  const graphic::view_snapshot_t& snap = graphic::view_snapshot();
  const D3DXMATRIX world(kIdentityMatrix);
  // Depth 0 and 1 unproject to the near and far ends of the line under the screen point.
  const D3DXVECTOR3 screen[2] = {{x, y, 0}, {x, y, 1}};
  D3DXVECTOR3 points[2];
  for (int i = 0; i < 2; ++i)
    D3DXVec3Unproject(&points[i], &screen[i], &snap.viewport, &snap.projection, &snap.view, &world);
  pick_t result;
  if (Collision* mesh = collision_ ? collision_->mesh() : nullptr) {
    D3DXVECTOR3 direction = points[1] - points[0];
    D3DXVec3Normalize(&direction, &direction);
    const ray_result_t hit = ray_walk(mesh, points[0], direction);
    if (hit.flags.hit && hit.flags.walkable) {
      result.point = hit.point;
      result.hit = true;
      return result;
    }
  }
  // Without a walkable hit the answer is where the line meets height 0, and hit stays false. A
  // line parallel to that plane leaves the result's initial point.
  D3DXVECTOR3 point(0, 0, 0);
  if (D3DXPlaneIntersectLine(&point, horizontal_plane(0.0f), &points[0], &points[1])) result.point = point;
  return result;
}

cursor_pick_t system_t::pick_at_cursor() {
  win32::POINT p{0, 0};
  kestrin::system::cursor_position(&p);
  cursor_pick_t result;
  result.x = int(p.x);
  result.y = int(p.y);
  // Half a pixel is added to aim through the pixel's centre.
  const pick_t hit = pick(float(p.x) + 0.5f, float(p.y) + 0.5f);
  result.hit = hit.hit;
  result.point = hit.point;
  return result;
}

std::pair<grid_position_t, bool> system_t::cursor_position() {
  const cursor_pick_t p = pick_at_cursor();
  grid_position_t g;
  g.gx = (p.point.x - grid_origin.x) / cell_width;
  // Rows count against z: with 20 rows of depth 2, a point 6 beyond the origin gives 20 - 3 = 17.
  // Values stay fractional and may lie outside the grid.
  g.gy = float(grid_height) - (p.point.z - grid_origin.z) / cell_depth;
  g.height = p.point.y;
  return {g, p.hit};
}

void system_t::release_external_camera() {
  --external_camera_count;
  // The scene takes its camera back only when the last holder lets go and the last drawn frame was
  // external; otherwise no external view is at hand to continue from.
  if (external_camera_count != 0 || !last_frame_external) return;
  graphic::raw_camera_t& current = camera().current_for_write();
  // The target is set before the direction is worked out from the eye, so the scene camera resumes
  // from the external view without a jump.
  current.target = external_at;
  graphic::camera_vectors_t::set_direction(current, external_eye);
  current.up = external_up;
  camera().moving = true;
  last_camera = std::make_shared<graphic::raw_camera_t>(current);
  draw_list->sort_request = true;
}

std::string system_t::debug_text_camera() {
  const auto [grid, hit] = cursor_position();
  const bool external = external_camera_count > 0;
  // The text is reused while camera object, hit and grid position are unchanged. An external view
  // can move without changing any of these, so it is formatted each time.
  if (!external && debug_camera_ == render_camera.get() && hit == debug_hit_ && grid.gx == debug_grid_.gx &&
      grid.gy == debug_grid_.gy && grid.height == debug_grid_.height && !debug_text_.empty())
    return debug_text_;
  graphic::raw_camera_t cam = render_camera ? *render_camera : graphic::raw_camera_t{};
  if (external) {
    cam.target = external_at;
    graphic::camera_vectors_t::set_direction(cam, external_eye);
  }
  const ground_result_t ground = ground_point(cam.target);
  const D3DXVECTOR3 eye = cam.target + graphic::orbit_point(cam.orbit.x, cam.orbit.y, cam.orbit.z);
  char line[512];
  std::snprintf(
      line, sizeof line, "%s(%d,%d:%.6f) at(%.3f,%.3f,%.3f)(r:%.3f) eye(%.3f,%.3f,%.3f):(%.3f,%.3f,%.3f)%s",
      hit ? "grid" : "miss", int(std::floor(grid.gx)), int(std::floor(grid.gy)), double(grid.height),
      double(cam.target.x), double(cam.target.y), double(cam.target.z), double(cam.target.y - ground.point.y),
      double(eye.x), double(eye.y), double(eye.z), double(cam.orbit.x * kRadToDeg),
      double(cam.orbit.y * kRadToDeg), double(cam.orbit.z), external ? " external" : "");
  debug_grid_ = grid;
  debug_hit_ = hit;
  debug_camera_ = render_camera.get();
  debug_text_ = line;
  return debug_text_;
}

}  // namespace kestrin::field
