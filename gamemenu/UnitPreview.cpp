#include "gamemenu/UnitPreview.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/Sprite.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/UnitList.h"
#include "menu/Menu2Draw.h"
#include "platform/win32/Process.h"

namespace gamemenu {

std::shared_ptr<ISprite> UnitPreviewLoader::CreateSprite(const std::string& name) {
  return ::CreateSprite(name.c_str(), kPreviewMipLevels);
}

namespace {

std::shared_ptr<UnitPreviewLoader>& PreviewLoaderSlot() {
  static std::shared_ptr<UnitPreviewLoader> slot = std::make_shared<UnitPreviewLoader>();
  return slot;
}

// What the worker hands back: it writes the slot and then marks it finished; the window reads it only
// after that, and joins the worker before it takes the sprite or drops it.
struct PreviewResultSlot {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::shared_ptr<ISprite> sprite;
};

struct UnitPreviewState {
  // A worker still running is stopped before the thread object goes (the program's end does it first).
  ~UnitPreviewState() { StopWorker(); }
  void StopWorker() {
    if (pending) pending->cancelled = true;
    if (worker.joinable()) worker.join();
  }
  CGameMenu* window = nullptr;
  std::thread worker;
  std::shared_ptr<PreviewResultSlot> pending;
  std::string pendingName;  ///< the model the worker loads
  float pendingSize = 0;
  double pendingScale = 1;  ///< the layout's scale when the load began
  std::shared_ptr<ISprite> sprite;
  std::string name;
  float size = 0;
  double time = 0;
};

UnitPreviewState& Preview() {
  static UnitPreviewState state;
  return state;
}

// The worker: only the loading, which takes the sprite loader's own lock for as long as it needs it. The
// sprite is set up by the window thread once handed over, so the frame never meets it half made.
void RunPreviewLoad(std::shared_ptr<PreviewResultSlot> slot, std::shared_ptr<UnitPreviewLoader> loader,
                    std::string name) {
  if (!slot->cancelled) slot->sprite = loader->CreateSprite(name);
  slot->finished = true;
}

// Sets up a sprite handed over by the worker: its scale, animation and filter, and the window drives it.
void SetUpPreviewSprite(ISprite& sprite, float size, double scale) {
  const float factor = float(size / 3.0 * scale);
  sprite.ScaleX = sprite.ScaleY = sprite.DepthPull = factor;
  const char* animation =
      sprite.FindAnimation(kPreviewStandAnimation) >= 0 ? kPreviewStandAnimation : kPreviewRunAnimation;
  sprite.SetAnimation(0, animation, kPreviewAnimationFlags);
  sprite.Filter = factor == 1.0f ? 1 : 2;
  // The frame's own sprite pass leaves it alone.
  sprite.Managed = 1;
}

// Joins the worker and takes its sprite unless the load was cancelled; a failed load leaves the preview
// as it was. What is not taken is released here, on the window thread.
void CollectPreviewLoad(UnitPreviewState& state) {
  if (state.worker.joinable()) state.worker.join();
  std::shared_ptr<PreviewResultSlot> slot = std::move(state.pending);
  if (slot && slot->sprite && !slot->cancelled) {
    SetUpPreviewSprite(*slot->sprite, state.pendingSize, state.pendingScale);
    state.sprite = std::move(slot->sprite);
    state.name = std::move(state.pendingName);
    state.size = state.pendingSize;
  }
}

void ReleasePreviewSprite(UnitPreviewState& state) {
  state.sprite.reset();
  state.name.clear();
  state.size = 0;
}

// A new window starts from nothing; one left over from another window is stopped first.
UnitPreviewState& PreviewOf(CGameMenu* window) {
  UnitPreviewState& state = Preview();
  if (state.window != window) {
    CloseUnitPreview(state.window);
    state.window = window;
  }
  return state;
}

}  // namespace

void SetUnitPreviewLoader(std::shared_ptr<UnitPreviewLoader> loader) {
  PreviewLoaderSlot() = loader ? std::move(loader) : std::make_shared<UnitPreviewLoader>();
}

void AdvanceUnitPreview(CGameMenu* window, double seconds) {
  UnitPreviewState& state = PreviewOf(window);
  state.time += seconds;
  if (state.sprite && seconds > 0) state.sprite->Update(seconds);
}

void DrawUnitPreview(CGameMenu* window) {
  UnitPreviewState& state = PreviewOf(window);
  if (state.pending) {
    if (!state.pending->finished) return;
    CollectPreviewLoad(state);
  }
  const int32_t unit = CurrentListedUnit();
  BattleData& battle = GetBattleData();
  if (unit == 0 || battle.Detail(unit).cocoon >= 0) {
    ReleasePreviewSprite(state);
    return;
  }
  const UnitModel model = battle.Model(unit);
  const LayoutView view = Services().View();
  const double s = view.scale;
  if (state.sprite && state.name == model.name && state.size == model.size) {
    double x = view.left + view.width - kPreviewRightInset * s;
    double y = view.top + view.height - kPreviewBottomInset * s;
    if (battle.MenuInfo(unit).flags & unit_info_flag::kFlying) y += (std::sin(state.time) * 10.0 - 10.0) * s;
    state.sprite->Position = D3DXVECTOR3{float(x), float(y), 0};
    if (menu2::Device()) {
      menu2::DrawStateScope states(true);
      state.sprite->Draw(true);
    }
    return;
  }
  ReleasePreviewSprite(state);
  // A unit without a model has nothing to load.
  if (model.name.empty()) return;
  auto slot = std::make_shared<PreviewResultSlot>();
  state.pending = slot;
  state.pendingName = model.name;
  state.pendingSize = model.size;
  state.pendingScale = s;
  state.worker = std::thread(RunPreviewLoad, slot, PreviewLoaderSlot(), model.name);
  static std::once_flag added;
  std::call_once(added, [] { win32::AtProgramEnd([] { Preview().StopWorker(); }); });
}

void CloseUnitPreview(CGameMenu* window) {
  UnitPreviewState& state = Preview();
  if (state.window != window) return;
  // A load not begun yet is skipped; one under way ends and its sprite is dropped with the slot.
  if (state.pending) state.pending->cancelled = true;
  if (state.worker.joinable()) state.worker.join();
  state.pending.reset();
  ReleasePreviewSprite(state);
  state.time = 0;
  state.window = nullptr;
}

UnitPreviewView CurrentUnitPreview() {
  const UnitPreviewState& state = Preview();
  UnitPreviewView view;
  view.loading = state.pending && !state.pending->finished;
  view.sprite = state.sprite;
  view.name = state.name;
  view.size = state.size;
  view.time = state.time;
  return view;
}

bool WaitForUnitPreview() {
  UnitPreviewState& state = Preview();
  if (!state.worker.joinable()) return false;
  state.worker.join();
  return true;
}

}  // namespace gamemenu
