/*
 * Connects the map seam's interface to the real field maps and renderer. Loading wraps a CFieldMap
 * in a handle that owns it, and drawing unwraps the handle and passes the map to DrawFieldMap. The
 * link keeps two callbacks and puts one of them into the renderer's single hook whenever either
 * changes. The renderer's switches are copied from the main settings at install and again before
 * each map draw.
 */
#include "field/FieldMapLink.h"

#include <algorithm>

#include "app/MainSettings.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DObject.h"
#include "app/dx/D3DTexture.h"
#include "field/FieldMap.h"
#include "field/RenderPasses.h"
#include "foundation/RegistrySettings.h"

namespace {

SFieldCamera CameraOfGoal(const field_camera_goal_t& goal) {
  SFieldCamera c;
  for (int k = 0; k < 3; ++k) c.target[k] = goal.target[k];
  c.axis = goal.axis;
  c.angle = goal.angle;
  c.zoom = goal.zoom;
  return c;
}

}  // namespace

// The handle is the sole owner, so dropping its last shared pointer destroys the map and takes it
// off the live list.
FieldMapLinkHandle::FieldMapLinkHandle(std::unique_ptr<CFieldMap> map) : map_(std::move(map)) {}

FieldMapLinkHandle::~FieldMapLinkHandle() = default;

bool FieldMapLinkHandle::HasAnimation() const {
  return map_ && map_->model && map_->model->object && map_->model->object->AnimationController;
}

void FieldMapLinkHandle::ResetAnimation() {
  if (HasAnimation()) map_->model->object->SetAnimation(0, 0.0);
}

std::shared_ptr<FieldMapHandle> FieldMapLink::LoadMap(const std::string& path, SFieldEnvironment& env) {
  // A new map clears the renderer's hook, as the map's own constructor does for the first map.
  passCallback_ = nullptr;
  auto map = std::make_unique<CFieldMap>();
  // Must follow the map's construction: the first map resets the render state, which would wipe a
  // layer hook installed earlier.
  InstallHook();
  std::unique_ptr<CXFileExtend> text = LoadXFileExtend(path.c_str());
  CModel* model = nullptr;
  {
    // The reduction scope covers only this load, so textures loaded afterwards are not affected.
    TextureReductionScope reduction(GetFieldRenderSettings().fieldReduce);
    model = map->Load(path.c_str(), text.get(), &env, 0, 0);
  }
  // On failure the local map is destroyed on return, so no map without a model stays listed.
  if (!model) return nullptr;
  return std::make_shared<FieldMapLinkHandle>(std::move(map));
}

void FieldMapLink::UpdateMaps(double step) { CFieldMap::UpdateAll(nullptr, step); }

bool FieldMapLink::HasMaps() { return !FieldMapList().empty(); }

void FieldMapLink::SetPassCallback(FieldPassCallback callback) {
  passCallback_ = std::move(callback);
  InstallHook();
}

void FieldMapLink::SetLayerHook(FieldSeamLayerHook hook) {
  layerHook_ = std::move(hook);
  InstallHook();
}

void FieldMapLink::InstallHook() {
  FieldRenderState& state = GetFieldRenderState();
  if (layerHook_) {
    // The lambda captures a copy, so the installed hook stays valid when the member is replaced.
    // The same holds for the pass callback below, whose bool is turned into the 1 or 0 the
    // renderer expects.
    FieldSeamLayerHook hook = layerHook_;
    state.layerHook = [hook](int code, uint32_t flags, void*) {
      return hook(code, flags, (flags & field_pass::kShadow) != 0);
    };
  } else if (passCallback_) {
    FieldPassCallback callback = passCallback_;
    state.layerHook = [callback](int code, uint32_t flags, void*) { return callback(code, flags) ? 1 : 0; };
  } else {
    state.layerHook = nullptr;
  }
}

void FieldMapLink::DrawMap(SFieldEnvironment* env, const win32::RECT* rect, FieldMapHandle* map) {
  // A null handle, or one of another class, yields null here and is passed on as no particular
  // map.
  auto* linked = dynamic_cast<FieldMapLinkHandle*>(map);
  // A switch changed since the last frame makes or drops its targets in this one.
  FollowFieldRenderSettings();
  DrawFieldMap(env, rect, linked ? linked->Map() : nullptr);
}

bool FieldMapLink::LoadEnvironment(const std::string& path, SFieldEnvironment& env) {
  return env.Load(path.c_str());
}

void FieldMapLink::ApplyEnvironment(SFieldEnvironment& env) { env.Apply(); }

void FieldMapLink::ApplyEnvironmentWithoutView(SFieldEnvironment& env) {
  // Sets each part by itself so that the view matrix already on the device stays in force.
  D3D_SetProjection(env.fov, env.aspect, env.nearPlane, env.farPlane);
  env.SetLight();
  env.SetAmbient();
  if (D3dapp && D3dapp->Device) D3dapp->Device->SetRenderState(D3DRS_SPECULARENABLE, uint32_t(env.specularOn));
  env.SetFog();
}

void FieldMapLink::FollowFieldCamera(double elapsed, double frame, const field_camera_goal_t& goal) {
  ::FollowFieldCamera(elapsed, frame, CameraOfGoal(goal));
}

void FieldMapLink::ClampFieldCamera() {
  SFieldEnvironment& shared = SharedEnvironment();
  // Works on a copy of the camera, so the clamped values count only once they are stored back.
  SFieldCamera camera = shared.Camera();
  ::ClampFieldCamera(&camera);
  shared.SetCamera(camera);
}

void FillFieldRenderSettings() {
  GetFieldRenderSettings().fieldReduce = int32_t(RegReadMainDword("FieldReduce", 0));
  GetFieldRenderSettings().charReduce = int32_t(RegReadMainDword("CharReduce", 0));
  FollowFieldRenderSettings();
}

void FollowFieldRenderSettings() {
  const MainSettings& main = Settings();
  FieldRenderSettings& field = GetFieldRenderSettings();
  field.reflectLevel = main.ReflectLevel;
  field.bumpEnable = main.BumpEnable;
  field.glareEnable = main.GlareEnable;
  field.shadowEnable = main.ShadowEnable;
}

void InstallFieldMapLink() {
  // The settings are filled before the seam is published, so its first user already finds them
  // set.
  FillFieldRenderSettings();
  SetFieldMapSeam(std::make_shared<FieldMapLink>());
}
