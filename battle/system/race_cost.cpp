// The program's formula services: the skill summary's cost line shows the
// upkeep figure of the race record.

#include "battle/system/formulas.h"

namespace kestrin::battle {

namespace {

class race_cost_formula_services_t : public formula_services_t {
 public:
  std::optional<int32_t> race_cost(const raceinf_t& record, int32_t level) override {
    return scaled_level_value(record, level);
  }
};

}  // namespace

void install_formula_services() {
  static race_cost_formula_services_t services;
  set_formula_services(&services);
}

}  // namespace kestrin::battle
