// The battle's drawing hooks: the grid overlays inside the field's passes and
// the HUD in the screen pass.
#include "battle/system/overlay_hud.h"

#include <algorithm>

#include "battle/system/frame_update.h"
#include "battle/system/system.h"
#include "battle/system/unit_drawers.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

namespace {

// Asks a drawer and draws it when it wants to.
void overlay_ask_and_draw(drawer_t* drawer, draw_context_t& context, int32_t pass, int32_t value,
                          int32_t mode) {
  // The drawer gets the same pass, value and mode in the question and in the draw; a null drawer
  // is skipped.
  if (drawer && drawer->wants_draw(pass, value, mode)) drawer->draw(context, pass, value, mode);
}

float overlay_sort_key(const std::shared_ptr<virtual_t>& entry) {
  // Both casts yield null on a mismatch, and dynamic_cast accepts a null entry, so each failed
  // step ends at key 0.
  auto* runner = dynamic_cast<auto_drawer_t*>(entry.get());
  auto* sortable = runner ? dynamic_cast<sortable_drawer_t*>(runner->hud_drawer()) : nullptr;
  return sortable ? sortable->sort_key : 0.0f;
}

}  // namespace

bool compare_sort_keys(const std::shared_ptr<virtual_t>& l, const std::shared_ptr<virtual_t>& r) {
  // Greater keys come first. The strict comparison makes equal keys equivalent, as
  // std::stable_sort requires.
  return overlay_sort_key(l) > overlay_sort_key(r);
}

int32_t drawer_pass_of(int32_t field_pass) {
  switch (field_pass) {
    case 0:
    case 5:
      return 0;
    case 1:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 10:
      return 8;
    case 13:
      return 10;
    default:
      return -1;
  }
}

void system_t::draw_unit_shadows() {
  draw_context_t context;
  overlay_ask_and_draw(shadows.get(), context, 1, 0, 0);
  context.end();
}

void system_t::draw_overlays(int field_pass, int value, bool before) {
  draw_context_t context;
  // An unmapped field pass gives -1, which is still handed to the drawers; each one's wants_draw
  // decides what to do with it.
  const int32_t pass = drawer_pass_of(field_pass);
  if (before) {
    overlay_ask_and_draw(geo_panel.get(), context, pass, value, 0);
    // The order of the calls is the drawing order: panels 3 to 6, then 0, 1, 2 and 7, then the
    // lines.
    for (int i : {3, 4, 5, 6}) overlay_ask_and_draw(grid_panels[i].get(), context, pass, value, 0);
    const bool developer = developer_switches()[0] != 0;
    // The colour is set only when the switch has changed, and ahead of panel 0's own draw so that
    // this very pass shows it.
    if (developer != applied_developer_switch) {
      applied_developer_switch = developer;
      if (grid_panels[0]) grid_panels[0]->set_colour(developer ? grid_panel0_dimmed : grid_panel0_normal);
    }
    overlay_ask_and_draw(grid_panels[0].get(), context, pass, value, 0);
    if (developer) overlay_ask_and_draw(grid_panels[1].get(), context, pass, value, 0);
    overlay_ask_and_draw(grid_panels[2].get(), context, pass, value, 0);
    overlay_ask_and_draw(grid_panels[7].get(), context, pass, value, 0);
    overlay_ask_and_draw(grid_lines.get(), context, pass, value, 0);
  }
  // Images C, B, A.
  const int32_t mode = before ? 1 : 2;
  // The images are asked in both calls, with mode 1 before and mode 2 after, so a drawer can tell
  // the two apart.
  for (int i : {2, 1, 0}) overlay_ask_and_draw(grid_images[i].get(), context, pass, value, mode);
}

void system_t::draw_hud() {
  draw_context_t context;
  {
    // Queued script keys count as a script call even when no script is running; either one cuts
    // the HUD down to the captions and the banner.
    const bool script_call = script_running || !script_keys.empty();
    if (state == battle_states::playing && !script_call) {
      drawer_t* const asked[] = {text.get(),          small_status.get(), modeless.get(),
                                 height_drawer.get(), captions[0].get(),  captions[1].get(),
                                 captions[2].get(),   comment.get()};
      bool wants[std::size(asked)] = {};
      // Every fixed drawer is asked before anything is drawn, so drawing one cannot change
      // another's answer in this frame. The answers share the indices of `asked`, which the
      // drawing order below refers to.
      for (size_t i = 0; i < std::size(asked); ++i) wants[i] = asked[i] && asked[i]->wants_draw(1, 0, 0);

      std::vector<std::shared_ptr<virtual_t>>& automatic = board.runners;
      if (!automatic.empty()) {
        const uint32_t generation = drawer_generation();
        // Sorts only when the generation has moved since the last sort. The board's own list is
        // reordered, so the order lasts over later frames, and entries with equal keys keep their
        // relative places.
        if (generation != hud_generation) {
          hud_generation = generation;
          std::stable_sort(automatic.begin(), automatic.end(), compare_sort_keys);
        }
        // A copy: a drawer may register or drop entries while it draws.
        const std::vector<std::shared_ptr<virtual_t>> walk = automatic;
        // These drawers come before the fixed ones, and each is asked right before its own draw.
        // Entries that are not an auto_drawer_t are passed over.
        for (const std::shared_ptr<virtual_t>& entry : walk)
          if (auto* runner = dynamic_cast<auto_drawer_t*>(entry.get()))
            overlay_ask_and_draw(runner->hud_drawer(), context, 1, 0, 0);
      }

      // Drawn: caption B, caption C, height, status, comment, caption A, text, banner.
      for (size_t i : {5, 6, 3, 1, 7, 4, 0, 2})
        if (wants[i]) asked[i]->draw(context, 1, 0, 0);
    } else {
      // Indices differ from the longer list above: here 0 to 2 are the captions and 3 is the
      // banner.
      drawer_t* const asked[] = {captions[0].get(), captions[1].get(), captions[2].get(), modeless.get()};
      bool wants[std::size(asked)] = {};
      for (size_t i = 0; i < std::size(asked); ++i) wants[i] = asked[i] && asked[i]->wants_draw(1, 0, 0);
      // Drawn: caption B, caption C, caption A, banner.
      for (size_t i : {1, 2, 0, 3})
        if (wants[i]) asked[i]->draw(context, 1, 0, 0);
    }
  }
  field::system_t::draw_hud();
}

}  // namespace kestrin::battle
