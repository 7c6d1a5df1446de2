// The ambient scene fed with script numbers: any kind, speed, size, density,
// box, camera and frame steps (NaN, infinities, huge and negative values).
// Expected: no crash, no undefined conversion, at most the capped spawns in
// one update and never more particles than the pool's bound.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effect/AmbientScene.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  double Number() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(Byte()) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  /// A float as a C++ caller could pass it: the double's infinities and NaN
  /// kept, finite values held within the float range.
  float Float() {
    const double d = Number();
    if (!std::isfinite(d)) return float(d);
    return float(std::clamp(d, double(-FLT_MAX), double(FLT_MAX)));
  }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int32_t kind = int32_t(int8_t(in.Byte()));
  const float speed = in.Float(), scale = in.Float();
  const double density = in.Number();
  CSceneMgr::SetInfo(kind, speed, scale, density, (in.Byte() & 1) ? "*" : "");
  if (in.Byte() & 1) CSceneMgr::SetArea(in.Float(), in.Float(), in.Float());
  CSceneMgr::SetCamera(in.Number(), in.Float(), in.Float(), in.Float());
  CSceneMgr::SetFov(in.Float());
  CSceneMgr::Exec(in.Byte() & 1);
  CSceneMgr* scene = CSceneMgr::Current();
  if (!scene) std::abort();
  for (int step = 0; step < 8 && !in.Empty(); ++step) {
    const size_t before = scene->pool_.size();
    const double dt = in.Number();
    scene->age_ += dt;
    scene->Update(dt);
    if (scene->pool_.size() > before + CSceneMgr::kMaxSpawnsPerUpdate) std::abort();
    if (scene->pool_.size() > CSceneMgr::kMaxParticles) std::abort();
  }
  CSceneMgr::Release();
  return 0;
}
