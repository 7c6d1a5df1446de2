#pragma once
// Tables of shared elements keyed by an id the table may choose itself:
// the battle's units and spots and the party's unit data live in them.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace gameid {
/// Id of a unit or of a unit data record.
using UNIT_ID = uint32_t;
}  // namespace gameid

namespace kestrin::detail_items {

/// The element base: the id its table gave it (0 until then).
template <typename E, typename Id, int Tag>
struct item_t {
  Id id = 0;
  virtual ~item_t() = default;
  /// Called when a table gives the element a new id.
  virtual void on_id_assigned() {}
};

/// The table: id to element, in ascending id order.
template <typename E, typename Id, int Tag>
class items_t {
 public:
  using element_ptr = std::shared_ptr<E>;
  /// The ids this table generates: base OR n, n in [first_generated, n_mask].
  static constexpr uint32_t base = static_cast<uint32_t>(Tag) * 0x10000000u;
  static constexpr uint32_t n_mask = 0x0FFFFFFFu;
  static constexpr uint32_t first_generated = 0x10000u;

  virtual ~items_t() = default;

  /// The element of the id, or empty.
  element_ptr find(Id id) const {
    auto it = map_.find(id);
    return it == map_.end() ? element_ptr{} : it->second;
  }

  /// Gives the element an id and stores it; 0 for an empty element.
  Id insert(const element_ptr& element) {
    if (!element) return 0;
    Id chosen = element->id;
    if (chosen != 0) {
      auto it = map_.find(chosen);
      if (it != map_.end() && it->second == element) return chosen;
      // An id held by another element is dropped and a new one chosen.
      if (it != map_.end()) chosen = 0;
    }
    if (chosen == 0) {
      chosen = preferred_id(*element);
      if (chosen == 0) chosen = generate_id();
    }
    if (chosen != element->id) {
      element->id = chosen;
      element->on_id_assigned();
    }
    map_[chosen] = element;
    return chosen;
  }

  /// Removes every entry whose element is this object.
  void erase(const E* element) {
    for (auto it = map_.begin(); it != map_.end();) {
      if (it->second.get() == element) it = map_.erase(it);
      else ++it;
    }
  }
  void erase(const element_ptr& element) { erase(element.get()); }

  void clear() { map_.clear(); }
  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  bool contains(Id id) const { return map_.count(id) != 0; }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

 protected:
  /// The id the element would like; 0 for none.
  virtual Id preferred_id(const E&) const { return 0; }

 private:
  Id generate_id() const {
    uint32_t n = first_generated;
    auto it = map_.upper_bound(static_cast<Id>(base | n_mask));
    if (it != map_.begin()) {
      --it;
      const uint32_t key = static_cast<uint32_t>(it->first);
      if (key >= base) n = std::max<uint32_t>((key & n_mask) + 1, first_generated);
    }
    if (n > n_mask) {
      // The top of the range is used: the lowest free n from the start.
      for (n = first_generated; n <= n_mask; ++n)
        if (!map_.count(static_cast<Id>(base | n))) break;
    }
    return static_cast<Id>(base | n);
  }

  std::map<Id, element_ptr> map_;
};

}  // namespace kestrin::detail_items

namespace kestrin::detail_units {

/// A unit table: a party member prefers its race number as its id.
/// E::party_race_id() answers the race number for a non-monster with a
/// race record, else 0.
template <typename E, typename Id, int Tag>
class units_t : public detail_items::items_t<E, Id, Tag> {
 protected:
  Id preferred_id(const E& element) const override {
    const Id race = static_cast<Id>(element.party_race_id());
    return race != 0 && !this->contains(race) ? race : 0;
  }
};

}  // namespace kestrin::detail_units
