// What the running sample battle shows, taken from what reaches the device: the
// draws of its overlay, screen and field passes (their vertices, textures and
// colours) and its camera, at the moments a player meets them. No test sets a
// drawer's shown flag: the battle's own phases do, as start-up wires them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/action/action_phase.h"
#include "battle/action/puppet.h"
#include "battle/drawer/affinity_marks.h"
#include "battle/drawer/grid_check.h"
#include "battle/drawer/grid_images.h"
#include "battle/drawer/grid_panels.h"
#include "battle/drawer/unit_marks.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/grid.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/system/unit_drawers.h"
#include "battle/turn/moved_menu.h"
#include "battle/turn/npc_main_phase.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/target_phases.h"
#include "battle/turn/unit_command.h"
#include "effect/EffectAssets.h"
#include "engine/Skin.h"
#include "field/SceneObject.h"
#include "game/GameSeams.h"
#include "menu/Menu2.h"
#include "platform/win32/CodePage.h"
#include "tests/game/SampleStageFixture.h"
#include "tests/testkit/LogCapture.h"

namespace {

namespace kb = kestrin::battle;
using kestrin::field::grid_2;
using BattleDisplayTest = sample_stage::SampleStageFixture;

// ---- what reaches the device ----

/// The draws a pass of the battle makes, recorded by the device.
std::vector<DrawRecord> Recorded(const std::function<void()>& pass) {
  IDirect3DDevice9& device = *D3dapp->Device;
  device.SetRecordDraws(true);
  device.DrawRecords().clear();
  device.BeginScene();
  pass();
  device.EndScene();
  std::vector<DrawRecord> draws = std::move(device.DrawRecords());
  device.DrawRecords().clear();
  return draws;
}

/// The overlay pass of the field's first render pass, before and after its geometry.
std::vector<DrawRecord> OverlayDraws(kb::system_t& battle) {
  return Recorded([&] {
    battle.draw_overlays(1, 0, true);
    battle.draw_overlays(1, 0, false);
  });
}

/// The screen pass.
std::vector<DrawRecord> HudDraws(kb::system_t& battle) {
  return Recorded([&] { battle.draw_hud(); });
}

/// The whole frame the battle draws: the field with its effects, the overlays and the screen pass.
std::vector<DrawRecord> FrameDraws(kb::system_t& battle) {
  return Recorded([&] { battle.Draw(); });
}

/// Whether a draw of the vertex format, with the texture when one is given, puts a vertex on the
/// centre of the cell on the ground plane.
bool DrewOnCell(const std::vector<DrawRecord>& draws, uint32_t fvf, grid_2 cell,
                const IDirect3DBaseTexture9* texture = nullptr) {
  const D3DXVECTOR3 centre = kb::grid_position_t(cell).to_world();
  for (const DrawRecord& r : draws) {
    if (r.fvf != fvf || !r.userMemory || r.stride < 12) continue;
    if (texture && r.texture0.get() != texture) continue;
    for (size_t at = 0; at + 12 <= r.vertices.size(); at += r.stride) {
      float p[3];
      std::memcpy(p, r.vertices.data() + at, sizeof p);
      if (std::fabs(p[0] - centre.x) < 0.01f && std::fabs(p[2] - centre.z) < 0.01f) return true;
    }
  }
  return false;
}

/// Whether the screen pass drew the picture as it is built (its texture and its vertices).
bool DrewImage(const std::vector<DrawRecord>& draws, const kestrin::image_t& image) {
  if (image.vertices.empty()) return false;
  const size_t bytes = image.vertices.size() * sizeof(kestrin::screen_vertex_t);
  for (const DrawRecord& r : draws)
    if (r.texture0.get() == image.texture.get() && r.vertices.size() == bytes &&
        std::memcmp(r.vertices.data(), image.vertices.data(), bytes) == 0)
      return true;
  return false;
}

/// Whether any draw used the texture.
bool DrewTexture(const std::vector<DrawRecord>& draws, const IDirect3DBaseTexture9* texture) {
  return texture && std::any_of(draws.begin(), draws.end(),
                                [&](const DrawRecord& r) { return r.texture0.get() == texture; });
}

/// Whether every draw of grid image A's texture that reaches the cell samples only the cursor's own
/// picture: its texture coordinates stay within the picture's rectangle on its sheet (give or take
/// the 1 % the picture is widened by), so the cell shows that picture and no other part of the sheet.
bool CursorPictureOnly(const std::vector<DrawRecord>& draws, kb::grid_image_drawer_t& cursor, grid_2 cell) {
  float uv[4];
  if (!cursor.image.texture_coordinates(uv)) return false;
  const float slack_u = std::fabs(uv[2] - uv[0]) * 0.02f, slack_v = std::fabs(uv[3] - uv[1]) * 0.02f;
  const auto inside = [&](float u, float v) {
    return u >= std::min(uv[0], uv[2]) - slack_u && u <= std::max(uv[0], uv[2]) + slack_u &&
           v >= std::min(uv[1], uv[3]) - slack_v && v <= std::max(uv[1], uv[3]) + slack_v;
  };
  const IDirect3DBaseTexture9* texture = cursor.image.texture->device_texture().get();
  bool seen = false;
  for (const DrawRecord& r : draws) {
    if (r.fvf != kb::grid_image_fvf || r.texture0.get() != texture || !DrewOnCell({r}, kb::grid_image_fvf, cell))
      continue;
    seen = true;
    for (size_t at = 0; at + sizeof(kb::grid_image_vertex_t) <= r.vertices.size(); at += r.stride) {
      kb::grid_image_vertex_t v;
      std::memcpy(&v, r.vertices.data() + at, sizeof v);
      if (!inside(v.u, v.v)) return false;
    }
  }
  return seen;
}

/// The device texture grid image A draws its cells with.
const IDirect3DBaseTexture9* CursorTexture(kb::system_t& battle) {
  auto* cursor = dynamic_cast<kb::grid_image_drawer_t*>(battle.cursor_panel());
  return cursor && cursor->image.texture ? cursor->image.texture->device_texture().get() : nullptr;
}

// ---- the battle's frames ----

using sample_stage::FrontLeaf;
using sample_stage::PlayerFrame;
using sample_stage::ReadyPlayerMain;
using sample_stage::UnitOfRace;

/// Frames the player plays (ending turns when `end_turns`) until the test holds, at most the count;
/// whether it held.
bool FramesUntil(kb::system_t& battle, int most, const std::function<bool()>& done, bool end_turns = false) {
  for (int i = 0; i < most; ++i) {
    if (done()) return true;
    PlayerFrame(battle, end_turns);
  }
  return done();
}

template <class Phase>
std::shared_ptr<Phase> LeafOnTop(kb::system_t& battle, int most = 600) {
  std::shared_ptr<Phase> phase;
  FramesUntil(battle, most, [&] {
    phase = std::dynamic_pointer_cast<Phase>(FrontLeaf(battle));
    return phase && phase->top;
  });
  return phase && phase->top ? phase : nullptr;
}


// The lancer's start, the cell before the sprout and the sprout's cell (the sample's first stage).
const grid_2 kBeforeSproutCell{5, 12}, kSproutCell{5, 11};

// The first stage won as a player wins it, with the display checked at each moment of the way: the
// grid cursor on the cell under it, the lancer's move area once it is decided, the area under the
// cursor and the affinity markers while its thrust aims, the camera following it as it acts, the damage
// number over the sprout, and the result pages listing every party member's experience.
TEST_F(BattleDisplayTest, TheLancersWinShowsEachMomentOnTheDevice) {
  Settings().BattleAutoNext = 0;
  kestrin::system::set_services(std::make_shared<GameRootServices>());
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main) << testkit::LogText();
  const std::shared_ptr<kb::unit_t> lancer = UnitOfRace(*battle, 8), sprout = UnitOfRace(*battle, 9);
  ASSERT_TRUE(lancer && sprout);

  // The cursor: grid image A on the hovered cell, with the picture of the cell's kind.
  ASSERT_NE(CursorTexture(*battle), nullptr) << "the sample's cursor picture";
  const grid_2 hovered{lancer->cell.x, lancer->cell.y - 1};
  ASSERT_FALSE(battle->collision->unit_at(hovered));
  battle->cursor_controller->set_cell(hovered, true);
  EXPECT_TRUE(DrewOnCell(OverlayDraws(*battle), kb::grid_image_fvf, hovered, CursorTexture(*battle)))
      << "the cursor on the hovered cell";

  // The move area once the lancer is decided: the panel fills its reachable cells.
  ASSERT_TRUE(main->decide_unit(lancer, false));
  auto point = LeafOnTop<kb::pc_point_phase_t>(*battle);
  ASSERT_TRUE(point);
  ASSERT_TRUE(main->unit_state);
  const std::vector<grid_2> reach = kb::free_reachable_cells(main->unit_state->list_a);
  ASSERT_NE(std::find(reach.begin(), reach.end(), kBeforeSproutCell), reach.end());
  const std::vector<DrawRecord> area = OverlayDraws(*battle);
  EXPECT_TRUE(DrewOnCell(area, kb::panel_fill_fvf, kBeforeSproutCell)) << "the move area";
  EXPECT_TRUE(DrewOnCell(area, kb::grid_image_fvf, lancer->cell, CursorTexture(*battle)))
      << "the cursor on the decided unit";

  // The walk, the thrust chosen after it and its target choice with the cursor on the sprout.
  ASSERT_TRUE(point->on_decide(kBeforeSproutCell));
  auto after = LeafOnTop<kb::pc_moved_menu_phase_t>(*battle);
  ASSERT_TRUE(after && after->menu) << testkit::LogText();
  const menu2::CMenu2Item* row = nullptr;
  for (const menu2::CMenu2Item& item : after->menu->current_items())
    if (after->row_data(&item).get() == after->highlighted) row = &item;
  ASSERT_NE(row, nullptr);
  after->on_menu_decided(row);
  auto target = LeafOnTop<kb::pc_target_phase_t>(*battle, 10);
  ASSERT_TRUE(target) << testkit::LogText();
  ASSERT_EQ(battle->cursor_controller->cell, kSproutCell);
  const std::vector<DrawRecord> aiming = OverlayDraws(*battle);
  EXPECT_TRUE(DrewOnCell(aiming, kb::grid_image_fvf, kSproutCell, CursorTexture(*battle)))
      << "the area under the cursor while the thrust aims";
  auto* cursor = dynamic_cast<kb::grid_image_drawer_t*>(battle->cursor_panel());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->image_id, 3) << "the sprout may be struck: the cursor shows the ground cell's picture";
  EXPECT_TRUE(CursorPictureOnly(aiming, *cursor, kSproutCell))
      << "the cursor's cell shows its own picture of the sample's sheet, whole";
  auto* affinity = dynamic_cast<kb::affinity_display_t*>(battle->affinity_marks.get());
  ASSERT_NE(affinity, nullptr);
  EXPECT_EQ(affinity->subject_unit.lock(), lancer) << "the affinity markers show the lancer's thrust";

  // The camera follows the acting lancer.
  target->on_decide(battle->cursor_controller->cell);
  ASSERT_EQ(battle->board.acted.count(lancer->id), 1u) << "the thrust was committed";
  PlayerFrame(*battle, false);
  ASSERT_TRUE(battle->followed()) << "the camera follows the actor";
  const D3DXVECTOR3 followed = battle->followed()->GetPos();
  const kb::vec3_t body = lancer->puppet()->ground_position();
  EXPECT_NEAR(followed.x, body.x, 1e-3f);
  EXPECT_NEAR(followed.z, body.z, 1e-3f);
  EXPECT_NEAR(battle->camera().target().target.x, body.x, 1e-3f) << "the camera's target is the actor";
  EXPECT_NEAR(battle->camera().target().target.z, body.z, 1e-3f);

  // The damage number: the popup's digits drawn from the sample's digit sheet.
  EffectTexture digits;
  ASSERT_TRUE(LoadEffectTexture(digits, "bt_number")) << testkit::LogText();
  bool number = false;
  FramesUntil(*battle, 600, [&] {
    number = number || DrewTexture(FrameDraws(*battle), digits.Device().get());
    return number || kb::find_battle_process() != battle;
  });
  EXPECT_TRUE(number) << "the damage number over the sprout";

  // The result pages: one line per party member with the experience it gained.
  std::shared_ptr<kb::result_phase_t> pages;
  FramesUntil(*battle, 6000, [&] {
    if (kb::find_battle_process() != battle) return true;
    // A script call the battle queued runs in its own process over the battle.
    if (CProcess* top = GetProcessAt(0); top && top != battle && top->name == "Script")
      RunProcessUpdate(top, 1.0 / 60.0);
    std::shared_ptr<kb::phase_t> leaf = FrontLeaf(*battle);
    if (auto result = std::dynamic_pointer_cast<kb::result_phase_t>(leaf); result && result->menu) {
      pages = result;
      return true;
    }
    if (auto banner = std::dynamic_pointer_cast<kb::modal_result_phase_t>(leaf); banner && banner->top)
      banner->on_decide();
    return false;
  });
  ASSERT_TRUE(pages) << testkit::LogText();
  std::vector<std::string> lines;
  for (const menu2::CMenu2Item& item : pages->menu->current_items()) lines.push_back(item.text);
  size_t members = 0;
  for (const auto& u : battle->units) {
    if (!u || u->group != 0 || !u->unit_data()) continue;
    ++members;
    const std::string name = u->unit_data()->name;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.rfind(name, 0) == 0; }))
        << name << " is listed";
  }
  EXPECT_EQ(battle->result_gains.entries.size(), members) << "an entry for each party member";
  kestrin::system::set_services(nullptr);
}

/// The smallest alpha of the solid vertex set of the grid image as the overlay pass drew it (its texture
/// and its vertices' places and picture coordinates, whatever their colours), or -1 when it was not drawn.
int DrawnAlpha(const std::vector<DrawRecord>& draws, const kb::grid_image_drawer_t& image) {
  const std::vector<kb::grid_image_vertex_t>& built = image.vertices[0];
  if (built.empty() || !image.image.texture) return -1;
  const IDirect3DBaseTexture9* texture = image.image.texture->device_texture().get();
  for (const DrawRecord& r : draws) {
    if (r.fvf != kb::grid_image_fvf || r.texture0.get() != texture || r.stride != sizeof(kb::grid_image_vertex_t) ||
        r.vertices.size() != built.size() * sizeof(kb::grid_image_vertex_t))
      continue;
    int lowest = 255;
    bool same = true;
    for (size_t i = 0; i < built.size() && same; ++i) {
      kb::grid_image_vertex_t v;
      std::memcpy(&v, r.vertices.data() + i * sizeof v, sizeof v);
      same = v.x == built[i].x && v.y == built[i].y && v.z == built[i].z && v.u == built[i].u && v.v == built[i].v;
      lowest = std::min(lowest, static_cast<int>(v.colour >> 24));
    }
    if (same) return lowest;
  }
  return -1;
}

// A computer unit's action shows its range and the cells it strikes at least half opaque, whatever an
// earlier show left the two grid images at. Nothing else in the battle changes their opacity, so the test
// leaves them faint before the computer's turn; the action's own show must raise them.
TEST_F(BattleDisplayTest, AnActionsAreaShowsAtLeastHalfOpaque) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  ASSERT_TRUE(ReadyPlayerMain(*battle));
  auto* range = dynamic_cast<kb::grid_image_drawer_t*>(battle->range_drawer());
  auto* struck = dynamic_cast<kb::grid_image_drawer_t*>(battle->second_area_drawer());
  ASSERT_TRUE(range && struck);
  range->opacity = struck->opacity = 0.2f;
  ASSERT_TRUE(FramesUntil(
      *battle, 3000,
      [&] {
        return std::dynamic_pointer_cast<kb::npc_main_phase_t>(battle->phases.root) &&
               std::dynamic_pointer_cast<kb::action_phase_t>(FrontLeaf(*battle)) && range->visible && struck->visible;
      },
      true))
      << "no computer unit acted with its area shown";
  const std::vector<DrawRecord> draws = OverlayDraws(*battle);
  struct shown_t {
    const char* what;
    kb::grid_image_drawer_t* image;
  };
  for (const shown_t& shown : {shown_t{"the action's range", range}, shown_t{"the cells it strikes", struck}}) {
    SCOPED_TRACE(shown.what);
    EXPECT_FALSE(shown.image->cells.empty());
    EXPECT_GE(DrawnAlpha(draws, *shown.image), 128) << "drawn at least half opaque (-1: not drawn)";
  }
  EXPECT_EQ(struck->image_id, 6) << "the struck cells' animated picture";
}

/// The condition mark over a unit.
kb::condition_drawer_t* ConditionMark(const kb::unit_t& unit) {
  auto keeper = std::dynamic_pointer_cast<kb::auto_unit_watcher_drawer_t>(unit.condition_drawer.lock());
  return keeper ? dynamic_cast<kb::condition_drawer_t*>(keeper->drawer.get()) : nullptr;
}

// A party member guarded in the player's turn: the guard's icon is drawn over the member at once, the
// player's main phase having turned the marks on, and stays through the computer's turn.
TEST_F(BattleDisplayTest, AGuardedMembersIconIsDrawnInThePlayersTurnAndTheComputers) {
  Settings().BattleAutoNext = 0;
  kb::system_t* battle = RunFirstStage();
  ASSERT_NE(battle, nullptr);
  // Nothing shows them on the first frame.
  PlayerFrame(*battle, false);
  EXPECT_FALSE(battle->board.cockpit_shown);
  std::shared_ptr<kb::pc_main_phase_t> main = ReadyPlayerMain(*battle);
  ASSERT_TRUE(main);
  EXPECT_TRUE(battle->board.action_ended) << "the player's main phase renews the marks";
  EXPECT_TRUE(battle->board.cockpit_shown) << "and shows them";

  const std::shared_ptr<kb::unit_t> guard = UnitOfRace(*battle, 8), guarded = UnitOfRace(*battle, 1);
  ASSERT_TRUE(guard && guarded);
  kb::action_request_t request;
  request.actor = guard;
  request.skill = kb::tables().skill_record(22);
  ASSERT_NE(request.skill, nullptr);
  request.target_cell = guarded->cell;
  request.cells = {guarded->cell};
  kb::action_phase_args_t args;
  args.manager = &battle->phases;
  args.argument = 1;
  args.requests = {request};
  ASSERT_TRUE(main->push_action_phase(args)) << testkit::LogText();
  ASSERT_TRUE(FramesUntil(*battle, 600, [&] { return battle->board.action_ended && main->children.empty(); }));
  ASSERT_TRUE(guarded->has_condition(4)) << "the guard landed";
  kb::condition_drawer_t* mark = ConditionMark(*guarded);
  ASSERT_NE(mark, nullptr);
  // Over the body's head: the sample's looks have no table record, so they stand the height every look
  // without one is taken to have.
  ASSERT_TRUE(guarded->puppet());
  EXPECT_FLOAT_EQ(guarded->puppet()->body_height(), 4.0f);
  EXPECT_FLOAT_EQ(mark->height_offset, 4.0f + kb::condition_drawer_t::head_room);
  HudDraws(*battle);
  std::vector<DrawRecord> draws = HudDraws(*battle);
  EXPECT_EQ(mark->icon_record, kb::find_image_record(kb::mark_images::condition_backing + 4));
  EXPECT_TRUE(DrewImage(draws, mark->icon)) << "the guard's icon in the player's turn";
  EXPECT_TRUE(DrewImage(draws, mark->backing)) << "on its backing";

  // The computer's turn keeps them.
  ASSERT_TRUE(FramesUntil(
      *battle, 1500, [&] { return std::dynamic_pointer_cast<kb::npc_main_phase_t>(battle->phases.root) != nullptr; },
      true));
  EXPECT_TRUE(battle->board.cockpit_shown);
  ASSERT_TRUE(guarded->has_condition(4)) << "the guard lasts into the computer's turn";
  HudDraws(*battle);
  draws = HudDraws(*battle);
  EXPECT_EQ(mark->icon_record, kb::find_image_record(kb::mark_images::condition_backing + 4));
  EXPECT_TRUE(DrewImage(draws, mark->icon)) << "the guard's icon";
  EXPECT_TRUE(DrewImage(draws, mark->backing)) << "on its backing";
}

// The first slime enters with its fade when the stage is shown: the alpha its skin draws with rises
// from nothing to whole over frames.
TEST_F(BattleDisplayTest, AUnitWithTheEntranceFlagFadesIn) {
  kb::system_t* battle = LoadFirstStage();
  ASSERT_NE(battle, nullptr);
  std::shared_ptr<kb::unit_t> entering;
  for (const auto& u : battle->units)
    if (u && u->race == 2 && u->cell == grid_2{10, 2}) entering = u;
  ASSERT_TRUE(entering);
  auto body = std::dynamic_pointer_cast<kb::field_puppet_t>(entering->puppet());
  ASSERT_TRUE(body && body->skin);
  EXPECT_EQ(body->skin->alpha_factor, 0.0f) << "placed clear, waiting for its entrance";
  ASSERT_TRUE(kb::show_battle() && kb::run_battle()) << testkit::LogText();
  std::vector<float> drawn;
  for (int frame = 0; frame < 240; ++frame) {
    PlayerFrame(*battle, false);
    drawn.push_back(body->skin->alpha_factor);
  }
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end())) << "the alpha only rises";
  EXPECT_EQ(drawn.back(), 1.0f);
  EXPECT_GT(std::count_if(drawn.begin(), drawn.end(), [](float a) { return a > 0.0f && a < 1.0f; }), 5)
      << "over several frames";
}

}  // namespace
