// The battle's side of the popups over its units.
#include "battle/system/mark_seams.h"

#include "battle/system/system.h"

namespace kestrin::battle {

void system_t::add_unit_popup(const std::string& text, const std::shared_ptr<unit_t>& unit, int32_t style) {
  if (!unit) return;
  for (const std::shared_ptr<virtual_t>& entry : board.runners)
    if (auto* popup = dynamic_cast<unit_popup_t*>(entry.get()); popup && popup->popup_owner() == unit.get()) {
      popup->add_text(text);
      return;
    }
  unit_popup_args_t args;
  args.style = style;
  args.owner = unit;
  args.text = text;
  // Over the body's head, else over the unit's cell.
  if (const std::shared_ptr<puppet_t> body = unit->puppet()) {
    const vec3_t top = body->point_at_height(1.0f);
    args.position = grid_position_t(D3DXVECTOR3(top.x, top.y, top.z));
  } else {
    args.position = grid_position_t(unit->cell);
  }
  if (std::shared_ptr<unit_popup_t> popup = battle_drawers().make_unit_popup(*this, args))
    board.runners.push_back(popup);
}

}  // namespace kestrin::battle
