#pragma once
// Small X files and material texts for the field map tests, written into the
// program folder, and the application device they load on.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "field/FieldMap.h"
#include "foundation/FileKind.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/Sandbox.h"

namespace fieldtest {

/// One material of a fixture mesh: a quad of side `size` centred at (x, y, z), facing up or towards −z.
struct QuadMaterial {
  std::string name;
  std::string texture;  ///< empty: none
  float x = 0, y = 0, z = 0;
  float size = 2;
  bool upright = false;  ///< a wall facing −z instead of a floor
  float alpha = 1;
};

/// A text X file of one frame and one mesh, one quad per material.
inline std::string QuadMeshText(const std::vector<QuadMaterial>& materials, bool animated = false) {
  std::string v, f, n, uv, attrs, mats;
  char line[256];
  int i = 0;
  for (const auto& m : materials) {
    const float h = m.size / 2;
    float p[4][3];
    if (m.upright) {
      const float c[4][3] = {{m.x - h, m.y - h, m.z}, {m.x - h, m.y + h, m.z}, {m.x + h, m.y + h, m.z}, {m.x + h, m.y - h, m.z}};
      std::memcpy(p, c, sizeof p);
    } else {
      const float c[4][3] = {{m.x - h, m.y, m.z - h}, {m.x - h, m.y, m.z + h}, {m.x + h, m.y, m.z + h}, {m.x + h, m.y, m.z - h}};
      std::memcpy(p, c, sizeof p);
    }
    for (int k = 0; k < 4; ++k) {
      std::snprintf(line, sizeof line, "%s%f;%f;%f;", v.empty() ? "" : ",\n", p[k][0], p[k][1], p[k][2]);
      v += line;
      std::snprintf(line, sizeof line, "%s%f;%f;%f;", n.empty() ? "" : ",\n", 0.0f, m.upright ? 0.0f : 1.0f,
                    m.upright ? -1.0f : 0.0f);
      n += line;
      std::snprintf(line, sizeof line, "%s%d;%d;", uv.empty() ? "" : ",\n", k >= 2 ? 1 : 0, (k == 1 || k == 2) ? 1 : 0);
      uv += line;
    }
    const int b = 4 * i;
    std::snprintf(line, sizeof line, "%s3;%d,%d,%d;,\n3;%d,%d,%d;", f.empty() ? "" : ",\n", b, b + 1, b + 2, b, b + 2,
                  b + 3);
    f += line;
    std::snprintf(line, sizeof line, "%s%d,\n%d", attrs.empty() ? "" : ",\n", i, i);
    attrs += line;
    std::snprintf(line, sizeof line, "Material %s {\n1.0;1.0;1.0;%f;;\n8.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n",
                  m.name.c_str(), m.alpha);
    mats += line;
    if (!m.texture.empty()) mats += "TextureFilename { \"" + m.texture + "\"; }\n";
    mats += "}\n";
    ++i;
  }
  const int count = int(materials.size());
  std::string x = "xof 0303txt 0032\n";
  if (animated) x += "AnimTicksPerSecond { 30; }\n";
  x += "Frame Root {\nFrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\nMesh M {\n" +
       std::to_string(4 * count) + ";\n" + v + ";\n" + std::to_string(2 * count) + ";\n" + f + ";\n" +
       "MeshNormals {\n" + std::to_string(4 * count) + ";\n" + n + ";\n" + std::to_string(2 * count) + ";\n" + f +
       ";\n}\n" + "MeshTextureCoords {\n" + std::to_string(4 * count) + ";\n" + uv + ";\n}\n" +
       "MeshMaterialList {\n" + std::to_string(count) + ";\n" + std::to_string(2 * count) + ";\n" + attrs + ";\n" +
       mats + "}\n}\n}\n";
  if (animated) {
    x += "AnimationSet Spin {\nAnimation { {Root}\nAnimationKey { 0; 2;\n0;4;1.0,0.0,0.0,0.0;;,\n30;4;0.0,0.0,1.0,0.0;;;\n}\n}\n}\n";
  }
  return x;
}

/// Writes a file under the program folder (relative name with "/").
inline void WriteProgramFile(const std::string& relative, const std::string& bytes) {
  testkit::WriteBytes(testkit::ProgramFolder() / relative, bytes);
}

/// A one-pixel PNG of a colour.
inline std::string TinyPng() {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
      0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

/// The program path of a map mesh.
/// Copies folders of the sample game data into the program folder.
inline void CopySampleFolders(std::initializer_list<const char*> folders) {
  namespace fs = std::filesystem;
  for (const char* folder : folders) {
    fs::create_directories(testkit::ProgramFolder() / folder);
    // Sub-folders too: the units' looks stand in sprite\unit.
    fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
  }
}

inline const char* MapPath(const char* name) {
  static std::deque<std::string> kept;  // every path stays valid for the test binary's life
  kept.emplace_back(GetFilePath(file_kind::kMapMesh, name));
  return kept.back().c_str();
}

/// The device without a window (state and draw records), its camera looking down at the origin from −z and above.
class FieldDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(testkit::CreateApplication(width_, height_));
    g_screenPresentParameters.AutoDepthStencilFormat = depthFormat_;
    ASSERT_EQ(D3DApp::SetDevice(0, D3DDEVTYPE_HAL), S_OK);
    device_ = D3dapp->Device.get();
    device_->SetRecordDraws(true);
    const D3DXVECTOR3 eye(0, 10, -20), at(0, 0, 0), up(0, 1, 0);
    D3D_SetView(&eye, &at, &up);
    D3D_SetProjection(0.8f, float(width_) / float(height_), 1.0f, 500.0f);
    GetFieldRenderSettings() = FieldRenderSettings{};
    device_->BeginScene();
  }
  void TearDown() override {
    maps_.clear();
    DestroyD3DApplication();
  }
  CFieldMap* NewMap() {
    maps_.push_back(std::make_unique<CFieldMap>());
    return maps_.back().get();
  }

  uint32_t width_ = 64, height_ = 36;
  D3DFORMAT depthFormat_ = D3DFMT_D24S8;
  IDirect3DDevice9* device_ = nullptr;
  std::vector<std::unique_ptr<CFieldMap>> maps_;
};

}  // namespace fieldtest
