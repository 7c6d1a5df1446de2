/*
 * Runs a choice between links, which are named sprite layers that react to the pointer and are
 * grouped by a shared code. AddLink collects them, StartLinks opens the choice, HoverLinks and
 * MoveBetweenLinks serve pointer and keys, and DecideLink writes the result to the script variable
 * "Code" and records it. They share the state in Links(), where hovered is an index into the link
 * list or -1. An open choice also holds one count in pendingAnimations, which DecideLink gives
 * back. During a replay StartLinks takes the recorded answer instead of opening the choice.
 */
#include "adv/LinkAreas.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>

#include "adv/AdventureState.h"
#include "adv/CommandSeams.h"
#include "adv/Layer.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "foundation/Log.h"
#include "script/ScriptVars.h"

namespace {

// These are the keys of a link's animation map and also the positions in the array given to
// AddLink, so the two must keep the same order.
constexpr int kNormal = 0, kHover = 1, kDecided = 2, kHoverIn = 3, kHoverOut = 4;
constexpr double kHintDelay = 2.0, kHintFade = 1.0;

uint32_t PlayFlags(bool loop) { return SPRITE_VISIBLE | SPRITE_PLAYING | (loop ? SPRITE_LOOP : 0u); }

// The pointer leads into the link record and holds only until the list changes; code that runs
// later must copy the name.
const std::string* Animation(const LinkRecord& link, int state) {
  auto it = link.animations.find(state);
  return it == link.animations.end() ? nullptr : &it->second;
}

void Play(CSprite& sprite, const std::string& name, bool loop) { sprite.SetAnimation(0, name.c_str(), PlayFlags(loop)); }

/// Plays `once` and then `after` looping; without `once`, `after` loops at once.
void PlayThen(CSprite& sprite, const std::string* once, const std::string* after) {
  if (!once) {
    // An old hook is dropped so that it cannot start its follow-up over this animation. With no
    // second name either, the sprite keeps what it is playing.
    sprite.EndCallback = nullptr;
    if (after) Play(sprite, *after, true);
    return;
  }
  // Copied because the hook can outlive the link record, which EndLinks erases.
  const std::string first = *once;
  const std::string next = after ? *after : std::string();
  // The hook is kept (never replaced from inside itself); it acts only at the end of its own animation.
  sprite.EndCallback = [first, next](ISprite& s, double) {
    if (s.AnimationName == first && !next.empty()) s.SetAnimation(0, next.c_str(), PlayFlags(true));
    return true;
  };
  Play(sprite, first, false);
}

bool SameNameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  // The cast keeps characters above 127 from reaching tolower as negative values, which is
  // undefined.
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  // Both names must end together: "menu" against "menu2" stops at 4 with a character left over and
  // fails.
  return i == a.size() && !b[i];
}

bool SameGroup(int a, int b) {
  const auto& links = Links().links;
  return a >= 0 && b >= 0 && size_t(a) < links.size() && size_t(b) < links.size() &&
         links[size_t(a)].code == links[size_t(b)].code;
}

// Links whose sprite no longer exists are passed over. The action must not add or remove links,
// since the loop is walking the list.
void ForGroup(int index, const std::function<void(LinkRecord&, CSprite&)>& action) {
  auto& links = Links().links;
  if (index < 0 || size_t(index) >= links.size()) return;
  const int32_t code = links[size_t(index)].code;
  for (LinkRecord& link : links)
    if (link.code == code)
      if (CSprite* sprite = FindSpriteLayer(link.name.c_str())) action(link, *sprite);
}

// Sprites and their hooks are left as they are, so a decided animation can still play to its end
// after the list is gone.
void EndLinks() {
  LinkState& s = Links();
  s.links.clear();
  s.active = false;
  s.cancelAllowed = false;
  s.hovered = -1;
}

/// Hints ('_' + a link's name) show while the pointer moves and fade 2 s after it stops; the hovered
/// link's own hint stays hidden.
void UpdateHints() {
  const LinkState& s = Links();
  const std::string hovered = s.hovered >= 0 ? s.links[size_t(s.hovered)].name : std::string();
  // ApplyEffects takes its effects from the one pending list that script commands fill too, so its
  // content is set aside here and put back at the end.
  const std::vector<EffectEntry> scriptPending = PendingEffects();
  for (LayerEntry& entry : Layers()) {
    if (!entry.sprite || entry.name.empty() || entry.name[0] != '_') continue;
    CSprite& hint = *entry.sprite;
    if (!hovered.empty() && SameNameIgnoringCase(hovered, entry.name.c_str() + 1)) {
      // Alpha 0 hides the hint while keeping its colour.
      hint.Color &= 0x00FFFFFFu;
      continue;
    }
    hint.Color |= 0xFF000000u;
    ClearPendingEffects();
    AddPendingEffect(effect_kind::kDelay, 0, 0, kHintDelay, 0, nullptr);
    AddPendingEffect(effect_kind::kAlpha, 0, 0, kHintFade, 0, nullptr);
    // Mode 0 replaces the running effects, so each call starts the 2 s delay over. That keeps
    // hints up while the pointer moves; once it rests they are gone after 3 s.
    ApplyEffects(hint, 0);
  }
  PendingEffects() = scriptPending;
}

}  // namespace

LinkState& Links() {
  static LinkState state;
  return state;
}

bool LinksActive() { return Links().active; }

void ClearLinks() { EndLinks(); }

// A link is added only if its sprite layer already exists. Adding one also closes an open choice
// until StartLinks is called again.
void AddLink(const char* name, int32_t code, const std::array<std::string, 5>& animations) {
  if (StopAtChoicePoint()) return;
  LinkRecord link;
  link.name = name ? name : "";
  link.code = code;
  // Reading stops at the first empty name: with "a", "b", "", "d" only the normal and hover states
  // are filled, and "d" is ignored.
  for (int state = 0; state < 5 && !animations[size_t(state)].empty(); ++state)
    link.animations[state] = animations[size_t(state)];
  CSprite* sprite = FindSpriteLayer(link.name.c_str());
  if (!sprite) return;
  LinkState& s = Links();
  s.active = false;
  s.cancelAllowed = false;
  if (const std::string* normal = Animation(link, kNormal)) Play(*sprite, *normal, true);
  s.links.push_back(std::move(link));
}

void StartLinks(bool cancelAllowed, const char* firstLink) {
  CommandSeams& seams = CmdSeams();
  LinkState& s = Links();
  seams.SaveThumbnailRequestRule();
  if (StopAtChoicePoint()) return;
  // The replay answers at once and returns before the wait is raised, so no DecideLink has to
  // follow. A negative first number stands for a cancel, as DecideLink records it.
  if (Replay().replaying) {
    std::pair<int32_t, int32_t> choice{0, GetScriptVar("Code")};
    if (TakeRecordedChoice(choice)) {
      SetScriptVar("Code", choice.second);
    } else {
      LogPrintf("Script Loading Error. startlink");
      choice.first = 0;
    }
    if (!cancelAllowed || choice.first >= 0) s.links.clear();
    s.active = false;
    s.cancelAllowed = false;
    s.hovered = -1;
    return;
  }
  seams.HideMessageWindowsNow();
  seams.SetClickWaitIconVisible(false);
  // This is the count that keeps the choice waiting; DecideLink takes it off again whether a link
  // is chosen or cancelled.
  ++Adv().pendingAnimations;
  seams.SetCursorMode(1);
  if (CmdSettings().cursorAutoMove && firstLink && *firstLink) {
    bool placed = false;
    if (LayerEntry* entry = FindLayer(firstLink); entry && entry->sprite) {
      // A sprite with a position or move effect may not stand at its place yet, so the first such
      // effect supplies the pointer's target instead of the current position.
      for (const EffectEntry& e : entry->sprite->effects) {
        if (e.kind != effect_kind::kPosition && e.kind != effect_kind::kMoveBy) continue;
        seams.SetPointer(int32_t(EffectEntry::FloatOf(e.startA)), int32_t(EffectEntry::FloatOf(e.startB)));
        placed = true;
        break;
      }
    }
    if (!placed)
      if (CSprite* sprite = FindSpriteLayer(firstLink)) {
        // FindLayer takes a prefix and may return a longer name, so the sprite's own position is
        // used only when the full name matches.
        LayerEntry* exact = FindLayer(firstLink);
        if (exact && exact->name == firstLink)
          seams.SetPointer(int32_t(sprite->Position.x), int32_t(sprite->Position.y));
      }
  }
  s.active = true;
  s.cancelAllowed = cancelAllowed;
  s.hovered = -1;
}

void HoverLinks(int32_t x, int32_t y) {
  LinkState& s = Links();
  CommandSeams& seams = CmdSeams();
  if (!s.active || seams.BacklogShown() || s.links.empty()) return;
  // Where sprites overlap, the one whose position is nearest wins. With the pointer at x 100 and
  // positions at x 90 and 130 on the same height, the squared distances are 100 and 900, so the
  // first is taken; a tie keeps the earlier link.
  int best = -1;
  int64_t bestDistance = 0;
  for (size_t i = 0; i < s.links.size(); ++i) {
    CSprite* sprite = FindSpriteLayer(s.links[i].name.c_str());
    if (!sprite || !sprite->Data) continue;
    const RECT& r = sprite->Bounds;
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    const int64_t dx = int64_t(x) - int64_t(sprite->Position.x), dy = int64_t(y) - int64_t(sprite->Position.y);
    const int64_t d = dx * dx + dy * dy;
    if (best < 0 || d < bestDistance) best = int(i), bestDistance = d;
  }
  const int old = s.hovered;
  // True also when either side is -1. Moving between two links of one group changes only the
  // index, so their hover animations don't restart.
  const bool groupChanged = !(old >= 0 && best >= 0 && SameGroup(old, best));
  if (old >= 0 && (best < 0 || groupChanged))
    ForGroup(old, [](LinkRecord& link, CSprite& sprite) {
      PlayThen(sprite, Animation(link, kHoverOut), Animation(link, kNormal));
    });
  if (best >= 0 && (old < 0 || groupChanged)) {
    ForGroup(best, [](LinkRecord& link, CSprite& sprite) {
      PlayThen(sprite, Animation(link, kHoverIn), Animation(link, kHover));
    });
    seams.SetCursorMode(2);
  }
  s.hovered = best;
  // Must follow the new index, because the hint of the hovered link is chosen by it.
  UpdateHints();
}

// Picks the nearest link in the direction of the key and puts the pointer on it; true only if one
// was found. The hovered index is not changed here but in HoverLinks.
bool MoveBetweenLinks(int key) {
  LinkState& s = Links();
  CommandSeams& seams = CmdSeams();
  if (!s.active || seams.BacklogShown() || s.links.empty()) return false;
  int64_t startX = 0, startY = 0;
  CSprite* hoveredSprite = s.hovered >= 0 ? FindSpriteLayer(s.links[size_t(s.hovered)].name.c_str()) : nullptr;
  if (hoveredSprite) {
    startX = int64_t(hoveredSprite->Position.x), startY = int64_t(hoveredSprite->Position.y);
  } else {
    int32_t px = 0, py = 0;
    seams.GetPointer(px, py);
    startX = px, startY = py;
  }
  int best = -1;
  int64_t bestScore = 0, bestX = 0, bestY = 0;
  for (size_t i = 0; i < s.links.size(); ++i) {
    if (int(i) == s.hovered) continue;
    CSprite* sprite = FindSpriteLayer(s.links[i].name.c_str());
    if (!sprite) continue;
    const int64_t cx = int64_t(sprite->Position.x), cy = int64_t(sprite->Position.y);
    const int64_t dx = cx - startX, dy = cy - startY;
    int64_t along = 0, across = 0;
    switch (key) {
      case kLinkKeyLeft: along = -dx, across = std::llabs(dy); break;
      case kLinkKeyRight: along = dx, across = std::llabs(dy); break;
      case kLinkKeyUp: along = -dy, across = std::llabs(dx); break;
      case kLinkKeyDown: along = dy, across = std::llabs(dx); break;
      default: return false;
    }
    // Only links within 45 degrees of the direction count. From (100, 100) with the right key,
    // (200, 140) scores 100 + 40 = 140, while (160, 190) lies 60 along and 90 across and is left
    // out.
    if (along <= 0 || along < across) continue;
    const int64_t score = along + across;
    if (best < 0 || score < bestScore) best = int(i), bestScore = score, bestX = cx, bestY = cy;
  }
  if (best < 0) return false;
  seams.SetPointer(int32_t(bestX), int32_t(bestY));
  seams.SetCursorMode(2);
  return true;
}

// A negative index cancels, if StartLinks allowed it, and that same number becomes the value of
// "Code". Otherwise the whole group of the link plays its decided animation.
void DecideLink(int index) {
  LinkState& s = Links();
  CommandSeams& seams = CmdSeams();
  AdventureState& adv = Adv();
  if (index < 0) {
    if (!s.active || !s.cancelAllowed) return;
    EndLinks();
    seams.PlaySoundEffect("se002");
    SetScriptVar("Code", index);
    RecordChoice(index, index);
    if (adv.pendingAnimations > 0) --adv.pendingAnimations;  // the wait of StartLinks ends
    return;
  }
  if (!s.active || size_t(index) >= s.links.size()) return;
  // Kept by value, since EndLinks clears the records before the choice is recorded.
  const int32_t code = s.links[size_t(index)].code;
  ForGroup(index, [&adv](LinkRecord& link, CSprite& sprite) {
    // Each sprite of the group adds a wait of its own. With two sprites the count goes from 1 to
    // 3, falls to 2 when the choice's own wait ends below, and reaches 0 after both animations.
    ++adv.pendingAnimations;
    auto done = std::make_shared<bool>(false);
    const std::string decided = Animation(link, kDecided) ? *Animation(link, kDecided) : std::string();
    // This replaces the hover hook, which could otherwise start the hover loop again. The shared
    // flag lets the wait be given back once only, however often the hook is called.
    sprite.EndCallback = [done](ISprite&, double) {
      if (!*done) {
        *done = true;
        if (Adv().pendingAnimations > 0) --Adv().pendingAnimations;
        Links().hovered = -1;
      }
      return true;
    };
    if (decided.empty() || !sprite.SetAnimation(0, decided.c_str(), PlayFlags(false))) {
      // Nothing to play: the decision ends at once.
      *done = true;
      --adv.pendingAnimations;
    }
  });
  SetScriptVar("Code", code);
  EndLinks();
  if (adv.pendingAnimations > 0) --adv.pendingAnimations;
  seams.SetCursorMode(0);
  seams.PlaySoundEffect("se001");
  RecordChoice(index, code);
}

// A moved sprite can slide under a resting pointer or away from it, so the hover has to be worked
// out again. One message is enough even if several links use the sprite.
void OnLinkSpriteMoved(const CSprite& sprite) {
  for (const LinkRecord& link : Links().links) {
    if (FindSpriteLayer(link.name.c_str()) != &sprite) continue;
    // Posted rather than hovered here: the message is handled after this frame's draw, when the sprite's
    // bounds stand where it moved to.
    ReadingServices().PostMouseMove();
    return;
  }
}
