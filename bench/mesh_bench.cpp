// One mesh of 20,000 vertices drawn whole per frame through D3DMesh::Draw,
// its faces in one material and spread over 16. The ratio of the two frame
// times is the figure: what drawing a mesh by material costs beyond drawing
// it at once (the vertices are written once for every material).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "app/dx/D3DApplication.h"
#include "app/dx/D3DMesh.h"
#include "bench/BenchClock.h"
#include "tests/testkit/AppDevice.h"

namespace {

constexpr int kSide = 141;  // about 20,000 vertices

std::shared_ptr<D3DMesh> GridMesh(uint32_t materials) {
  auto mesh = std::make_shared<D3DMesh>();
  mesh->Mesh = std::make_shared<XMesh>();
  XMesh& m = *mesh->Mesh;
  m.hasNormals = m.hasTexCoords = m.hasColors = true;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      XMeshVertex v;
      v.position = D3DXVECTOR3(float(x) / kSide - 0.5f, float(y) / kSide - 0.5f, 0.5f);
      v.normal = D3DXVECTOR3(0, 0, -1);
      v.u = float(x) / kSide;
      v.v = float(y) / kSide;
      m.vertices.push_back(v);
    }
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      uint32_t i = uint32_t(y * kSide + x);
      uint32_t material = uint32_t(y) * materials / (kSide - 1);
      m.indices.insert(m.indices.end(), {i, i + 1, i + kSide, i + 1, i + kSide + 1, i + kSide});
      m.attributes.insert(m.attributes.end(), {material, material});
    }
  mesh->Materials.resize(materials);
  for (auto& material : mesh->Materials) material.MatD3D.Diffuse = {1, 1, 1, 1};
  mesh->MaterialNames.resize(materials);
  mesh->Textures.resize(materials);
  mesh->SecondTextures.resize(materials);
  mesh->MaterialFlags.assign(materials, 0);
  return mesh;
}

void DrawMesh(benchmark::State& state, uint32_t materials) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  testkit::ScreenWindow screen;
  if (!testkit::CreateApplication(256, 256) || !screen.Open(256, 256) ||
      FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL))) {
    state.SkipWithError("no device");
    return;
  }
  {
    // The one-material mesh is drawn in each iteration beside the measured one: the anchor.
    auto mesh = GridMesh(materials);
    auto anchor = GridMesh(1);
    IDirect3DDevice9& device = *D3dapp->Device;
    device.SetRenderState(D3DRS_LIGHTING, 0);
    auto frame = [&](D3DMesh& m) {
      device.BeginScene();
      m.Draw(-1);
      device.EndScene();
      std::vector<uint32_t> pixels;
      device.ReadBackBuffer(&pixels);  // waits for the frame
    };
    // The first frames make each mesh's buffers and the device's programs: no figure of a running game.
    bench::WarmUp([&] {
      frame(*mesh);
      frame(*anchor);
    });
    bench::stretch_clock_t measured, one;
    for (auto _ : state) {
      measured.Time([&] { frame(*mesh); });
      one.Time([&] { frame(*anchor); });
    }
    measured.Report(state, "frame");
    one.Report(state, "one_material");
    if (one.wall() > 0) state.counters["ratio_to_one_material"] = measured.wall() / one.wall();
  }
  DestroyD3DApplication();
}

void BM_MeshOneMaterial(benchmark::State& state) { DrawMesh(state, 1); }
void BM_MeshSixteenMaterials(benchmark::State& state) { DrawMesh(state, 16); }

}  // namespace

BENCHMARK(BM_MeshOneMaterial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshSixteenMaterials)->Unit(benchmark::kMillisecond)->UseRealTime();
