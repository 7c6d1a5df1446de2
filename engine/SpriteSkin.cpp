/*
 * Plays motions as the animations of one sprite and draws that sprite as billboards. start_motion
 * and on_direction_changed each set an animation and hook an end callback that refers to the skin
 * weakly; update advances the animation, and meanwhile the callback may stop the skin or cost it
 * its last owner. The starts counter tells the callback whether another animation has replaced its
 * own. prepare copies placement and colour to the sprite and belongs before draw, which only picks
 * the billboard pass.
 */
#include "engine/SpriteSkin.h"

#include <algorithm>
#include <cmath>

#include "engine/LogStream.h"

namespace kestrin {

namespace {

// Cuts off the fraction instead of rounding: 0.5 becomes 127.5 and then 127, while 1.2 is held at
// 255.
uint32_t Channel(float value) { return uint32_t(std::clamp(value * 255.0f, 0.0f, 255.0f)); }

}  // namespace

std::shared_ptr<skin_t> make_sprite_skin(const skin_description_t& description) {
  return make_skin<sprite_skin_t>(description, "kestrin::sprite_skin_t");
}

sprite_skin_t::~sprite_skin_t() { stop(stop_state::destroyed); }

bool sprite_skin_t::initialize(const skin_description_t& d) {
  adopt(d);
  sprite = CreateSprite(d.name.c_str(), kSpriteSkinMipLevels);
  if (!sprite) {
    log_line() << "sprite load error: " << d.name;
    return false;
  }
  sprite->Position = position;
  sprite->ScaleX = sprite->ScaleY = sprite->DepthPull = scale * extra_scale;
  sprite->Color = Channel(alpha_factor) << 24 | Channel(brightness) * 0x010101u;
  direction_modes = direction_modes_of(d.name);
  return skin_t::initialize(d);
}

ISprite::EndFn sprite_skin_t::end_callback() {
  std::weak_ptr<skin_t> weak = weak_from_this();
  return [weak](ISprite&, double) {
    std::shared_ptr<skin_t> self = weak.lock();
    if (!self) return false;
    auto& skin = static_cast<sprite_skin_t&>(*self);
    if (skin.looping) return true;
    const uint32_t started = skin.starts;
    self.reset();
    std::weak_ptr<skin_t> alive = weak;
    if (!skin.stop(stop_state::finished)) return false;
    // The order matters: stop may release the last owner, so starts can be read only once alive is
    // known to hold. If stop began another motion, starts has moved on, say from 4 to 5, and the
    // answer is false.
    return !alive.expired() && skin.starts == started;
  };
}

bool sprite_skin_t::start_motion(const std::string& name, bool loop, bool same) {
  if (!sprite) return false;
  if (same) {
    if (loop)
      sprite->Flags |= SPRITE_LOOP;
    else
      sprite->Flags &= ~SPRITE_LOOP;
    return true;
  }
  const direction_t d = *compute_direction(name, true);
  direction = d.index;
  mirror = d.mirror;
  // Counting and unhooking come before the checks, so even a start that fails below leaves the
  // former motion without an end callback.
  ++starts;
  sprite->EndCallback = nullptr;
  if (name.empty()) return false;
  const uint32_t flags = kSpriteSkinFlags | (loop ? SPRITE_LOOP : 0) | (d.mirror ? SPRITE_FLIP_X : 0);
  if (!sprite->SetAnimation(0, animation_name(name, d.index).c_str(), flags)) return false;
  sprite->Flags &= ~SPRITE_PLAYING;
  sprite->EndCallback = end_callback();
  last_started = name;
  return true;
}

void sprite_skin_t::on_direction_changed(int32_t d) {
  if (!sprite) return;
  ++starts;
  const double at = sprite->TotalTime;
  sprite->EndCallback = nullptr;
  const uint32_t flags = kSpriteSkinFlags | (looping ? SPRITE_LOOP : 0) | (mirror ? SPRITE_FLIP_X : 0);
  if (!sprite->SetAnimation(0, animation_name(last_started, d).c_str(), flags)) {
    // The look lacks this variant: the animation playing goes on, and its end still ends the motion.
    sprite->EndCallback = end_callback();
    return;
  }
  // The new variant is caught up to the old time, so a turn 0.4 seconds into a motion goes on from
  // 0.4. The callback is still unhooked, so this jump can't end the motion.
  if (at > 0) sprite->Update(at);
  sprite->Flags &= ~SPRITE_PLAYING;
  sprite->EndCallback = end_callback();
}

void sprite_skin_t::on_mirror_changed(int32_t) {
  if (!sprite) return;
  if (mirror)
    sprite->Flags |= SPRITE_FLIP_X;
  else
    sprite->Flags &= ~SPRITE_FLIP_X;
}

bool sprite_skin_t::has_motion(const std::string& name) {
  return sprite && sprite->FindAnimation(name.c_str()) != -1;
}

void sprite_skin_t::end_motion(stop_state, double& remaining) {
  remaining = sprite ? std::max(0.0, sprite->GetAnimationLength(nullptr) - sprite->TotalTime) : 0.0;
}

bool sprite_skin_t::update(double dt) {
  if (!playing || !(dt > 0) || !sprite) return true;
  // The sprite may outlive the skin for the rest of its own update.
  std::shared_ptr<ISprite> keep = sprite;
  std::weak_ptr<skin_t> alive = weak_from_this();
  keep->Flags |= SPRITE_PLAYING;
  keep->Update(dt);
  // The skin may be gone now, and then no member may be touched; the local keep still holds the
  // sprite.
  if (alive.expired()) return false;
  keep->Flags &= ~SPRITE_PLAYING;
  return true;
}

void sprite_skin_t::prepare() {
  if (!sprite) return;
  update_direction();
  const placement_t at = pulled_placement();
  sprite->Position = at.position;
  sprite->ScaleX = sprite->ScaleY = sprite->DepthPull = scale * extra_scale * at.factor;
  sprite->Color = (color & 0x00FFFFFFu) | uint32_t(std::clamp(alpha, 0, 255)) << 24;
}

int sprite_skin_t::billboard_pass(int field_pass) {
  switch (field_pass) {
    case 2:
      return 0;
    case 4:
      return 3;
    case 6:
      return 1;
    case 8:
      return 2;
    case 9:
      return 4;
    default:
      return -1;
  }
}

void sprite_skin_t::draw(int pass) {
  const int billboard = billboard_pass(pass);
  if (!sprite || billboard < 0) return;
  sprite->Flags |= SPRITE_VISIBLE;
  sprite->DrawBillboard(billboard);
  sprite->Flags &= ~SPRITE_VISIBLE;
}

}  // namespace kestrin
