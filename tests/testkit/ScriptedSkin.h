#pragma once
// A skin for puppet tests: motion lengths and hit times from a table, a
// motion that does not loop ends with status 0 at its length, and every call
// the owner makes of the look is recorded in order.

#include <map>
#include <string>
#include <vector>

#include "engine/Skin.h"

namespace testkit {

class ScriptedSkin : public kestrin::skin_t {
 public:
  struct motion_t {
    double length = 0.0;
    std::vector<double> hits;
  };

  void prepare() override {}
  void draw(int) override {}
  bool start_motion(const std::string& name, bool loop, bool /*same*/) override {
    const bool known = motions.count(name) > 0;
    calls.push_back("start " + name + (loop ? " loop" : "") + (known ? "" : " refused"));
    if (!known) return false;
    current = name;
    looping_motion = loop;
    clock = 0.0;
    return true;
  }
  void end_motion(stop_state state, double& remaining) override {
    calls.push_back("end " + current + " " + std::to_string(static_cast<int>(state)));
    remaining = 0.0;
  }
  bool update(double dt) override {
    clock += dt;
    auto it = motions.find(current);
    if (playing && !looping_motion && it != motions.end() && clock >= it->second.length)
      finish_motion(stop_state::finished);
    return true;
  }
  /// The hit times of a motion of the table.
  std::vector<double> hits_of(const std::string& name) const {
    auto it = motions.find(name);
    return it == motions.end() ? std::vector<double>{} : it->second.hits;
  }

  std::map<std::string, motion_t> motions;
  std::vector<std::string> calls;
  std::string current;
  bool looping_motion = false;
  double clock = 0.0;
};

}  // namespace testkit
