#pragma once
// Phases that write every call they get into one shared log, with a body the
// test gives them for `start` and `update`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "battle/system/phase_tree.h"

namespace phase_fixture {

namespace kb = kestrin::battle;

/// The calls of every recording phase, in order ("A update top=1 consumed=0" and so on).
inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

/// A phase that records its calls; `on_update` and `on_start` replace the base behaviour.
class recording_phase_t : public kb::phase_t {
 public:
  recording_phase_t(const kb::phase_args_t& args, std::string label) : phase_t(args), name(std::move(label)) {}
  bool start() override {
    Calls().push_back(name + " start");
    return on_start ? on_start(*this) : true;
  }
  void on_end() override { Calls().push_back(name + " on_end"); }
  void on_focus(bool f) override { Calls().push_back(name + " on_focus " + std::to_string(f)); }
  void on_top(bool t) override { Calls().push_back(name + " on_top " + std::to_string(t)); }
  void next() override {
    Calls().push_back(name + " next");
    if (on_next) on_next(*this);
  }
  bool update(double seconds, bool consumed, bool is_top) override {
    Calls().push_back(name + " update top=" + std::to_string(is_top) + " consumed=" + std::to_string(consumed));
    if (on_update) return on_update(*this, seconds, consumed, is_top);
    return answer.value_or(consumed);
  }

  std::string name;
  /// The consumed flag the update hands on (none: the one it got).
  std::optional<bool> answer;
  std::function<bool(recording_phase_t&)> on_start;
  std::function<bool(recording_phase_t&, double, bool, bool)> on_update;
  std::function<void(recording_phase_t&)> on_next;
};

/// Pushes a recording child.
inline std::shared_ptr<recording_phase_t> Child(kb::phase_t& parent, const std::string& name) {
  return parent.push<recording_phase_t>(kb::phase_args_t{parent.manager, parent.argument}, name);
}

}  // namespace phase_fixture
