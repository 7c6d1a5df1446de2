/*
 * Works out the camera's shake offset, and dims the scene's lights and undoes that again.
 * age_shakes advances the queue, shake_strength turns an entry's age into a fading strength, and
 * compute_shake draws a random offset from the strongest entries alone. For dimming, apply keeps
 * copies of the lights and ambient colour before changing them, and restore writes them back. An
 * apply needs its restore before the next apply, because saved_ is appended to.
 */
#include "field/FieldShake.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "effect/EffectHelpers.h"
#include "foundation/Random.h"

namespace kestrin::field {

namespace {
constexpr float kTwoPiShake = 6.2831855f;
constexpr float kDegToRad = 0.017453292f;
}  // namespace

// An entry that ends behind a longer one stays queued until the front one goes; meanwhile
// shake_strength gives 0 for it.
void age_shakes(shake_queue& queue, double dt) {
  if (queue.empty()) return;
  for (shake_t& s : queue) s.elapsed += dt;
  while (!queue.empty() && queue.front().elapsed >= queue.front().duration) queue.pop_front();
}

// The share of time left, raised to the exponent, scales the amplitude: amplitude 2 and exponent 2
// at half time give 2 * 0.25 = 0.5.
float shake_strength(const shake_t& s) {
  if (!(s.duration > 0)) return 0;
  const float rest = float((s.duration - s.elapsed) / s.duration);
  if (!(rest > 0)) return 0;
  return s.amplitude * std::pow(rest, s.exponent);
}

namespace {
// The set must not be empty; a single value is returned without using up a random number.
float pick(const std::set<float>& values) {
  if (values.size() == 1) return *values.begin();
  auto it = values.begin();
  std::advance(it, RandomBelow(static_cast<uint32_t>(values.size())));
  return *it;
}
}  // namespace

shake_result_t compute_shake(const shake_queue& queue) {
  shake_result_t r;
  if (queue.empty()) return r;
  float m = FLT_MIN;
  std::set<float> h, v;
  for (const shake_t& s : queue) {
    const float strength = shake_strength(s);
    if (strength < m) continue;
    // A stronger entry throws out what weaker ones gave, while equal strengths gather. If the
    // strongest has neither a horizontal nor a vertical part, no shake results.
    if (strength > m) {
      m = strength;
      h.clear();
      v.clear();
    }
    if (s.horizontal != 0) h.insert(s.horizontal * strength);
    if (s.vertical != 0) v.insert(s.vertical * strength);
  }
  if (!v.empty()) {
    const float value = pick(v);
    const float rnd = RandomReal24Closed();
    // Varies the value by up to 5 percent either way, so 2 becomes 1.9 to 2.1.
    float y = value + (rnd - 0.5f) * (value * 0.1f);
    if (GlobalRandom().Next() & 1u) y = -y;
    r.offset.y = y;
  }
  if (!h.empty()) {
    const float angle = RandomReal24Closed() * kTwoPiShake;
    const float value = pick(h);
    const float rnd = RandomReal24Closed();
    const float scaled = value + (rnd - 0.5f) * (value * 0.1f);
    r.offset.x = std::cos(angle) * scaled;
    r.offset.z = std::sin(angle) * scaled;
  }
  r.applied = !v.empty() || !h.empty();
  if (r.applied) r.strength = m;
  return r;
}

// At distance 10 the cones are 20 and 25 degrees, at 40 they are 7.5 and 10; the inner one reaches
// 0 at 58.
void dimming_cones(float distance, float* inner, float* outer) {
  const float b = (distance - 10.0f) / 30.0f;
  // Negative cones would be meaningless: the spot closes at 0 instead.
  *inner = std::max(0.0f, 20.0f - 12.5f * b) * kDegToRad;
  *outer = std::max(0.0f, 25.0f - 15.0f * b) * kDegToRad;
}

void dimming_t::apply(IDirect3DDevice9& device, float c, const D3DXVECTOR3& eye, const D3DXVECTOR3& aim,
                      const std::vector<uint32_t>& exempt, uint32_t lightCount) {
  applied_ = true;
  std::optional<D3DLIGHT9> strongest;
  std::optional<uint32_t> free;
  for (uint32_t i = 0; i < lightCount; ++i) {
    int32_t enabled = 0;
    // A slot never set answers with a failure: it is not lit, so it is free.
    if (FAILED(device.GetLightEnable(i, &enabled))) enabled = 0;
    if (!enabled) {
      if (!free) free = i;
      continue;
    }
    if (std::find(exempt.begin(), exempt.end(), i) != exempt.end()) continue;
    D3DLIGHT9 light;
    if (FAILED(device.GetLight(i, &light))) continue;
    saved_.emplace_back(i, light);
    // Ranks by type number, not brightness: point, then spot, then directional, with the first
    // slot winning a tie. The copy is taken before scaling.
    if (!strongest || light.Type < strongest->Type) strongest = light;
    auto scale = [c](D3DCOLORVALUE& v) {
      v.r *= c;
      v.g *= c;
      v.b *= c;
    };
    scale(light.Diffuse);
    scale(light.Specular);
    scale(light.Ambient);
    device.SetLight(i, &light);
  }
  if (free) {
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Position = eye;
    const D3DXVECTOR3 direction = aim - eye;
    spot.Direction = direction;
    const float d = D3DXVec3Length(&direction);
    spot.Range = 4 * d;
    spot.Falloff = 1;
    spot.Attenuation0 = 1;
    dimming_cones(d, &spot.Theta, &spot.Phi);
    // The spot gets the share the lights lose: at c = 0.25 they keep a quarter and it takes 0.75.
    const float k = 1.0f - c;
    auto part = [k](const D3DCOLORVALUE& v) { return D3DCOLORVALUE{v.r * k, v.g * k, v.b * k, v.a * k}; };
    if (strongest) {
      spot.Diffuse = part(strongest->Diffuse);
      spot.Specular = part(strongest->Specular);
      spot.Ambient = part(strongest->Ambient);
    } else {
      spot.Diffuse = part(D3DCOLORVALUE{1, 1, 1, 1});
    }
    device.SetLight(*free, &spot);
    device.LightEnable(*free, 1);
    spot_ = free;
  }
  uint32_t ambient = 0;
  if (SUCCEEDED(device.GetRenderState(D3DRS_AMBIENT, &ambient))) {
    ambient_ = ambient;
    ambientSaved_ = true;
    auto channel = [c](uint32_t v) { return std::min(255u, uint32_t(float(v) * c + 0.5f)); };
    // The top byte is kept; the colour channels are rounded, so 255 at c = 0.5 gives 128.
    const uint32_t dimmed = (ambient & 0xFF000000u) | channel((ambient >> 16) & 0xFF) << 16 |
                            channel((ambient >> 8) & 0xFF) << 8 | channel(ambient & 0xFF);
    device.SetRenderState(D3DRS_AMBIENT, dimmed);
  }
}

void dimming_t::restore(IDirect3DDevice9& device) {
  if (!applied_) return;
  for (const auto& [index, light] : saved_) device.SetLight(index, &light);
  if (ambientSaved_) device.SetRenderState(D3DRS_AMBIENT, ambient_);
  // The slot was unlit before apply, so it is only switched off.
  if (spot_) device.LightEnable(*spot_, 0);
  saved_.clear();
  spot_.reset();
  ambientSaved_ = false;
  applied_ = false;
}

}  // namespace kestrin::field
