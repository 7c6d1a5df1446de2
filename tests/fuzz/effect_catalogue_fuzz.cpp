// The effect catalogue fed with "btlEffect" records as the data holds them
// (any number, NaN, infinite, huge and negative scales, extents, times and
// placement flags), any source and target points, unit height and delay,
// then a few frames of the effect table.
// Expected: no crash, no undefined conversion, the colour variant back at 0.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "battle/system/effect_link.h"
#include "battle/system/effect_placement.h"
#include "battle/system/tables.h"
#include "effect/Effect.h"
#include "effect/EffectCatalogue.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  float Float() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t(Byte()) << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  bool Empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  std::array<uint8_t, kestrin::battle::effect_record_t::min_size> bytes{};
  for (uint8_t& b : bytes) b = in.Byte();
  auto entry = kestrin::battle::effect_record_t::read(bytes.data(), bytes.size());
  if (!entry) std::abort();
  const bool alt = in.Byte() & 1;
  D3DXVECTOR3 source(in.Float(), in.Float(), in.Float());
  D3DXVECTOR3 target(in.Float(), in.Float(), in.Float());
  const float height = in.Float();
  const bool sound = in.Byte() & 1;
  const double delay = in.Byte() / 16.0;
  D3DXVECTOR3 out;
  kestrin::battle::effect_color_variant = in.Byte() % 8;
  efEffect::CreateByNumber(kestrin::battle::catalogue_entry(*entry), alt, source, target, height, &out, sound, delay);
  if (kestrin::battle::effect_color_variant != 0) std::abort();
  // Frames of up to four seconds; the catalogue's work ends with the call, the frames show what it made.
  for (int frame = 0; frame < 8 && !in.Empty(); ++frame) {
    CEffectContext::Capture();
    CEffect::UpdateAll(in.Byte() / 64.0);
  }
  CEffect::DeleteAll();
  return 0;
}
