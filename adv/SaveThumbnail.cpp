/*
 * Judges whether the screen is still enough for a picture, copies the view into a small texture
 * and hands it with its caption to the slot writer. CheckSnapshotCalm raises g_snapshotPending;
 * CaptureSnapshot lowers it, takes the picture and serves the slots that QueueAutoSlotSnapshot
 * left waiting. SaveSnapshotNow takes no new picture but writes what the last capture left. They
 * share the state behind Snapshot() and reach the saves and the replay through SnapshotServices().
 */
#include "adv/SaveThumbnail.h"

#include <algorithm>

#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "adv/ReadingSeams.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"

uint8_t g_snapshotPending = 0;
int32_t g_adventureHoldCount = 0;

namespace {

constexpr int kNoSaveCountingFlag = 11;

SnapshotSeams* g_seams = nullptr;

bool Busy(const std::vector<EffectEntry>& effects) {
  // An effect of 2.5 seconds is busy, one of 0 or 5 is not, so long-running effects cannot block
  // captures for their whole length.
  return std::any_of(effects.begin(), effects.end(),
                     [](const EffectEntry& e) { return e.duration > 0 && e.duration <= kBusyEffectSeconds; });
}

/// The capture texture, made on first use: the preferred format first, the device's default second.
bool EnsureCaptureTexture(SnapshotState& s) {
  if (s.texture && s.texture->texture_) return true;
  s.texture.reset();
  D3DTexture* made = nullptr;
  if (FAILED(CreateTexture(&made, kSnapshotWidth, kSnapshotHeight, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                           D3DPOOL_DEFAULT)) &&
      FAILED(CreateTexture(&made, kSnapshotWidth, kSnapshotHeight, D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN,
                           D3DPOOL_DEFAULT)))
    return false;
  std::shared_ptr<D3DTexture> texture(made, [](D3DTexture* t) { t->Release(); });
  if (!texture || !texture->texture_) return false;
  texture->SetName("SaveSnapshot");
  s.texture = std::move(texture);
  return true;
}

}  // namespace

bool SnapshotSeams::CopyViewInto(D3DTexture& target) {
  IDirect3DDevice9* device = D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr;
  if (!device || !target.Texture2D()) return false;
  std::shared_ptr<IDirect3DSurface9> back, surface;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) ||
      FAILED(target.Texture2D()->GetSurfaceLevel(0, &surface)))
    return false;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  const win32::RECT& v = AdvScreen().visual;
  // The view is cut to the back buffer, since StretchRect refuses a rectangle outside its surface.
  // A view 1280 wide on a buffer of 1024 copies columns 0 to 1024.
  RECT from{std::max<int32_t>(v.left, 0), std::max<int32_t>(v.top, 0), std::min<int32_t>(v.right, int32_t(desc.Width)),
            std::min<int32_t>(v.bottom, int32_t(desc.Height))};
  if (from.right <= from.left || from.bottom <= from.top) return false;
  return SUCCEEDED(device->StretchRect(back.get(), &from, surface.get(), nullptr, D3DTEXF_LINEAR));
}

SnapshotSeams& SnapshotServices() {
  static SnapshotSeams defaults;
  return g_seams ? *g_seams : defaults;
}
void SetSnapshotSeams(SnapshotSeams* seams) { g_seams = seams; }

SnapshotState& Snapshot() {
  static SnapshotState state;
  // The capture texture (and the snapshot taken into it) are the device's: once it has ended they are
  // empty, and the next device captures anew.
  if (state.snapshot && state.snapshot->Ended()) state.snapshot.reset();
  if (state.texture && state.texture->Ended()) state.texture.reset();
  return state;
}

bool AnyLayerEffectRunning() {
  for (const LayerEntry& layer : Layers()) {
    if (layer.plane && Busy(layer.plane->effects)) return true;
    if (layer.sprite && Busy(layer.sprite->effects)) return true;
  }
  return false;
}

void CheckSnapshotCalm() {
  SnapshotState& s = Snapshot();
  const bool effect = AnyLayerEffectRunning();
  s.calm = g_adventureHoldCount == 0 && !ReadingServices().SystemMenuOpen() && !effect && s.waitMarker == 0;
  s.busy = s.waitMarker != 0;
  // Cleared only after both reads above, so one marker spoils exactly one check.
  s.waitMarker = 0;
  s.effectRunning = effect;
  // A check that is not calm does not withdraw a capture already asked for.
  if (s.calm && (s.captureAlways || !GetSystemFlag(kNoSaveCountingFlag))) g_snapshotPending = 1;
}

void CaptureSnapshot() {
  SnapshotState& s = Snapshot();
  g_snapshotPending = 0;
  s.caption = s.pendingCaption;
  // The text stays in use for further captures; the flag makes the next message begin a new
  // caption.
  s.captionTaken = true;
  s.snapshot.reset();
  // Snapshot and texture are the same object, so the next capture overwrites this picture. If the
  // copy fails the snapshot stays empty, and waiting slots are written with none.
  if (EnsureCaptureTexture(s) && SnapshotServices().CopyViewInto(*s.texture)) s.snapshot = s.texture;
  // A capture requested on a moving screen leaves the auto slots queued. Lowering the flag lets
  // each calm check serve one capture.
  if (!s.calm) return;
  s.calm = false;
  // Newest first; each slot's old picture goes before the new one is written.
  const std::vector<int> slots(s.pendingSlots.rbegin(), s.pendingSlots.rend());
  s.pendingSlots.clear();
  for (int slot : slots) {
    SnapshotServices().DeleteSlotSnapshot(slot);
    SnapshotServices().SaveSlotSnapshot(slot, s.snapshot, s.caption);
  }
}

void SetSnapshotCaption(const std::string& text) {
  SnapshotState& s = Snapshot();
  // Texts "A" and "B" add up to "AB" until a capture takes them. In a replay each text replaces
  // the last, so only the final page's remains.
  if (s.captionTaken || SnapshotServices().ReplayRunning()) {
    s.pendingCaption.clear();
    s.captionTaken = false;
  }
  s.pendingCaption += text;
}

bool SaveSnapshotNow(int slot) {
  const SnapshotState& s = Snapshot();
  SnapshotServices().SaveSlotSnapshot(slot, s.snapshot, s.caption);
  return true;
}

void QueueAutoSlotSnapshot(int slot) {
  if (slot < kFirstAutoSlot || slot > kLastAutoSlot) return;
  SnapshotServices().DeleteSlotSnapshot(slot);
  // The old picture is gone by now, but during a replay no new one is queued.
  if (SnapshotServices().ReplayRunning()) return;
  std::vector<int>& pending = Snapshot().pendingSlots;
  // A slot waits only once and moves to the newest place: with a, b queued, queuing a again gives
  // b, a, and a is written first.
  pending.erase(std::remove(pending.begin(), pending.end(), slot), pending.end());
  pending.push_back(slot);
}

void RequestSnapshotForSave(bool flag) {
  SnapshotState& s = Snapshot();
  if (flag) {
    g_snapshotPending = 1;
    s.captureAlways = true;
    return;
  }
  // The old captureAlways decides this request and is renewed only afterwards. With flag 11 set, a
  // first call may still capture; the next one does not.
  if ((s.captureAlways || !GetSystemFlag(kNoSaveCountingFlag)) && g_adventureHoldCount == 0) g_snapshotPending = 1;
  s.captureAlways = !GetSystemFlag(kNoSaveCountingFlag);
}

void SnapshotForSave(bool force) {
  SnapshotState& s = Snapshot();
  if (!force) {
    if (g_snapshotPending) CaptureSnapshot();
    return;
  }
  // System flag 11 and the hold count are set aside for this one capture.
  const bool flag11 = GetSystemFlag(kNoSaveCountingFlag);
  const int32_t holds = g_adventureHoldCount;
  SetSystemFlag(kNoSaveCountingFlag, 0);
  g_adventureHoldCount = 0;
  // Set before the check, so the forced capture happens even with a menu open or an effect
  // running; the check then only decides whether the waiting slots are served.
  g_snapshotPending = 1;
  s.captureAlways = true;
  CheckSnapshotCalm();
  if (g_snapshotPending) CaptureSnapshot();
  SetSystemFlag(kNoSaveCountingFlag, flag11);
  g_adventureHoldCount = holds;
}

void ResetSnapshot() {
  SnapshotState& s = Snapshot();
  s.caption.clear();
  s.pendingCaption.clear();
  s.snapshot.reset();
  // The capture texture belongs to the device: it goes with the snapshot, never after the device.
  s.texture.reset();
  // Slots still waiting get no picture, and their old ones were deleted when they were queued.
  s.pendingSlots.clear();
}

void ClearSnapshot() { ResetSnapshot(); }
