// battle_sim --stage S --seed N [--trace F] [--max-turns T] [--player-passes | --player-calls]
//
// Plays a stage of the sample pack with the computer on both sides (with
// --player-passes the player's side passes every turn instead; with
// --player-calls it is played through the player's own menus: in its first
// turn its first unit with a call skill calls the first spirit the party holds
// (the sample's, as the story gives them) onto the first free cell of the
// call's reach, in its next turn that spirit is sent back, and otherwise the
// side ends its turns), on a device without a window (it keeps state and
// draws nothing), every battle generator, the global generator and the `rand`
// state seeded from N. Writes one line per decision to F (or to standard
// output), with the turn's other happenings between them: each summon gate the
// computer decides, the units that take a condition holding their commands
// back (4 the guard, to 7) and those it holds back as a main phase takes the
// field, and what the traps and the poison do to the units, the traps that
// come to be seen, the units an action pushes off their cells and the
// conditions actions give, the units that enter the field and those that
// leave it for the player's away set, and the units whose leaving the turn
// waits for; the result last.
// Exit codes: 0 the battle ended, 1 it could not start, 2 it reached the turn
// limit (default 200) without a result or a turn stalled.

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include <utility>
#include <vector>

#include "adv/Layer.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/phase/input_phase.h"
#include "battle/phase/message_phases.h"
#include "battle/phase/spot_phases.h"
#include "battle/phase/poison_phases.h"
#include "battle/phase/trap_phases.h"
#include "battle/phase/turn_cycle.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/game_data.h"
#include "battle/system/data_tables.h"
#include "battle/system/map_table.h"
#include "battle/system/script_entry.h"
#include "battle/system/spot.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "tests/battle/turn/autoplay.h"
#include "battle/turn/call_menu.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/skill_choice.h"
#include "battle/turn/skill_menu.h"
#include "battle/turn/system_menu.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/unit_command.h"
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
// A side's turn still running after this many frames (ten minutes of the battle's time) has stalled.
constexpr int stall_frames = 36000;

struct options_t {
  int32_t stage = 1;
  uint64_t seed = 0;
  std::string trace;
  int32_t max_turns = 200;
  bool player_passes = false;
  bool player_calls = false;
};

// The conditions that hold a unit's commands back (4 the guard).
constexpr int32_t first_holding_condition = 4;
constexpr int32_t last_holding_condition = 7;

// What the trace tells of a unit between two frames.
struct unit_view_t {
  int32_t race = 0;
  int32_t group = 0;
  uint8_t group_flag = 0;
  int32_t life = 0;
  kb::grid_2 cell;
  std::set<int32_t> conditions;
};

std::map<int32_t, unit_view_t> view_units(const kb::system_t& battle) {
  std::map<int32_t, unit_view_t> out;
  for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
    if (!u) continue;
    unit_view_t& v = out[u->id];
    v.race = u->race;
    v.group = u->group;
    v.group_flag = u->group_flag;
    v.life = static_cast<int32_t>(std::trunc(u->life));
    v.cell = u->cell;
    for (const auto& [id, entry] : u->conditions)
      if (entry.active()) v.conditions.insert(id);
  }
  return out;
}

// The cells of the traps that are seen (sprung or revealed), in spot id order.
std::vector<std::vector<kb::grid_2>> seen_traps(const kb::system_t& battle) {
  std::vector<std::vector<kb::grid_2>> out;
  for (const auto& [id, spot] : battle.spots)
    if (const auto* trap = dynamic_cast<const kb::trap_spot_t*>(spot.get()); trap && trap->visible)
      out.push_back(trap->cells);
  return out;
}

// The turn's status phase whose doings the trace tells, and its side.
struct status_phase_view_t {
  const char* name = nullptr;
  int32_t side = 0;
};

void find_status_phase(const std::shared_ptr<kb::phase_t>& phase, status_phase_view_t& out) {
  if (!phase || out.name) return;
  if (dynamic_cast<const kb::trap_phase_t*>(phase.get()))
    out = {"trap", phase->argument};
  else if (dynamic_cast<const kb::poison_phase_t*>(phase.get()))
    out = {"poison", phase->argument};
  for (const std::shared_ptr<kb::phase_t>& child : phase->children) find_status_phase(child, out);
}

status_phase_view_t status_phase_of(const kb::system_t& battle) {
  status_phase_view_t out;
  find_status_phase(battle.phases.root, out);
  return out;
}

int32_t side_turn_of(const kb::system_t& battle, int32_t side) {
  return side == kb::side_player ? battle.player_turns : battle.npc_turns;
}

std::ostream& operator<<(std::ostream& out, const kb::grid_2& cell) { return out << cell.x << ',' << cell.y; }

// The traps' and the poison's doings in one frame: each unit whose life fell or that took a condition
// while the phase stood in the tree (before or after the frame), in unit id order; outside them, each unit
// that took a condition (a hold of its commands told as "guarded") and each unit other than the one
// acting that an action moved off its cell.
void trace_status(const kb::system_t& battle, const status_phase_view_t& phase,
                  const std::map<int32_t, unit_view_t>& before, const std::map<int32_t, unit_view_t>& after,
                  int32_t actor, std::ostream& trace) {
  for (const auto& [id, now] : after) {
    const auto was = before.find(id);
    if (was == before.end()) continue;
    if (!phase.name) {
      const std::string head = "turn " + std::to_string(battle.board.side_turn(now.group));
      for (int32_t c : now.conditions) {
        if (was->second.conditions.count(c)) continue;
        const bool holds = c >= first_holding_condition && c <= last_holding_condition;
        trace << head << (holds ? " guarded" : " condition") << " unit " << id << " race " << now.race
              << " condition +" << c << '\n';
      }
      if (id != actor && now.cell != was->second.cell)
        trace << head << " pushed unit " << id << " race " << now.race << " from " << was->second.cell
              << " to " << now.cell << '\n';
      continue;
    }
    const std::string head = "turn " + std::to_string(side_turn_of(battle, phase.side)) + " side " +
                             std::to_string(phase.side) + ' ' + phase.name + " unit " + std::to_string(id) +
                             " race " + std::to_string(now.race);
    if (now.life != was->second.life)
      trace << head << " life " << was->second.life << " -> " << now.life << '\n';
    for (int32_t c : now.conditions)
      if (!was->second.conditions.count(c)) trace << head << " condition +" << c << '\n';
  }
}

// Each trap first seen in the frame, at its first cell: "under" the unit standing on one of its cells (a
// trap sprung, or one a flier found where it stands), else "revealed" by a unit that finds traps round it.
void trace_seen_traps(const kb::system_t& battle, const status_phase_view_t& phase,
                      const std::vector<std::vector<kb::grid_2>>& before,
                      const std::map<int32_t, unit_view_t>& units, std::ostream& trace) {
  for (const std::vector<kb::grid_2>& cells : seen_traps(battle)) {
    if (cells.empty() || std::find(before.begin(), before.end(), cells) != before.end()) continue;
    trace << "turn " << side_turn_of(battle, phase.side) << " side " << phase.side << " trap at "
          << cells.front();
    const auto under = std::find_if(units.begin(), units.end(), [&cells](const auto& entry) {
      return std::find(cells.begin(), cells.end(), entry.second.cell) != cells.end();
    });
    if (under != units.end())
      trace << " under unit " << under->first << '\n';
    else
      trace << " revealed\n";
  }
}

// The living units of a main phase's side that conditions 4 to 7 hold back as it takes the field (as they
// stood before the frame in which it came, whose first decision may change them).
void trace_held(const kb::system_t& battle, const kb::phase_t& main,
                const std::map<int32_t, unit_view_t>& units, std::ostream& trace) {
  const int32_t side = main.argument;
  for (const auto& [id, u] : units) {
    if (u.life < 1 || !kb::group_mask_matches(u.group, u.group_flag, static_cast<uint32_t>(side), -1))
      continue;
    for (int32_t c = first_holding_condition; c <= last_holding_condition; ++c)
      if (u.conditions.count(c))
        trace << "turn " << side_turn_of(battle, side) << " side " << side << " held unit " << id << " race "
              << u.race << " condition " << c << '\n';
  }
}

// The units that entered the field in the frame, and those that left it for the player's away set, in
// unit id order.
void trace_comings(const kb::system_t& battle, const std::map<int32_t, unit_view_t>& before,
                   const std::map<int32_t, unit_view_t>& after, std::ostream& trace) {
  for (const auto& [id, now] : after)
    if (!before.count(id))
      trace << "turn " << battle.board.side_turn(now.group) << " entered unit " << id << " race " << now.race
            << " group " << now.group << " at " << now.cell << '\n';
  for (const auto& [id, was] : before) {
    if (after.count(id)) continue;
    const auto away = std::find_if(battle.board.away.begin(), battle.board.away.end(),
                                   [id = id](const std::shared_ptr<kb::unit_t>& u) { return u && u->id == id; });
    if (away != battle.board.away.end())
      trace << "turn " << battle.board.side_turn(was.group) << " away unit " << id << " race " << was.race << '\n';
  }
}

// The phase that waits for a unit's leaving or acting to play out, when one stands in the tree.
std::shared_ptr<kb::wait_action_phase_t> find_wait_action(const std::shared_ptr<kb::phase_t>& phase) {
  if (!phase) return nullptr;
  if (auto wait = std::dynamic_pointer_cast<kb::wait_action_phase_t>(phase)) return wait;
  for (const std::shared_ptr<kb::phase_t>& child : phase->children)
    if (auto wait = find_wait_action(child)) return wait;
  return nullptr;
}

// ---- the player's side played through its menus ----

// The spirits the story gives the party before it fights.
constexpr int32_t party_spirits[] = {5, 6, 7};

const kb::skill_record_t* call_skill_of(const kb::unit_t& unit) {
  for (const kb::action_entry_t& a : unit.actions)
    if (a.skill && (a.skill->flags_a & kb::skill_menu_flag_a::call)) return a.skill;
  return nullptr;
}

template <class Phase>
std::shared_ptr<Phase> child_of(const kb::phase_t& parent) {
  for (const std::shared_ptr<kb::phase_t>& child : parent.children)
    if (auto found = std::dynamic_pointer_cast<Phase>(child)) return found;
  return nullptr;
}

// Plays the player's side with its own phases: a call in its first turn, the spirit sent back in a later
// one, the turn ended otherwise. Each command is a trace line.
class party_player_t {
 public:
  explicit party_player_t(std::ostream& trace) : trace_(trace) {}

  // Acts on the front leaf of the tree; true when the leaf is one of the party's steps (the box closer
  // leaves it alone).
  bool step(kb::system_t& battle, const std::shared_ptr<kb::phase_t>& leaf) {
    if (auto main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(leaf)) {
      if (main->ready && main->children.empty()) on_main(battle, main);
      return true;
    }
    if (auto call = std::dynamic_pointer_cast<kb::pc_call_menu_phase_t>(leaf)) {
      if (!call->top || !call->menu) return true;
      for (const std::shared_ptr<kb::pc_call_menu_phase_t::data_t>& row : call->entries)
        if (row && !row->is_heading && row->enabled) {
          spirit_key_ = row->key;
          call->on_row_decided(*row);
          return true;
        }
      call->on_cancel();
      return true;
    }
    if (auto target = std::dynamic_pointer_cast<kb::pc_target_phase_t>(leaf)) {
      const size_t panel = target->friendly ? kb::friendly_target_panel : kb::hostile_target_panel;
      const kb::drawer_t* reach = battle.grid_panels[panel].get();
      if (!target->top || !reach || !reach->visible) return true;
      const std::shared_ptr<kb::unit_t> caller = caller_.lock();
      for (const kb::grid_2& cell : reach->cells)
        if (caller && battle.collision && !battle.collision->unit_at(cell)) {
          trace_ << head(battle) << "unit " << caller->id << " race " << caller->race << " calls race "
                 << spirit_key_ << " to " << cell << '\n';
          target->on_decide(cell);
          return true;
        }
      target->on_cancel();
      return true;
    }
    if (auto menu = std::dynamic_pointer_cast<kb::sys_command_phase_t>(leaf)) {
      if (menu->menu) menu->on_row_decided(*menu->turnend_row);
      return true;
    }
    if (auto question = std::dynamic_pointer_cast<kb::yes_no_phase_t>(leaf)) {
      if (question->top) question->on_yes();
      return true;
    }
    return false;
  }

 private:
  std::string head(const kb::system_t& battle) const {
    return "turn " + std::to_string(battle.board.side_turn(0)) + " side " + std::to_string(kb::side_player) + ' ';
  }

  void on_main(kb::system_t& battle, const std::shared_ptr<kb::pc_main_phase_t>& main) {
    const int32_t turn = battle.board.side_turn(0);
    if (call_turn_ == 0) {
      call_turn_ = -1;
      for (const std::shared_ptr<kb::unit_t>& u : battle.units)
        if (u && u->group == 0 && std::trunc(u->life) >= 1.0f && call_skill_of(*u) && main->decide_unit(u, false)) {
          if (const auto dispatcher = child_of<kb::pc_command_menu_phase_t>(*main)) {
            kb::pc_call_menu_phase_t::args_t args;
            args.manager = dispatcher->manager;
            args.argument = dispatcher->argument;
            args.main = main;
            args.dispatcher = dispatcher;
            args.action = call_skill_of(*u);
            if (dispatcher->push<kb::pc_call_menu_phase_t>(args)) {
              caller_ = u;
              call_turn_ = turn;
              return;
            }
          }
          main->clear_root_children();
          break;
        }
    }
    if (call_turn_ > 0 && !sent_back_ && turn > call_turn_) {
      for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
        if (!u || u->group != 0 || !u->group_flag || u->race != spirit_key_) continue;
        kb::command_flags_t may{};
        u->notify_side_sets(may);
        if (!may[6] || !main->decide_unit(u, false)) continue;
        const auto dispatcher = child_of<kb::pc_command_menu_phase_t>(*main);
        kb::cmd_enable_t send_back(5, true);
        if (dispatcher && dispatcher->dispatch(send_back, *dispatcher, nullptr)) {
          trace_ << head(battle) << "unit " << u->id << " race " << u->race << " returns\n";
          sent_back_ = true;
          return;
        }
        main->clear_root_children();
      }
    }
    main->on_cancel();
  }

  std::ostream& trace_;
  // The turn of the call: 0 before the first turn, -1 when no unit could call.
  int32_t call_turn_ = 0;
  bool sent_back_ = false;
  std::weak_ptr<kb::unit_t> caller_;
  int32_t spirit_key_ = 0;
};

bool parse(int argc, char** argv, options_t& o) {
  bool stage = false, seed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--player-passes") {
      o.player_passes = true;
      continue;
    }
    if (a == "--player-calls") {
      o.player_calls = true;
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
  return stage && seed && o.max_turns > 0 && !(o.player_passes && o.player_calls);
}

int play(const options_t& o, std::ostream& trace) {
  kb::data_tables_t tables;
  if (!sample_battle_host::open("battle_sim", tables)) return exit_failed;

  // Every seed from the one number.
  kb::numbered_seed_source_t seeds(o.seed);
  kb::set_battle_seed_source(&seeds);
  kb::seed_generators(seeds);

  // A frame's decisions and gates, written after the units the frame's new main phase found held back.
  std::ostringstream decided;
  int32_t actor = 0;
  kb::set_npc_decision_observer([&decided, &actor](const kb::npc_decision_t& d) {
    decided << kb::trace_line(d) << '\n';
    actor = d.unit;
  });
  kb::set_npc_summon_gate_observer([&decided](const kb::unit_t& u, bool granted) {
    const kb::system_t* battle = kb::find_battle_process();
    decided << "turn " << (battle ? battle->board.side_turn(u.group) : 0) << " summon gate unit " << u.id
            << " race " << u.race << (granted ? " granted" : " refused") << '\n';
  });
  if (!o.player_calls) kb::start_autoplay(o.player_passes);
  party_player_t party(trace);
  if (o.player_calls)
    for (int32_t race : party_spirits)
      kestrin::set_mk_data(kestrin::MKD_ExistSpecter, kestrin::mk_value_t::of_int(1), race, 0, 0, 0);
  kestrin::system::set_services(std::make_shared<GameRootServices>());

  int code = exit_failed;
  if (!kb::create_battle_guarded("battle") || !kb::find_battle_process() ||
      !kb::load_battle_stage(o.stage, false) || !kb::show_battle() || !kb::run_battle()) {
    std::cerr << "battle_sim: stage " << o.stage << " did not start\n" << testkit::LogText();
  } else {
    kb::system_t* battle = kb::find_battle_process();
    std::weak_ptr<kb::wait_action_phase_t> wait_seen;
    std::shared_ptr<kb::any_input_phase_t> box;
    int box_for = 0;
    std::weak_ptr<kb::phase_t> main_seen;
    int32_t turns = 0;
    std::pair<int32_t, int32_t> turn_seen{-1, -1};
    int turn_frames = 0;
    bool stalled = false;
    while ((battle = kb::find_battle_process()) != nullptr) {
      turns = battle->player_turns;
      if (turns > o.max_turns) break;
      if (const std::pair<int32_t, int32_t> now{battle->board.player_turn, battle->board.computer_turn};
          now != turn_seen) {
        turn_seen = now;
        turn_frames = 0;
      } else if (++turn_frames > stall_frames) {
        stalled = true;
        break;
      }
      if (CProcess* top = GetProcessAt(0); top && top != battle && top->name == "Script")
        RunProcessUpdate(top, frame_seconds);
      bool first = true;
      const std::shared_ptr<kb::phase_t> leaf =
          battle->phases.root ? battle->phases.root->first_leaf(first) : nullptr;
      if (o.player_calls && party.step(*battle, leaf)) {
        box.reset();
      } else if (auto b = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) {
        if (b != box) {
          box = b;
          box_for = 0;
        }
        if (++box_for > box_frames) b->on_decide();
      }
      const status_phase_view_t status_before = status_phase_of(*battle);
      const std::map<int32_t, unit_view_t> units_before = view_units(*battle);
      const std::vector<std::vector<kb::grid_2>> seen_before = seen_traps(*battle);
      // Inside a scene, as the program's frame runs it: the closing show captures its last frame.
      D3dapp->Device->BeginScene();
      RunProcessUpdate(battle, frame_seconds);
      D3dapp->Device->EndScene();
      if (kb::system_t* after = kb::find_battle_process(); after == battle) {
        const std::shared_ptr<kb::phase_t> root = battle->phases.root;
        if (dynamic_cast<const kb::npc_main_phase_t*>(root.get()) && root != main_seen.lock()) {
          main_seen = root;
          trace_held(*battle, *root, units_before, trace);
        }
        trace << decided.str();
        decided.str({});
        const status_phase_view_t status_after = status_phase_of(*battle);
        const std::map<int32_t, unit_view_t> units_after = view_units(*battle);
        trace_status(*battle, status_before.name ? status_before : status_after, units_before, units_after,
                     actor, trace);
        trace_seen_traps(*battle, status_before.name ? status_before : status_after, seen_before, units_after,
                         trace);
        trace_comings(*battle, units_before, units_after, trace);
        if (const std::shared_ptr<kb::wait_action_phase_t> wait = find_wait_action(battle->phases.root);
            wait && wait != wait_seen.lock()) {
          wait_seen = wait;
          const std::shared_ptr<kb::unit_t> u = wait->unit.lock();
          trace << "turn " << side_turn_of(*battle, wait->argument) << " side " << wait->argument
                << " wait action unit " << (u ? u->id : 0) << " race " << (u ? u->race : 0) << '\n';
        }
      }
      trace << decided.str();
      decided.str({});
    }
    if (battle && stalled) {
      trace << "stalled in turn " << turns << '\n';
      std::cerr << "battle_sim: stage " << o.stage << " seed " << o.seed << ": stalled in turn " << turns << '\n';
      code = exit_turn_limit;
    } else if (battle) {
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
  kb::set_npc_summon_gate_observer(nullptr);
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
    std::cerr << "usage: battle_sim --stage S --seed N [--trace F] [--max-turns T]"
                 " [--player-passes | --player-calls]\n";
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
