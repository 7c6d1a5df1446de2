/*
 * Loads one map with its environment text and draws it, with a callback through which the owner
 * adds objects to each pass. A load first drops the old map and the shared callback target, and
 * sets the target again only once the map has loaded and a callback was given, so a failed load
 * leaves no target. With a map, drawing leaves the passes to the renderer, which comes back
 * through the trampoline; without one, the field runs the passes itself.
 */
#include "field/LoadedField.h"

#include "app/dx/D3DApplication.h"
#include "engine/RenderStateScope.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"

namespace kestrin::field {

namespace {

// The one field the renderer's pass callback reaches: the one that loaded last.
field_t* g_target = nullptr;

// The blend presets the passes of a field without a map draw under (0 and 5
// share one; 6 keeps what pass 1 left).
constexpr int kNoMapBlendOpaque = 1;
constexpr int kNoMapBlendMask = 2;
constexpr int kNoMapBlendSubtractive = 3;
constexpr int kNoMapBlendAlphaTest = 4;
constexpr int kNoMapBlendAdditive = 5;

int blend_of_pass(int p) {
  switch (p) {
    case pass::kOpaque:
    case pass::kOverlay:
      return kNoMapBlendOpaque;
    case pass::kMask:
      return kNoMapBlendMask;
    case pass::kSubtractive:
      return kNoMapBlendSubtractive;
    case pass::kAlphaTest:
      return kNoMapBlendAlphaTest;
    case pass::kAdditive:
      return kNoMapBlendAdditive;
    default:
      return -1;
  }
}

bool device_ready() { return D3dapp && D3dapp->Device; }

}  // namespace

field_t::field_t() = default;

field_t::~field_t() {
  // Only the current target unregisters; destroying an older field must not cut off the one that
  // loaded after it.
  if (g_target == this) {
    g_target = nullptr;
    GetFieldMapSeam().SetPassCallback(nullptr);
  }
}

bool field_t::load(const field_load_args_t& args) {
  callback = args.callback ? *args.callback : draw_callback_t();
  FieldMapSeam& seam = GetFieldMapSeam();
  // A new map clears the renderer's pass callback until a load with a callback succeeds.
  map.reset();
  if (g_target) {
    g_target = nullptr;
    seam.SetPassCallback(nullptr);
  }
  const std::string name = args.name ? args.name : "";

  const std::string envName = "map\\" + name + "_env.txt";
  working = SFieldEnvironment();
  if (!seam.LoadEnvironment(GetFilePath(file_kind::kMesh, envName.c_str()), working)) {
    // A failed read may leave some values filled in, so the defaults are put back. Loading goes on
    // without the text.
    working = SFieldEnvironment();
    LogPrintf("warning: field information loading failure \"%s\"", envName.c_str());
  }
  // The parsed camera offset survives only in loaded; the map is loaded and drawn with the working
  // copy, where it is zero.
  loaded = working;
  for (float& v : working.cameraOffset) v = 0;

  const std::string mapName = "map\\" + name;
  map = seam.LoadMap(GetFilePath(file_kind::kMesh, mapName.c_str()), working);
  if (!map) {
    LogPrintf("error: field loading failure \"%s\"", mapName.c_str());
    return false;
  }
  if (map->HasAnimation()) map->ResetAnimation();
  if (callback) {
    g_target = this;
    seam.SetPassCallback(&draw_callback_trampoline);
  }
  return true;
}

void field_t::draw() {
  if (!enabled) return;
  const bool device = device_ready();
  if (device) {
    D3D_UpdateViewVectors();
    // Kept before the map or the callback can change it, and put back after drawing in both the
    // device and the application's copy.
    D3dapp->Device->GetTransform(D3DTS_WORLD, &world);
  }
  if (map) {
    GetFieldMapSeam().DrawMap(&working, nullptr, map.get());
  } else if (callback) {
    graphic::blend_scope_t saved;
    if (device) saved.save();
    for (int p : kNoMapPasses) {
      const int preset = blend_of_pass(p);
      if (device && preset >= 0) graphic::apply_blend(graphic::blend_preset(preset));
      call(p, 0);
    }
  }
  if (device) {
    D3dapp->World = world;
    D3dapp->Device->SetTransform(D3DTS_WORLD, &world);
  }
}

std::unique_ptr<field_t> make_default_field() { return std::make_unique<field_t>(); }

bool draw_callback_trampoline(int pass, unsigned long flags) {
  // Without a target the pass counts as successful, the same answer call() gives without a
  // callback.
  return g_target ? g_target->call(pass, flags) : true;
}

field_t* draw_callback_target() { return g_target; }

}  // namespace kestrin::field
