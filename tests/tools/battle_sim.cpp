// battle_sim --stage S --seed N [--trace F] [--max-turns T] [--player-passes]
//
// Plays a stage of the sample pack with the computer on both sides (with
// --player-passes the player's side passes every turn instead), on a
// device without a window (it keeps state and draws nothing), every battle
// generator, the global generator and the `rand` state seeded from N. Writes
// one line per decision to F (or to standard output) and the result last.
// Exit codes: 0 the battle ended, 1 it could not start, 2 it reached the turn
// limit (default 200) without a result.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/Process.h"
#include "adv/Layer.h"
#include "app/dx/D3DApplication.h"
#include "battle/phase/input_phase.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/data_tables.h"
#include "battle/system/map_table.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"
#include "battle/turn/autoplay.h"
#include "engine/SystemRoot.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "game/GameSeams.h"
#include "game/GameStartup.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/tools/SampleBattleHost.h"

namespace testkit {
void InitSandbox();
void RemoveSandbox();
}  // namespace testkit

namespace {

namespace kb = kestrin::battle;

constexpr int exit_ended = 0;
constexpr int exit_failed = 1;
constexpr int exit_turn_limit = 2;
// A frame of the battle, as the program's frame runs at 60 a second.
constexpr double frame_seconds = 1.0 / 60.0;
// A box waiting for the player is closed after this many frames.
constexpr int box_frames = 30;

struct options_t {
  int32_t stage = 1;
  uint64_t seed = 0;
  std::string trace;
  int32_t max_turns = 200;
  bool player_passes = false;
};

bool parse(int argc, char** argv, options_t& o) {
  bool stage = false, seed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--player-passes") {
      o.player_passes = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--stage") {
      o.stage = static_cast<int32_t>(std::strtol(v, &end, 10));
      stage = true;
    } else if (a == "--seed") {
      o.seed = std::strtoull(v, &end, 10);
      seed = true;
    } else if (a == "--max-turns") {
      o.max_turns = static_cast<int32_t>(std::strtol(v, &end, 10));
    } else if (a == "--trace") {
      o.trace = v;
      continue;
    } else {
      return false;
    }
    if (!end || *end || end == v) return false;
  }
  return stage && seed && o.max_turns > 0;
}

int play(const options_t& o, std::ostream& trace) {
  kb::data_tables_t tables;
  if (!sample_battle_host::open("battle_sim", tables)) return exit_failed;

  // Every seed from the one number.
  kb::numbered_seed_source_t seeds(o.seed);
  kb::set_battle_seed_source(&seeds);
  kb::seed_generators(seeds);

  kb::set_npc_decision_observer(
      [&trace](const kb::npc_decision_t& d) { trace << kb::trace_line(d) << '\n'; });
  kb::start_autoplay(o.player_passes);
  kestrin::system::set_services(std::make_shared<GameRootServices>());

  int code = exit_failed;
  if (!kb::create_battle_guarded("battle") || !kb::find_battle_process() ||
      !kb::load_battle_stage(o.stage, false) || !kb::show_battle() || !kb::run_battle()) {
    std::cerr << "battle_sim: stage " << o.stage << " did not start\n" << testkit::LogText();
  } else {
    kb::system_t* battle = kb::find_battle_process();
    std::shared_ptr<kb::any_input_phase_t> box;
    int box_for = 0;
    int32_t turns = 0;
    while ((battle = kb::find_battle_process()) != nullptr) {
      turns = battle->player_turns;
      if (turns > o.max_turns) break;
      if (CProcess* top = GetProcessAt(0); top && top != battle && top->name == "Script")
        top->Update(frame_seconds);
      bool first = true;
      const std::shared_ptr<kb::phase_t> leaf =
          battle->phases.root ? battle->phases.root->first_leaf(first) : nullptr;
      if (auto b = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) {
        if (b != box) {
          box = b;
          box_for = 0;
        }
        if (++box_for > box_frames) b->on_decide();
      }
      // Inside a scene, as the program's frame runs it: the closing show captures its last frame.
      D3dapp->Device->BeginScene();
      battle->Update(frame_seconds);
      D3dapp->Device->EndScene();
    }
    if (battle) {
      trace << "no result after " << o.max_turns << " turns\n";
      std::cerr << "battle_sim: stage " << o.stage << " seed " << o.seed << ": no result after "
                << o.max_turns << " turns\n";
      code = exit_turn_limit;
    } else {
      const kestrin::battle_record_t* record = kestrin::battle_record();
      trace << "result " << (record ? record->latest_r : -1) << " turn " << turns << '\n';
      code = exit_ended;
    }
  }
  kestrin::system::set_services(nullptr);
  kb::stop_autoplay();
  kb::set_npc_decision_observer(nullptr);
  kestrin::terminate_battle();
  kb::set_battle_seed_source(nullptr);
  ReleaseScriptRunner();
  kb::set_tables(nullptr);
  // The closing show's capture is a layer whose picture belongs to the device: it goes first.
  RemoveLayers(nullptr);
  DestroyD3DApplication();
  ClearPacks();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  options_t o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: battle_sim --stage S --seed N [--trace F] [--max-turns T] [--player-passes]\n";
    return exit_failed;
  }
  std::ofstream file;
  if (!o.trace.empty()) {
    file.open(o.trace, std::ios::binary);
    if (!file) {
      std::cerr << "battle_sim: cannot write " << o.trace << '\n';
      return exit_failed;
    }
  }
  testkit::InitSandbox();
  const int code = play(o, o.trace.empty() ? std::cout : file);
  testkit::RemoveSandbox();
  return code;
}
