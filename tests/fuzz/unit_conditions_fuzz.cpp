// A unit's conditions and stats from outside data: "btlRatio" records
// timing the abilities a condition container holds (added, shifted and
// expired at any turn), "btlEquip" records, and a race record with ability
// records driving the stat rules, the effective level and the command
// flags. The first byte chooses the reader.
#include <cstring>
#include <vector>

#include "battle/system/battle_state.h"
#include "battle/system/conditions.h"
#include "battle/system/unit.h"
#include "foundation/Random.h"

using namespace kestrin::battle;

namespace {

// Turns raw bytes into battle records and drives the condition, equipment or stat rules with them,
// as the first byte modulo 3 selects. Words are read low byte first, so 01 02 00 00 is 513. The
// ratio and equipment tables and the random generator are shared between calls: the paths that
// fill a table empty it again, and the entry point restores the generator, so one input does not
// colour the next.
int32_t FuzzWord(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

std::vector<ability_record_t> FuzzAbilities(const uint8_t* data, size_t size) {
  std::vector<ability_record_t> out;
  // Only whole records are read; a shorter tail is ignored, and a record the reader rejects is
  // skipped.
  for (size_t at = 0; at + ability_record_t::size <= size; at += ability_record_t::size)
    if (std::optional<ability_record_t> r = ability_record_t::read(data + at, ability_record_t::size))
      out.push_back(*r);
  return out;
}

void Conditions(const uint8_t* data, size_t size) {
  if (size < 8) return;
  battle_state_t battle;
  battle.player_turn = FuzzWord(data);
  battle.computer_turn = FuzzWord(data + 4);
  std::vector<ratio_record_t> ratios = kestrin::read_table_records<ratio_record_t>(data + 8, size - 8);
  kestrin::sort_table_records(ratios);
  std::vector<ability_record_t> abilities;
  for (const ratio_record_t& r : ratios) {
    ability_record_t a;
    // The ability takes the ratio record's id, which ties it to that record's timing.
    a.words[0] = static_cast<uint32_t>(r.id);
    // The unsigned cast keeps the result within 0 to 29 even for negative input: -1 becomes
    // 4294967295 and gives 15.
    a.words[2] = static_cast<uint32_t>(r.player.min) % 30;
    a.words[3] = static_cast<uint32_t>(r.player.max) & 1;
    a.words[4] = static_cast<uint32_t>(r.computer.min) & 1;
    abilities.push_back(a);
  }
  // Must follow the loop above, because the move gives the records away.
  ratio_table().replace(std::move(ratios));
  for (int32_t group : {0, 2}) {
    condition_map_t map;
    map.system = &battle;
    map.group = group;
    // Group 0 runs without halving and group 2 with it, each on a fresh map.
    map.halve = group != 0;
    map.add(source_action, abilities);
    map.add(source_innate, abilities);
    map.expire(true);
    map.shift_turns(battle.computer_turn);
    map.expire(false);
    map.active_entries();
    // Calling front() or back() on an empty vector is undefined, so id 0 stands in when there are
    // no abilities.
    map.erase_entries({abilities.empty() ? 0 : abilities.front().id()});
    map.remove({abilities.empty() ? 0 : abilities.back().id()});
    map.erase_source(source_innate);
  }
  ratio_table().replace({});
}

void Equipment(const uint8_t* data, size_t size) {
  std::vector<equip_record_t> records = kestrin::read_table_records<equip_record_t>(data, size);
  kestrin::sort_table_records(records);
  equip_table().replace(std::move(records));
  for (int32_t e : {0, 1, -1, 2147483647}) find_equip_record(e);
  equip_table().replace({});
}

void Stats(const uint8_t* data, size_t size) {
  // The 16 bytes behind the race record hold the four unit info bytes, base level, level bonus and
  // life; ability records follow.
  if (size < kestrin::raceinf_t::size + 16) return;
  // Declared before the units that receive its address, so it is destroyed after them.
  battle_state_t battle;
  battle.race_set.insert(0);
  ratio_table().replace({});
  pc_unit_t pc;
  npc_unit_t npc;
  unit_t* units[] = {&pc, &npc};
  for (unit_t* u : units) {
    u->set_system(&battle);
    u->raceinf.emplace();
    std::memcpy(u->raceinf->bytes.data(), data, kestrin::raceinf_t::size);
    u->unitinf.emplace();
    std::memcpy(u->unitinf->bytes.data() + 60, data + kestrin::raceinf_t::size, 4);
    u->base_level = FuzzWord(data + kestrin::raceinf_t::size + 4);
    u->level_bonus = FuzzWord(data + kestrin::raceinf_t::size + 8);
    u->life = static_cast<float>(FuzzWord(data + kestrin::raceinf_t::size + 12));
    u->attach();
  }
  // Dividing by 7 brings in fractions: a word of 10 gives about 1.43.
  npc.life_factor = static_cast<float>(FuzzWord(data + 4)) / 7.0f;
  const std::vector<ability_record_t> abilities =
      FuzzAbilities(data + kestrin::raceinf_t::size + 16, size - kestrin::raceinf_t::size - 16);
  census_t census{{FuzzWord(data), FuzzWord(data + 4), FuzzWord(data + 8)},
                  {FuzzWord(data + 12), FuzzWord(data + 16), FuzzWord(data + 20)},
                  {FuzzWord(data + 24), FuzzWord(data + 28), FuzzWord(data + 32)}};
  for (unit_t* u : units) {
    u->conditions.add(source_equipment, abilities);
    u->update_effective_level(census, true);
    u->command_flags(false, false);
    u->apply_instant_alive();
    // Takes back what the add above put in under this source, after the level, command and life
    // rules have run with it.
    u->conditions.erase_source(source_equipment);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The fixed seed makes an input draw the same numbers on every run. The early returns in the
  // helpers come back here, so the saved state is still restored.
  const Random saved = GlobalRandom();
  GlobalRandom() = Random{1, 2, 3, 4};
  switch (data[0] % 3) {
    case 0:
      Conditions(data + 1, size - 1);
      break;
    case 1:
      Equipment(data + 1, size - 1);
      break;
    default:
      Stats(data + 1, size - 1);
      break;
  }
  GlobalRandom() = saved;
  return 0;
}
