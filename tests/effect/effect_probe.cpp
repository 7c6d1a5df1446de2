// effect_probe <name> [frames]: runs a named test effect headless (a device
// that records draws, no window) for a number of 1/64 s frames and prints,
// per frame, the live billboards, models, lights, draw calls and sounds.
// Names: those listed by the usage line, or a battle effect number ("29",
// "313") with an optional scale and extent: effect_probe 29 64 7 5.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "app/dx/D3DApplication.h"
#include "effect/AmbientScene.h"
#include "effect/CompositionTable.h"
#include "effect/EffectLight.h"
#include "effect/Emitters.h"
#include "effect/Popup.h"
#include "effect/SpawnHelpers.h"
#include "tests/effect/CompositionTestSupport.h"
#include "tests/effect/EffectToolkit.h"
#include "effect/SoundEffect.h"
#include "foundation/FileKind.h"
#include "foundation/Random.h"
#include "tests/effect/EffectRecorder.h"

namespace {

class ProbeBurst : public CEffectTimeline {
 public:
  ProbeBurst() : CEffectTimeline(1.0) {}
  bool Step(double) override {
    if (Crosses(0.5)) CSoundEffect::Play("ef001", 100, 0);
    PieceBuilder pieces(2, "spark");
    // made_ holds the count between steps; at one piece per 1/32 s a full second would give 32, so
    // the cap of 24 cuts the stream short.
    for (int32_t i = CappedTicks(1.0 / 32, made_, 24); i > 0; --i) {
      CBillboard* b = pieces.Billboard(D3DXVECTOR3(0, 0, 0), 0.5f, 0xFFFFFFFF, 0.5);
      // A null piece is skipped, and its tick is spent all the same.
      if (!b) continue;
      float velocity[4] = {float(RandomReal24()) * 4 - 2, 3, 0, 0}, gravity[4] = {0, -9.8f, 0, 0};
      b->SetChannel(kChPosition, BallisticVec3, T_LERP, velocity, gravity);
    }
    return true;
  }
  int32_t made_ = 0;
};

// The map is built on the first call and holds only closures, so main can look names up and list
// them before a device exists. Being a std::map, it lists them in alphabetical order.
const std::map<std::string, std::function<void()>>& Effects() {
  static const std::map<std::string, std::function<void()>> effects = {
      {"sparks", [] { efEffect::SpawnFireSparks(D3DXVECTOR3(0, 0, 0), 1); }},
      {"streaks", [] { efEffect::SpawnHitStreaks(D3DXVECTOR3(0, 0, 0), 0xFFFFFFFF, 2, 12, 1, 1.0, 0); }},
      {"smoke", [] { new efEffect::CSmoke(D3DXVECTOR3(0, 0, 0), 4, 0xC0808080, 1.0 / 32, 1, 1); }},
      {"smokeball", [] { new efEffect::CSmokeBall(D3DXVECTOR3(0, 0, 0), 2); }},
      {"explode", [] { efEffect::SpawnExplode(D3DXVECTOR3(0, 0, 0), true, 1, 1, 4, 0xFFFFFFFF, 1, false, 0.5); }},
      {"popup", [] { new efEffect::CPopup(D3DXVECTOR3(0, 0, 0), 1234, 0, true); }},
      {"ambient",
       [] {
         CSceneMgr::SetInfo(kSceneFireflies, 1, 1, 2, "*");
         CSceneMgr::Exec(true);
       }},
      {"burst", [] { new ProbeBurst; }},
      {"shatter",
       [] {
         // The sphere is destroyed when the closure returns; the triangles Shatter made live on
         // without it.
         C3DModel m;
         m.CreateSphere(8, 4, 0, -kPi / 2);
         m.Shatter("", 3, nullptr, nullptr, 1.0, 2.0f);
       }},
      {"lights",
       [] {
         float p[3] = {0, 0, 0}, c[4] = {1, 1, 1, 1};
         for (int i = 0; i < 3; ++i) efEffect::SpawnAutoLight(p, c, 2, 0.25, 0.25 * i, 0.25);
       }},
  };
  return effects;
}

/// A battle effect number with a composition, or 0.
int32_t CompositionNumber(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // The whole text must be the number, so "29x" and an empty argument both give 0. The range is
  // checked on the long, before the narrowing to int32_t could wrap a large value into it.
  if (end == text || *end != 0 || n < 10 || n > 406) return 0;
  return efEffect::FindComposition(int32_t(n)) ? int32_t(n) : 0;
}

}  // namespace

// The exit code is 2 for a bad command line, 1 for a failed setup or a run that made nothing, and
// 0 otherwise.
int main(int argc, char** argv) {
  // "--may-be-empty" (last): the effect needs data the probe's empty folder lacks, so making nothing
  // is no failure.
  const bool mayBeEmpty = argc > 1 && std::string(argv[argc - 1]) == "--may-be-empty";
  // Dropping the flag from the count keeps it from being read as a frame count, scale or extent.
  if (mayBeEmpty) --argc;
  int32_t number = argc >= 2 ? CompositionNumber(argv[1]) : 0;
  if (argc < 2 || (!number && !Effects().count(argv[1]))) {
    std::fprintf(stderr, "usage: effect_probe <name|effect number> [frames] [scale] [extent]; names:");
    for (const auto& entry : Effects()) std::fprintf(stderr, " %s", entry.first.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  int frames = argc > 2 ? std::atoi(argv[2]) : 64;
  SetupFilePaths("Feldspire\\Velmo");
  if (!CreateD3DApplication()) return 1;
  g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
  g_screenPresentParameters.BackBufferWidth = 640;
  g_screenPresentParameters.BackBufferHeight = 480;
  g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  g_screenPresentParameters.Windowed = 1;
  if (FAILED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL))) return 1;
  D3dapp->Device->SetRecordDraws(true);
  D3dapp->Device->BeginScene();
  D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
  D3D_SetView(&eye, &at, &up);
  D3D_SetProjection(D3DX_PI / 4, 640.0f / 480.0f, 1, 100);
  // A fixed state, set before the effect is made, so that random choices repeat from run to run.
  GlobalRandom() = Random{1, 2, 3, 4};
  EffectRecorder recorder;
  // Put in place before the effect is made, since compositions can play sounds as soon as they are
  // run.
  SetEffectAudio(&recorder.audio);
  if (number) {
    efEffect::CompositionCall call;
    call.target = D3DXVECTOR3(0, 0, 0);
    call.origin = D3DXVECTOR3(-10, 0, 0);
    // Scale and extent reach only the numbered effects; the named ones carry fixed values.
    call.scale = argc > 3 ? float(std::atof(argv[3])) : 3.0f;
    call.extent = argc > 4 ? float(std::atof(argv[4])) : 5.0f;
    RunComposition(number, call);
  } else {
    // The name was checked against the map above, so the lookup cannot throw.
    Effects().at(argv[1])();
  }
  auto census = recorder.Run(frames);
  std::printf("frame billboards models lights effects draws sounds\n");
  bool madeAPiece = false;
  for (size_t f = 0; f < census.size(); ++f) {
    const EffectCensus& c = census[f];
    std::printf("%5zu %10zu %6zu %6zu %7zu %5zu %6zu\n", f, c.TotalBillboards(), c.models, c.lights, c.effects,
                c.draws, c.sounds);
    // Only billboards, models and sounds count, so a census with lights alone still exits with 1
    // unless the flag is given.
    madeAPiece |= c.TotalBillboards() > 0 || c.models > 0 || c.sounds > 0;
  }
  // Effects go first, while the audio and the device still exist. The audio pointer is then
  // cleared before the recorder it points into is destroyed at the end of main.
  CEffect::DeleteAll();
  SetEffectAudio(nullptr);
  DestroyD3DApplication();
  // An effect that runs without a crash but shows and plays nothing is a failure too.
  if (!madeAPiece && !mayBeEmpty) {
    std::fprintf(stderr, "effect_probe: %s made no billboard, model or sound in %d frames\n", argv[1], frames);
    return 1;
  }
  return 0;
}
