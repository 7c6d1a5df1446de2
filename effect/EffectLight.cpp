/*
 * Keeps every constructed light in one static list until its destructor runs, so that a single
 * SetAll call can put them on the device. Update turns a light's age into a level between 0 and 1,
 * and ApplyLevel shapes that level by the curve into range and attenuation. SpawnAutoLight pairs a
 * light with a timer that knows it by handle; when due, the timer switches the light to fading out
 * and ends itself.
 */
#include "effect/EffectLight.h"

#include <algorithm>

namespace efEffect {

namespace {
std::list<CLight*>& Lights() {
  static std::list<CLight*> lights;
  return lights;
}
}  // namespace

const std::list<CLight*>& CLight::All() { return Lights(); }

CLight::CLight(const float* position, const float* rgba, EffectCurve curve, double fadeIn, float intensity)
    : CEffect(kLogicLayer), intensity_(intensity), fadeIn_(fadeIn), curve_(curve ? curve : T_LERP) {
  light_.Type = D3DLIGHT_POINT;
  D3DCOLORVALUE c{rgba[0], rgba[1], rgba[2], rgba[3]};
  light_.Diffuse = light_.Specular = light_.Ambient = c;
  light_.Position = D3DVECTOR{position[0], position[1], position[2]};
  light_.Direction = D3DVECTOR{0, 0, 0};
  light_.Falloff = 1.0f;
  light_.Theta = light_.Phi = 0;
  light_.Range = 0;
  light_.Attenuation0 = light_.Attenuation1 = light_.Attenuation2 = kNoReach;
  age_ = double(level_) * fadeIn_;
  Lights().push_back(this);
}

CLight::~CLight() {
  // Leaving the list keeps SetAll from following a dead pointer.
  Lights().remove(this);
  // A device light stays enabled until it is switched off, so an index still held must be disabled
  // here.
  if (index_ != -1) {
    if (IDirect3DDevice9* device = EffectDevice()) device->LightEnable(uint32_t(index_), 0);
    index_ = -1;
  }
}

void CLight::ApplyLevel() {
  float strength = curve_(double(level_)) * intensity_;
  SetLightRange(light_, strength, attenuationRatio_);
}

bool CLight::Update(double) {
  level_ = 0;
  if (fadeOut_ != 0) {
    if (age_ > fadeOut_) return !dieAfterFadeOut_;
    level_ = float(1.0 - std::min(age_ / fadeOut_, 1.0));
  } else {
    if (fadeIn_ == 0) return true;
    level_ = float(std::min(age_ / fadeIn_, 1.0));
  }
  ApplyLevel();
  return true;
}

void CLight::SetAll() {
  IDirect3DDevice9* device = EffectDevice();
  if (!device) return;
  for (CLight* light : Lights()) {
    if (light->index_ == -1) {
      if (FAILED(SetDeviceLight(&light->index_, &light->light_))) light->index_ = -1;
      continue;  // an index of -1 means none was free, or setting failed: retried next frame
    }
    if (FAILED(device->SetLight(uint32_t(light->index_), &light->light_)) ||
        FAILED(device->LightEnable(uint32_t(light->index_), 1)))
      light->index_ = -1;
  }
}

CAutoLight::CAutoLight(double fadeOutStart, double fadeOutLength)
    : CEffect(kLogicLayer), fadeOutStart_(fadeOutStart), fadeOutLength_(fadeOutLength) {}

CLight* CAutoLight::Light() const { return static_cast<CLight*>(CEffect::Resolve(light_)); }

bool CAutoLight::Update(double) {
  if (fadeOutStart_ > age_) return true;
  if (CLight* light = Light()) {
    light->fadeOut_ = fadeOutLength_;
    light->dieAfterFadeOut_ = true;
    // Picks the age at which the fade-out has the present level, so the brightness does not jump:
    // level 0.25 with length 2 gives age 1.5, and 1 - 1.5 / 2 is 0.25 again.
    light->age_ = double(1.0f - light->level_) * fadeOutLength_;
  }
  return false;
}

CAutoLight* SpawnAutoLight(const float* position, const float* rgba, float intensity, double fadeIn, double hold,
                           double fadeOut) {
  auto* autoLight = new CAutoLight(fadeIn + hold, fadeOut);
  auto* light = new CLight(position, rgba, T_LERP, fadeIn, intensity);
  autoLight->light_ = light->Handle();
  return autoLight;
}

}  // namespace efEffect
