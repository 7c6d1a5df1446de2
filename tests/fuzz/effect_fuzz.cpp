// The effect container (techniques, passes, parameters) on a device
// without a window.
#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXEffect.h"

namespace {

// Both statics are set up on the first call and shared by all later inputs; the interface comes
// first because the device's initializer calls it.
std::shared_ptr<IDirect3DDevice9> StateDevice() {
  static std::shared_ptr<IDirect3D9> d3d = Direct3DCreate9(D3D_SDK_VERSION);
  static std::shared_ptr<IDirect3DDevice9> device = [] {
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    std::shared_ptr<IDirect3DDevice9> made;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &made);
    return made;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<ID3DXEffect> effect;
  std::string errors;
  // The result is ignored, as a refused input is a valid outcome; the effect reference is dropped
  // on return while the device stays.
  D3DXCreateEffect(StateDevice(), data, static_cast<uint32_t>(size), nullptr, nullptr, 0, nullptr, &effect, &errors);
  return 0;
}
