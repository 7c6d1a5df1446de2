// One frame of the battle on the sample field at 1024 × 576 on the software
// OpenGL driver: the crowded sample stage "btlS0002" (the party and eighteen
// monsters, twenty units with the sample's looks), every pass of the field on,
// grid panels 0 and 3 filled over the first unit's move range with the grid
// lines drawn around it (asked for as a phase asks), the battle's overlay
// and HUD drawers as it runs them, and ten catalogue effects playing. The
// anchor, timed in the same run: the same field with the same twenty skins
// and the same effects drawn by a field scene alone. The figure is the ratio
// of the two frame times (process CPU time, the rasteriser's threads
// included; aim: at most 1.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Process.h"
#include "battle/action/puppet.h"
#include "battle/system/battle_record.h"
#include "battle/drawer/grid_lines.h"
#include "battle/system/battle_drawer.h"
#include "battle/system/collision.h"
#include "battle/system/phase_manager.h"
#include "battle/system/route.h"
#include "battle/system/script_entry.h"
#include "battle/system/skin_field.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_puppet.h"
#include "effect/Effect.h"
#include "effect/EffectCatalogue.h"
#include "engine/Skin.h"
#include "field/FieldMap.h"
#include "field/FieldScene.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "game/GameStartup.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/Sandbox.h"

namespace testkit {
void InitSandbox();
void RemoveSandbox();
}  // namespace testkit

namespace {

namespace kb = kestrin::battle;

constexpr uint32_t kWidth = 1024, kHeight = 576;
constexpr double kStep = 1.0 / 60.0;
// The catalogue effects kept playing; the five named first are the ones the battle plays most.
constexpr int32_t kEffects[10] = {13, 100, 101, 130, 400, 20, 110, 200, 300, 406};
// Every effect is made again after this many frames, so both scenes draw the same effects alike.
constexpr int kEffectRound = 90;

double BattleBenchCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One look standing on the field: the skin description and where and how it stands.
struct StandingLook {
  kestrin::skin_description_t description;
  D3DXVECTOR3 position{0, 0, 0};
  float facing = 0;
};

// The ten effects, made from the units' points (sources and targets over the twenty units).
void SpawnBenchEffects(const std::vector<StandingLook>& looks) {
  CEffect::DeleteAll();
  GlobalRandom() = Random{1, 2, 3, 4};
  for (size_t i = 0; i < std::size(kEffects); ++i) {
    efEffect::CatalogueEntry entry;
    entry.number = kEffects[i];
    entry.scale = 4.0f;
    entry.altScale = 4.0f;
    entry.time = 1.0f;
    const D3DXVECTOR3 source = looks.empty() ? D3DXVECTOR3(0, 0, 0) : looks[i % looks.size()].position;
    const D3DXVECTOR3 target =
        looks.empty() ? D3DXVECTOR3(0, 0, 0) : looks[(i * 7 + 3) % looks.size()].position;
    efEffect::CreateByNumber(entry, false, source, target, 2.0f, nullptr, false, 0.0);
  }
}

struct BattleBench {
  testkit::ScreenWindow screen;
  bool ready = false;
  std::string why = "no OpenGL device";

  BattleBench() {
    // One sandbox for the whole run: the program folder is taken once per process, as the
    // program has one, so every repetition mounts its pack in the same folder.
    struct RunSandbox {
      RunSandbox() { testkit::InitSandbox(); }
      ~RunSandbox() { testkit::RemoveSandbox(); }
    };
    static RunSandbox sandbox;
    testkit::ClearProgramFolder();
    if (!testkit::StartDrawingApplication(screen, kWidth, kHeight)) return;
    std::filesystem::copy_file(testkit::SamplePak(), testkit::ProgramFolder() / "sample.pak");
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    for (int i = 0; i < 1000 && !AllPacksMounted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    InstallGameServices();
    // Only the frame is timed: no turn flow runs the battle towards its end.
    kb::set_phase_services(nullptr);
    ReleaseScriptRunner();
    if (!CreateScriptHost()) {
      why = "no script host";
      return;
    }
    GetFieldRenderSettings() = FieldRenderSettings{};
    ready = true;
  }
  ~BattleBench() {
    CEffect::DeleteAll();
    kestrin::terminate_battle();
    ReleaseScriptRunner();
    DestroyD3DApplication();
    ClearPacks();
  }
};

// Times frames of a scene (its update, then its draw inside a scene of the device), remaking the
// effects every round; the process CPU seconds per frame.
template <class Frame>
double TimeFrames(int frames, const std::vector<StandingLook>& looks, Frame&& frame) {
  SpawnBenchEffects(looks);
  for (int i = 0; i < 3; ++i) frame();  // targets and caches made before timing
  const double before = BattleBenchCpuSeconds();
  for (int i = 0; i < frames; ++i) {
    if (i % kEffectRound == 0) SpawnBenchEffects(looks);
    frame();
  }
  return (BattleBenchCpuSeconds() - before) / frames;
}

void BM_BattleFrameOnTheSampleField(benchmark::State& state) {
  // Made and ended inside the run, before the program's own statics go at exit.
  BattleBench bench;
  if (!bench.ready) {
    state.SkipWithError(bench.why.c_str());
    return;
  }
  auto& device = *D3dapp->Device;
  const int frames = 60;
  double battle_frame = 0, anchor_frame = 0;
  size_t units = 0, panel_cells = 0;
  for (auto _ : state) {
    // ---- the battle ----
    if (!kb::create_battle_guarded("battle") || !kb::load_battle_stage(2, false) || !kb::show_battle() ||
        !kb::run_battle()) {
      state.SkipWithError("the crowded sample stage does not run");
      return;
    }
    kb::system_t* battle = kb::find_battle_process();
    std::vector<StandingLook> looks;
    for (const auto& u : battle->units) {
      auto* body = u ? dynamic_cast<kb::field_puppet_t*>(u->puppet().get()) : nullptr;
      if (!body || !body->skin) continue;
      looks.push_back({body->skin->description, body->skin->position, body->skin->facing});
    }
    units = looks.size();
    const auto view = battle->camera().current();
    // Panels 0 and 3 over the first unit's move range, and the grid lines.
    std::vector<kestrin::field::grid_2> range;
    std::vector<std::shared_ptr<bool>> line_requests;
    if (!battle->units.empty() && battle->collision) {
      const auto& first = battle->units.front();
      const kestrin::field::battle_grid_t& grid = kestrin::field::battle_grid();
      const std::vector<kb::move_cell_t> cells = battle->collision->move_range(first->grid_view(), 0);
      for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].remaining >= 0 && grid.width > 0)
          range.push_back({int32_t(i % size_t(grid.width)), int32_t(i / size_t(grid.width))});
      for (int panel : {0, 3}) {
        battle->grid_panels[panel]->set_cells(first->cell, range);
        battle->grid_panels[panel]->set_visible(true);
      }
      // The lines as a phase asks for them: around the range, on both request stacks.
      battle->grid_lines->set_cells(first->cell, range);
      battle->grid_lines->set_visible(true);
      if (kb::weak_stacks_t* requests = kb::grid_line_requests(*battle))
        for (int32_t stack : {0, 1}) line_requests.push_back(requests->push(stack, true));
      // The pass the lines are drawn in asks them first: a frame without them would flatter the figure.
      if (!battle->grid_lines->wants_draw(1, 0, 0)) {
        state.SkipWithError("the grid lines would not be drawn");
        return;
      }
    }
    panel_cells = range.size();
    battle->blank_time = 0;
    battle_frame = TimeFrames(frames, looks, [&] {
      device.BeginScene();
      battle->update(kStep);
      battle->blank_time = 0;
      battle->Draw();
      device.EndScene();
      D3dapp->Present();
    });
    line_requests.clear();
    kestrin::terminate_battle();

    // ---- the anchor: a field scene alone with the same map, looks and effects ----
    auto* scene = CreateProcess<kestrin::field::system_t>(nullptr, nullptr, "anchor");
    auto skins_field = std::make_shared<kb::battle_skin_field_t>(scene);
    scene->draw_list = std::make_shared<kb::skin_field_draw_list_t>(skins_field);
    kestrin::field::collision_t::initialize_t walk;
    walk.map_name = "field_sample";
    kestrin::field::field_load_args_t args;
    args.name = "field_sample";
    scene->load(args, walk);
    // The battle's view of the field.
    scene->camera().current_for_write() = view;
    scene->camera().target_for_write() = view;
    std::vector<std::shared_ptr<kestrin::skin_t>> skins;
    for (const StandingLook& look : looks) {
      kestrin::skin_description_t d = look.description;
      d.field = skins_field;
      std::shared_ptr<kestrin::skin_t> skin = kestrin::create_skin(d);
      if (!skin) continue;
      skin->position = look.position;
      skin->facing = look.facing;
      skin->play(0.0, kb::passive_anime_t::default_name);
      skins.push_back(std::move(skin));
    }
    scene->set_draw_enabled(true);
    scene->set_update_enabled(true);
    anchor_frame = TimeFrames(frames, looks, [&] {
      device.BeginScene();
      scene->update(kStep);
      scene->Draw();
      device.EndScene();
      D3dapp->Present();
    });
    skins.clear();
    CEffect::DeleteAll();
    DeleteProcess(scene);
  }
  state.counters["battle_frame_cpu_ms"] = battle_frame * 1000;
  state.counters["anchor_frame_cpu_ms"] = anchor_frame * 1000;
  state.counters["ratio_to_anchor"] = anchor_frame > 0 ? battle_frame / anchor_frame : 0;
  state.counters["units"] = double(units);
  state.counters["panel_cells"] = double(panel_cells);
  std::printf("battle frame %.2f ms, field scene alone %.2f ms, ratio %.2f (aim: at most 1.5); %zu units, "
              "panels 0 and 3 and the grid lines over %zu cells\n",
              battle_frame * 1000, anchor_frame * 1000, anchor_frame > 0 ? battle_frame / anchor_frame : 0.0, units,
              panel_cells);
}

}  // namespace

BENCHMARK(BM_BattleFrameOnTheSampleField)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
