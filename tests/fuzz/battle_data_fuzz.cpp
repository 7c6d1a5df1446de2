// The battle's data tables: "btlConfig" floats, "btlText" records, the
// "BtlName" table, the fixed records of "btlSkill", "btlItem",
// "btlMapExp", "btlDifficulty" and "btlExp" with the experience curve, and
// data texts used as patterns and digit characters. The first byte chooses
// the reader.
#include <cstring>
#include <optional>
#include <string>

#include "battle/system/data_tables.h"
#include "battle/system/difficulty.h"
#include "battle/system/experience.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"
#include "tests/battle/system/BattleTablesTestSupport.h"

using namespace kestrin::battle;

namespace {

// The input as text 3 and as every other text.
class fuzz_text_tables_t : public tables_t {
 public:
  std::optional<std::string> text_entry(int32_t) override { return text; }
  std::string text;
};

void Patterns(const uint8_t* data, size_t size) {
  fuzz_text_tables_t tables;
  tables.text.assign(reinterpret_cast<const char*>(data), size);
  set_tables(&tables);
  btl_text_format(107, {"name"});
  btl_text_format(64, {"name", 12});
  btl_text_format(163, {"name", -5, 2.5, 4294967295u});
  btl_text_format(114, {});
  btl_text_digits(0);
  btl_text_digits(4294967295u);
  set_tables(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 8) {
    case 0:
      read_config_values(bytes, n);
      break;
    case 1:
      read_text_records(bytes, n);
      break;
    case 2: {
      name_table_t names;
      read_name_table(names, bytes, n);
      for (int32_t k = -2; k < 16; ++k) names.find(k);
      break;
    }
    case 3:
      build_experience_curve(kestrin::read_table_records<exp_record_t>(bytes, n));
      break;
    case 4:
      kestrin::read_table_records<skill_record_t>(bytes, n);
      break;
    case 5: {
      std::vector<item_record_t> items = kestrin::read_table_records<item_record_t>(bytes, n);
      kestrin::sort_table_records(items);
      kestrin::read_table_records<map_exp_record_t>(bytes, n);
      break;
    }
    case 6: {
      std::vector<difficulty_record_t> d = kestrin::read_table_records<difficulty_record_t>(bytes, n);
      for (int32_t v = -3; v <= 2; ++v) find_difficulty_record_in(d, v, v & 1);
      break;
    }
    default:
      Patterns(bytes, n);
      break;
  }
  return 0;
}
