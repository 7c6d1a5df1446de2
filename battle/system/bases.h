#pragma once
// The common bases of the battle's units, spots, phases and small classes:
// the virtual base and the group word.

#include <cstdint>

namespace kestrin {

/// The common virtual base: nothing but a virtual destructor, so that the
/// battle's many small classes can be held and freed through one type.
class virtual_t {
 public:
  virtual_t() = default;
  virtual ~virtual_t() = default;
  virtual_t(const virtual_t&) = default;
  virtual_t& operator=(const virtual_t&) = default;
};

namespace battle {

/// A group word (0 the player side, 1 a second player side, 2 the computer
/// side, 3-15 further sides, -1 none).
class has_group_t : public virtual_t {
 public:
  explicit has_group_t(int32_t g = -1) : group(g) {}
  /// Stores the group word.
  virtual void set_group(int32_t g) { group = g; }

  int32_t group;
};

}  // namespace battle
}  // namespace kestrin
