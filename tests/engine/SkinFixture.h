#pragma once
// Skin tables written into the program folder, and a field that records what
// its skins ask of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dx/D3DObject.h"
#include "engine/Skin.h"
#include "engine/SkinTable.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/Ss5Writer.h"
#include "tests/testkit/SkinTableWriter.h"
#include "tests/testkit/TaggedValueWriter.h"

namespace skin_fixture {

inline std::filesystem::path DataFolder() { return testkit::ProgramFolder() / "data"; }

/// A "btlSkin2.dat" with motion tables for "knight" and "Mage" (stored in mixed case), a default
/// motion table, hit times and lengths.
inline std::string SkinTableFile() {
  testkit::TaggedValueWriter w;
  w.BeginObject();
  w.Key("1").BeginObject();
  w.Key("knight").BeginObject();
  w.Key("attack")
      .BeginArray()
      .String("swing")
      .String("*recover")
      .String("")
      .String("[]")
      .String("@stand")
      .End();
  w.Key("walk").String("@run");
  w.Key("guard").String("#");
  w.Key("empty").BeginArray().End();
  w.Key("odd").Int(7);
  w.Key(".short").Float(1.5f);
  w.End();
  w.Key("Mage").BeginObject().Key("Cast").String("*spell").End();
  w.Key("").BeginObject().Key("idle").String("@wait").End();
  w.End();
  w.Key("2").BeginObject().End();
  w.Key("4").BeginObject();
  w.Key("knight").BeginObject();
  w.Key("attack").BeginArray().Float(0.25f).Double(0.5).End();
  w.Key("cast").Int(1);
  w.Key("bad").String("0.3");
  w.End();
  w.End();
  w.Key("5").BeginObject();
  w.Key("knight").BeginObject();
  w.Key("attack").Float(1.25f);
  w.Key("jump").Uint(0);
  w.Key("bad").String("2");
  w.End();
  w.End();
  w.End();
  return w.Build();
}

/// Writes both tables (or removes one when its bytes are empty) and forgets the loaded ones.
inline void InstallTables(const std::string& skin2, const std::string& btlSkin) {
  std::filesystem::remove(DataFolder() / "btlSkin2.dat");
  std::filesystem::remove(DataFolder() / "btlSkin.dat");
  if (!skin2.empty()) testkit::WriteBytes(DataFolder() / "btlSkin2.dat", skin2);
  if (!btlSkin.empty()) testkit::WriteBytes(DataFolder() / "btlSkin.dat", btlSkin);
  kestrin::release_skin_tables();
}

/// The standard tables: the file above and a few records.
inline void InstallStandardTables() {
  InstallTables(SkinTableFile(),
                testkit::BtlSkinTable({{"knight", 0, 2.5f, 9.0f}, {"knight", 1, 3.0f, 16.0f}}));
}

/// A quad on a frame "Body" with two animation sets: "Stand" (1 s) and "Attack" (0.5 s).
inline const char* kModel =
    "xof 0303txt 0032\n"
    "AnimTicksPerSecond { 30; }\n"
    "Frame Root { Frame Body { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
    " Mesh body { 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,3;;\n"
    "  MeshMaterialList { 1; 2; 0,0;; Material m { 1;1;1;1;; 10; 0;0;0;; 0;0;0;; } } } } }\n"
    "AnimationSet Stand { Animation { {Body} AnimationKey { 2; 2; 0;3;0,0,0;;, 30;3;1,0,0;;; } } }\n"
    "AnimationSet Attack { Animation { {Body} AnimationKey { 2; 2; 0;3;0,0,0;;, 15;3;0,1,0;;; } } }\n";

/// Writes the SpriteStudio 5 project "articulated/<name>.sspj": one cell map over a
/// four-coloured image and one pack whose animations (1 s at 10 frames a second) each show one
/// part of the cell "c1" (32 × 32 pixels) at the origin, in the blend type given.
inline void WriteArticulatedLook(const std::string& name, const std::vector<std::string>& animations,
                                 const std::string& blend = "mix") {
  std::filesystem::path dir = testkit::ProgramFolder() / "articulated";
  std::filesystem::create_directories(dir);
  // Quadrants of four colours, so that mirroring and blending show in a frame.
  testkit::WriteBytes(dir / (name + ".png"), testkit::ss5::PngFile(32, 32, [](int x, int y) -> uint32_t {
                        if (y < 16) return x < 16 ? 0xFFE04040u : 0xFF40E040u;
                        return x < 16 ? 0xFF4040E0u : 0x80E0E040u;
                      }));
  auto write = [&](const std::string& file, const std::string& text) {
    std::ofstream(dir / file, std::ios::binary) << text;
  };
  write(name + ".sspj", "<SpriteStudioProject><cellmapNames><value>" + name +
                            ".ssce</value></cellmapNames>"
                            "<animepackNames><value>" +
                            name + ".ssae</value></animepackNames></SpriteStudioProject>");
  write(name + ".ssce", "<SpriteStudioCellMap><name>" + name + "</name><imagePath>" + name +
                            ".png</imagePath><cells><cell><name>c1</name><pos>0 0</pos><size>32 32</size>"
                            "</cell></cells></SpriteStudioCellMap>");
  std::string animes;
  for (const std::string& a : animations)
    animes += "<anime><name>" + a +
              "</name><partAnimes><partAnime><partName>a</partName><attributes>"
              "<attribute tag=\"CELL\"><key time=\"0\"><value><name>c1</name></value></key></attribute>"
              "<attribute tag=\"HIDE\"><key time=\"0\"><value>0</value></key></attribute>"
              "</attributes></partAnime></partAnimes></anime>";
  write(name + ".ssae",
        "<SpriteStudioAnimePack><settings><fps>10</fps><frameCount>10</frameCount></settings>"
        "<name>" +
            name +
            "</name><Model><partList><value><name>a</name><arrayIndex>0</arrayIndex>"
            "<parentIndex>-1</parentIndex><type>normal</type><alphaBlendType>" +
            blend + "</alphaBlendType><show>1</show></value></partList></Model><cellmapNames><value>" + name +
            ".ssce</value></cellmapNames><animeList>" + animes + "</animeList></SpriteStudioAnimePack>");
}

/// A field that counts what its skins ask and answers with set values.
class FakeField : public kestrin::field::skin_field_t {
 public:
  float camera_yaw() const override { return yaw; }
  void set_models_changed() override { ++models_changed; }
  std::shared_ptr<D3DObject> load_model(const std::string& path) override {
    loaded_paths.push_back(path);
    return skin_field_t::load_model(path);
  }
  void advance_model(D3DObject& model, double dt) override {
    advanced.push_back(dt);
    if (on_advance) on_advance(model);
    skin_field_t::advance_model(model, dt);
  }
  int32_t find_face(kestrin::field::ground_query_t& query, const D3DXVECTOR3& point) override {
    ++face_searches;
    query.point = point;
    query.face = 7;
    return 7;
  }

  float yaw = 0;
  int models_changed = 0;
  int face_searches = 0;
  std::vector<std::string> loaded_paths;
  std::vector<double> advanced;
  std::function<void(D3DObject&)> on_advance;
};

/// Counts the frame-object re-arms.
class FakeServices : public kestrin::skin_services_t {
 public:
  void arm_flagged_objects() override { ++arms; }
  int arms = 0;
};

}  // namespace skin_fixture
