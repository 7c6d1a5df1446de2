// The program's entry point. It takes no arguments.

#include <map>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "engine/SystemRoot.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/Timer.h"
#include "script/LayerCommand.h"
#include "script/ScriptRunner.h"
#include "script/ScriptVars.h"

namespace {

// Pictures shown by `_layer` until the adventure layer brings its layers:
// each a plane drawn by the frame step, by layer name.
std::map<std::string, D3DPlane*>& Layers() {
  static std::map<std::string, D3DPlane*> layers;
  return layers;
}

void ClearLayers() {
  for (auto& [name, plane] : Layers())
    if (plane) plane->Release();
  Layers().clear();
}

// _layer(picture, layer, ...): shows the picture of the bitmap kind as the named layer.
int ShowLayer(lua_State* L) {
  const char* picture = luaL_checkstring(L, 1);
  const char* layer = luaL_optstring(L, 2, "");
  D3DPlane* plane = nullptr;
  if (FAILED(CreatePlaneFromFile(GetFilePath(file_kind::kBitmap, picture), &plane, true, 0, D3DFMT_UNKNOWN,
                                 D3DPOOL_MANAGED)) ||
      !plane) {
    LogPrintf("_layer: picture \"%s\" cannot be shown", picture);
    return 0;
  }
  plane->Flags |= D3DPlane::kAutoDraw;
  D3DPlane*& slot = Layers()[layer];
  if (slot) slot->Release();
  slot = plane;
  return 0;
}

// What engine roots reach of the script runner and the script variables.
class RootServices : public kestrin::system::root_services_t {
 public:
  bool call_script(const std::string& path, const std::string& label) override {
    return CallScriptFrame(path.c_str(), label.c_str());
  }
  void set_script_var(const std::string& name, int32_t value) override { SetScriptVar(name.c_str(), value); }
  std::string current_script_name() override {
    const char* name = GetCurrentScriptName();
    return name ? name : "";
  }
};

// Start-up with the script host of the engine core.
class GameStartupHost : public StartupHost {
 public:
  void StartScripts() override {
    CreateScriptHost();
    kestrin::system::set_services(std::make_shared<RootServices>());
    if (ScriptHost* host = CurrentScriptHost(); host && host->state) {
      lua_State* L = host->state;
      lua_getglobal(L, "_layer");
      bool missing = lua_isnil(L, -1);
      lua_pop(L, 1);
      if (missing) lua_register(L, "_layer", ShowLayer);
    }
    // The adventure layer's saved switch of the texture file cache reaches the textures.
    SetTextureFileCacheSwitch([](bool on) { TextureFileCacheEnabled = on; });
    ExecScriptFrame(GetFilePath(file_kind::kScript, "start"), "top");
  }
  void ReleaseScripts() override {
    ReleaseScriptRunner();
    ClearLayers();
  }
};

}  // namespace

int main() {
  TimerSeconds();
  GlobalRandom();
  GameStartupHost host;
  return RunProgram(host);
}
