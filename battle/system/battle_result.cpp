/*
 * Keeps the running account of who acted and who fell, then settles which fallen unit leads the
 * result. Each record call replaces or extends that account until choose_lead_unit_once sets
 * ended, after which the record calls change nothing. Queries read flags through the live unit
 * first and through its number and variant once it is gone, so the lookups at the end still
 * answer.
 */
#include "battle/system/battle_result.h"

#include "battle/system/unit.h"
#include "battle/system/unitinf.h"
#include "foundation/Random.h"

namespace kestrin::battle {

unit_record_t unit_record_t::of(const std::shared_ptr<unit_t>& unit) {
  unit_record_t r;
  if (!unit) return r;
  r.unit = unit;
  r.number = unit->race;
  r.variant = unit->form;
  return r;
}

std::optional<uint32_t> unit_record_t::flags() const {
  if (std::shared_ptr<unit_t> live = unit.lock()) {
    // A live unit without a unitinf falls through to the lookup by key.
    if (live->unitinf) return unit_fields::flags(*live->unitinf);
  }
  const unitinf_t* record = find_unitinf(number, variant).first;
  if (!record) return std::nullopt;
  return unit_fields::flags(*record);
}

bool unit_record_t::is_player_side() const {
  if (std::shared_ptr<unit_t> live = unit.lock()) return live->group == 0;
  const std::optional<uint32_t> f = flags();
  if (!f) return false;
  // For a unit that is gone, flags 0x20 alone give false, while 0x21 or 0 give true.
  return (*f & result_flags::player_side) || !(*f & result_flags::remains_fainted);
}

std::string unit_record_t::name() const {
  if (std::shared_ptr<unit_t> live = unit.lock()) return live->name();
  if (const unitinf_t* record = find_unitinf(number, variant).first) return record->name();
  return std::string();
}

void battle_result_t::record_unit(const std::shared_ptr<unit_t>& unit) {
  if (ended) return;
  last_actor = unit_record_t::of(unit);
  last_target = unit_record_t{};
  defeated.clear();
}

void battle_result_t::record_actor_and_target(const std::shared_ptr<unit_t>& actor,
                                              const std::shared_ptr<unit_t>& target) {
  if (ended) return;
  last_actor = unit_record_t::of(actor);
  last_target = unit_record_t::of(target);
  // Earlier fallen are dropped here, so units felled by the same action must be added through
  // record_defeat afterwards. A missing target still leaves one entry, with number 0.
  defeated.assign(1, last_target);
}

void battle_result_t::record_defeat(const std::shared_ptr<unit_t>& unit) {
  if (ended || !unit) return;
  defeated.push_back(unit_record_t::of(unit));
}

namespace {

bool result_has_flag(const unit_record_t& r, uint32_t bit) {
  const std::optional<uint32_t> f = r.flags();
  return f && (*f & bit);
}

}  // namespace

void battle_result_t::choose_lead_unit_once() {
  if (ended) return;
  // Set before the size check, so even a battle with no fallen is closed and a second call cannot
  // draw or insert again.
  ended = true;
  // With no fallen there is nothing to choose from (a draw would divide by zero), and with one it
  // already leads.
  if (defeated.size() < 2) return;
  std::vector<const unit_record_t*> candidates;
  for (const unit_record_t& r : defeated)
    if (!r.unit.expired()) candidates.push_back(&r);
  std::vector<const unit_record_t*> flagged;
  for (const unit_record_t* r : candidates)
    if (result_has_flag(*r, result_flags::remains_fainted)) flagged.push_back(r);
  // Bit 5 narrows the choice only when some live candidate has it; otherwise all live candidates
  // stay.
  if (!flagged.empty()) candidates = std::move(flagged);
  unit_record_t chosen;
  // A single candidate is taken without a draw, leaving the global generator where it was.
  if (candidates.size() == 1) {
    chosen = *candidates.front();
  } else {
    const uint32_t value = GlobalRandom().Next();
    // With three candidates and a value of 7, 7 % 3 = 1 picks the second. When every fallen unit
    // is gone, the draw runs over the whole list instead.
    chosen = candidates.empty() ? defeated[value % defeated.size()] : *candidates[value % candidates.size()];
  }
  // The lead is inserted as a copy and keeps its old place too, so the list grows by one and holds
  // it twice.
  defeated.insert(defeated.begin(), chosen);
}

std::optional<unit_record_t> battle_result_t::first_active(bool* bit_17) const {
  const std::optional<uint32_t> f = last_target.flags();
  // Written before the bit 5 test, so the caller gets an answer even when no record is returned.
  if (bit_17) *bit_17 = f && (*f & result_flags::bit_17);
  if (f && (*f & result_flags::remains_fainted)) return last_target;
  return std::nullopt;
}

std::optional<unit_record_t> battle_result_t::first_flagged() const {
  for (const unit_record_t& r : defeated)
    if (result_has_flag(r, result_flags::remains_fainted)) return r;
  return std::nullopt;
}

std::optional<unit_record_t> battle_result_t::first_marked() const {
  for (const unit_record_t& r : defeated)
    if (result_has_flag(r, result_flags::marked)) return r;
  return std::nullopt;
}

unit_record_t battle_result_t::lead_record() const {
  if (std::optional<unit_record_t> r = first_active()) return *r;
  if (std::optional<unit_record_t> r = first_flagged()) return *r;
  if (std::optional<unit_record_t> r = first_marked()) return *r;
  if (!defeated.empty()) return defeated.front();
  return unit_record_t{};
}

}  // namespace kestrin::battle
