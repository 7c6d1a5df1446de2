// battle_action_run --skill K --seed N [--stage S] [--repeat R] [--trace F] [--next-to 1]
//                   [--target-life L]
//
// Plays one action on a stage of the sample pack, headless: every generator
// seeded from the words of N, frames of exactly 1/60 s, and a main phase for
// the player's side that pushes one request of skill K as a player's command
// would (the first standing player unit on the nearest unit the skill may aim
// at; itself for a skill of its own side; with --next-to the actor stands
// beside that unit first, with --target-life the unit's life is set first).
// The trace holds the phases installed and ended (type and argument), the
// events queued (with their waits), the puppet commands run (unit, queue,
// frame), the count of global draws and each unit's final life, spirit, cell
// and conditions; the run ends when the finalize notifies the main phase. The
// bodies are the sample's own sprite skins (their motions have fixed lengths,
// so they repeat). With R > 1 the action is played R times in this process
// and the traces must be equal. Exit codes: 0 done, 1 could not start, 2 no
// notice within the frame bound, 3 the repeated runs differ.

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/puppet.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/input_phase.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/data_tables.h"
#include "battle/system/map_table.h"
#include "battle/system/pc_main_notice.h"
#include "battle/system/script_entry.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit_puppet.h"
#include "battle/system/unitinf.h"
#include "battle/turn/autoplay.h"
#include "battle/turn/turn_roots.h"
#include "engine/SystemRoot.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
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
using kestrin::field::grid_2;

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_frame_limit = 2;
constexpr int exit_differs = 3;
constexpr double frame_seconds = 1.0 / 60.0;
// A box waiting for the player is closed after this many frames.
constexpr int box_frames = 30;
// The action must be over within this many frames (the turn's upkeep included).
constexpr int frame_limit = 60 * 120;
// Global draws are counted up to this many.
constexpr int draw_limit = 1 << 20;

struct options_t {
  int32_t stage = 1;
  int32_t skill = 0;
  uint64_t seed = 0;
  int32_t repeat = 1;
  std::string trace;
  /// Whether the actor first stands beside its target in the target's row (as after a move).
  bool next_to = false;
  /// The target's life before the request (negative: as placed).
  int32_t target_life = -1;
};

bool parse(int argc, char** argv, options_t& o) {
  bool skill = false, seed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--trace") {
      o.trace = v;
      continue;
    }
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (!end || *end || end == v) return false;
    if (a == "--stage") {
      o.stage = static_cast<int32_t>(n);
    } else if (a == "--skill") {
      o.skill = static_cast<int32_t>(n);
      skill = true;
    } else if (a == "--seed") {
      o.seed = static_cast<uint64_t>(n);
      seed = true;
    } else if (a == "--repeat") {
      o.repeat = static_cast<int32_t>(n);
    } else if (a == "--next-to") {
      o.next_to = n != 0;
    } else if (a == "--target-life") {
      o.target_life = static_cast<int32_t>(n);
    } else {
      return false;
    }
  }
  return skill && seed && o.repeat >= 1;
}

std::string type_name(const std::type_info& t) {
  int status = 0;
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string s = status == 0 && d ? d : t.name();
  std::free(d);
  const std::string prefix = "kestrin::battle::";
  for (size_t at; (at = s.find(prefix)) != std::string::npos;) s.erase(at, prefix.size());
  return s;
}

// What the scripted main phase pushes and how the run learns it is over.
struct script_t {
  const kb::skill_record_t* skill = nullptr;
  bool next_to = false;
  int32_t target_life = -1;
  bool pushed = false;
  bool notified = false;
  std::ostream* trace = nullptr;
};
script_t* running_script = nullptr;

// The nearest standing unit the skill may aim at from the actor (the actor itself counts).
std::shared_ptr<kb::unit_t> aim_of(kb::system_t& battle, const std::shared_ptr<kb::unit_t>& actor,
                                   const kb::skill_record_t& skill) {
  std::shared_ptr<kb::unit_t> best;
  int32_t best_distance = INT32_MAX;
  for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
    if (!u || !u->is_standing() || u->away) continue;
    if (!kb::group_mask_matches(u->group, u->group_flag, skill.target_mask, actor->group)) continue;
    const int32_t d = std::abs(u->cell.x - actor->cell.x) + std::abs(u->cell.y - actor->cell.y);
    if (d < best_distance) {
      best_distance = d;
      best = u;
    }
  }
  return best;
}

// Puts the actor on the free cell beside the target's cell in its row (the nearer side first).
void stand_beside(kb::system_t& battle, const std::shared_ptr<kb::unit_t>& actor, grid_2 target) {
  const int32_t side = actor->cell.x < target.x ? -1 : 1;
  for (int32_t dx : {side, -side}) {
    const grid_2 c{target.x + dx, target.y};
    if (!c.in_grid() || kb::unit_at_cell(battle.board, c)) continue;
    actor->cell = c;
    if (auto* p = dynamic_cast<kb::field_puppet_t*>(actor->puppet().get()))
      p->place_at(kb::grid_position_t(c));
    if (battle.collision) battle.collision->advance_units_stamp();
    return;
  }
}

// The player's main phase of the run: at its first update as top it pushes the one request.
class scripted_main_phase_t : public kb::phase_t {
 public:
  using kb::phase_t::phase_t;
  bool update(double, bool, bool top) override {
    script_t* s = running_script;
    if (!top || !s || s->pushed || !system) return false;
    s->pushed = true;
    std::shared_ptr<kb::unit_t> actor;
    for (const std::shared_ptr<kb::unit_t>& u : system->units)
      if (u && u->group == 0 && u->is_standing() && !u->away) {
        actor = u;
        break;
      }
    if (!actor) return false;
    const std::shared_ptr<kb::unit_t> target = aim_of(*system, actor, *s->skill);
    if (target && target != actor && s->next_to) stand_beside(*system, actor, target->cell);
    if (target && s->target_life >= 0) target->life = static_cast<float>(s->target_life);
    kb::action_request_t request;
    request.actor = actor;
    request.skill = s->skill;
    request.target_cell = target ? target->cell : actor->cell;
    *s->trace << "request unit " << actor->id << " skill " << s->skill->id << " target "
              << request.target_cell.x << ',' << request.target_cell.y << '\n';
    kb::action_phase_args_t args;
    args.manager = manager;
    args.argument = argument;
    args.requests.push_back(std::move(request));
    push_action_phase(args);
    return false;
  }
};

// Watches the phase tree, the events and the puppets frame by frame. Lists keep the order in which
// things are found (never the order of addresses), so the trace repeats. Things are told apart by
// their owners, not their addresses: a command freed and another made in the same frame may share an
// address, and would then be seen neither going nor coming.
class watcher_t {
 public:
  explicit watcher_t(std::ostream& out) : out_(out) {}

  void frame(kb::system_t& battle, int n) {
    list_t now;
    if (battle.phases.root) walk(battle.phases.root, now);
    report(now, phases_, n, " install ", " end ");
    phases_ = std::move(now);

    list_t events;
    for (const std::shared_ptr<kb::event_t>& e : battle.events) {
      std::string name = type_name(typeid(*e));
      if (auto* w = dynamic_cast<const kb::time_wait_event_t*>(e.get()))
        name += " wait " + std::to_string(w->seconds);
      events.emplace_back(e, name);
    }
    report(events, events_, n, " event ", nullptr);
    events_ = std::move(events);

    // A queue runs from its front and grows at its back: what left its front since the last frame ran.
    // Queues are compared by their commands' kinds, not addresses, which a freed command's successor
    // may take over within a frame.
    queues_t queues;
    for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
      auto* p = u ? dynamic_cast<kb::field_puppet_t*>(u->puppet().get()) : nullptr;
      if (!p) continue;
      for (int q = 0; q < 2; ++q) {
        const std::string label = "unit " + std::to_string(u->id) + (q == 0 ? " action " : " anime ");
        std::vector<std::string> names;
        for (const auto& c : (q == 0 ? p->action_queue : p->anime_queue).commands)
          names.push_back(type_name(typeid(*c)));
        const std::vector<std::string>* before = nullptr;
        for (const auto& [l, b] : queues_)
          if (l == label) before = &b;
        if (before) {
          size_t k = 0;
          while (k < before->size() &&
                 !std::equal(before->begin() + static_cast<std::ptrdiff_t>(k), before->end(), names.begin(),
                             names.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(names.size(), before->size() - k))))
            ++k;
          if (k < before->size() && names.size() < before->size() - k) k = before->size();
          for (size_t i = 0; i < k; ++i) out_ << n << " ran " << label << (*before)[i] << '\n';
        }
        queues.emplace_back(label, std::move(names));
      }
    }
    queues_ = std::move(queues);
  }

 private:
  using list_t = std::vector<std::pair<std::weak_ptr<const void>, std::string>>;
  using queues_t = std::vector<std::pair<std::string, std::vector<std::string>>>;
  static bool has(const list_t& l, const std::weak_ptr<const void>& p) {
    for (const auto& e : l)
      if (!e.first.owner_before(p) && !p.owner_before(e.first)) return true;
    return false;
  }
  // What is new in now (with `added`) and what has gone from before (with `gone`), in list order.
  void report(const list_t& now, const list_t& before, int n, const char* added, const char* gone) {
    if (gone)
      for (const auto& [p, name] : before)
        if (!has(now, p)) out_ << n << gone << name << '\n';
    if (added)
      for (const auto& [p, name] : now)
        if (!has(before, p)) out_ << n << added << name << '\n';
  }
  void walk(const std::shared_ptr<kb::phase_t>& p, list_t& out) {
    out.emplace_back(p, type_name(typeid(*p)) + " " + std::to_string(p->argument));
    for (const std::shared_ptr<kb::phase_t>& c : p->children)
      if (c) walk(c, out);
  }

  std::ostream& out_;
  list_t phases_;
  list_t events_;
  queues_t queues_;
};

void write_units(kb::system_t& battle, std::ostream& out) {
  for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
    if (!u) continue;
    out << "unit " << u->id << " life " << u->life << " spirit " << u->spirit << " cell " << u->cell.x << ','
        << u->cell.y << " conditions";
    for (const kb::ability_record_t* a : u->conditions.active_entries()) out << ' ' << a->id();
    out << '\n';
  }
}

int global_draws(const Random& start) {
  Random probe = start;
  for (int n = 0; n < draw_limit; ++n) {
    const Random& now = GlobalRandom();
    if (probe.x == now.x && probe.y == now.y && probe.z == now.z && probe.w == now.w) return n;
    probe.Next();
  }
  return -1;
}

// One run; its trace goes to out.
int run_once(const options_t& o, std::ostream& out) {
  kb::data_tables_t tables;
  if (!sample_battle_host::open("battle_action_run", tables)) return exit_failed;

  kb::numbered_seed_source_t seeds(o.seed);
  kb::set_battle_seed_source(&seeds);
  kb::seed_generators(seeds);
  // The scripts' math.random runs on the C library's generator: seeded too, so a second run in the
  // same process repeats the first.
  std::srand(seeds.mix_word());

  script_t script;
  script.trace = &out;
  script.skill = kb::tables().skill_record(o.skill);
  script.next_to = o.next_to;
  script.target_life = o.target_life;
  running_script = &script;
  kb::set_player_main_maker([](kb::phase_manager_t& manager, int32_t side) {
    return manager.set_root<scripted_main_phase_t>(kb::phase_args_t{&manager, side});
  });
  kb::set_pc_main_acted_hook([&script](kb::phase_manager_t&, const std::shared_ptr<kb::unit_t>& unit) {
    // Only the notice after the request ends the run.
    if (!script.pushed) return;
    *script.trace << "notified unit " << (unit ? unit->id : -1) << '\n';
    script.notified = true;
  });
  kestrin::system::set_services(std::make_shared<GameRootServices>());

  int code = exit_failed;
  if (!script.skill) {
    std::cerr << "battle_action_run: no skill " << o.skill << '\n';
  } else if (!kb::create_battle_guarded("battle") || !kb::find_battle_process() ||
             !kb::load_battle_stage(o.stage, false) || !kb::show_battle() || !kb::run_battle()) {
    std::cerr << "battle_action_run: stage " << o.stage << " did not start\n" << testkit::LogText();
  } else {
    watcher_t watcher(out);
    std::shared_ptr<kb::any_input_phase_t> box;
    int box_for = 0;
    Random draws_from = GlobalRandom();
    bool counting = false;
    code = exit_frame_limit;
    for (int n = 0; n < frame_limit; ++n) {
      kb::system_t* battle = kb::find_battle_process();
      if (!battle) break;
      if (!counting && script.pushed) {
        // Draws are counted from the request on.
        counting = true;
        draws_from = GlobalRandom();
      }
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
      D3dapp->Device->BeginScene();
      battle->Update(frame_seconds);
      D3dapp->Device->EndScene();
      if (script.pushed) watcher.frame(*battle, n);
      if (script.notified) {
        out << "draws " << global_draws(draws_from) << '\n';
        write_units(*battle, out);
        code = exit_done;
        break;
      }
    }
    if (code == exit_frame_limit) {
      out << "no notice after " << frame_limit << " frames\n";
      std::cerr << "battle_action_run: skill " << o.skill << ": no notice after " << frame_limit
                << " frames\n";
    }
  }
  running_script = nullptr;
  kestrin::system::set_services(nullptr);
  kb::set_pc_main_acted_hook(nullptr);
  kb::set_player_main_maker(nullptr);
  kestrin::terminate_battle();
  kb::set_battle_seed_source(nullptr);
  ReleaseScriptRunner();
  kb::set_tables(nullptr);
  DestroyD3DApplication();
  ClearPacks();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  options_t o;
  if (!parse(argc, argv, o)) {
    std::cerr
        << "usage: battle_action_run --skill K --seed N [--stage S] [--repeat R] [--trace F] [--next-to 1]"
           " [--target-life L]\n";
    return exit_failed;
  }
  testkit::InitSandbox();
  std::string first;
  int code = exit_done;
  for (int32_t r = 0; r < o.repeat && code == exit_done; ++r) {
    std::ostringstream trace;
    code = run_once(o, trace);
    if (r == 0) {
      first = trace.str();
    } else if (trace.str() != first) {
      std::cerr << "battle_action_run: run " << r + 1 << " differs from the first\n";
      if (!o.trace.empty()) std::ofstream(o.trace + ".differing", std::ios::binary) << trace.str();
      code = exit_differs;
    }
  }
  testkit::RemoveSandbox();
  if (o.trace.empty()) {
    std::cout << first;
  } else {
    std::ofstream file(o.trace, std::ios::binary);
    if (!file) {
      std::cerr << "battle_action_run: cannot write " << o.trace << '\n';
      return exit_failed;
    }
    file << first;
  }
  return code;
}
