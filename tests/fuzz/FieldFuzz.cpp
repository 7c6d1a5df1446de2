/*
 * Feeds raw bytes to the material, environment and walk mesh readers, then runs lookups or
 * movement on what they produced.
 */
#include "tests/fuzz/FieldFuzz.h"

#include "field/CollisionMesh.h"
#include "field/EnvironmentText.h"
#include "field/MaterialText.h"

int FuzzMaterialText(const uint8_t* data, size_t size) {
  CXFileExtend loader;
  loader.ParseMemory(data, size);
  for (const auto& m : loader.materials()) loader.Find(m.kind, m.name.c_str());
  return 0;
}

int FuzzEnvironmentText(const uint8_t* data, size_t size) {
  SFieldEnvironment env;
  // The callback supplies a fixed 4:3 ratio, so parsing needs no screen.
  CFieldExtend loader(&env, [] { return 4.0f / 3.0f; });
  loader.ParseMemory(data, size);
  return 0;
}

int FuzzWalkMesh(const uint8_t* data, size_t size) {
  Collision* mesh = nullptr;
  if (SUCCEEDED(Collision_LoadFromMemory(&mesh, data, size, "fuzz")) && mesh) {
    CollisionWalker w;
    w.radius = 0.5f;
    w.height = 2;
    if (!mesh->positions().empty()) {
      const D3DXVECTOR3 start = mesh->positions()[0];
      mesh->Pick(nullptr, start + D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, -1, 0));
      // The moves need a starting face, so they run only when the walker was placed on one; a
      // negative index skips them.
      if (mesh->FindFace(&w, start) >= 0) {
        mesh->Move(&w, D3DXVECTOR3(1, 0, 0.5f));
        mesh->Move(&w, D3DXVECTOR3(-3, 0, 2));
      }
    }
    Collision_Release(mesh);
  }
  return 0;
}
