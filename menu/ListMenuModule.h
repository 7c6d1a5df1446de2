#pragma once
// The list menus' module state, shared by the model, the input and the
// drawing sources: the list of menus, the active menu, the default frame,
// the hint balloon and the input state of the frame.

#include <memory>
#include <vector>

#include "app/dx/D3DTexture.h"
#include "engine/RenderStateScope.h"
#include "menu/ListMenu.h"

class CBalloon;

/// Scroll drag modes.
enum ListMenuDrag { kDragNone = 0, kDragUpMark = 1, kDragDownMark = 2, kDragThumb = 3 };

/// Everything the list menus keep between calls.
struct ListMenuModule {
  /// Oldest first.
  std::vector<std::shared_ptr<CListMenu>> menus;
  CListMenu* active = nullptr;
  D3DTextureHolder defaultFrame[CListMenu::kFrameSlots];
  bool metricsLooked = false;
  ListMenuFrameMetrics metrics;
  // ---- hint ----
  std::shared_ptr<CBalloon> hint;
  double sinceCursorMoved = 0;
  int hintCountdown = 0;
  // ---- input ----
  bool inputBlock = false;
  int key = 0;
  int previousKey = 0;
  double repeatTimer = 0;
  int dragMode = kDragNone;
  int grabOffset = 0;
};

/// The one module state.
ListMenuModule& ListMenus();
/// The input layer's wheel rest value (0 without it).
int32_t ListMenuWheelRest();
/// A strong reference to a live menu (null when it is not in the list).
std::shared_ptr<CListMenu> KeepListMenu(CListMenu* menu);

/// Render states and stage-0 sampler states set for a while and put back, last saved first.
class ListMenuStateScope {
 public:
  ListMenuStateScope() = default;
  ListMenuStateScope(const ListMenuStateScope&) = delete;
  ListMenuStateScope& operator=(const ListMenuStateScope&) = delete;
  ~ListMenuStateScope() {
    for (auto it = states_.rbegin(); it != states_.rend(); ++it) it->restore();
    while (!samplers_.empty()) samplers_.pop_back();
  }
  /// Saves a render state and sets a value.
  void Set(D3DRENDERSTATETYPE state, uint32_t value) {
    states_.emplace_back();
    states_.back().save_and_set(state, value);
  }
  /// Saves a sampler state of stage 0 and sets a value.
  void SetSampler(D3DSAMPLERSTATETYPE type, uint32_t value) {
    samplers_.push_back(std::make_unique<kestrin::graphic::sampler_state_scope_t>(0, type));
    if (IDirect3DDevice9* device = kestrin::graphic::scope_device()) device->SetSamplerState(0, type, value);
  }

 private:
  std::vector<kestrin::graphic::saved_render_state_t> states_;
  std::vector<std::unique_ptr<kestrin::graphic::sampler_state_scope_t>> samplers_;
};
