#pragma once
// Captures what effects make: the billboards each vertex manager holds, the
// effect models, lights and sounds, frame by frame, with dyadic frame steps
// so that ages add up exactly.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "effect/Billboard.h"
#include "effect/Effect.h"
#include "effect/EffectLight.h"
#include "effect/EffectModel.h"
#include "effect/EffectServices.h"

/// A sound output that records plays instead of making sound.
class RecordingAudio : public EffectAudio {
 public:
  struct Play {
    std::string path;
    int32_t volume;
  };
  bool Exists(const std::string& path) override { return !missing.count(path); }
  HRESULT PlayOnce(const std::string& path, int32_t volume) override {
    plays.push_back({path, volume});
    return S_OK;
  }
  std::vector<Play> plays;
  std::set<std::string> missing;
};

/// What one frame left alive.
struct EffectCensus {
  /// Live billboards per blend index.
  std::map<int32_t, size_t> billboards;
  size_t models = 0;
  size_t lights = 0;
  size_t effects = 0;
  size_t sounds = 0;
  size_t draws = 0;
  size_t TotalBillboards() const {
    size_t n = 0;
    for (auto& [blend, count] : billboards) n += count;
    return n;
  }
};

class EffectRecorder {
 public:
  /// The frame step: 1/64 s, exact in binary.
  static constexpr double kStep = 1.0 / 64.0;

  /// Counts what lives now.
  EffectCensus Census() const {
    EffectCensus c;
    for (int32_t blend = 0; blend < kBlendCount; ++blend)
      if (CVertexMgr* m = CVertexMgr::Get(blend)) c.billboards[blend] = m->LiveCount();
    for (size_t i = 0; i < CEffect::TableCount(); ++i) {
      CEffect* e = CEffect::At(i);
      if (!e) continue;
      ++c.effects;
      if (dynamic_cast<CEffectModel*>(e)) ++c.models;
    }
    c.lights = efEffect::CLight::All().size();
    c.sounds = audio.plays.size();
    return c;
  }

  /// Runs `frames` frames of `dt`, drawing the layers given; answers one census per frame.
  std::vector<EffectCensus> Run(int frames, std::initializer_list<int32_t> layers = {0, 1, 3, 4, 5, 6},
                                double dt = kStep) {
    std::vector<EffectCensus> out;
    for (int f = 0; f < frames; ++f) {
      IDirect3DDevice9* device = EffectDevice();
      size_t before = device ? device->DrawRecords().size() : 0;
      // What a scene does once a frame before it draws the effect layers: capture the context, set
      // the effect lights, update the table.
      CEffectContext::Capture();
      efEffect::CLight::SetAll();
      CEffect::UpdateAll(dt);
      for (int32_t layer : layers) CEffect::DrawLayer(layer, 0xFFFFFFFFu);
      EffectCensus c = Census();
      c.draws = device ? device->DrawRecords().size() - before : 0;
      out.push_back(c);
    }
    return out;
  }

  RecordingAudio audio;
};
