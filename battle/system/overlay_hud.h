#pragma once
// What the battle's overlay pass and HUD share with the drawers: the draw
// context with the drawers' render states, and the map from the field's
// render passes to the drawer passes.

#include <cstdint>
#include <memory>
#include <optional>

#include "battle/system/bases.h"
#include "engine/RenderStateScope.h"

namespace kestrin::battle {

/// The drawer pass of a field render pass: 0 and 5 give 0, 1 gives 1, 3 gives 2, 4 gives 3,
/// 10 gives 8, 13 gives 10, any other -1.
int32_t drawer_pass_of(int32_t field_pass);

/// The HUD's order of two drawer list entries: true when l's drawer has the greater sort key; an
/// entry that is empty, holds no drawer or holds one that is not sortable counts as key 0.
bool compare_sort_keys(const std::shared_ptr<virtual_t>& l, const std::shared_ptr<virtual_t>& r);

/// Grid panel 0's colour while the first developer switch is on (fainter) and off.
inline constexpr uint32_t grid_panel0_dimmed = 0x3000ff00;
inline constexpr uint32_t grid_panel0_normal = 0x8000ff00;

/// What the drawers of one overlay pass, shadow pass or HUD share: the drawers' render states,
/// set by the first drawer that draws and set back once by the caller after its last drawer, so a
/// pass that draws nothing touches no state.
class draw_context_t {
 public:
  draw_context_t() = default;
  /// Ends the scope also when a drawer threw.
  ~draw_context_t() { end(); }
  draw_context_t(const draw_context_t&) = delete;
  draw_context_t& operator=(const draw_context_t&) = delete;

  /// Sets the drawers' states unless they are set already.
  void engage() {
    if (!scope) scope.emplace();
  }
  /// Sets the saved states back when they were set.
  void end() { scope.reset(); }
  bool engaged() const { return scope.has_value(); }

  std::optional<graphic::render_states_scope7_t> scope;
};

}  // namespace kestrin::battle
