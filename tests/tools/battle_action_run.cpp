// battle_action_run --skill K --seed N [--stage S] [--repeat R] [--trace F] [--next-to 1]
//                   [--target-life L] [--guarded 1] [--call-back 1]
//
// Plays one action on a stage of the sample pack, headless: every generator
// seeded from the words of N, frames of exactly 1/60 s, and a main phase for
// the player's side that pushes one request of skill K as a player's command
// would (the first standing player unit on the nearest unit the skill may aim
// at; itself for a skill of its own side; with --next-to the actor stands
// beside that unit first, with --target-life the unit's life is set first;
// with --guarded the target is first put under the cover of the nearest other
// standing unit of its side, as a cover ability leaves them; with --call-back
// the other party member first leaves the field for good and the request calls
// it back onto a free cell beside the actor).
// The trace holds the phases installed and ended (type and argument), the
// events queued (with their waits), the puppet commands run (unit, queue,
// frame and the puppet's own clock since the request), the sounds, voices,
// effects and popups (recorded on their way through the program's services,
// which still play them), the count of global draws and each unit's final
// life, spirit, cell and conditions; the run ends when the finalize notifies
// the main phase, or when an action that decides the battle has played its end and left no phase.
// The bodies are the sample's own sprite skins (their motions
// have fixed lengths, so they repeat). With R > 1 the action is played R
// times in this process and the traces must be equal. Exit codes: 0 done, 1
// could not start, 2 no notice within the frame bound, 3 the repeated runs
// differ.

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
#include "battle/action/item_playback.h"
#include "battle/action/move_executors.h"
#include "battle/action/puppet.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/drawer/unit_popup.h"
#include "battle/phase/event_kinds.h"
#include "battle/phase/event_phase.h"
#include "battle/phase/input_phase.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/data_tables.h"
#include "battle/system/effect_placement.h"
#include "battle/system/helpers.h"
#include "battle/system/map_table.h"
#include "battle/system/pc_main_notice.h"
#include "battle/system/script_entry.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit_puppet.h"
#include "battle/system/unitinf.h"
#include "tests/battle/turn/autoplay.h"
#include "battle/turn/turn_roots.h"
#include "effect/EffectServices.h"
#include "engine/Skin.h"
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
  /// Whether the target is first put under another unit's cover.
  bool guarded = false;
  /// Whether the other party member first leaves the field and the request calls it back.
  bool call_back = false;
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
    } else if (a == "--guarded") {
      o.guarded = n != 0;
    } else if (a == "--call-back") {
      o.call_back = n != 0;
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

// Where the program's services record what they play while the action runs: the trace (null
// outside a run), whether the request was pushed (nothing is recorded before it) and the frame.
struct recording_t {
  std::ostream* out = nullptr;
  const bool* pushed = nullptr;
  int frame = 0;
};
recording_t recording;

// A text as its bytes, those outside printable ASCII as \xNN (the texts are CP932).
std::string printable(const std::string& text) {
  std::string s;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  return s;
}

// The trace with the frame written, for one record; null when nothing is recorded.
std::ostream* record() {
  if (!recording.out || !recording.pushed || !*recording.pushed) return nullptr;
  *recording.out << recording.frame << ' ';
  return recording.out;
}

// The battle's sounds (those the effect catalogue asks for included) and the units' voices,
// recorded and passed on to the program's sound services, whose answers stand.
class recording_sound_t : public kb::battle_sound_t {
 public:
  explicit recording_sound_t(kb::battle_sound_t& program) : program_(program) {}
  int32_t se_volume() const override { return program_.se_volume(); }
  bool play(const std::string& name, int32_t channel, int32_t volume, float factor, float pan) override {
    if (std::ostream* out = record())
      *out << "sound " << printable(name) << " channel " << channel << " volume " << volume << " factor "
           << factor << " pan " << pan << '\n';
    return program_.play(name, channel, volume, factor, pan);
  }
  bool play_voice(uint32_t key, int32_t number, float factor, bool flag) override {
    if (std::ostream* out = record())
      *out << "voice race " << (key & 0xffffu) << " form " << (key >> 16) << " number " << number
           << " factor " << factor << '\n';
    return program_.play_voice(key, number, factor, flag);
  }

 private:
  kb::battle_sound_t& program_;
};

// The effects' own sounds: each one the effects start is first looked for by its path, and recorded
// there by its file name (the sample ships no sound files, so none gets further).
class recording_effect_audio_t : public EffectAudio {
 public:
  explicit recording_effect_audio_t(EffectAudio& program) : program_(program) {}
  bool Exists(const std::string& path) override {
    if (std::ostream* out = record())
      *out << "sound effect " << printable(path.substr(path.find_last_of("/\\") + 1)) << '\n';
    return program_.Exists(path);
  }
  HRESULT PlayOnce(const std::string& path, int32_t volume) override {
    return program_.PlayOnce(path, volume);
  }

 private:
  EffectAudio& program_;
};

// The actions' effects made through the catalogue, recorded and passed on to the program's.
class recording_catalogue_t : public kb::effect_catalogue_t {
 public:
  explicit recording_catalogue_t(kb::effect_catalogue_t& program) : program_(program) {}
  bool create_by_number(const kb::effect_record_t& entry, bool alt_scale, const kb::vec3_t& source,
                        const kb::vec3_t& target, float height, kb::vec3_t* out, bool sound,
                        double delay) override {
    if (std::ostream* trace = record())
      *trace << "effect " << entry.number << " variant " << entry.variant << " delay " << delay
             << (sound ? " with sound" : "") << '\n';
    return program_.create_by_number(entry, alt_scale, source, target, height, out, sound, delay);
  }

 private:
  kb::effect_catalogue_t& program_;
};

// The warp ring the items spawn, recorded and made as the program makes it (its smoke goes on to
// the trail services below).
class recording_item_effects_t : public kb::item_effects_t {
 public:
  void spawn_warp_ring(const kb::vec3_t& at, float size) override {
    if (std::ostream* out = record()) *out << "effect warp ring size " << size << '\n';
    kb::item_effects_t::spawn_warp_ring(at, size);
  }
};

// Smoke puffs (of trails and items), recorded and made as the program makes them.
class recording_trail_services_t : public kb::trail_services_t {
 public:
  bool spawn_smoke(const D3DXVECTOR3& at, uint32_t colour, float size) override {
    if (std::ostream* out = record()) {
      char c[12];
      std::snprintf(c, sizeof c, "%08x", colour);
      *out << "effect smoke colour " << c << " size " << size << '\n';
    }
    return kb::trail_services_t::spawn_smoke(at, colour, size);
  }
};

void record_popup(const std::shared_ptr<kb::unit_t>& unit, const std::string& text) {
  if (kb::centering_text_drawer_t::split(text).empty()) return;  // shows nothing
  if (std::ostream* out = record())
    *out << "popup unit " << (unit ? unit->id : -1) << ' ' << printable(text) << '\n';
}

// A unit's popup as the program's, whose later texts are recorded too.
class recorded_popup_t : public kb::centering_text_drawer_t {
 public:
  using kb::centering_text_drawer_t::centering_text_drawer_t;
  void add_text(const std::string& text) override {
    record_popup(owner, text);
    kb::centering_text_drawer_t::add_text(text);
  }
};

// The program's drawer maker, whose popups record their texts.
class recording_drawers_t : public kb::base_battle_drawers_t {
 public:
  std::shared_ptr<kb::unit_popup_t> make_unit_popup(kb::system_t& battle,
                                                    const kb::unit_popup_args_t& args) override {
    auto popup = std::make_shared<recorded_popup_t>(&battle, args);
    // As the program's maker: a text without lines makes no popup.
    if (popup->lines.empty()) return nullptr;
    record_popup(args.owner, args.text);
    return popup;
  }
};

// What the scripted main phase pushes and how the run learns it is over.
struct script_t {
  const kb::skill_record_t* skill = nullptr;
  bool next_to = false;
  int32_t target_life = -1;
  bool guarded = false;
  bool call_back = false;
  bool pushed = false;
  bool notified = false;
  std::ostream* trace = nullptr;
};
script_t* running_script = nullptr;

// The nearest standing unit the skill may aim at from the actor (the actor itself counts), other than
// the stage's marked enemy, whose fall would end the battle before the action's notice.
std::shared_ptr<kb::unit_t> aim_of(kb::system_t& battle, const std::shared_ptr<kb::unit_t>& actor,
                                   const kb::skill_record_t& skill) {
  std::shared_ptr<kb::unit_t> best;
  int32_t best_distance = INT32_MAX;
  for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
    if (!u || !u->is_standing() || u->away || u->is_stage_flag_16()) continue;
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

// The condition records of an id as an ability hands them out; the sample's tables lack the
// cover's two, which are then made here held and read by no rule (the kind the sample's held
// traits have).
std::vector<kb::ability_record_t> condition_records(int32_t id) {
  constexpr uint32_t held_kind = 50;
  std::vector<kb::ability_record_t> records = kb::get_id_list(id);
  if (records.empty()) {
    kb::ability_record_t r;
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = held_kind;
    records.push_back(r);
  }
  return records;
}

// Puts the ward under the cover of the nearest other standing unit of its side that holds no guard
// of its own, as a cover ability leaves them: the ward covered, the guard in its list and
// guarding. Hostile actions on the ward then reach the guard in its stead.
void cover(kb::system_t& battle, const std::shared_ptr<kb::unit_t>& ward, std::ostream& trace) {
  constexpr int32_t covered = 24, guarding = 19, guard_stance = 4;
  std::shared_ptr<kb::unit_t> guard;
  int32_t best_distance = INT32_MAX;
  for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
    if (!u || u == ward || u->group != ward->group || !u->is_standing() || u->away ||
        u->has_condition(guard_stance))
      continue;
    const int32_t d = std::abs(u->cell.x - ward->cell.x) + std::abs(u->cell.y - ward->cell.y);
    if (d < best_distance) {
      best_distance = d;
      guard = u;
    }
  }
  if (!guard) return;
  ward->conditions.add(kb::source_action, condition_records(covered));
  guard->conditions.add(kb::source_action, condition_records(guarding));
  ward->guards.push_back(guard);
  trace << "cover unit " << ward->id << " by unit " << guard->id << '\n';
}

// The first other party member leaves the field for good (out of the table, its body gone); the
// free open cell beside the actor it is to be called back onto goes to cell. Null when there is no
// such member or cell.
std::shared_ptr<kb::unit_t> leave_field(kb::system_t& battle, const std::shared_ptr<kb::unit_t>& actor,
                                        grid_2& cell) {
  std::shared_ptr<kb::unit_t> left;
  for (const std::shared_ptr<kb::unit_t>& u : battle.units)
    if (u && u != actor && u->group == actor->group && !left) left = u;
  if (!left || !battle.collision) return nullptr;
  bool found = false;
  for (grid_2 c : {grid_2{actor->cell.x + 1, actor->cell.y}, grid_2{actor->cell.x - 1, actor->cell.y},
                   grid_2{actor->cell.x, actor->cell.y - 1}, grid_2{actor->cell.x, actor->cell.y + 1}})
    if (!found && c.in_grid() && c != left->cell && !battle.collision->unit_at(c) &&
        battle.collision->cell_kind(c) != kb::cell_kind::closed) {
      cell = c;
      found = true;
    }
  if (!found) return nullptr;
  battle.units.erase(std::find(battle.units.begin(), battle.units.end(), left));
  left->body.reset();
  battle.collision->advance_units_stamp();
  return left;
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
    grid_2 call_cell{};
    const std::shared_ptr<kb::unit_t> called =
        s->call_back ? leave_field(*system, actor, call_cell) : nullptr;
    const std::shared_ptr<kb::unit_t> target = aim_of(*system, actor, *s->skill);
    if (target && target != actor && s->next_to) stand_beside(*system, actor, target->cell);
    if (target && s->target_life >= 0) target->life = static_cast<float>(s->target_life);
    if (target && target != actor && s->guarded) cover(*system, target, *s->trace);
    kb::action_request_t request;
    request.actor = actor;
    request.skill = s->skill;
    request.target_cell = target ? target->cell : actor->cell;
    if (called) {
      request.called_unit = called;
      request.target_cell = call_cell;
      request.cells = {call_cell};
      *s->trace << "call unit " << called->id << '\n';
    }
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

  // Each puppet's clock counts the skin-scaled time of its updates from the frame after the
  // request on, through the skin's advance hook (which the battle leaves free); a skin made anew
  // gets the hook at the next frame's start.
  void hook_clocks(kb::system_t& battle) {
    for (const std::shared_ptr<kb::unit_t>& u : battle.units) {
      auto* p = u ? dynamic_cast<kb::field_puppet_t*>(u->puppet().get()) : nullptr;
      if (!p || !p->skin || p->skin->advance_hook) continue;
      std::shared_ptr<double>& clock = clocks_[u->id];
      if (!clock) clock = std::make_shared<double>(0.0);
      p->skin->advance_hook = [clock](kestrin::skin_t&, double seconds) { *clock += seconds; };
    }
  }

  void frame(kb::system_t& battle, int n) {
    hook_clocks(battle);
    list_t now;
    if (battle.phases.root) walk(battle.phases.root, now);
    report(now, phases_, n, " install ", " end ");
    phases_ = std::move(now);

    list_t events;
    for (const std::shared_ptr<kb::event_t>& e : battle.events) {
      std::string name = type_name(typeid(*e));
      if (auto* w = dynamic_cast<const kb::time_wait_event_t*>(e.get()))
        name += " wait " + std::to_string(w->seconds);
      // A number popup or a popup effect, shown when the event runs.
      if (auto* p = dynamic_cast<const kb::popup_event_t*>(e.get())) {
        const std::shared_ptr<kb::unit_t> unit = p->unit.lock();
        std::ostringstream popup;
        popup << " unit " << (unit ? unit->id : -1) << " kind " << p->kind << " value " << p->value
              << (p->flag ? " flagged" : "");
        name += popup.str();
      }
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
                 !std::equal(
                     before->begin() + static_cast<std::ptrdiff_t>(k), before->end(), names.begin(),
                     names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), before->size() - k))))
            ++k;
          if (k < before->size() && names.size() < before->size() - k) k = before->size();
          const auto clock = clocks_.find(u->id);
          const double at = clock == clocks_.end() ? 0.0 : *clock->second;
          for (size_t i = 0; i < k; ++i)
            out_ << n << " ran " << label << (*before)[i] << " at " << at << '\n';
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
  // Looked up by unit id only, never walked, so its order does not reach the trace.
  std::map<int32_t, std::shared_ptr<double>> clocks_;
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
  script.guarded = o.guarded;
  script.call_back = o.call_back;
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
  // What the action plays is recorded on its way through the program's services.
  kb::battle_sound_t& program_sound = kb::battle_sound();
  kb::effect_catalogue_t& program_catalogue = kb::effect_catalogue();
  kb::battle_drawers_t& program_drawers = kb::battle_drawers();
  EffectAudio& program_audio = GetEffectAudio();
  recording_sound_t sound(program_sound);
  recording_effect_audio_t audio(program_audio);
  recording_catalogue_t catalogue(program_catalogue);
  recording_item_effects_t item_effects;
  recording_trail_services_t trail_services;
  recording_drawers_t drawers;
  kb::set_battle_sound(&sound);
  SetEffectAudio(&audio);
  kb::set_effect_catalogue(&catalogue);
  kb::set_item_effects(&item_effects);
  kb::set_trail_services(&trail_services);
  kb::set_battle_drawers(&drawers);

  int code = exit_failed;
  if (!script.skill) {
    std::cerr << "battle_action_run: no skill " << o.skill << '\n';
  } else if (!kb::create_battle_guarded("battle") || !kb::find_battle_process() ||
             !kb::load_battle_stage(o.stage, false) || !kb::show_battle() || !kb::run_battle()) {
    std::cerr << "battle_action_run: stage " << o.stage << " did not start\n" << testkit::LogText();
  } else {
    watcher_t watcher(out);
    std::weak_ptr<kb::any_input_phase_t> box;
    int box_for = 0;
    Random draws_from = GlobalRandom();
    bool counting = false;
    recording = {&out, &script.pushed, 0};
    code = exit_frame_limit;
    for (int n = 0; n < frame_limit; ++n) {
      kb::system_t* battle = kb::find_battle_process();
      if (!battle) break;
      if (!counting && script.pushed) {
        // Draws are counted from the request on.
        counting = true;
        draws_from = GlobalRandom();
      }
      if (script.pushed) watcher.hook_clocks(*battle);
      recording.frame = n;
      if (CProcess* top = GetProcessAt(0); top && top != battle && top->name == "Script")
        RunProcessUpdate(top, frame_seconds);
      {
        // The leaf is let go before the update: a phase ended in it must go then, as in the game
        // (the finalize plays its voices as it goes).
        bool first = true;
        const std::shared_ptr<kb::phase_t> leaf =
            battle->phases.root ? battle->phases.root->first_leaf(first) : nullptr;
        if (auto b = std::dynamic_pointer_cast<kb::any_input_phase_t>(leaf)) {
          if (b.owner_before(box) || box.owner_before(b)) {
            box = b;
            box_for = 0;
          }
          if (++box_for > box_frames) b->on_decide();
        }
      }
      D3dapp->Device->BeginScene();
      RunProcessUpdate(battle, frame_seconds);
      D3dapp->Device->EndScene();
      if (script.pushed) watcher.frame(*battle, n);
      // An action that decides the battle (the flight where retiring is allowed) ends it instead of
      // notifying: the run is over once the end of the battle has played and left no phase, or has asked
      // for its end (the battle deletes itself at its next update, so it is read now).
      const bool decided = script.pushed && (!battle->phases.root || battle->end_requested);
      if (decided) out << "battle over, result " << battle->result_value << '\n';
      if (script.notified || decided) {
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
  recording = {};
  kb::set_battle_drawers(&program_drawers);
  kb::set_trail_services(nullptr);
  kb::set_item_effects(nullptr);
  kb::set_effect_catalogue(&program_catalogue);
  kb::set_battle_sound(&program_sound);
  SetEffectAudio(&program_audio);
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
           " [--target-life L] [--guarded 1] [--call-back 1]\n";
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
