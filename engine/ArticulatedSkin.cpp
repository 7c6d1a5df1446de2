/*
 * Connects a skin's motions to an articulated animation player. Starting a motion picks the
 * direction variant for the current camera, plays the matching animation and attaches an end
 * handler that stops motions which do not loop. After that, update advances the player, prepare
 * follows the camera, places the player and colours it, and draw renders the parts whose blend
 * modes belong to the requested pass. The player exists only once initialize has succeeded, so
 * start_motion, update, prepare and draw test for it first.
 */
#include "engine/ArticulatedSkin.h"

#include <algorithm>
#include <cmath>

#include "app/dx/D3DApplication.h"
#include "engine/ArticulatedDrawContext.h"
#include "engine/LogStream.h"

namespace kestrin {

namespace {

/// The blend modes each drawing pass takes (sorted, as the player needs them).
const std::vector<int32_t>& NormalModes() {
  static const std::vector<int32_t> modes = {articulated::kModeMix, articulated::kModeSub,
                                             articulated::kModeMul};
  return modes;
}
const std::vector<int32_t>& AdditiveModes() {
  static const std::vector<int32_t> modes = {articulated::kModeAdd};
  return modes;
}
constexpr int kNormalPass = 2, kAdditivePass = 8;

}  // namespace

std::shared_ptr<skin_t> make_articulated_skin(const skin_description_t& description) {
  return make_skin<articulated_skin_t>(description, "kestrin::articulated_skin_t");
}

// Stopping here rather than in a base destructor matters: the player member still exists and
// virtual calls still reach this class.
articulated_skin_t::~articulated_skin_t() { stop(stop_state::destroyed); }

// Writes straight into the player, so there must be one; initialize and prepare check that before
// they call.
void articulated_skin_t::place(const D3DXVECTOR3& at, float size) {
  if (player->WorldX != at.x || player->WorldY != at.y || player->WorldZ != at.z) {
    player->WorldX = at.x;
    player->WorldY = at.y;
    player->WorldZ = at.z;
    player->RootDirty = true;
  }
  if (player->TargetSizeX != size || player->TargetSizeY != size) {
    player->TargetSizeX = player->TargetSizeY = size;
    player->RootDirty = true;
  }
}

bool articulated_skin_t::initialize(const skin_description_t& d) {
  adopt(d);
  player = articulated::CArticulated::Create(d.name.c_str());
  if (!player) {
    log_line() << "articulated load error: " << d.name;
    return false;
  }
  player->RootDirty = true;
  player->Use3D = true;
  place(position, scale * extra_scale);
  // Brightness becomes one grey byte, cut off rather than rounded: 0.5 gives 127.5, so 0x7F, and
  // the multiplication repeats it as 0x7F7F7F. The clamp keeps a larger value from spilling into
  // the neighbouring channel.
  const uint32_t grey = uint32_t(std::clamp(brightness * 255.0f, 0.0f, 255.0f));
  player->SetColor(0xFF000000u | grey * 0x010101u);
  player->SetAlpha(std::clamp(alpha_factor, 0.0f, 1.0f));
  // Skins of the same look share this table, so a variant set probed by one is known to the
  // others.
  direction_modes = direction_modes_of(d.name);
  return skin_t::initialize(d);
}

bool articulated_skin_t::play_animation(const std::string& name, bool loop, double start) {
  articulated::animation_ref_t animation = player->FindAnimation(name);
  if (!animation || !player->SetAnimation(animation, start, loop)) return false;
  // Attached only after SetAnimation succeeded; on failure the caller decides what happens to the
  // animation already on the player.
  player->EndHandler = end_handler();
  return true;
}

std::function<void(const articulated::CArticulated::Ptr&, double)> articulated_skin_t::end_handler() {
  // The player stores this handler and the skin owns the player, so a strong reference would form
  // a cycle and keep both alive.
  std::weak_ptr<skin_t> weak = weak_from_this();
  return [weak](const articulated::CArticulated::Ptr&, double) {
    if (std::shared_ptr<skin_t> self = weak.lock()) {
      skin_t& skin = *self;
      self.reset();
      if (!skin.looping) skin.stop(stop_state::finished);
    }
  };
}

bool articulated_skin_t::start_motion(const std::string& name, bool loop, bool same) {
  if (!player) return false;
  // Asking again for a looping motion that still runs leaves it alone, without a jump back to time
  // 0.
  if (same && player->Running && player->Loop) return true;
  // Forcing matters twice: the result then always holds a value to dereference, and a new name may
  // have other variants although the screen angle is unchanged.
  const direction_t d = *compute_direction(name, true);
  direction = d.index;
  mirror = d.mirror;
  ++starts;
  // Detached first, so that the previous motion's handler cannot stop the skin while its animation
  // is being replaced.
  player->EndHandler = nullptr;
  if (player->FlipX != d.mirror) {
    player->FlipX = d.mirror;
    player->RootDirty = true;
  }
  if (name.empty()) return false;
  if (!play_animation(animation_name(name, d.index), loop, 0)) return false;
  // Recorded only on success, because later direction changes build their variant names from it.
  last_started = name;
  return true;
}

void articulated_skin_t::on_direction_changed(int32_t d) {
  if (!player) return;
  ++starts;
  // The new variant takes over at the old one's time: a turn from walk_1 to walk_3 at time 0.4
  // goes on at 0.4.
  const double at = player->Time;
  player->EndHandler = nullptr;
  if (player->FlipX != mirror) {
    player->FlipX = mirror;
    player->RootDirty = true;
  }
  if (play_animation(animation_name(last_started, d), looping, at)) return;
  // The look lacks this variant (or cannot play it). An animation still running goes on and ends
  // the motion at its end; without one a motion that does not loop ends now, rather than never.
  if (player->current() && player->Running)
    player->EndHandler = end_handler();
  else if (playing && !looping)
    pending_stop = true;
}

void articulated_skin_t::on_mirror_changed(int32_t) {
  if (!player || player->FlipX == mirror) return;
  player->FlipX = mirror;
  player->RootDirty = true;
}

bool articulated_skin_t::has_motion(const std::string& name) {
  return player && static_cast<bool>(player->FindAnimation(name));
}

void articulated_skin_t::end_motion(stop_state, double& remaining) {
  remaining = 0;
  if (!player) return;
  // A time at or past the end is moved to the last double below a positive Length, so a finished
  // animation still reports a tiny remainder above 0. Length 10 with Time 4 gives 6.
  const double now = player->Time < player->Length ? player->Time : std::nextafter(player->Length, 0.0);
  remaining = std::max(0.0, player->Length - now);
}

bool articulated_skin_t::update(double dt) {
  // Written as !(dt > 0) so that NaN is turned away together with zero and negative steps.
  if (!playing || !(dt > 0) || !player) return true;
  // An end handler run by Update can stop the skin and so lead to its destruction. The local copy
  // keeps the player alive until Update returns, and the result is read from a local weak pointer,
  // not from a member.
  std::shared_ptr<articulated::CArticulated> keep = player;
  std::weak_ptr<skin_t> alive = weak_from_this();
  keep->Update(dt);
  return !alive.expired();
}

void articulated_skin_t::prepare() {
  if (!player) return;
  // Comes first, since a change of direction can swap the animation and the flip that this frame
  // shows.
  update_direction();
  const placement_t at = pulled_placement();
  place(at.position, scale * extra_scale * at.factor);
  player->SetColor(color);
}

void articulated_skin_t::draw(int pass) {
  if (!player) return;
  // The two pass numbers equal draw_code::kAlphaEdge and draw_code::kAdditive; other codes draw
  // nothing.
  const std::vector<int32_t>* modes = pass == kNormalPass     ? &NormalModes()
                                      : pass == kAdditivePass ? &AdditiveModes()
                                                              : nullptr;
  if (!modes) return;
  articulated::float_rect_t bounds = player->GetBounds(*modes);
  // The context is given the address of bounds, so bounds is declared first and outlives it.
  articulated::ArticulatedDrawContext context(&bounds);
  if (IDirect3DDevice9* device = context.device()) {
    device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  }
  player->Draw(context, *modes);
}

}  // namespace kestrin
