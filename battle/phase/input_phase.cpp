/*
 * Turns clicks and keys into decide, cancel, third-key and cycling responses for the phase on top,
 * and moves the pad cursor to a fitting cell. On each update a phase asks ready_for_input, polls
 * its click records, and only then looks at consumed and picks one response. A record compares its
 * frame with the input service's reset counter, so writing 0 to frame is how phases and clicks
 * drop a half-finished press. Votes taken in on_top are handed back when the phase leaves the top,
 * ends or is destroyed, which keeps the shared cursor and camera counters balanced.
 */
#include "battle/phase/input_phase.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

#include "app/Cursor.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/DIApplication.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "battle/system/unit.h"
#include "engine/Camera.h"
#include "field/EnvironmentText.h"
#include "field/FieldScene.h"
#include "foundation/Random.h"
#include "menu/Menu2.h"
#include "menu/Menu2Font.h"
#include "menu/MenuSettings.h"

namespace kestrin::battle {

void play_menu_sound(const char* name) { play_se(name, 1.0f, 1.0f); }

// ---- click records ----

int32_t click_t::service_frame() const { return system && system->input ? system->input->reset_counter : 0; }

// State 0 means unknown, so the first poll after a reset sets 1 or -1 without an edge. A key
// already held when its record restarts goes from 0 to 1 silently, and only letting go and pushing
// again gives an edge into 1. check runs on each poll, edge or not, because screen clicks also
// watch the pointer while the button is down.
bool click_t::update_click() {
  const int32_t now = service_frame();
  // Must run before the state is compared: a frame of 0 written by a phase or by a click takes
  // effect here, at the next poll rather than at once.
  if (now != frame) {
    frame = now;
    reset();
  }
  const bool held = system && system->input && system->input->command_state(input) == input::state_active;
  bool edge = false;
  if (!held) {
    if (state != -1) {
      edge = state == 1;
      state = -1;
    }
  } else if (state != 1) {
    edge = state == -1;
    state = 1;
  }
  return check(edge);
}

namespace {

// The pointer in client pixels (the origin without an input service).
void pointer(const system_t* battle, float& x, float& y) {
  x = battle && battle->input ? battle->input->cursor_x : 0.0f;
  y = battle && battle->input ? battle->input->cursor_y : 0.0f;
}

// Infinity lets a missing press fail the "close enough" test and pass the "too far" test, so the
// callers need no separate check for it.
float distance_from(int32_t px, int32_t py, float x, float y) {
  if (px == no_press || py == no_press) return std::numeric_limits<float>::infinity();
  return std::hypot(x - static_cast<float>(px), y - static_cast<float>(py));
}

}  // namespace

// Does not consult expected: a press edge notes the point and a release edge completes the click.
// Pressed at (100, 100) and released at (102, 103), the distance is about 3.6 and the click
// counts; released at (104, 100) it is exactly 4 and does not.
bool screen_click_t::check(bool edge) {
  float x = 0.0f, y = 0.0f;
  pointer(system, x, y);
  // Once abandoned, the press point is cleared while the button may still be down. The distance is
  // then infinite, so frame is zeroed again on each poll until the release, which is seen as
  // unknown to up and gives no edge.
  if (!edge) {
    // Down and moved too far: the click is abandoned at the next update.
    if (state == 1 && distance_from(press_x, press_y, x, y) >= click_slop) frame = 0;
    return false;
  }
  const int32_t ix = static_cast<int32_t>(x);
  const int32_t iy = static_cast<int32_t>(y);
  if (state == 1) {
    if (hit(true, ix, iy)) {
      press_x = ix;
      press_y = iy;
    } else {
      // A refused press is dropped the same way as one that moved too far, so the release that
      // follows cannot complete a click.
      frame = 0;
    }
    return false;
  }
  if (state == -1 && distance_from(press_x, press_y, x, y) < click_slop) return hit(false, ix, iy);
  frame = 0;
  return false;
}

void screen_click_t::reset() {
  mouse_click_t::reset();
  press_x = no_press;
  press_y = no_press;
}

void grid_click_t::reset() {
  screen_click_t::reset();
  press_cell = {no_press, no_press};
}

bool grid_click_t::hit(bool press, int32_t x, int32_t y) {
  if (!system) return false;
  // The half pixel aims the pick at the centre of the pixel instead of its corner.
  const field::pick_t picked = system->pick(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
  if (!picked.hit) return false;
  const field::battle_grid_t& grid = field::battle_grid();
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones before the divisions below.
  if (!(grid.cell_width > 0.0f) || !(grid.cell_depth > 0.0f)) return false;
  const double gx = std::floor((static_cast<double>(picked.point.x) - grid.origin[0]) / grid.cell_width);
  // Rows run against world z, hence the subtraction from the height. With a height of 10 and a
  // depth of 1, a point 2.5 past the origin gives floor(7.5), row 7. A point exactly on the origin
  // gives row 10, which is already outside.
  const double gy = std::floor(static_cast<double>(grid.height) -
                               (static_cast<double>(picked.point.z) - grid.origin[2]) / grid.cell_depth);
  // Keeps the casts below within the int32_t range; a NaN fails the comparison as well.
  if (!(std::fabs(gx) < 1e9) || !(std::fabs(gy) < 1e9)) return false;
  const grid_2 cell{static_cast<int32_t>(gx), static_cast<int32_t>(gy)};
  if (system->cursor_panel() && system->cursor_panel()->visible) {
    const auto [position, valid] = system->cursor_position();
    if (!valid) return false;
    const grid_2 under{static_cast<int32_t>(std::floor(position.gx)),
                       static_cast<int32_t>(std::floor(position.gy))};
    // The picked cell may differ from the one the panel stands on. The panel is then moved to the
    // picked cell, but only while the cursor's active count is positive; otherwise the point is
    // refused.
    if (under != cell) {
      if (!system->cursor_controller || system->cursor_controller->active_count <= 0) return false;
      system->cursor_panel()->set_single_cell(cell);
      system->cursor_controller->set_cell(cell, false);
    }
  } else if (cell.x < 0 || cell.x >= grid.width || cell.y < 0 || cell.y >= grid.height) {
    return false;
  }
  if (press) {
    press_cell = cell;
    return true;
  }
  // A pointer can cross a cell border within the few pixels a click allows, so being close to the
  // press is not enough and the cells must match too.
  if (cell != press_cell) return false;
  decided_cell = cell;
  return true;
}

// ---- votes ----

void vote_t::set(int32_t hold) {
  // Makes a repeated call harmless, which the several places that give votes back rely on.
  if (hold == held) return;
  // Only the difference is added, so the counter holds this vote once whatever it was before:
  // going from +1 to -1 adds -2, and giving back a -1 adds 1.
  if (counter) *counter += hold - held;
  held = hold;
}

// ---- the input phases ----

namespace {

// The returned pointer aims at the count but shares ownership of the whole controller. A vote
// therefore keeps the controller alive and can still be given back while the phase is being
// destroyed. The guide and zoom counters work alike.
std::shared_ptr<int32_t> cursor_counter(system_t* battle) {
  if (!battle || !battle->cursor_controller) return nullptr;
  return {battle->cursor_controller, &battle->cursor_controller->active_count};
}
std::shared_ptr<int32_t> guide_counter(system_t* battle) {
  if (!battle || !battle->camera_controller) return nullptr;
  return {battle->camera_controller, &battle->camera_controller->active_count};
}
std::shared_ptr<int32_t> zoom_counter(system_t* battle) {
  if (!battle || !battle->camera_controller) return nullptr;
  return {battle->camera_controller, &battle->camera_controller->zoom_count};
}

}  // namespace

// main points at a record in the derived class that is not constructed yet, so it may only be
// stored here, not used. The keys report on press (1), while the cancel click completes on
// release.
input_phase_t::input_phase_t(const phase_args_t& args, click_t* main, bool cursor)
    : phase_t(args),
      cursor_shown(cursor),
      side_scheme(system ? system->board.side_scheme : 0),
      main_click(main),
      decide_key(system, phase_input::decide, 1),
      cancel_click(system, phase_input::cancel_click, -1),
      cancel_key(system, phase_input::cancel, 1),
      third_key(system, phase_input::third, 1) {
  cursor_vote.counter = cursor_counter(system);
  guide_vote.counter = guide_counter(system);
  zoom_vote.counter = zoom_counter(system);
}

// The derived class's records are already gone at this point, so only the votes may be touched,
// not main_click. After on_end the holds are 0 and this changes nothing.
input_phase_t::~input_phase_t() { give_back_votes(); }

void input_phase_t::give_back_votes() {
  cursor_vote.give_back();
  guide_vote.give_back();
  zoom_vote.give_back();
}

// Because of this a key still down from an earlier phase, such as the decide that opened this one,
// has to be released and pressed again before it counts here.
void input_phase_t::restart_records() {
  if (main_click) main_click->frame = 0;
  decide_key.frame = 0;
  cancel_click.frame = 0;
  cancel_key.frame = 0;
  third_key.frame = 0;
}

void input_phase_t::on_end() { give_back_votes(); }

void input_phase_t::on_focus(bool gained) {
  if (gained) restart_records();
}

void input_phase_t::on_top(bool is_top) {
  if (!is_top) {
    give_back_votes();
    return;
  }
  restart_records();
  // A phase without the cursor votes -1 instead of abstaining, so it can cancel another holder's
  // +1. grid_click_t::hit reads a count of 0 or less as an inactive cursor.
  cursor_vote.set(cursor_shown ? 1 : -1);
  guide_vote.set(guide_shown ? 1 : -1);
  // Under the two-sided schemes the scheme itself says whether the camera zooms.
  if (side_scheme == 0 || side_scheme == 1)
    zoom_vote.set(side_scheme == 1 ? 1 : -1);
  else
    zoom_vote.set(cursor_shown ? 1 : -1);
}

bool battle_takes_input(const system_t* battle) {
  return battle && battle->may_update_now && battle->state == battle_states::playing;
}

namespace {

// Steps 1 to 3 of both updates: whether the records may be polled now.
bool ready_for_input(system_t* battle, bool& input_ready, bool top) {
  if (!battle_takes_input(battle)) {
    input_ready = false;
    return false;
  }
  // Resets the input service once, on the first update after a stretch in which the battle took no
  // input. input_ready starts true, so a new phase does not do this on its first update.
  if (!input_ready) {
    input_ready = true;
    if (battle->input) battle->input->reset(true);
  }
  // The readiness above is tracked for phases below the top as well, but their records are not
  // polled.
  return top;
}

}  // namespace

// The base receives the record's address before the record is constructed, which is fine only
// because its constructor merely stores it.
any_input_phase_t::any_input_phase_t(const phase_args_t& args)
    : input_phase_t(args, &screen_click, false), screen_click(system, phase_input::click, -1) {}

bool any_input_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!ready_for_input(system, input_ready, is_top)) return consumed;
  // All five, always, so no record misses a frame.
  const bool clicked = screen_click.update_click();
  const bool decided = decide_key.update_click();
  const bool cancel_clicked = cancel_click.update_click();
  const bool cancelled = cancel_key.update_click();
  const bool third = third_key.update_click();
  // Tested after the polling, so that a press consumed elsewhere still updates the records and
  // does not show up as a fresh edge on a later update.
  if (consumed) return consumed;
  // One response per update: when several inputs arrive together, the third key beats cancel and
  // cancel beats decide.
  if (third) return on_third();
  if (cancel_clicked || cancelled) return on_cancel();
  if (clicked || decided) return on_decide();
  return consumed;
}

grid_input_phase_t::grid_input_phase_t(const phase_args_t& args)
    : input_phase_t(args, &grid_click, true),
      grid_click(system, phase_input::click, -1),
      cycle_key(system, phase_input::cycle, 1),
      next_key(system, phase_input::next, 1),
      previous_key(system, phase_input::previous, 1) {}

// The three cycling records restart when focus is lost as well as when it is gained; the base
// restarts its own only on a gain.
void grid_input_phase_t::on_focus(bool gained) {
  cycle_key.frame = 0;
  next_key.frame = 0;
  previous_key.frame = 0;
  input_phase_t::on_focus(gained);
}

void grid_input_phase_t::on_top(bool is_top) {
  input_phase_t::on_top(is_top);
  if (!is_top) return;
  cycle_key.frame = 0;
  next_key.frame = 0;
  previous_key.frame = 0;
  // Cycling starts anew each time the phase comes to the top, so a unit remembered from an earlier
  // stay is not picked up again.
  remembered.reset();
}

namespace {

bool shift_down() {
  const DIApplication* di = DIapp.get();
  // DirectInput sets the high bit of a key's byte while the key is down.
  return di && ((di->Keyboard[key_left_shift] & 0x80) != 0 || (di->Keyboard[key_right_shift] & 0x80) != 0);
}

}  // namespace

bool grid_input_phase_t::update(double /*seconds*/, bool consumed, bool is_top) {
  if (!ready_for_input(system, input_ready, is_top)) return consumed;
  const bool clicked = grid_click.update_click();
  const bool decided = decide_key.update_click();
  const bool cancel_clicked = cancel_click.update_click();
  const bool cancelled = cancel_key.update_click();
  const bool third = third_key.update_click();
  const bool cycled = cycle_key.update_click();
  const bool forward = next_key.update_click();
  const bool backward = previous_key.update_click();
  if (consumed) return consumed;
  if (cycled || forward || backward) {
    // The cycle key goes forward, or backward with shift. Without it, next wins over previous when
    // both arrive in the same update.
    const bool backwards = cycled ? shift_down() : !forward;
    // When cycling is not handled, as with the default next_unit, the other inputs of this update
    // still get their turn.
    if (cycle(backwards)) return true;
  }
  if (third) return on_third();
  if (cancel_clicked || cancelled) return on_cancel();
  if (clicked) {
    const grid_2 cell = grid_click.decided_cell;
    // Done before the decision below, which reads the cell back from the cursor position while the
    // panel is visible.
    if (system->cursor_panel()) system->cursor_panel()->set_single_cell(cell);
    const float ground =
        read_ground(static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.y) + 0.5f).height;
    if (ground != system->height_readout.height) {
      system->height_readout.height = ground;
      // The version moves only when the height changes, and 0 is skipped when the count wraps
      // round.
      if (++system->height_readout.version == 0) system->height_readout.version = 1;
    }
  } else if (!decided) {
    return consumed;
  }
  // With the panel visible, a click and the decide key both decide at the cursor's cell, and
  // nothing happens if that position is not valid. Without a visible panel only a click names a
  // cell, so the decide key does nothing.
  if (system->cursor_panel() && system->cursor_panel()->visible) {
    const auto [position, valid] = system->cursor_position();
    if (valid)
      return on_decide(grid_2{static_cast<int32_t>(std::floor(position.gx)),
                              static_cast<int32_t>(std::floor(position.gy))});
  } else if (clicked) {
    return on_decide(grid_click.decided_cell);
  }
  return consumed;
}

bool grid_input_phase_t::cycle(bool backwards) {
  std::shared_ptr<unit_t> subject;
  const auto [position, valid] =
      system ? system->cursor_position() : std::pair<field::grid_position_t, bool>{};
  // A valid cursor position settles the subject even when no unit stands there. The remembered
  // unit serves only when the cursor has no valid position.
  if (valid)
    subject = unit_at_cell(system->board, grid_2{static_cast<int32_t>(std::floor(position.gx)),
                                                 static_cast<int32_t>(std::floor(position.gy))});
  else
    subject = remembered.lock();
  cycle_result_t result = next_unit(subject, backwards);
  // Stored whether or not the cycling was handled, so an answer without a unit also clears the
  // memory.
  remembered = result.unit;
  return result.handled;
}

// ---- standard responses ----

bool decide_and_close(phase_t& phase) {
  play_menu_sound(se_decide);
  phase.end();
  return true;
}

bool cancel_and_close(phase_t& phase) {
  play_menu_sound(se_cancel);
  phase.end();
  return true;
}

// ---- the pad cursor ----

namespace {

struct projection_t {
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX projection, view, world;
};

bool on_screen(const projection_t& p, const D3DXVECTOR3& point) {
  const double left = p.viewport.X, top = p.viewport.Y;
  const double right = left + p.viewport.Width, bottom = top + p.viewport.Height;
  // Half open, so with a viewport 800 wide starting at 0, x = 799.9 is on screen and x = 800 is
  // not.
  return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
}

D3DXVECTOR3 project_cell(const projection_t& p, grid_2 cell) {
  const D3DXVECTOR3 world = grid_position_t(cell).to_world();
  D3DXVECTOR3 out{0, 0, 0};
  D3DXVec3Project(&out, &world, &p.viewport, &p.projection, &p.view, &p.world);
  return out;
}

// For example 2.5 gives 2 and 3.5 gives 4.
int32_t round_even(float v) {
  // The default rounding mode rounds halves to even.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(v)));
}

// The best candidates of one pass.
std::vector<grid_2> best_candidates(const projection_t& p, const std::vector<grid_2>& candidates,
                                    grid_2 current, bool want_on_screen, bool want_unit,
                                    const unit_test_t& unit_test, const system_t& battle) {
  // Collects the nearest cells that pass the filters, ties included. Seen from (0, 0), the cells
  // (3, 4) and (5, 0) both lie at distance 5 and are kept together, while (4, 4) at about 5.66 is
  // dropped.
  auto sweep = [&](bool units_only) {
    std::vector<grid_2> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const grid_2& cell : candidates) {
      if (on_screen(p, project_cell(p, cell)) != want_on_screen) continue;
      if (units_only) {
        const std::shared_ptr<unit_t> u = unit_at_cell(battle.board, cell);
        if (!u || !unit_test || !unit_test(u)) continue;
      }
      const double d =
          std::hypot(static_cast<double>(cell.x) - current.x, static_cast<double>(cell.y) - current.y);
      // The first cell that passes lands here, since the best distance starts at infinity. A
      // clearly nearer cell discards the ties gathered so far.
      if (d < best_distance - cursor_view_distance_tolerance) {
        best.assign(1, cell);
        best_distance = d;
      } else if (std::fabs(d - best_distance) <= cursor_view_distance_tolerance) {
        best.push_back(cell);
        // A tie may be nearer by a hair; keeping the smaller value stops the tolerance from
        // drifting outward over a run of ties.
        best_distance = std::min(best_distance, d);
      }
    }
    return best;
  };
  std::vector<grid_2> best;
  if (want_unit) best = sweep(true);
  // Cells with an accepted unit are a preference, not a condition: if none passes, or no unit test
  // was given, any cell with the wanted visibility will do.
  if (best.empty()) best = sweep(false);
  return best;
}

// The view the field sets up when it draws the camera: its eye on the field's side of the orbit, the
// pitch and distance kept in the bounds the drawing keeps them in, and the environment's look-at offset.
D3DXMATRIX field_view_at(const graphic::raw_camera_t& camera) {
  SFieldCamera orbit;
  orbit.target[0] = camera.target.x;
  orbit.target[1] = camera.target.y;
  orbit.target[2] = camera.target.z;
  orbit.axis = camera.orbit.x;
  orbit.angle = std::clamp(camera.orbit.y, -field::kRenderPitchLimit, field::kRenderPitchLimit);
  orbit.zoom = std::max(camera.orbit.z, field::kRenderMinDistance);
  D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
  orbit.GetEye(&eye);
  const SFieldEnvironment& environment = SharedFieldEnvironment();
  // The offset is added to the look-at point only; the orbit handed to GetEye keeps the plain
  // target.
  const D3DXVECTOR3 at(camera.target.x + environment.cameraOffset[0], camera.target.y + environment.cameraOffset[1],
                       camera.target.z + environment.cameraOffset[2]);
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  return view;
}

double wrap_angle(double a) {
  // Into [-pi, pi).
  a = std::fmod(a + M_PI, 2.0 * M_PI);
  // fmod keeps the sign of its first argument, so negative results need a full turn added. An
  // angle of -3pi/2 becomes -pi/2, then 3pi/2, and comes out as pi/2.
  if (a < 0) a += 2.0 * M_PI;
  return a - M_PI;
}

// Keeps the cells whose direction from the current cell lies closest to the acting unit's facing.
// The smallest difference must be known before anything is dropped, hence the two passes. The cell
// that sets it passes the test itself, so a non-empty list stays non-empty.
std::vector<grid_2> facing_ties(const std::vector<grid_2>& cells, grid_2 current, const unit_t* acting) {
  if (cells.size() < 2) return cells;
  const int32_t facing = acting ? (acting->facing & 3) : 0;
  // Facing counts quarter turns from the direction of falling y: 0 gives -pi/2, 1 gives 0 (rising
  // x), 2 gives pi/2 (rising y) and 3 gives pi. With facing 1 at (5, 5), the cell (6, 5) differs
  // by 0 and beats (5, 6), which differs by pi/2.
  const double reference = facing * M_PI / 2.0 - M_PI / 2.0;
  std::vector<double> differences;
  double smallest = std::numeric_limits<double>::infinity();
  for (const grid_2& cell : cells) {
    const double angle =
        std::atan2(static_cast<double>(cell.y) - current.y, static_cast<double>(cell.x) - current.x);
    // Without wrapping, facing 3 and a cell at -3pi/4 would seem 7pi/4 apart, though they are only
    // pi/4 apart.
    const double d = std::fabs(wrap_angle(angle - reference));
    differences.push_back(d);
    smallest = std::min(smallest, d);
  }
  std::vector<grid_2> kept;
  for (size_t i = 0; i < cells.size(); ++i)
    if (differences[i] - smallest <= cursor_view_angle_tolerance) kept.push_back(cells[i]);
  return kept;
}

}  // namespace

bool update_cursor_view(phase_t& phase, const std::shared_ptr<unit_t>& acting,
                        const std::vector<grid_2>& candidates, grid_2 current, bool want_unit,
                        const unit_test_t& unit_test) {
  if (!IsCursorAutoMove()) return true;
  system_t* battle = phase.system;
  // Without a field camera there is nothing to aim: nothing moves.
  if (!battle || !battle->camera_ || !D3dapp) return false;
  projection_t p;
  p.viewport = D3dapp->Viewport;
  p.projection = D3dapp->Projection;
  p.view = D3dapp->View;
  p.world = D3dapp->World;

  bool chose_on_screen = true;
  // Visibility is judged by the device's present view, even if the camera is still moving.
  std::vector<grid_2> best = best_candidates(p, candidates, current, true, want_unit, unit_test, *battle);
  if (best.empty()) {
    chose_on_screen = false;
    best = best_candidates(p, candidates, current, false, want_unit, unit_test, *battle);
  }
  if (best.empty()) return false;
  best = facing_ties(best, current, acting.get());
  // The list cannot be empty here, so the remainder is well defined.
  const grid_2 chosen = best[GlobalRandom().Next() % best.size()];

  field::camera_target_t& camera = *battle->camera_;
  if (chose_on_screen) {
    // Compares addresses, not values: the camera counts as at rest when both calls return the same
    // object. Only the pointer moves then, and the grid cursor's cell is not set here.
    if (&camera.current() == &camera.target()) {
      const D3DXVECTOR3 at = project_cell(p, chosen);
      g_cursorTargetX = round_even(at.x);
      g_cursorTargetY = round_even(at.y);
      return false;
    }
    // The camera is on its way: project as it will stand at its target (a view of our own, so
    // the device's is left as it was), its view made as the field makes it when it draws.
    projection_t ahead = p;
    ahead.view = field_view_at(camera.target());
    const D3DXVECTOR3 at = project_cell(ahead, chosen);
    // A cell visible now may have left the screen by the time the camera arrives. It then falls
    // through to the camera move below, as an off-screen cell does.
    if (on_screen(ahead, at)) {
      g_cursorTargetX = round_even(at.x);
      g_cursorTargetY = round_even(at.y);
      if (battle->cursor_controller) battle->cursor_controller->set_cell(chosen, false);
      return true;
    }
  }
  // Off screen: the pointer to the viewport's centre, the camera to the cell.
  const int32_t left = static_cast<int32_t>(p.viewport.X), top = static_cast<int32_t>(p.viewport.Y);
  const int32_t right = left + static_cast<int32_t>(p.viewport.Width);
  const int32_t bottom = top + static_cast<int32_t>(p.viewport.Height);
  g_cursorTargetX = left + (right - left) / 2;
  g_cursorTargetY = top + (bottom - top) / 2;
  camera.set_point(grid_position_t(chosen).to_world(), cursor_view_camera_time);
  // Writes the clamped cell straight into the cursor and calls on_change only if the cell really
  // differs.
  if (grid_cursor_base_t* cursor = battle->cursor_controller.get()) {
    const grid_2 clamped = cursor->clamp(chosen);
    if (clamped != cursor->cell) {
      cursor->cell = clamped;
      if (cursor->on_change) cursor->on_change(clamped);
    }
  }
  return true;
}

bool grid_target_matches(phase_t& phase, const std::shared_ptr<unit_t>& unit, grid_2 cell, bool follow) {
  system_t* battle = phase.system;
  if (unit && battle) {
    battle->look_at_unit_if_free(unit);
    if (battle->cursor_controller) battle->cursor_controller->set_cell(cell, true);
  }
  // Runs without a unit too, so a call with none still switches the following on or off, although
  // it moves neither the camera nor the cursor.
  if (battle && battle->cursor_controller)
    battle->cursor_controller->repick = follow && IsCursorAutoMove() != 0;
  return unit != nullptr;
}

// ---- command menus ----

menu2::Input_ID on_menu_reject_shift::operator()(menu2::CMenu2& /*menu*/, menu2::Input_ID code,
                                                 bool /*flag_a*/, bool /*flag_b*/) {
  // Without a state map the filter lets each input through. The lookup uses find because the map
  // is shared and read-only here.
  if (states) {
    const auto it = states->find(phase_input::shift);
    if (it != states->end() && it->second.state == input::state_active)
      return static_cast<menu2::Input_ID>(-1);
  }
  return code;
}

// Shares ownership of the holder, so the map stays valid for as long as a menu's filter keeps the
// pointer.
std::shared_ptr<const std::map<int32_t, input::command_state_t>> held_inputs(system_t& battle) {
  if (!battle.input_holder) return nullptr;
  return {battle.input_holder, &battle.input_holder->states};
}

void set_menu_font(menu2::CMenu2& menu, std::shared_ptr<D3DFont> font) { menu.font = std::move(font); }

// The height is read from the settings at the time of the call, so a later change does not reach a
// menu that already has its font.
void set_standard_menu_font(menu2::CMenu2& menu) {
  set_menu_font(
      menu, menu2::GetMenuFont(GetMenuSettings().standardFontHeight, menu_font_kind, false, false, 0, 0.0f));
}

}  // namespace kestrin::battle
