/*
 * Battle helpers that look up and format text, flatten linked ability records into a list, and
 * tally the standing units. They keep no state of their own; results go back by value or into
 * containers the caller passes in.
 */
#include "battle/system/helpers.h"

namespace kestrin::battle {

// The fallback serves only a missing entry; a null fallback then gives an empty string.
std::string btl_text(int32_t id, const char* fallback) {
  if (auto t = btl_text_entry(id)) return *t;
  return fallback ? fallback : "";
}

std::string name_text(int32_t id) {
  if (auto e = btl_name_entry(id)) return e->texts[0];
  return {};
}

// With the format "%s: %s%%", name "A" and message "hit" give "A: hit%". A third %s or any other
// specifier is copied as it stands, and inserted text is not scanned again, so a percent sign in a
// name is harmless.
std::string format_unit_message(const unit_t* unit, const std::string& message) {
  if (!unit) return message;
  const std::string name = unit->name();
  std::optional<std::string> format = btl_text_entry(unit_message_text_id);
  if (!format) return name + " " + message;
  const std::string* args[2] = {&name, &message};
  size_t used = 0;
  std::string out;
  const std::string& f = *format;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size()) {
      if (f[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (f[i + 1] == 's' && used < 2) {
        out += *args[used++];
        ++i;
        continue;
      }
    }
    out += f[i];
  }
  return out;
}

std::string unit_name_text(const unit_t* unit, int32_t id) {
  std::optional<name_entry_t> e = btl_name_entry(id);
  if (!e) return {};
  return format_unit_message(unit, e->texts[0]);
}

void expand_abilities(int32_t id, std::vector<const ability_record_t*>& out, std::set<int32_t>& visited) {
  // An explicit stack in the order of the recursive walk: members in turn,
  // each with everything below it, then the record's next id. A long chain
  // in the data cannot exhaust the call stack, and a next id is marked
  // visited too, so that a chain that loops back ends.
  std::vector<int32_t> pending{id};
  while (!pending.empty()) {
    int32_t at = pending.back();
    pending.pop_back();
    if (!visited.insert(at).second) continue;
    const ability_record_t* r = tables().ability_record(at);
    // An id whose record is missing or carries another id is skipped with everything below it.
    if (!r || r->id() != at) continue;
    // Pushed before the members so that it is popped after them: a kind 0 record with members 2
    // and 3 and next 4 yields 2, 3, 4. The kind 0 record itself is not put out.
    if (r->next() != 0) pending.push_back(r->next());
    if (r->kind() != 0) {
      out.push_back(r);
    } else {
      for (int i = 3; i >= 0; --i)
        if (r->member(i) != 0) pending.push_back(r->member(i));
    }
  }
}

void expand_ability(int32_t id, std::vector<ability_record_t>& out, std::set<int32_t>& visited) {
  std::vector<const ability_record_t*> records;
  expand_abilities(id, records, visited);
  for (const ability_record_t* r : records) out.push_back(*r);
}

// Starts with an empty visited set, so an ability appears at most once in a result and calls do
// not affect each other.
std::vector<ability_record_t> get_id_list(int32_t ability_id) {
  std::vector<ability_record_t> out;
  if (ability_id == 0) return out;
  std::set<int32_t> visited;
  expand_ability(ability_id, out, visited);
  return out;
}

// Each list owns three words: units, then those with condition a, then those with condition b.
// List 0 is the player units, list 1 a subset of them and list 2 the rest, so the standing total
// is words[0] + words[6]; adding words[3] would count units twice.
field_state_summary_t compute_field_state(const std::vector<std::shared_ptr<unit_t>>& units) {
  field_state_summary_t s;
  auto count = [&](int list, const unit_t& u) {
    s.words[list * 3] += 1;
    if (u.has_condition(summary_condition_a)) s.words[list * 3 + 1] += 1;
    if (u.has_condition(summary_condition_b)) s.words[list * 3 + 2] += 1;
  };
  for (const auto& u : units) {
    if (!u || !u->is_standing()) continue;
    if (dynamic_cast<const pc_unit_t*>(u.get())) {
      count(0, *u);
      if ((u->unit_flags() & 0x2) || (u->race == 10 && u->form == 1)) count(1, *u);
    } else {
      count(2, *u);
    }
  }
  return s;
}

// The set holds ids, so a unit that moves twice is recorded once.
void record_moved(std::set<int32_t>& moved, const std::shared_ptr<unit_t>& unit) {
  if (unit) moved.insert(unit->id);
}

void record_acted(std::set<int32_t>& acted, const std::shared_ptr<unit_t>& unit) {
  if (unit) acted.insert(unit->id);
}

}  // namespace kestrin::battle
