// The battle process's frame: the field below it, the developer words, the
// phase tree, the cursor and camera control, the drawers, runners, releases,
// fades and spots, in that order; and the key poll before it.
#include "battle/system/frame_update.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "app/MainWindow.h"
#include "battle/system/battle_record.h"
#include "battle/system/posting.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit_drawers.h"
#include "engine/LogStream.h"
#include "platform/dinput/SystemInput.h"

namespace kestrin::battle {

namespace {

uint8_t g_frame_developer_switches[2] = {0, 0};

// Bit 15 of a key state: the key is down; bit 0: it was pressed since the last query.
constexpr int16_t frame_key_down_bit = static_cast<int16_t>(0x8000);
constexpr int16_t frame_key_pressed_bit = 0x0001;
// Floor of a grid coordinate that stays a floor left of the grid.
constexpr double frame_cell_offset = 65535.0;
constexpr int32_t frame_cell_floor = 65535;

void frame_play(const char* name) { play_se(name, 1.0f, 0.0f); }

}  // namespace

uint8_t* developer_switches() { return g_frame_developer_switches; }

std::deque<polled_key_t>& polled_keys() {
  static std::deque<polled_key_t> keys;
  return keys;
}

void fade_out_queue_t::advance(double seconds) {
  for (auto it = entries.begin(); it != entries.end();) {
    entry_t& e = *it;
    e.elapsed += seconds;
    if (e.elapsed < e.duration) {
      if (e.object) {
        const float a =
            e.start_alpha == 0.0f ? 0.0f : static_cast<float>(e.start_alpha * (1.0 - e.elapsed / e.duration));
        e.object->alpha = a;
        e.object->clamped_alpha = std::clamp(a, 0.0f, 1.0f);
        e.object->colour_alpha = static_cast<uint8_t>(std::clamp(std::lround(a * 255.0f), 0L, 255L));
      }
      ++it;
      continue;
    }
    if (e.object) {
      e.object->alpha = 0.0f;
      e.object->clamped_alpha = 0.0f;
      e.object->colour_alpha = 0;
    }
    it = entries.erase(it);
  }
}

void system_t::queue_fade_out(std::shared_ptr<fading_object_t> object, double duration, float start_alpha) {
  if (object) fade_out_queue.entries.push_back({std::move(object), 0.0, duration, start_alpha});
}

// ---- the key poll ----

void system_t::poll_keys(double /*seconds*/, bool /*diagnostic*/) {
  std::deque<polled_key_t>& keys = polled_keys();
  if (keys.empty())
    for (int32_t code : polled_key_codes) keys.push_back({code, -1, 0});
  for (polled_key_t& k : keys) {
    if (dinput::GetAsyncKeyState(k.key) < 0) {
      k.edge = k.held == 0 ? -1 : 0;
      k.held = 1;
    } else {
      k.edge = k.held != 0 ? 1 : 0;
      k.held = 0;
    }
  }
}

// ---- the developer words ----

void system_t::run_developer_words() {
  if ((dinput::GetAsyncKeyState(developer_word_key) & (frame_key_down_bit | frame_key_pressed_bit)) == 0)
    return;
  uint8_t* switches = developer_switches();
  for (int i = 0; i < 2; ++i) {
    const char* word = i == 0 ? developer_words::switch_moves : developer_words::switch_commands;
    if (!MatchTypedWord(word)) continue;
    switches[i] = switches[i] ? 0 : 1;
    frame_play(switches[i] ? developer_se_on : developer_se_off);
  }
  board.developer_switch = switches[0] != 0;

  const bool retire = MatchTypedWord(developer_words::retire);
  const bool win = MatchTypedWord(developer_words::win);
  if (win || (retire && retire_allowed)) {
    result_value = retire ? BTLRESULT_Escape : BTLRESULT_Win;
    if (!result.ended) {
      result.record_unit(nullptr);
      result.choose_lead_unit_once();
    }
    schedule_gameend(phases, 1);
    frame_play(developer_se_on);
  } else if (retire) {
    frame_play(developer_se_refused);
  }

  const bool turn_back = MatchTypedWord(developer_words::turn_back);
  const bool defeat = MatchTypedWord(developer_words::defeat);
  const bool lose = MatchTypedWord(developer_words::lose);
  if (!(turn_back || defeat || lose)) return;
  bool done = false;
  const auto [position, valid] = cursor_position();
  std::shared_ptr<unit_t> unit;
  if (valid) {
    const field::grid_2 cell{static_cast<int32_t>(position.gx + frame_cell_offset) - frame_cell_floor,
                             static_cast<int32_t>(position.gy + frame_cell_offset) - frame_cell_floor};
    unit = unit_at_cell(board, cell);
  }
  std::shared_ptr<unit_t> actor = unit ? active_unit.lock() : nullptr;
  if (unit && turn_back) {
    board.moved.erase(unit->id);
    board.acted.erase(unit->id);
    done = true;
  } else if (unit && actor) {
    const bool flagged = (unit->unit_flags() & result_flags::remains_fainted) != 0;
    if ((flagged && defeat) || (!flagged && lose)) {
      result.record_unit(actor);
      unit->life = 0.0f;
      result.record_defeat(unit);
      events.push_back(make_kill_event(unit, actor));
      events.push_back(make_static_exp_money_event(*this));
      events.push_back(make_static_named_exp_event(*this));
      events.push_back(make_static_message_phase_event(*this));
      if (std::shared_ptr<phase_t> root = current_root(phases)) {
        root->clear_root_children();
        push_finalize(*root, actor, false);
      }
      done = true;
    } else if (flagged && lose) {
      result.record_unit(actor);
      unit->life = 0.0f;
      result.record_defeat(unit);
      result_value = BTLRESULT_Lose;
      result.choose_lead_unit_once();
      schedule_gameend(phases, 1);
      done = true;
    } else if (!flagged && defeat) {
      unit->life = 1.0f;
      done = true;
    }
  }
  frame_play(done ? developer_se_on : developer_se_off);
}

void system_t::keep_body(std::shared_ptr<puppet_t> body, double seconds) {
  if (!body) return;
  // Ordered by time, so the first to go stands first.
  auto at = std::upper_bound(timed_bodies.begin(), timed_bodies.end(), seconds,
                             [](double s, const timed_body_t& t) { return s < t.seconds; });
  timed_bodies.insert(at, timed_body_t{std::move(body), seconds});
}

// ---- the frame ----

bool system_t::update(double seconds) {
  field::system_t::update(seconds);
  board.developer_switch = developer_switches()[0] != 0;
  run_developer_words();

  // The phase tree, then the cursor, then the camera control take the frame's input in turn.
  bool consumed = input_consumed;
  try {
    consumed = tick_phase_tree(phases, seconds, consumed);
  } catch (const std::exception& e) {
    // The last resort: a phase that throws must not take the frame loop down.
    log_error(e);
  }
  input_consumed = consumed;
  // A control that fails (no field camera: "empty.") has ended its mode; the flag stays as it was.
  for (const auto* control : {&cursor_control_update, &camera_control_update}) {
    if (!*control) continue;
    try {
      input_consumed = (*control)(seconds, input_consumed);
    } catch (const std::exception& e) {
      log_error(e);
    }
  }

  for (const std::shared_ptr<drawer_t>& panel : grid_panels)
    if (panel) panel->update(seconds);
  // Images A, B, C.
  for (timered_drawer_hider_t& hider : grid_image_hiders) {
    if (!(hider.countdown > 0.0)) continue;
    hider.countdown -= seconds;
    if (hider.countdown <= 0.0 && hider.drawer) hider.drawer->set_visible(false);
  }
  if (modeless) modeless->update(seconds);

  // The walk runs on the runners taken out of the member, so a runner that adds or drops runners
  // while it runs cannot pull the deque from under the walk; runners added meanwhile follow.
  std::deque<timed_runner_t> walking;
  walking.swap(timed_runners);
  for (auto it = walking.begin(); it != walking.end();) {
    bool keep = false;
    try {
      keep = *it && (*it)(seconds);
    } catch (const std::exception& e) {
      // A runner that failed once would fail every frame: it is dropped.
      log_error(e);
    }
    it = keep ? it + 1 : walking.erase(it);
  }
  for (timed_runner_t& added : timed_runners) walking.push_back(std::move(added));
  timed_runners.swap(walking);

  std::vector<std::shared_ptr<virtual_t>>& automatic = board.runners;
  if (!automatic.empty()) {
    bool any_expired = false;
    // A tick may append entries: walk by index.
    for (size_t i = 0; i < automatic.size(); ++i) {
      const std::shared_ptr<virtual_t> entry = automatic[i];
      auto* runner = dynamic_cast<auto_drawer_t*>(entry.get());
      if (runner) runner->tick(seconds);
      if (!any_expired) any_expired = !entry || (runner && runner->expired());
    }
    if (any_expired)
      std::erase_if(automatic, [](const std::shared_ptr<virtual_t>& entry) {
        auto* runner = dynamic_cast<auto_drawer_t*>(entry.get());
        return !entry || (runner && runner->expired());
      });
  }

  released_units.clear();
  released_bodies.clear();
  // The fallen bodies' time runs out; one kept for good (DBL_MAX) never does.
  if (!timed_bodies.empty()) {
    for (timed_body_t& t : timed_bodies)
      if (t.seconds != DBL_MAX) t.seconds -= seconds;
    std::erase_if(timed_bodies, [](const timed_body_t& t) { return !t.body || t.seconds <= 0.0; });
  }
  if (!fade_out_queue.empty() && seconds != 0.0) fade_out_queue.advance(seconds);
  for (const std::shared_ptr<drawer_t>& caption : captions)
    if (caption) caption->update(seconds);
  if (message_panel) message_panel->update(seconds);
  if (text) text->set_visible(kestrin::system::overlay_drawing());

  // A copy: a spot's update may change the table.
  std::vector<std::shared_ptr<spot_t>> spot_list;
  for (const auto& [id, s] : spots) spot_list.push_back(s);
  for (const std::shared_ptr<spot_t>& s : spot_list) {
    if (!s || !s->enabled) continue;
    try {
      s->update(seconds);
    } catch (const std::exception& e) {
      log_error(e);
    }
  }

  if (input) input->events.clear();
  return true;
}

}  // namespace kestrin::battle
