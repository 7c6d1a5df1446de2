// The script commands of the picture layers: they turn a script's numbers
// into the adventure layer's operations.

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "adv/AdventureState.h"
#include "adv/Layer.h"
#include "adv/CommandSeams.h"
#include "script_api/GameScriptApi.h"

namespace {

// Null becomes the empty text, so the commands below can test for a missing argument with empty()
// alone.
std::string Text(const char* text) { return text ? text : ""; }

// 1000 stands for "keep the default" in `_effect`'s time and curve.
constexpr double kKeepDefault = 1000;

}  // namespace

void GameScriptApi::setbgcolor(int32_t red, int32_t green, int32_t blue) {
  // The alpha byte is fixed at FF, so the background is opaque: (16, 32, 48) gives 0xFF102030.
  Adv().backgroundColor = 0xFF000000u | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) |
                          uint32_t(blue & 0xFF);
}

void GameScriptApi::effect(int32_t kind, double x, double y, int32_t alpha, int32_t red, int32_t green,
                           int32_t blue, const char* layer, double time, int32_t curve) {
  // Other kinds only add an entry to the pending list; this kind spends the whole list on one
  // layer and empties it.
  if (kind == effect_kind::kApply) {
    const std::string name = layer && *layer ? layer : CurrentLayerName();
    LayerEntry* target = FindLayer(name.c_str());
    if (!target) {
      ClearPendingEffects();  // no such layer: the list is dropped
      return;
    }
    // For this kind x is the mode, cut to a whole number: 2.7 gives 2, and anything below 1 gives
    // 0.
    const int mode = x >= 1 ? int(x) : 0;
    bool keep = true;
    if (target->plane) {
      ApplyEffects(*target->plane, mode);
      // The step is 0, so no time passes; the answer tells whether the layer stays.
      keep = AdvanceEffects(*target->plane, 0);
    } else if (target->sprite) {
      ApplyEffects(*target->sprite, mode);
      keep = AdvanceEffects(*target->sprite, 0);
    }
    // target must not be used after this, as its entry may be gone.
    if (!keep) RemoveLayers(target->name.c_str());
    ClearPendingEffects();
    return;
  }
  if (kind == effect_kind::kColor)
    x = double((uint32_t(alpha & 0xFF) << 24) | (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) |
               uint32_t(blue & 0xFF));
  // The value 1000 is replaced by 0, for time and curve separately. For a colour, x already holds
  // the packed number, which a double keeps exactly.
  AddPendingEffect(kind, x, y, time == kKeepDefault ? 0.0 : time, curve == int32_t(kKeepDefault) ? 0 : curve,
                   layer);
  if (kind == effect_kind::kColor && !PendingEffects().empty())
    PendingEffects().back().a = (uint32_t(alpha & 0xFF) << 24) | (uint32_t(red & 0xFF) << 16) |
                                (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}

void GameScriptApi::layer(const char* picture, const char* layer, int32_t alpha, int32_t red, int32_t green,
                          int32_t blue, int32_t order, double width, double height) {
  const std::string name = layer && *layer ? layer : "BG";
  // An order of 0 or more is taken as it is. Otherwise a named layer gets 1 and the unnamed
  // background 0; the test looks at the argument, so a script that writes "BG" itself gets 1.
  const int32_t priority = order >= 0 ? order : (layer && *layer ? 1 : 0);
  const std::string file = Text(picture);
  if (file.empty()) {
    const uint32_t color = (uint32_t(alpha & 0xFF) << 24) | (uint32_t(red & 0xFF) << 16) |
                           (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
    // Without a picture, width and height are the size of the plane, 1024 by 576 by default; for a
    // picture file below they default to 1.
    CreateColorLayer(name.c_str(), color, priority, width > 0 ? float(width) : 1024.0f,
                     height > 0 ? float(height) : 576.0f);
  } else if (file[0] == '#') {
    // A lone "#" means "#BG". This branch ignores width and height and does not mark the name as
    // seen.
    LoadPictureLayer(file == "#" ? "#BG" : file.c_str(), 0, priority, 1, 1, name.c_str());
  } else {
    // A picture the story shows counts as seen in the title's gallery.
    CmdSeams().MarkSeen(file);
    LoadPictureLayer(("visual\\" + file).c_str(), 0, priority, width > 0 ? float(width) : 1.0f,
                     height > 0 ? float(height) : 1.0f, name.c_str());
  }
  CurrentLayerName() = name;
}

void GameScriptApi::sprite(const char* file, const char* name, double x, double y, const char* animation,
                           bool loop) {
  // The counter lives as long as the program and moves only for unnamed sprites: sp0000, then
  // sp0001.
  static int running = 0;
  std::string upper = Text(file);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string spriteName = Text(name);
  if (spriteName.empty()) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "sp%04d", running++);
    spriteName = buffer;
  }
  if (CSprite* sprite = CreateSpriteLayer(spriteName.c_str(), upper.c_str())) {
    const AdventureScreen& screen = AdvScreen();
    // The script's position is a fraction of a 1024 by 576 screen: x 0.5 with a base scale of 1
    // and a left edge of 0 gives 512.
    sprite->Position.x = float(x * 1024 * screen.baseScale + screen.visual.left);
    sprite->Position.y = float(y * 576 * screen.baseScale + screen.visual.top);
    sprite->shakeOriginX = sprite->Position.x, sprite->shakeOriginY = sprite->Position.y;
    if (animation && *animation) sprite->SetAnimation(0, animation, loop ? 24u : 8u);  // playing, looping or once
  }
  // The name becomes the current layer even when no sprite was created.
  CurrentLayerName() = spriteName;
}

void GameScriptApi::rename(const char* layer, const char* new_name) {
  LayerEntry* entry = FindLayer(layer);
  if (!entry || !new_name) return;
  entry->name = new_name;
  CurrentLayerName() = new_name;
}

void GameScriptApi::trans(const char* layer, const char* rule, float time) { SetTransition(layer, rule, time); }

void GameScriptApi::capture(const char* layer, const char* source, int32_t order, double scale, double interval) {
  const std::string name = layer && *layer ? layer : "BG";
  // The layers are drawn before the capture, so that it takes their present state.
  DrawLayersForCapture();
  CaptureToLayer(name.c_str(), source && *source ? source : nullptr, scale > 0 ? float(scale) : 1.0f,
                 order < 0 ? 1 : order);
  CurrentLayerName() = name;
  if (interval > 0) SetRepeatCapture(name.c_str(), interval);
}

void GameScriptApi::curtain(bool show, double time) { SetCurtain(show, time); }

// The leading :: picks the global function; without it the call would find this member and
// recurse.
bool GameScriptApi::SetSystemFlag(int32_t n, bool on) { return ::SetSystemFlag(n, on ? 1 : 0); }
bool GameScriptApi::GetSystemFlag(int32_t n) { return ::GetSystemFlag(n); }
