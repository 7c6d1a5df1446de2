#pragma once
// The program-wide input block count and the hold that keeps it raised: a
// scene that must not see input left over from what started it holds a
// block while it lives; dropping the hold undoes exactly its own change.

#include <cstdint>

namespace kestrin::input {

/// The program-wide block count (0: input is not blocked).
int32_t& block_count();

/// Raises the block count by one while it lives (lowers it when made with `lower`).
class block_hold_t {
 public:
  explicit block_hold_t(bool lower = false) : delta_(lower ? -1 : 1) { block_count() += delta_; }
  ~block_hold_t() { block_count() -= delta_; }
  block_hold_t(const block_hold_t&) = delete;
  block_hold_t& operator=(const block_hold_t&) = delete;

 private:
  int32_t delta_;
};

}  // namespace kestrin::input
