// Loads a field map from fuzzed bytes on a device without a window: the X
// file and its material text go through the attach step, one update and one
// draw of every group.

#include <cstdio>
#include <random>
#include <filesystem>
#include <string>

#include "app/dx/D3DApplication.h"
#include "tests/fuzz/FieldFuzz.h"
#include "field/FieldMap.h"
#include "field/LayeredDraw.h"

namespace {

bool EnsureDevice() {
  // The initialiser runs once per process and its result is kept, failure included: after a failed
  // setup each later input returns at once instead of trying again.
  static bool ready = [] {
    if (!CreateD3DApplication()) return false;
    g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
    g_screenPresentParameters.BackBufferWidth = 64;
    g_screenPresentParameters.BackBufferHeight = 36;
    g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    g_screenPresentParameters.Windowed = 1;
    g_screenPresentParameters.EnableAutoDepthStencil = 1;
    g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    return SUCCEEDED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL));
  }();
  return ready;
}

bool WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty part still leaves an empty file, replacing what the previous input wrote there.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  return ok;
}

}  // namespace

int FuzzFieldMap(const uint8_t* data, size_t size) {
  if (size < 4 || !EnsureDevice()) return 0;
  // Each byte is widened before its shift, so the top one cannot overflow an int. With 12 bytes of
  // input starting 05 00 00 00, xSize is 5: bytes 4 to 8 become the X file and the last 3 the
  // material text.
  const size_t xSize = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  // Subtracting on this side cannot wrap, as size is at least 4 here; xSize + 4 could where size_t
  // has 32 bits.
  if (xSize > size - 4) return 0;
  // A folder of this run's own, removed when the run ends.
  struct Folder {
    std::filesystem::path path;
    Folder() {
      std::error_code ec;
      path = std::filesystem::temp_directory_path(ec) / ("velmo-field-map-fuzz-" + std::to_string(std::random_device{}()));
      std::filesystem::create_directories(path, ec);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  // Being static, the folder is shared by all inputs of the process, and each input overwrites the
  // same two files.
  static const Folder run;
  const std::filesystem::path& folder = run.path;
  const auto mesh = folder / "map.x";
  if (!WriteFile(mesh, data + 4, xSize) || !WriteFile(folder / "map.txt", data + 4 + xSize, size - 4 - xSize))
    return 0;
  {
    CFieldMap map;
    // Only the mesh path is passed, so the text file shares its stem, map.
    auto text = LoadXFileExtend(mesh.c_str());
    if (map.Load(mesh.c_str(), text.get(), nullptr, 0, 0)) {
      const D3DXVECTOR3 eye(0, 10, -20), at(0, 0, 0), up(0, 1, 0);
      D3D_SetView(&eye, &at, &up);
      D3D_SetProjection(0.8f, 16.0f / 9.0f, 1.0f, 500.0f);
      CFieldMap::UpdateAll(&map, 0.1);
      D3dapp->Device->BeginScene();
      DrawFieldLayers(&map);
      D3dapp->Device->EndScene();
      // The device outlives this call, so the records are emptied to keep them from piling up over
      // many inputs.
      D3dapp->Device->DrawRecords().clear();
    }
  }
  return 0;
}
