#pragma once
// A battle on a small grid built in code, for the tests of the grid check
// and the move area: rows of kind letters ('x' closed, 'f' flying, ' '
// ground, 'w' water, '#' mixed) with a height per cell standing in for the
// field's walk mesh, a battle whose collision is linked to its units, real
// player and computer units (group, life, moves, specter flag, a body of a
// given height), skill records and the effect and text tables.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/battle_state.h"
#include "battle/system/collision.h"
#include "battle/system/conditions.h"
#include "battle/system/grid_view.h"
#include "battle/system/ground.h"
#include "battle/system/map_table.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "tests/testkit/BtlMapWriter.h"
#include "tests/testkit/UnitRecords.h"

namespace testkit {

/// Ground at the height of the grid cell a point falls in; off the grid, or
/// under a NaN height, no ground (the grid closes such a cell).
class CellHeightGround : public kestrin::battle::ground_source_t {
 public:
  int32_t width = 0;
  int32_t height = 0;
  std::vector<std::vector<float>> heights;  ///< [y][x]

  std::optional<kestrin::field::walk_bounds_t> load_walk_mesh(const std::string&) override {
    kestrin::field::walk_bounds_t b;
    b.max[0] = 5.0f * static_cast<float>(width);
    b.max[2] = 5.0f * static_cast<float>(height);
    return b;
  }
  kestrin::battle::ground_point_t ground_point(const D3DXVECTOR3& p) override {
    const kestrin::battle::grid_2 c = kestrin::battle::cell_of(kestrin::battle::grid_position_t(D3DXVECTOR3{p.x, 0, p.z}));
    if (c.x < 0 || c.y < 0 || c.x >= width || c.y >= height) return {p, false};
    const float h = heights[static_cast<size_t>(c.y)][static_cast<size_t>(c.x)];
    if (std::isnan(h)) return {p, false};
    return {{p.x, h, p.z}, true};
  }
};

/// A body of a given height at its unit's cell.
class GridTestPuppet : public kestrin::battle::puppet_t {
 public:
  explicit GridTestPuppet(float h) : height(h), effect(h) {}
  kestrin::battle::vec3_t attachment_point(int32_t) override { return position; }
  float effect_height() const override { return effect; }
  float body_height() const override { return height; }
  float height;
  /// The height handed to effects, the body's own unless a test sets it apart.
  float effect;
};

/// What a test unit is made with.
struct GridUnitSetup {
  kestrin::battle::grid_2 at{0, 0};
  int32_t group = 0;
  float life = 10.0f;
  bool computer = false;
  bool specter = false;
  bool flying = false;
  uint8_t summoned = 0;
  uint16_t ground = 4;
  uint16_t water = 0;
  uint16_t jump = 1;
  /// The body's height; none: the unit has no body.
  std::optional<float> body_height = std::nullopt;
  /// The "btlUnit" record's lower and upper height values and default effect.
  int16_t lower_height = 0;
  int16_t upper_height = 0;
  int32_t effect = 0;
  /// Further flag bits of the "btlUnit" record.
  uint32_t record_flags = 0;
};

/// The "btlUnit" offsets the grid check reads (its own names live in the check's header).
inline constexpr size_t kGridUnitLowerHeightAt = 44;
inline constexpr size_t kGridUnitUpperHeightAt = 46;
inline constexpr size_t kGridUnitEffectAt = 108;

/// Tables answering effect records and texts.
class GridTables : public kestrin::battle::tables_t {
 public:
  std::optional<std::string> text_entry(int32_t id) override {
    auto it = texts.find(id);
    return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  const kestrin::battle::effect_record_t* effect_record(int32_t effect, int32_t variant) override {
    auto it = effects.find({effect, variant});
    return it == effects.end() ? nullptr : &it->second;
  }
  /// An effect record whose projectiles fly in an arc of the given height.
  void Effect(int32_t effect, int32_t variant, float arc) {
    kestrin::battle::effect_record_t r;
    r.number = effect;
    r.variant = variant;
    r.extent_min = arc;
    r.extent_max = std::nanf("");
    effects[{effect, variant}] = r;
  }
  std::map<int32_t, std::string> texts;
  std::map<std::pair<int32_t, int32_t>, kestrin::battle::effect_record_t> effects;
};

/// A "btlSkill" record with the fields the grid check reads.
struct GridSkill {
  int32_t range = 1;
  int32_t area = 1;
  uint32_t mask = 0xffff;
  uint32_t flags = 0;
  uint32_t flags2 = 0;
  int16_t lower = 0;
  int16_t upper = 0;
  int32_t effect = 0;
  int32_t id = 500;

  kestrin::battle::skill_record_t Record() const {
    kestrin::battle::skill_record_t s;
    s.id = id;
    s.target_mask = mask;
    s.flags_a = flags;
    s.flags_b = flags2;
    PutRecordWord(s.bytes.data(), static_cast<uint32_t>(id));
    PutRecordWord(s.bytes.data() + 12, mask);
    PutRecordWord(s.bytes.data() + 16,
                  static_cast<uint16_t>(lower) | static_cast<uint32_t>(static_cast<uint16_t>(upper)) << 16);
    PutRecordWord(s.bytes.data() + 20, static_cast<uint32_t>(range));
    PutRecordWord(s.bytes.data() + 24, static_cast<uint32_t>(area));
    PutRecordWord(s.bytes.data() + 84, static_cast<uint32_t>(effect));
    PutRecordWord(s.bytes.data() + 128, flags);
    PutRecordWord(s.bytes.data() + 132, flags2);
    return s;
  }
};

/// A battle on a grid of rows (y 0 first) with heights [y][x] (flat when none).
class BattleGrid {
 public:
  explicit BattleGrid(const std::vector<std::string>& rows, std::vector<std::vector<float>> heights = {}) {
    std::vector<BtlMapRecord> records{MapBlock(1, "m01")};
    for (const std::string& r : rows) records.push_back(GridRow(r));
    // Without rows every cell is ground: the table says nothing of the map.
    if (rows.empty()) records.clear();
    bytes_ = MakeBtlMap(records);
    kestrin::battle::reset_btl_map_table(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()));
    ground = std::make_shared<CellHeightGround>();
    ground->width = !rows.empty()      ? static_cast<int32_t>(rows[0].size())
                    : !heights.empty() ? static_cast<int32_t>(heights[0].size())
                                       : 0;
    ground->height = static_cast<int32_t>(rows.empty() ? heights.size() : rows.size());
    if (heights.empty()) heights.assign(rows.size(), std::vector<float>(static_cast<size_t>(ground->width), 0.0f));
    ground->heights = std::move(heights);
    kestrin::battle::set_ground_source(ground);
    kestrin::battle::set_tables(&tables);
    battle.collision =
        std::make_shared<kestrin::battle::collision_t>(std::make_shared<kestrin::battle::battle_grid_units_t>(&battle));
    loaded = battle.collision->initialize(kestrin::battle::collision_t::initialize_t("m01", 1, 1));
  }
  ~BattleGrid() {
    kestrin::battle::set_tables(nullptr);
    kestrin::battle::set_ground_source(nullptr);
    kestrin::battle::reset_btl_map_table(std::nullopt);
  }
  BattleGrid(const BattleGrid&) = delete;
  BattleGrid& operator=(const BattleGrid&) = delete;

  /// Makes a unit of the setup and puts it on the field.
  std::shared_ptr<kestrin::battle::unit_t> Add(const GridUnitSetup& setup) {
    std::shared_ptr<kestrin::battle::unit_t> u;
    if (setup.computer)
      u = std::make_shared<kestrin::battle::npc_unit_t>();
    else
      u = std::make_shared<kestrin::battle::pc_unit_t>();
    u->set_system(&battle);
    u->set_group(setup.group);
    u->group_flag = setup.summoned;
    u->cell = setup.at;
    u->life = setup.life;
    u->max_life = 10.0f;
    u->ground_move = setup.ground;
    u->water_move = setup.water;
    u->jump = setup.jump;
    uint32_t flags = setup.record_flags;
    if (setup.specter) flags |= kestrin::unit_fields::monster_flag;
    if (setup.flying) flags |= kestrin::battle::unit_flag_flying;
    kestrin::unitinf_t record = UnitInf(1, 0, flags);
    record.bytes[kGridUnitLowerHeightAt] = static_cast<uint8_t>(setup.lower_height);
    record.bytes[kGridUnitLowerHeightAt + 1] = static_cast<uint8_t>(static_cast<uint16_t>(setup.lower_height) >> 8);
    record.bytes[kGridUnitUpperHeightAt] = static_cast<uint8_t>(setup.upper_height);
    record.bytes[kGridUnitUpperHeightAt + 1] = static_cast<uint8_t>(static_cast<uint16_t>(setup.upper_height) >> 8);
    PutRecordWord(record.bytes.data() + kGridUnitEffectAt, static_cast<uint32_t>(setup.effect));
    u->unitinf = record;
    if (setup.body_height) u->body = std::make_shared<GridTestPuppet>(*setup.body_height);
    battle.units.push_back(u);
    battle.collision->advance_units_stamp();
    return u;
  }

  /// Gives a unit a held condition (an ability of that id) with an amount (its first rate).
  static void GiveCondition(kestrin::battle::unit_t& unit, int32_t id, float amount, int instances = 1) {
    kestrin::battle::ability_record_t r;
    r.words[0] = static_cast<uint32_t>(id);
    r.words[2] = 50;  // not a timed kind: held for good
    r.words[7] = FloatWord(amount);
    for (int i = 0; i < instances; ++i) unit.conditions.add(kestrin::battle::source_action, {r});
  }
  static uint32_t FloatWord(float v) {
    uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
  }

  kestrin::battle::battle_state_t battle;
  std::shared_ptr<CellHeightGround> ground;
  GridTables tables;
  bool loaded = false;

 private:
  std::string bytes_;
};

}  // namespace testkit
