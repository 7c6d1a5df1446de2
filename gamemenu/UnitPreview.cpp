#include "gamemenu/UnitPreview.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Sprite.h"
#include "gamemenu/BattleData.h"
#include "gamemenu/GameMenuServices.h"
#include "gamemenu/UnitList.h"
#include "menu/Menu2Draw.h"

namespace gamemenu {

std::shared_ptr<ISprite> UnitPreviewLoader::CreateSprite(const std::string& name) {
  return ::CreateSprite(name.c_str(), kPreviewMipLevels);
}

namespace {

std::shared_ptr<UnitPreviewLoader>& PreviewLoaderSlot() {
  static std::shared_ptr<UnitPreviewLoader> slot = std::make_shared<UnitPreviewLoader>();
  return slot;
}

// What a worker hands back. The window and the worker share it; the window reads it only after the
// worker has ended, and drops it on the window thread, so a late sprite is released there.
struct PreviewResultSlot {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::shared_ptr<ISprite> sprite;
  std::string name;
  float size = 0;
};

struct UnitPreviewState {
  // A worker still running at exit is stopped before the thread object goes.
  ~UnitPreviewState() {
    if (pending) pending->cancelled = true;
    if (worker.joinable()) worker.join();
  }
  CGameMenu* window = nullptr;
  std::thread worker;
  std::shared_ptr<PreviewResultSlot> pending;
  // Workers a close gave up waiting for: their late sprites are dropped here, on the window thread.
  std::vector<std::shared_ptr<PreviewResultSlot>> abandoned;
  std::shared_ptr<ISprite> sprite;
  std::string name;
  float size = 0;
  double time = 0;
};

UnitPreviewState& Preview() {
  static UnitPreviewState state;
  return state;
}

// The worker: makes and sets up the sprite under the sprite lock, so the frame never sees it half made.
void RunPreviewLoad(std::shared_ptr<PreviewResultSlot> slot, std::shared_ptr<UnitPreviewLoader> loader,
                    std::string name, float size, double scale) {
  std::shared_ptr<ISprite> sprite;
  // The window thread may hold the sprite lock while it closes the window and joins this worker: the
  // worker only tries the lock, and gives up once the close has cancelled it.
  std::unique_lock lock(SpriteLock(), std::defer_lock);
  while (!slot->cancelled && !lock.try_lock()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!slot->cancelled) {
    sprite = loader->CreateSprite(name);
    if (sprite && !slot->cancelled) {
      const float factor = float(size / 3.0 * scale);
      sprite->ScaleX = sprite->ScaleY = sprite->DepthPull = factor;
      const char* animation =
          sprite->FindAnimation(kPreviewStandAnimation) >= 0 ? kPreviewStandAnimation : kPreviewRunAnimation;
      sprite->SetAnimation(0, animation, kPreviewAnimationFlags);
      sprite->Filter = factor == 1.0f ? 1 : 2;
      // The window drives and draws it: the frame's own sprite pass leaves it alone.
      sprite->Managed = 1;
    }
  }
  if (lock.owns_lock()) lock.unlock();
  // A sprite made after the close still goes into the slot: the closing window releases it there.
  if (sprite) {
    slot->sprite = std::move(sprite);
    slot->name = std::move(name);
    slot->size = size;
  }
  slot->finished = true;
}

// Takes over a finished worker's result; a failed load leaves the preview as it was.
void CollectPreviewLoad(UnitPreviewState& state) {
  if (state.worker.joinable()) state.worker.join();
  std::shared_ptr<PreviewResultSlot> slot = std::move(state.pending);
  if (slot && slot->sprite && !slot->cancelled) {
    state.sprite = std::move(slot->sprite);
    state.name = slot->name;
    state.size = slot->size;
  }
}

// Drops the late sprites of abandoned workers that have ended since.
void DropAbandonedLoads(UnitPreviewState& state) {
  auto& abandoned = state.abandoned;
  for (auto& slot : abandoned)
    if (slot->finished) slot->sprite.reset();
  abandoned.erase(std::remove_if(abandoned.begin(), abandoned.end(), [](const auto& slot) { return slot->finished.load(); }),
                  abandoned.end());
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
  DropAbandonedLoads(state);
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
  state.worker = std::thread(RunPreviewLoad, slot, PreviewLoaderSlot(), model.name, model.size, s);
}

void CloseUnitPreview(CGameMenu* window) {
  UnitPreviewState& state = Preview();
  if (state.window != window) return;
  DropAbandonedLoads(state);
  if (state.pending) state.pending->cancelled = true;
  if (state.worker.joinable()) {
    // A loader stuck in its file holds the close no longer than this; it is left to end by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPreviewCloseWaitMs);
    while (state.pending && !state.pending->finished && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!state.pending || state.pending->finished) {
      state.worker.join();
    } else {
      state.worker.detach();
      state.abandoned.push_back(state.pending);
    }
  }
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
