/*
 * Turns script effects into timed entries and plays them on picture planes and sprites.
 * AddPendingEffect collects entries in one program-wide list, and ApplyEffects puts that list into
 * a layer's own and empties it, so the entries go to the next layer applied. AdvanceEffects then
 * runs for each update: Walk picks the entries that are due and the plane's or sprite's lambda
 * writes their values. Shake and the filter choice follow the walk, and planes also scroll. A
 * false answer tells the caller to erase the layer.
 */
#include <algorithm>
#include <cmath>

#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "adv/LinkAreas.h"
#include "foundation/Random.h"

namespace {

constexpr double kShakeStep = 1.0 / 60.0;
constexpr float kPi = 3.14159265358979f;

std::vector<EffectEntry>& Pending() {
  static std::vector<EffectEntry> pending;
  return pending;
}

// The start value is kept as raw bits because the same field holds a float for most kinds but an
// integer for alpha and a packed colour for kColor.
float Lerp(uint32_t startBits, float target, float c) {
  const float s = EffectEntry::FloatOf(startBits);
  return s + (target - s) * c;
}

// Blends each 8-bit channel separately, so one channel can't carry into the next. From 0 to 255 at
// c = 0.5 the result is 127, since the fraction is dropped; the clamp holds when a curve
// overshoots 0 to 1.
uint32_t LerpColor(uint32_t from, uint32_t to, float c) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float s = float((from >> shift) & 0xFF), t = float((to >> shift) & 0xFF);
    out |= uint32_t(std::clamp(int(s + (t - s) * c), 0, 255)) << shift;
  }
  return out;
}

// The blend factors of blend mode x (source, destination).
void BlendOf(int32_t mode, uint32_t& src, uint32_t& dest) {
  switch (mode) {
    case 0: src = D3DBLEND_ONE, dest = D3DBLEND_ZERO; break;
    case 1: src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA; break;
    case 2: src = D3DBLEND_SRCALPHA, dest = D3DBLEND_ONE; break;
    case 3: src = D3DBLEND_ZERO, dest = D3DBLEND_INVSRCCOLOR; break;
    case 4: src = D3DBLEND_ZERO, dest = D3DBLEND_INVDESTCOLOR; break;
    // An unknown mode leaves both factors as they were.
    default: break;
  }
}

// Step 4 of the walk: a fresh random offset within the amplitude every 1/60 s.
template <class Apply>
void Shake(double& clock, float ax, float ay, double dt, Apply apply) {
  clock += dt;
  // The clock also runs while both amplitudes are zero. In that case nothing is applied here,
  // which is why the kShake handlers put the layer back at its origin themselves.
  if ((ax == 0 && ay == 0) || clock < kShakeStep) return;
  // Offsets are drawn in hundredths of a pixel: an amplitude of 3 gives 300, so the draw is 0 to
  // 299 and the offset stays within 2.99 either way. The zero test below guards the modulo against
  // an amplitude under 0.01.
  const uint32_t mx = uint32_t(std::trunc(std::fabs(ax * 100.0f)));
  const uint32_t my = uint32_t(std::trunc(std::fabs(ay * 100.0f)));
  Random& random = GlobalRandom();
  const uint32_t ox = mx ? (random.Next() >> 1) % mx : 0;
  const uint32_t oy = my ? (random.Next() >> 1) % my : 0;
  const uint32_t s1 = random.Next(), s2 = random.Next();
  // The new offset is applied once however long the frame was. With dt = 0.04 the clock then drops
  // by two steps and keeps about 0.0067 for the next frame.
  apply((s2 & 2) ? float(ox) / 100.0f : -float(ox) / 100.0f, (s1 & 2) ? float(oy) / 100.0f : -float(oy) / 100.0f);
  while (clock > kShakeStep) clock -= kShakeStep;
}

// The part of the walk shared by both layer types: act(entry, c, capture) does the kind's work and answers
// false for "remove". Answers 0 keep, 1 remove, 2 loop (nothing else runs this frame).
template <class Act>
int Walk(std::vector<EffectEntry>& list, double dt, Act act) {
  // Entries run in list order until a waiting one is still active. When a waiting entry finishes,
  // the walk goes on in the same call, and the next entry gets the same dt.
  size_t i = 0;
  for (; i < list.size(); ++i) {
    EffectEntry& e = list[i];
    if (!(e.flags & EffectEntry::kActive)) continue;
    // Read before the tween is evaluated, so the first run of an entry can be told from later
    // ones; sounds and animations start only then.
    const bool wasStarted = e.started != 0;
    const float c = EvaluateTween(e, dt);
    if (c == 1.0f) e.flags &= ~EffectEntry::kActive;
    // The start value is taken again as long as c is 0, so an entry begins from where the layer is
    // when it really starts to change, not from where it was when queued. An entry without
    // duration captures and finishes at once.
    const bool capture = e.duration == 0 || c == 0.0f || !wasStarted;
    if (e.kind == effect_kind::kRemove) return 1;
    if (e.kind == effect_kind::kLoop) {
      // Reactivates the whole list, the loop entry included, and hands each tween a negative step.
      // Entries before the loop that do not wait may still be running; they are restarted too.
      for (EffectEntry& other : list) {
        other.flags |= EffectEntry::kActive;
        EvaluateTween(other, -1.0);
      }
      return 2;
    }
    act(e, c, capture, !wasStarted);
    if ((e.flags & EffectEntry::kWaits) && (e.flags & EffectEntry::kActive)) return 0;
  }
  // Finished entries stay in the list until none is active, because a later loop entry has to find
  // them there to start them again.
  if (std::none_of(list.begin(), list.end(), [](const EffectEntry& e) { return e.flags & EffectEntry::kActive; }))
    list.clear();
  return 0;
}

bool IsPixelAligned(float v) { return v == std::floor(v); }

template <class Layer>
void Apply(std::vector<EffectEntry>& list, int32_t& moving, int mode) {
  // Mode 0 replaces the list, 1 puts the new entries in front and 2 puts them behind. With another
  // mode the layer's list stays as it is, but the pending entries are still dropped.
  std::vector<EffectEntry>& pending = Pending();
  if (mode == 0)
    list = pending;
  else if (mode == 1)
    list.insert(list.begin(), pending.begin(), pending.end());
  else if (mode == 2)
    list.insert(list.end(), pending.begin(), pending.end());
  pending.clear();
  if (std::any_of(list.begin(), list.end(), [](const EffectEntry& e) {
        return e.kind == effect_kind::kPosition || e.kind == effect_kind::kMoveBy;
      }))
    moving = 1;
}

}  // namespace

std::vector<EffectEntry>& PendingEffects() { return Pending(); }
void ClearPendingEffects() { Pending().clear(); }

bool AddPendingEffect(int32_t kind, double a, double b, double duration, int32_t curve, const char* name) {
  // Kind 0 is refused as well, since it is not an entry that a layer can play.
  if (kind < 1 || kind > 16) return false;
  const AdventureScreen& screen = AdvScreen();
  const double scale = screen.baseScale;
  // The script's numbers as the kind stores them: value a a float, or an integer for the kinds below.
  float valueA = 0, valueB = 0;
  switch (kind) {
    case effect_kind::kPivot:
    case effect_kind::kMoveBy:
      // Script distances are fractions of a 1024 by 576 area, scaled to the screen. With a scale
      // of 1.5, a = 0.5 becomes 768 pixels. Pivots and relative moves are distances, so only
      // kPosition adds the visual area's corner.
      valueA = float(a * 1024 * scale);
      valueB = float(b * 576 * scale);
      break;
    case effect_kind::kPosition:
      valueA = float(a * 1024 * scale + screen.visual.left);
      valueB = float(b * 576 * scale + screen.visual.top);
      break;
    case effect_kind::kAlpha: valueA = float(a * 255); break;
    case effect_kind::kScale:
    case effect_kind::kScroll:
      valueA = float(a);
      valueB = float(b);
      break;
    // The script counts in full turns and the layer in radians: 0.25 becomes 90 degrees, about
    // 1.571.
    case effect_kind::kRotation: valueA = float(a * 360 * kPi / 180); break;
    case effect_kind::kShake:
      valueA = float(a * scale);
      valueB = float(b * scale);
      break;
    default: break;
  }
  const bool replaying = AdvSeams().ReplayRunning();
  const bool timed = AdvSettings().advEffectEnable && GetSystemFlag(9) && !replaying;
  // Without adventure effects, or while the replay runs, it takes no time and so waits for nothing.
  EffectEntry e;
  StartCurvedTween(e, kind, curve, timed ? duration : 0.0, valueA, valueB);
  // The replay skips the effect but keeps its time, unless flag 20 keeps effects out of the sum.
  if (replaying && !GetSystemFlag(20)) g_tweenTotal += std::fabs(duration);
  // These kinds store whole numbers, so they overwrite the field after StartCurvedTween has filled
  // it with a float. Moving this above that call would lose them.
  switch (kind) {
    case effect_kind::kBlend:
    case effect_kind::kAnimation:
    case effect_kind::kPriority: e.a = uint32_t(int32_t(a)); break;
    // Goes through 64 bits because a colour with high alpha, such as 0xFF000000, does not fit a
    // signed 32-bit integer.
    case effect_kind::kColor: e.a = uint32_t(int64_t(a)); break;
    // The script's percentage is applied to the effect level here, and the handlers subtract 10000
    // on playing. A level of 8000 at 50 percent is stored as 4000 and played at -6000.
    case effect_kind::kSound: e.a = uint32_t(int32_t(a * AdvSettings().soundEffectLevel / 100)); break;
    default: break;
  }
  if (name) e.name = name;
  Pending().push_back(std::move(e));
  return true;
}

void ApplyEffects(CLayer& layer, int mode) { Apply<CLayer>(layer.effects, layer.moving, mode); }
void ApplyEffects(CSprite& sprite, int mode) { Apply<CSprite>(sprite.effects, sprite.moving, mode); }

bool AdvanceEffects(CLayer& layer, double dt) {
  bool movedTimed = false;
  const int walk = Walk(layer.effects, dt, [&](EffectEntry& e, float c, bool capture, bool first) {
    using namespace effect_kind;
    switch (e.kind) {
      case kPivot: {
        if (capture) e.startA = EffectEntry::BitsOf(layer.CenterX), e.startB = EffectEntry::BitsOf(layer.CenterY);
        const float x = Lerp(e.startA, e.AFloat(), c), y = Lerp(e.startB, e.b, c);
        // An instant pivot change carries the position and the shake origin along; a timed one
        // changes the pivot alone. The differences must be taken before the centre is overwritten
        // below.
        if (e.duration == 0) {
          const float dx = (x - layer.CenterX) * layer.layerScale, dy = (y - layer.CenterY) * layer.layerScale;
          layer.X += dx, layer.Y += dy, layer.shakeOriginX += dx, layer.shakeOriginY += dy;
        }
        layer.CenterX = x, layer.CenterY = y;
        layer.Flags |= D3DPlane::kPositionDirty;
        break;
      }
      case kPosition:
      case kMoveBy: {
        if (capture) e.startA = EffectEntry::BitsOf(layer.X), e.startB = EffectEntry::BitsOf(layer.Y);
        if (e.kind == kPosition) {
          layer.X = Lerp(e.startA, e.AFloat(), c), layer.Y = Lerp(e.startB, e.b, c);
        } else {
          // A relative move adds its share to the captured start, not to the current X, so the
          // frames do not add up. From 100 with a distance of 40, c = 0.5 gives 120 and c = 1
          // gives 140.
          layer.X = EffectEntry::FloatOf(e.startA) + e.AFloat() * c;
          layer.Y = EffectEntry::FloatOf(e.startB) + e.b * c;
        }
        // The shake origin follows each move, or the next shake step would throw the layer back to
        // its old place.
        layer.shakeOriginX = layer.X, layer.shakeOriginY = layer.Y;
        layer.Flags |= D3DPlane::kPositionDirty;
        if (e.duration != 0) movedTimed = true;
        break;
      }
      case kAlpha: {
        if (capture) e.startA = layer.Color >> 24;
        const float s = float(e.startA);
        SetPlaneAlpha(layer, std::clamp(int(s + (e.AFloat() - s) * c), 0, 255));
        break;
      }
      case kScale:
        if (capture) e.startA = EffectEntry::BitsOf(layer.ScaleX), e.startB = EffectEntry::BitsOf(layer.ScaleY);
        layer.ScaleX = Lerp(e.startA, e.AFloat() * layer.layerScale, c);
        layer.ScaleY = Lerp(e.startB, e.b * layer.layerScale, c);
        layer.Flags |= D3DPlane::kPositionDirty;
        if (e.duration != 0) movedTimed = true;
        break;
      case kRotation:
        if (capture) e.startA = EffectEntry::BitsOf(layer.Rotation);
        layer.Rotation = Lerp(e.startA, e.AFloat(), c);
        layer.Flags |= D3DPlane::kPositionDirty;
        if (e.duration != 0) movedTimed = true;
        break;
      case kShake:
        if (capture) e.startA = EffectEntry::BitsOf(layer.shakeX), e.startB = EffectEntry::BitsOf(layer.shakeY);
        layer.shakeX = Lerp(e.startA, e.AFloat(), c), layer.shakeY = Lerp(e.startB, e.b, c);
        // Once the amplitude has reached zero, Shake no longer moves the layer, so it would stay
        // at its last random offset without this.
        if (layer.shakeX == 0 && layer.shakeY == 0) {
          layer.X = layer.shakeOriginX, layer.Y = layer.shakeOriginY;
          layer.Flags |= D3DPlane::kPositionDirty;
        }
        break;
      case kBlend: BlendOf(e.AInt(), layer.SrcBlend, layer.DestBlend); break;
      case kPriority:
        // UpdateLayers sorts before it advances effects, so the new priority affects the order
        // from its next call on.
        if (LayerEntry* entry = FindLayerOfPlane(&layer)) entry->priority = e.AInt();
        break;
      case kScroll:
        if (capture) e.startA = EffectEntry::BitsOf(layer.scrollU), e.startB = EffectEntry::BitsOf(layer.scrollV);
        layer.scrollU = Lerp(e.startA, e.AFloat(), c), layer.scrollV = Lerp(e.startB, e.b, c);
        break;
      case kSound:
        // Played only on the entry's first run; a sound entry with a duration would otherwise
        // start it again in each frame.
        if (first) AdvSeams().PlaySoundEffect(e.name, e.AInt() - 10000);
        break;
      case kColor:
        if (capture) e.startA = layer.Color;
        layer.Color = LerpColor(e.startA, e.a, c);
        layer.Flags |= D3DPlane::kColorDirty;
        break;
      default: break;  // delays and sprite-only kinds
    }
  });
  if (walk == 1) return false;
  // After a loop, shake, scroll and filter keep their state for this frame and the restarted
  // entries run in the next one.
  if (walk == 2) return true;
  Shake(layer.shakeTime, layer.shakeX, layer.shakeY, dt, [&](float ox, float oy) {
    layer.X = layer.shakeOriginX + ox, layer.Y = layer.shakeOriginY + oy;
    layer.Flags |= D3DPlane::kPositionDirty;
  });
  // The scroll values are speeds in texture coordinates per second. A stride of 28 is the least
  // that holds the two floats starting at byte 20.
  if ((layer.scrollU != 0 || layer.scrollV != 0) && !layer.Vertices.empty() && layer.Stride >= 28) {
    // The first coordinate pair sits at byte 20 of every vertex; kept near 0 so precision holds.
    const uint32_t n = uint32_t(layer.Vertices.size() / layer.Stride);
    auto at = [&](uint32_t i, int k) { return layer.Vertices.data() + size_t(i) * layer.Stride + 20 + 4 * k; };
    for (int k = 0; k < 2; ++k) {
      const float speed = k == 0 ? layer.scrollU : layer.scrollV;
      float lo = 1e30f, hi = -1e30f;
      for (uint32_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, at(i, k), 4);
        v += float(speed * dt);
        std::memcpy(at(i, k), &v, 4);
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
      float shift = 0;
      // The shift is a whole number, so a repeating texture looks the same. Coordinates from -2.2
      // to -1.2 move by 1 to -1.2 to -0.2. One shift for all vertices keeps the picture's extent.
      if (hi < -1) shift = -std::trunc(hi);
      else if (lo > 1) shift = -std::trunc(lo);
      if (shift != 0)
        for (uint32_t i = 0; i < n; ++i) {
          float v;
          std::memcpy(&v, at(i, k), 4);
          v += shift;
          std::memcpy(at(i, k), &v, 4);
        }
    }
    layer.Transform(true);
  }
  // Point sampling keeps a resting picture sharp, but it would make a timed move, a scaled or
  // turned picture or a scroll jump from pixel to pixel, so each of these selects linear
  // filtering.
  const bool still = layer.scrollU == 0 && layer.scrollV == 0 && !movedTimed && AdvScreen().baseScale == 1.0 &&
                     layer.ScaleX == 1 && layer.ScaleY == 1 && layer.Rotation == 0 &&
                     IsPixelAligned(layer.CenterX) && IsPixelAligned(layer.CenterY);
  layer.Filter = still ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  return true;
}

bool AdvanceEffects(CSprite& sprite, double dt) {
  const float base = float(AdvScreen().baseScale);
  bool moved = false;
  const int walk = Walk(sprite.effects, dt, [&](EffectEntry& e, float c, bool capture, bool first) {
    using namespace effect_kind;
    switch (e.kind) {
      case kPosition:
      case kMoveBy:
        if (capture)
          e.startA = EffectEntry::BitsOf(sprite.Position.x), e.startB = EffectEntry::BitsOf(sprite.Position.y);
        if (e.kind == kPosition) {
          sprite.Position.x = Lerp(e.startA, e.AFloat(), c), sprite.Position.y = Lerp(e.startB, e.b, c);
        } else {
          sprite.Position.x = EffectEntry::FloatOf(e.startA) + e.AFloat() * c;
          sprite.Position.y = EffectEntry::FloatOf(e.startB) + e.b * c;
        }
        sprite.shakeOriginX = sprite.Position.x, sprite.shakeOriginY = sprite.Position.y;
        // Set for instant moves as well, since a link can leave or reach the pointer without a
        // timed move.
        moved = true;
        break;
      case kAlpha: {
        if (capture) e.startA = sprite.Color >> 24;
        const float s = float(e.startA);
        const int alpha = std::clamp(int(s + (e.AFloat() - s) * c), 0, 255);
        sprite.Color = (sprite.Color & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
        break;
      }
      case kScale:
        if (capture) e.startA = EffectEntry::BitsOf(sprite.ScaleX), e.startB = EffectEntry::BitsOf(sprite.ScaleY);
        sprite.ScaleX = Lerp(e.startA, e.AFloat() * base, c), sprite.ScaleY = Lerp(e.startB, e.b * base, c);
        break;
      case kShake:
        if (capture) e.startA = EffectEntry::BitsOf(sprite.shakeX), e.startB = EffectEntry::BitsOf(sprite.shakeY);
        sprite.shakeX = Lerp(e.startA, e.AFloat(), c), sprite.shakeY = Lerp(e.startB, e.b, c);
        if (sprite.shakeX == 0 && sprite.shakeY == 0)
          sprite.Position.x = sprite.shakeOriginX, sprite.Position.y = sprite.shakeOriginY;
        break;
      // A sprite keeps the mode number itself, where a plane gets the source and destination
      // factors.
      case kBlend: sprite.BlendMode = uint32_t(e.AInt()); break;
      case kAnimation:
        if (first) sprite.SetAnimation(0, e.name.c_str(), e.AInt() ? 1u : 0u);
        break;
      case kPriority:
        if (LayerEntry* entry = FindLayer(sprite.name.c_str())) entry->priority = e.AInt();
        break;
      case kSound:
        if (first) AdvSeams().PlaySoundEffect(e.name, e.AInt() - 10000);
        break;
      case kColor:
        if (capture) e.startA = sprite.Color;
        sprite.Color = LerpColor(e.startA, e.a, c);
        break;
      // Pivot, rotation and scroll do nothing on a sprite, though such an entry still takes its
      // time and can hold back those after it.
      default: break;
    }
  });
  if (walk == 1) return false;
  if (walk == 2) return true;
  Shake(sprite.shakeTime, sprite.shakeX, sprite.shakeY, dt, [&](float ox, float oy) {
    sprite.Position.x = sprite.shakeOriginX + ox, sprite.Position.y = sprite.shakeOriginY + oy;
  });
  sprite.Filter = (base != 1 || sprite.ScaleX != 1 || sprite.ScaleY != 1) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  // A link that moved under a still pointer: the hover follows it as if the pointer had moved.
  if (moved) OnLinkSpriteMoved(sprite);
  return true;
}
