#pragma once
// The battle events a phase queues, described one line each, so that a test
// can compare what a phase shows with a list.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "battle/phase/event_kinds.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_events.h"
#include "tests/battle/phase/PhaseFixture.h"

namespace phase_fixture {

/// A number as the descriptions write it.
inline std::string EventNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

/// One event: its kind and what it shows.
inline std::string DescribeEvent(const kb::event_t& e) {
  const auto id_of = [](const std::weak_ptr<kb::unit_t>& u) {
    const std::shared_ptr<kb::unit_t> s = u.lock();
    return " #" + (s ? std::to_string(s->id) : std::string("-"));
  };
  if (auto* p = dynamic_cast<const kb::popup_event_t*>(&e))
    return "popup " + std::to_string(p->kind) + " " + EventNumber(p->value) + id_of(p->unit);
  if (auto* c = dynamic_cast<const kb::pop_special_event_t*>(&e))
    return "caption '" + c->text + "'" + id_of(c->unit);
  if (auto* w = dynamic_cast<const kb::time_wait_event_t*>(&e)) return "wait " + EventNumber(w->seconds);
  if (auto* c = dynamic_cast<const kb::camera_at_event_t*>(&e))
    return "camera " + EventNumber(c->seconds) + id_of(c->unit);
  if (dynamic_cast<const kb::callback_event_t*>(&e)) return "callback";
  if (auto* k = dynamic_cast<const kb::kill_event_ex*>(&e))
    return "kill " + std::to_string(k->kind) + id_of(k->unit) + " by" + id_of(k->killer);
  if (dynamic_cast<const kb::static_exp_money_event_t*>(&e)) return "static money";
  if (dynamic_cast<const kb::static_named_exp_event_t*>(&e)) return "static exp";
  if (dynamic_cast<const kb::static_message_phase_event_t*>(&e)) return "static message";
  if (auto* h = dynamic_cast<const kb::change_hotspot_event_t*>(&e))
    return "change to " + std::to_string(h->group);
  if (auto* m = dynamic_cast<const kb::message_phase_event_t*>(&e)) {
    std::string text = "message " + std::to_string(m->mode) + (m->flag_a && m->flag_b ? "" : " unflagged");
    for (const kb::message_entry_t& line : m->messages) text += " '" + line.text + "'";
    return text;
  }
  return "other";
}

/// Lists the events of a queue once each, in the order they were first seen.
class event_lister_t {
 public:
  template <class Queue>
  void Collect(const Queue& queued, std::vector<std::string>& listed) {
    for (const std::shared_ptr<kb::event_t>& e : queued) {
      bool known = false;
      for (const std::shared_ptr<kb::event_t>& k : seen_)
        if (k == e) known = true;
      if (known) continue;
      seen_.push_back(e);
      listed.push_back(DescribeEvent(*e));
    }
  }

 private:
  std::vector<std::shared_ptr<kb::event_t>> seen_;
};

}  // namespace phase_fixture
