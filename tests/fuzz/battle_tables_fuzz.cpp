// The battle's data: stage files, "btlAction", the race, unit, difficulty,
// effect, image and ability records, and the "btlMap" table with its look-ups and
// the grid it loads over a flat stand-in ground. The first byte chooses the
// reader.
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "battle/system/actioninf.h"
#include "battle/system/collision.h"
#include "battle/system/difficulty.h"
#include "battle/system/ground.h"
#include "battle/system/map_table.h"
#include "battle/system/stage.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"
#include "tests/battle/system/BattleTablesTestSupport.h"

using namespace kestrin::battle;

namespace {

// A flat walk mesh of 8 x 8 cells at height 0.
class FlatGround : public ground_source_t {
 public:
  std::optional<kestrin::field::walk_bounds_t> load_walk_mesh(const std::string&) override {
    kestrin::field::walk_bounds_t b;
    b.max[0] = 40;
    b.max[2] = 40;
    return b;
  }
  ground_point_t ground_point(const D3DXVECTOR3& p) override { return {{p.x, 0, p.z}, true}; }
};

void MapTable(const uint8_t* data, size_t size) {
  std::span<const uint8_t> payload(data, size);
  {
    btl_map_table_t table(payload);
    for (const btl_map_record_t& r : table.records()) {
      table.block_rows(r);
      table.map_name(r.int_value(0));
      table.map_rows(r.int_value(0));
      table.stage_rows(r.int_value(0));
      table.map_origin(r.int_value(0));
    }
  }
  // The grid of the first map block (and of the stage of the first stage block).
  reset_btl_map_table(payload);
  int32_t map = 0, stage = 0;
  bool have_map = false, have_stage = false;
  for (const btl_map_record_t& r : btl_map_table().records()) {
    if (r.type == btl_map_type::map_block && !have_map) map = r.int_value(0), have_map = true;
    if (r.type == btl_map_type::stage_block && !have_stage) stage = r.int_value(0), have_stage = true;
  }
  set_ground_source(std::make_shared<FlatGround>());
  {
    collision_t collision;
    collision.initialize(collision_t::initialize_t(btl_map_name(map).value_or(""), stage, map));
  }
  set_ground_source(nullptr);
  reset_btl_map_table(std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 8) {
    case 0: {
      stage_t stage;
      stage_t::add_element handler(stage, 1);
      stage_t::load_bytes(bytes, n, handler);
      break;
    }
    case 1: {
      actioninf_t::storage_t storage;
      actioninf_t::read_bytes(storage, bytes, n);
      break;
    }
    case 2:
      kestrin::read_race_records(bytes, n);
      break;
    case 3:
      kestrin::read_unit_records(bytes, n);
      break;
    case 4:
      read_difficulty_records(bytes, n);
      break;
    case 5:
      effect_record_t::read(bytes, n);
      image_record_t::read(bytes, n);
      break;
    case 6:
      ability_record_t::read(bytes, n);
      break;
    default:
      MapTable(bytes, n);
      break;
  }
  return 0;
}
