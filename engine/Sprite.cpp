/*
 * Plays and draws the live sprites, whose files hold frame parts, textures, sounds and scripts of
 * 16-bit words. A sprite enters a shared list when constructed and leaves it in Destroy; that
 * list, the serial counter and the passes over it are guarded by one recursive lock. SetAnimation
 * points a sprite at a script, and Advance then walks it: patterns set the current frame, moves
 * shift the sprite, and events and sounds fire on the way. Drawing reads the current frame and
 * draws the parts that belong to it, either flat on the screen or as a billboard in the 3D scene.
 * The Drawn flag links the two halves: Advance clears it, drawing sets it, and DrawSprites passes
 * over a sprite that already has it.
 */
#include "engine/Sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "app/dx/D3DApplication.h"
#include "app/dx/DSSound.h"
#include "engine/RenderStateScope.h"
#include "foundation/FileKind.h"

namespace {

// The live sprites in creation order; the set answers whether a pointer is still live.
struct LiveList {
  // Both containers must change together under SpriteLock. The vector gives the update and draw
  // order, and the set makes the liveness test cheap.
  std::vector<ISprite*> order;
  std::unordered_set<const ISprite*> members;
};
LiveList& LiveSprites() {
  static LiveList list;
  return list;
}
// Counted up under SpriteLock. UpdateSprites compares serials to tell a sprite from a newer one
// that was allocated at the same address.
uint64_t g_spriteSerial = 0;

// Does nothing for a sprite that is already out of the list, so an explicit Destroy followed by
// the one in the destructor is harmless. The erase from the set guards the find, which therefore
// has an element to erase.
void Unlink(ISprite* sprite) {
  std::lock_guard lock(SpriteLock());
  auto& live = LiveSprites();
  if (!live.members.erase(sprite)) return;
  live.order.erase(std::find(live.order.begin(), live.order.end(), sprite));
}

// A word of the file's scripts; out of range reads as the end mark.
uint16_t Word(const SpriteData& file, long index) {
  // The walks over a script stop at the end mark, so this bound also ends them when a script is
  // cut short.
  if (index < 0 || size_t(index) >= file.Scripts.size()) return sprite_word::kEnd;
  return file.Scripts[size_t(index)];
}

float FloatWord(const SpriteData& file, long index) {
  // The low word comes first: the words 0x0000 and 0x3F80 give the bits 0x3F800000, which is 1.0.
  uint32_t bits = uint32_t(Word(file, index)) | uint32_t(Word(file, index + 1)) << 16;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Frame items of the pattern whose first item is at index.
int CountFrames(const SpriteData& file, long index) {
  // Events and sounds take two words, mark and operand, and no frame time. Stepping over both
  // keeps an operand from being taken for a frame: frame 3, event 7, frame 4, end mark counts as
  // 2.
  int frames = 0;
  for (uint16_t w = Word(file, index); w != sprite_word::kPatternEnd && w != sprite_word::kEnd;
       w = Word(file, index)) {
    if (w == sprite_word::kEvent || w == sprite_word::kSound) {
      index += 2;
    } else {
      ++frames;
      ++index;
    }
  }
  return frames;
}

// The index after the pattern's end mark.
long SkipPattern(const SpriteData& file, long index) {
  // When the script ends inside the pattern, the index of the end mark itself is returned and not
  // the one after it, so that Advance still finds the script's end there.
  for (uint16_t w = Word(file, index); w != sprite_word::kPatternEnd; w = Word(file, index)) {
    if (w == sprite_word::kEnd) return index;
    index += (w == sprite_word::kEvent || w == sprite_word::kSound) ? 2 : 1;
  }
  return index + 1;
}

// A coordinate as a whole pixel, held within a range an int always takes.
int32_t Pixel(float v) {
  // Written as a negated comparison so that a NaN also lands here; converting it to an int would
  // be undefined. Values in range are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
  if (!(v > -1e9f)) return -1000000000;
  if (v > 1e9f) return 1000000000;
  return int32_t(v);
}

IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

// Modes other than 2, 3 and 4 get plain alpha blending. Mode 2 adds the alpha-weighted source to
// the target. Modes 3 and 4 drop the source colour and scale the target by one minus the source
// colour or one minus its own colour.
void SetBlend(IDirect3DDevice9* device, uint32_t mode) {
  uint32_t source = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA;
  if (mode == 2) {
    dest = D3DBLEND_ONE;
  } else if (mode == 3) {
    source = D3DBLEND_ZERO;
    dest = D3DBLEND_INVSRCCOLOR;
  } else if (mode == 4) {
    source = D3DBLEND_ZERO;
    dest = D3DBLEND_INVDESTCOLOR;
  }
  device->SetRenderState(D3DRS_SRCBLEND, source);
  device->SetRenderState(D3DRS_DESTBLEND, dest);
}

// The member order must match the vertex format below, since Direct3D reads the raw bytes. XYZRHW
// marks the positions as already in screen space, so the device neither transforms nor lights
// them.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

// ---- life ----

std::recursive_mutex& SpriteLock() {
  // Recursive because locked code calls locked code: CreateSprite holds it while the constructor
  // and Load take it again, and callbacks run inside UpdateSprites may create or destroy sprites.
  static std::recursive_mutex lock;
  return lock;
}

// The list stores a plain pointer and owns nothing; the destructor takes it out again through
// Destroy.
ISprite::ISprite() {
  std::lock_guard lock(SpriteLock());
  Serial = ++g_spriteSerial;
  LiveSprites().order.push_back(this);
  LiveSprites().members.insert(this);
  Linked = true;
}

ISprite::~ISprite() { Destroy(); }

// Releases the file and leaves the list, while the object itself lives on until its owner lets go.
// Calling it again is harmless, and Advance answers false from then on because Data is null.
void ISprite::Destroy() {
  std::lock_guard lock(SpriteLock());
  Data.reset();
  Unlink(this);
  Linked = false;
}

// Returns a copy, so the caller can create or destroy sprites while walking it. The pointers do
// not own the sprites: hold SpriteLock while using them, and expect an entry to go stale if a
// sprite is destroyed on the way.
std::vector<ISprite*> LiveSpriteList() {
  std::lock_guard lock(SpriteLock());
  return LiveSprites().order;
}

std::shared_ptr<ISprite> CreateSprite(const char* name, uint32_t mipLevels) {
  std::lock_guard lock(SpriteLock());
  auto sprite = std::make_shared<ISprite>();
  // On failure the local pointer is the sole owner, so the new sprite is destroyed here and leaves
  // the live list again.
  if (!sprite->Load(name, mipLevels)) return nullptr;
  return sprite;
}

bool ISprite::Load(const char* name, uint32_t mipLevels) {
  std::lock_guard lock(SpriteLock());
  const char* path = GetFilePath(file_kind::kSprite, name);
  if (!path || !*path) return false;
  // A file that is already loaded is shared, and mipLevels then has no effect. A failed load
  // returns before Data changes, so the sprite keeps its former file and settings. Script
  // positions are not reset here; SetAnimation does that for the new file.
  auto file = FindLoadedSpriteData(path);
  if (!file) file = LoadSpriteData(path, mipLevels);
  if (!file) return false;
  Data = file;
  ScaleX = ScaleY = DepthPull = 1.0f;
  Color = 0xFFFFFFFF;
  Filter = 1;
  Managed = 0;
  return true;
}

int ISprite::FindAnimation(const char* name) const {
  if (!Data || !name || !*name) return -1;
  // Looks the name up in upper case and by its first 259 characters at most.
  return Data->Find(SpriteUpperName(std::string(name, strnlen(name, 259)).c_str()));
}

// A null or empty name means the current animation, and an unknown one gives 0. The stored
// milliseconds become seconds, 1500 giving 1.5, without regard to TimeScale.
double ISprite::GetAnimationLength(const char* name) const {
  int index = FindAnimation(name && *name ? name : AnimationName.c_str());
  if (index < 0) return 0;
  return Data->Animations[size_t(index)].totalMilliseconds * 0.001;
}

const std::vector<SpritePoint>* ISprite::CurrentAnchors() const {
  return Data ? Data->AnchorList(CurrentFrame) : nullptr;
}

// Makes this sprite continue exactly where the other one stands, callbacks included. Linked is
// left out because list membership belongs to the object and not to its state. Serial is taken
// over, so a sprite whose serial changes this way during an update pass, before its turn, is
// skipped until the next pass.
void ISprite::CopyState(const ISprite& other) {
  Data = other.Data;
  Flags = other.Flags;
  Offset3D = other.Offset3D;
  Position = other.Position;
  Step = other.Step;
  Rotation = other.Rotation;
  TotalTime = other.TotalTime;
  PatternDuration = other.PatternDuration;
  PatternTime = other.PatternTime;
  FrameTimer = other.FrameTimer;
  CurrentFrame = other.CurrentFrame;
  FrameTime = other.FrameTime;
  MoveSteps = other.MoveSteps;
  MovesDone = other.MovesDone;
  PatternRunning = other.PatternRunning;
  AnimationName = other.AnimationName;
  ScriptStart = other.ScriptStart;
  PatternPos = other.PatternPos;
  NextCommand = other.NextCommand;
  Bounds = other.Bounds;
  Drawn = other.Drawn;
  BlendMode = other.BlendMode;
  ScaleX = other.ScaleX;
  ScaleY = other.ScaleY;
  DepthPull = other.DepthPull;
  Color = other.Color;
  Brightness = other.Brightness;
  TimeScale = other.TimeScale;
  Filter = other.Filter;
  Managed = other.Managed;
  PixelsPerUnit = other.PixelsPerUnit;
  DepthScale = other.DepthScale;
  std::copy(std::begin(other.OwnerSlots), std::end(other.OwnerSlots), OwnerSlots);
  UpdateCallback = other.UpdateCallback;
  EndCallback = other.EndCallback;
  EventCallback = other.EventCallback;
  Serial = other.Serial;
  FirstFrameDue = other.FirstFrameDue;
}

// ---- playback ----

bool ISprite::SetAnimation(double startSeconds, const char* name, uint32_t flags) {
  // An unknown name is refused before anything changes, so the running animation goes on
  // undisturbed.
  int index = FindAnimation(name);
  if (index < 0) return false;
  AnimationName = name;
  ScriptStart = NextCommand = long(Data->Animations[size_t(index)].commands);
  PatternPos = -1;
  PatternRunning = false;
  Step = D3DXVECTOR3(0, 0, 0);
  MoveSteps = MovesDone = 0;
  CurrentFrame = -1;
  FrameTime = kSpriteDefaultFrameTime;
  TimeScale = 1.0;
  TotalTime = PatternDuration = PatternTime = FrameTimer = 0;
  // The flags are replaced, not merged. Without SPRITE_PLAYING the Advance below returns early and
  // CurrentFrame stays at -1 with no pattern loaded.
  Flags = flags;
  Advance(startSeconds, true);
  return true;
}

void ISprite::ApplyStep(int times) {
  if (times <= 0) return;
  if (Data && Data->Spx) {
    Offset3D = Offset3D + Step * float(times);
    return;
  }
  float dx = std::trunc(Step.x * float(times)), dy = std::trunc(Step.y * float(times));
  Position.x += (Flags & SPRITE_FLIP_X) ? -dx : dx;
  Position.y += (Flags & SPRITE_FLIP_Y) ? -dy : dy;
}

void ISprite::PlaySound(int index) {
  if (!Data || index < 0 || size_t(index) >= Data->Sounds.size()) return;
  const auto& sound = Data->Sounds[size_t(index)];
  if (!sound || !sound->Buffer) return;
  // DirectSound volumes run from -10000, silent, to 0, full, so a level of 10000 plays
  // unattenuated.
  sound->SetVolume(g_soundLevel - 10000);
  sound->Buffer->Play(0, 0, 0);
}

// The event item at the pattern position; false when its callback deleted the sprite.
bool ISprite::FireEvent(const SpriteData& file) {
  int event = Word(file, PatternPos + 1);
  // The position passes the item before the callback runs, so the event is not met again. The file
  // comes in by reference because Destroy drops the sprite's own hold on it; the callers keep a
  // local one.
  PatternPos += 2;
  if (EventCallback && !EventCallback(*this, event)) {
    Destroy();
    return false;
  }
  return true;
}

// Walks the rest of a running pattern at once: events fire, sounds stay
// silent, frames show and take their move steps. False when an event
// callback deleted the sprite.
bool ISprite::FinishPattern() {
  // Holds the file through the walk, since an event callback may make the sprite release it.
  auto file = Data;
  while (true) {
    uint16_t w = Word(*file, PatternPos);
    if (w == sprite_word::kPatternEnd || w == sprite_word::kEnd) break;
    if (w == sprite_word::kEvent) {
      if (!FireEvent(*file)) return false;
    } else if (w == sprite_word::kSound) {
      PatternPos += 2;
    } else {
      CurrentFrame = w;
      ++PatternPos;
      // Steps still open after the last frame are left to Advance, which applies the difference
      // between MoveSteps and MovesDone in one go.
      if (MovesDone < MoveSteps) {
        ApplyStep(1);
        ++MovesDone;
      }
    }
  }
  PatternRunning = false;
  return true;
}

// The markers at the pattern position: events and sounds. False when an event callback deleted the sprite.
bool ISprite::PlayMarkers() {
  // Stops with PatternPos on a frame or an end mark, which Advance then reads. The local hold
  // keeps the file valid across callbacks.
  auto file = Data;
  while (true) {
    uint16_t w = Word(*file, PatternPos);
    if (w == sprite_word::kEvent) {
      if (!FireEvent(*file)) return false;
    } else if (w == sprite_word::kSound) {
      PlaySound(Word(*file, PatternPos + 1));
      PatternPos += 2;
    } else {
      return true;
    }
  }
}

// Works in three stages: load the patterns that the elapsed time has reached, call the update
// callback, then show the frames that are due. False means the sprite has no file or a callback
// asked to stop, so the caller should not go on with it. A sprite that stands still, has no script
// or gets no time answers true.
bool ISprite::Advance(double dt, bool starting) {
  Drawn = false;
  if (!Data) return false;
  if ((dt == 0 && !starting) || ScriptStart < 0 || !(Flags & SPRITE_PLAYING)) return true;
  auto file = Data;  // a callback may let go of the sprite's file
  double step = TimeScale * dt;
  TotalTime += step;
  PatternTime += step;
  FrameTimer += step;

  // A script without frame time would restart for ever; one restart with no time passing ends the walk.
  bool wrapped = false, timeSinceWrap = false;
  // One long step can pass several patterns. With three frames of 100 ms the duration is 0.3 s, so
  // a PatternTime of 0.35 finishes that pattern and carries 0.05 s into the next. A start loads
  // just the first pattern, and later calls catch up.
  while (starting || PatternTime > PatternDuration) {
    if (PatternRunning && !FinishPattern()) return false;
    // Makes up the steps the frames did not get to, so a skipped pattern still covers its
    // movement.
    ApplyStep(MoveSteps - MovesDone);
    MovesDone = MoveSteps;
    if (dt > 0) {
      PatternTime -= PatternDuration;
      FrameTimer = PatternTime;
    }
    if (Word(*file, NextCommand) == sprite_word::kEnd) {
      // The time past the end is carried into the next round, so a loop keeps its pace whatever
      // the frame rate.
      double remainder = PatternTime;
      if (EndCallback) {
        // A false answer stops here without a Destroy, unlike a false answer from an event
        // callback.
        if (!EndCallback(*this, remainder)) return false;
        if (Data != file) return true;  // the callback gave the sprite another file
      }
      // ScriptStart is read after the callback, so another animation of the same file that the
      // callback set starts here with the remaining time.
      NextCommand = ScriptStart;
      FrameTime = kSpriteDefaultFrameTime;
      TotalTime = PatternTime = FrameTimer = remainder;
      PatternDuration = 0;
      // Without looping the sprite stops but keeps its last frame. The flags are tested after the
      // callback, so changes it made to them count.
      if (!(Flags & SPRITE_LOOP)) {
        Flags &= ~SPRITE_PLAYING;
        return true;
      }
      if (wrapped && !timeSinceWrap) {
        // Dropping the leftover time matters: kept, it would exceed a zero duration again on the
        // next call.
        TotalTime = PatternTime = FrameTimer = 0;
        return true;
      }
      wrapped = true;
      timeSinceWrap = false;
    }
    // Script items are read in a fixed order: an optional frame time in milliseconds, an optional
    // pattern, an optional move. A frame time holds for later patterns until it is changed or the
    // script restarts.
    if (Word(*file, NextCommand) == sprite_word::kFrameTime) {
      FrameTime = Word(*file, NextCommand + 1);
      NextCommand += 2;
    }
    int frames = 0;
    if (Word(*file, NextCommand) == sprite_word::kPattern) {
      PatternPos = NextCommand + 1;
      frames = CountFrames(*file, PatternPos);
      NextCommand = SkipPattern(*file, PatternPos);
      PatternDuration = frames * FrameTime * 0.001;
      // A pattern without a move of its own goes on with the step of the one before, once per
      // frame.
      MoveSteps = (Step.x != 0 || Step.y != 0 || Step.z != 0) ? frames : 0;
      PatternRunning = true;
      if (PatternDuration > 0) timeSinceWrap = true;
    } else {
      MoveSteps = 0;
      PatternRunning = false;
      PatternDuration = 0;
    }
    MovesDone = 0;
    if (Word(*file, NextCommand) == sprite_word::kMove) {
      D3DXVECTOR3 move(0, 0, 0);
      // The move takes three floats of two words each after its mark, 7 words in all, or else two
      // signed 16-bit words, 3 in all. The cast restores the sign: 0xFFFB is -5.
      if (file->Spx) {
        move = D3DXVECTOR3(FloatWord(*file, NextCommand + 1), FloatWord(*file, NextCommand + 3),
                           FloatWord(*file, NextCommand + 5));
        NextCommand += 7;
      } else {
        move = D3DXVECTOR3(float(int16_t(Word(*file, NextCommand + 1))),
                           float(int16_t(Word(*file, NextCommand + 2))), 0);
        NextCommand += 3;
      }
      // Without frames there is nothing to divide by. A zero move is how a script ends an earlier
      // movement, which would otherwise carry on into later patterns.
      if (frames == 0 || (move.x == 0 && move.y == 0 && move.z == 0)) {
        Step = D3DXVECTOR3(0, 0, 0);
        MoveSteps = 0;
      } else {
        // The move covers the whole pattern: 12 pixels over 4 frames become 3 per frame.
        Step = move / float(frames);
        MoveSteps = frames;
      }
    }
    // The first frame of a new pattern shows at once instead of waiting for a frame time to pass.
    FirstFrameDue = true;
    if (starting) break;
  }

  // Runs after the pattern is chosen and before its frames show, and receives the time already
  // scaled by TimeScale.
  if (step > 0 && UpdateCallback && !UpdateCallback(*this, step)) return false;

  // With 100 ms frames and a FrameTimer of 0.25, a running pattern moves on two frames and keeps
  // 0.05 s for the next call.
  while (FirstFrameDue || FrameTimer > FrameTime * 0.001) {
    if (!PatternRunning) {
      FirstFrameDue = false;
      break;
    }
    // Markers stand before the frame they belong to, so they fire first, and they do so before the
    // timer is charged.
    if (!PlayMarkers()) return false;
    if (!FirstFrameDue) FrameTimer -= FrameTime * 0.001;
    FirstFrameDue = false;
    uint16_t w = Word(*file, PatternPos);
    bool atEnd = w == sprite_word::kPatternEnd || w == sprite_word::kEnd;
    if (!atEnd) {
      CurrentFrame = w;
      ++PatternPos;
    }
    if (MovesDone < MoveSteps) {
      ApplyStep(1);
      ++MovesDone;
    }
    if (atEnd) {
      // The last frame stays visible until the pattern's time is used up. Clearing the flag keeps
      // the next call from walking the finished pattern again.
      PatternRunning = false;
      return true;
    }
  }
  return true;
}

void UpdateSprites(double seconds) {
  std::lock_guard lock(SpriteLock());
  auto& live = LiveSprites();
  // With no time passing nothing moves, but clearing Drawn lets DrawSprites draw the same frames
  // again.
  if (seconds == 0) {
    for (ISprite* sprite : live.order) sprite->Drawn = false;
    return;
  }
  // Sprites made during the pass wait for the next frame; one deleted during it is skipped.
  std::vector<std::pair<ISprite*, uint64_t>> copy;
  copy.reserve(live.order.size());
  for (ISprite* sprite : live.order) copy.emplace_back(sprite, sprite->Serial);
  for (auto [sprite, serial] : copy) {
    // The address alone is not enough: a sprite created during the pass may sit where a deleted
    // one was, and its serial then differs from the one noted. Managed sprites are left out here
    // and in DrawSprites.
    if (!live.members.count(sprite) || sprite->Serial != serial || sprite->Managed) continue;
    sprite->Update(seconds);
  }
}

void DrawSprites() {
  std::lock_guard lock(SpriteLock());
  auto copy = LiveSprites().order;
  for (ISprite* sprite : copy) {
    // The walk goes over a copy, so an entry must be checked against the live set before it is
    // dereferenced.
    if (!LiveSprites().members.count(sprite)) continue;
    if (sprite->Managed || !sprite->Data || !(sprite->Flags & SPRITE_VISIBLE) || sprite->Drawn) continue;
    sprite->Draw(true);
    sprite->Drawn = true;
  }
}

// ---- flat drawing ----

uint32_t ISprite::EffectiveBlend(uint32_t textureMode) const {
  // Texture modes 2 and 3 win over the sprite's own mode: a sprite with mode 4 draws a mode 2
  // texture with 2 and a mode 1 texture with 4.
  return (BlendMode == kSpriteTextureBlend || textureMode == 2 || textureMode == 3) ? textureMode : BlendMode;
}

void ISprite::Draw(bool setBlend) {
  // Starts inside out so that the first drawn part sets all four edges through min and max. If no
  // part is drawn, left stays greater than right, which marks the bounds as empty.
  Bounds = RECT{0x7FFFFFFF, 0x7FFFFFFF, int32_t(0x80000001u), int32_t(0x80000001u)};
  IDirect3DDevice9* device = Device();
  auto file = Data;
  if (device && file) {
    for (const SpritePart& part : file->Parts) {
      if (part.frame != CurrentFrame) continue;
      if (part.texture >= file->Textures.size()) continue;  // a part of a texture the file lacks
      D3DTexture* texture = file->Textures[part.texture].get();
      if (setBlend) SetBlend(device, EffectiveBlend(file->BlendModes[part.texture]));

      float width = float(part.right - part.left), height = float(part.bottom - part.top);
      float srcLeft = float(part.left), srcRight = float(part.right);
      float srcTop = float(part.top), srcBottom = float(part.bottom);
      float offsetX = float(part.offsetX), offsetY = float(part.offsetY);
      // Mirrors the part about Position and not about its own middle: width 20 at offset -5 spans
      // -5 to 15, and flipped its offset is -15, spanning -15 to 5. The swapped texture edges
      // mirror the picture itself.
      if (Flags & SPRITE_FLIP_X) {
        offsetX = -width - offsetX;
        std::swap(srcLeft, srcRight);
      }
      if (Flags & SPRITE_FLIP_Y) {
        offsetY = -height - offsetY;
        std::swap(srcTop, srcBottom);
      }
      float left = Position.x + ScaleX * offsetX, right = Position.x + ScaleX * (offsetX + width);
      float top = Position.y + ScaleY * offsetY, bottom = Position.y + ScaleY * (offsetY + height);

      // Filter 0 leaves the device's filters as they are. The mip filter is restored after the
      // part; the other two stay as set.
      if (Filter != 0) {
        device->SetSamplerState(0, D3DSAMP_MINFILTER, Filter);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, Filter);
      }
      uint32_t savedMip = D3DTEXF_NONE;
      device->GetSamplerState(0, D3DSAMP_MIPFILTER, &savedMip);
      uint32_t mip = D3DTEXF_NONE;
      if (g_mipMap && Filter > 1) mip = (Flags & SPRITE_POINT_MIP) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
      device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);

      float angle = Rotation - part.rotationZ;
      // An unturned part goes through DrawRect on whole pixels. The other branch builds a quad
      // turned about the part's centre, with its corners in triangle strip order.
      if (angle == 0 && part.rotationX == 0 && part.rotationY == 0) {
        RECT dest{Pixel(left), Pixel(top), Pixel(right), Pixel(bottom)};
        RECT source{Pixel(srcLeft), Pixel(srcTop), Pixel(srcRight), Pixel(srcBottom)};
        if (texture) texture->DrawRect(&dest, &source, Color);
      } else {
        D3DXMATRIX rotation;
        D3DXMatrixRotationYawPitchRoll(&rotation, part.rotationY, part.rotationX, angle);
        float cx = (left + right) / 2, cy = (top + bottom) / 2;
        // A missing texture or a zero size counts as 1, so the texture coordinates are not divided
        // by zero.
        float tw = texture && texture->TextureWidth ? float(texture->TextureWidth) : 1.0f;
        float th = texture && texture->TextureHeight ? float(texture->TextureHeight) : 1.0f;
        const float xs[4] = {left, right, left, right}, ys[4] = {top, top, bottom, bottom};
        const float us[4] = {srcLeft, srcRight, srcLeft, srcRight},
                    vs[4] = {srcTop, srcTop, srcBottom, srcBottom};
        ScreenVertex vertices[4];
        for (int i = 0; i < 4; ++i) {
          D3DXVECTOR3 corner(xs[i] - cx, ys[i] - cy, 0), turned;
          D3DXVec3TransformCoord(&turned, &corner, &rotation);
          vertices[i] = ScreenVertex{turned.x + cx, turned.y + cy, 0, 1, Color, us[i] / tw, vs[i] / th};
        }
        D3D_SetTexture(0, texture);
        device->SetFVF(kScreenVertexFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ScreenVertex));
      }
      device->SetSamplerState(0, D3DSAMP_MIPFILTER, savedMip);

      // The bounds grow by the unrotated destination rectangle.
      int32_t l = Pixel(std::min(left, right)), r = Pixel(std::max(left, right));
      int32_t t = Pixel(std::min(top, bottom)), b = Pixel(std::max(top, bottom));
      Bounds.left = std::min(Bounds.left, l);
      Bounds.top = std::min(Bounds.top, t);
      Bounds.right = std::max(Bounds.right, r);
      Bounds.bottom = std::max(Bounds.bottom, b);
    }
  }
  Drawn = true;
}

// ---- drawing in the 3D scene ----

namespace {

// A world point through the camera: screen position, depth and reciprocal w.
struct Projected {
  float x = 0, y = 0, z = 0, rhw = 0;
  bool inside = false;  ///< in front of the camera and within the depth range
};

// A point outside the view still gets its screen values, and the caller decides by the inside
// flag. With w equal to 0 there is nothing to divide by, and the result stays zero and not inside.
Projected Project(const D3DApplication& app, const D3DXVECTOR3& point) {
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &point, &app.ViewProjection);
  Projected out;
  if (clip.w == 0) return out;
  float depth = clip.z / clip.w;
  out.inside = clip.w > 0 && depth >= 0 && depth <= 1;
  const D3DVIEWPORT9& v = app.Viewport;
  // Clip space runs from -1 to 1 with y upward, while the screen counts y downward, hence the
  // minus below. On a viewport 800 wide starting at 0, the centre 0 maps to 400.
  out.x = float(v.X) + float(v.Width) / 2 * (1 + clip.x / clip.w);
  out.y = float(v.Y) + float(v.Height) / 2 * (1 - clip.y / clip.w);
  out.z = v.MinZ + depth * (v.MaxZ - v.MinZ);
  out.rhw = 1 / clip.w;
  return out;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3Normalize(&out, &v);
  return out;
}

// The normal that lights an upright quad like the scene's lights would light
// a surface facing them and the camera half way.
D3DXVECTOR3 LitNormal(IDirect3DDevice9* device, const D3DXVECTOR3& eye, const D3DXVECTOR3& at) {
  // Points from the eye to the sprite, as light directions point from the light to what it lights.
  // The midpoint of the two is thus the half-way vector seen from behind, and the result is
  // negated at the end.
  D3DXVECTOR3 view = Normalized(at - eye);
  struct Kept {
    D3DXVECTOR3 half;
    float weight;
  };
  std::vector<Kept> kept;
  for (uint32_t i = 0; i < 8; ++i) {
    int32_t enabled = 0;
    if (FAILED(device->GetLightEnable(i, &enabled)) || !enabled) continue;
    D3DLIGHT9 light;
    if (FAILED(device->GetLight(i, &light))) continue;
    float factor = 1;
    D3DXVECTOR3 direction = light.Direction;
    // Lights with a position shine along the line to the sprite and fade with distance: with
    // attenuations 1, 0.01 and 0, a distance of 100 gives a factor of 0.5. Beyond its range a
    // light does not count.
    if (light.Type != D3DLIGHT_DIRECTIONAL) {
      D3DXVECTOR3 toSprite = at - D3DXVECTOR3(light.Position);
      float d = D3DXVec3Length(&toSprite);
      if (d > light.Range) continue;
      factor = 1 / (light.Attenuation0 + light.Attenuation1 * d + light.Attenuation2 * d * d);
      if (!(factor > 0)) continue;
      direction = Normalized(toSprite);
    }
    const D3DCOLORVALUE& c = light.Diffuse;
    // The mean of the strongest and weakest channel: a colour of 1, 0.5 and 0.2 gives 0.6.
    float intensity = (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2;
    if (intensity <= 0) continue;
    kept.push_back({Normalized(view + (direction - view) / 2), intensity * factor});
  }
  // Without a usable light the normal simply faces the eye.
  if (kept.empty()) return Normalized(eye - at);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.weight > b.weight; });
  D3DXVECTOR3 half = kept[0].half;
  float weight = kept[0].weight;
  for (size_t i = 1; i < kept.size(); ++i) {
    // Weaker lights pull the normal less, and by half at most, because the list is sorted by
    // falling weight. Weights 1 and 0.5 give r = 0.25 and a combined weight of 0.875, against
    // which the third light is measured.
    float r = kept[i].weight / weight * 0.5f;
    if (!(weight > 0) || !(r > 0)) break;
    weight = weight + (kept[i].weight - weight) * r;
    half = Normalized(half + (kept[i].half - half) * r);
  }
  return -half;
}

// Carries no colour: in the lit path the colour comes from the material set in DrawBillboard.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
constexpr uint32_t kLitVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

}  // namespace

// Draws the parts that belong to one blend pass, so a sprite may need several calls. The blend
// states are not set here; the caller must have them in place. Cull mode, mip filter and the lit
// path's material are restored at the end.
void ISprite::DrawBillboard(int pass) {
  IDirect3DDevice9* device = Device();
  auto file = Data;
  if (!device || !file) {
    Drawn = true;
    return;
  }
  const D3DApplication& app = *D3dapp;
  const D3DXVECTOR3 world = Position + Offset3D;
  const bool lit = Flags & SPRITE_LIT;
  const bool clip = !(Flags & SPRITE_NO_DEPTH_CLIP);

  D3DMATERIAL9 savedMaterial;
  D3DVIEWPORT9 viewport;
  D3DXMATRIX projection, view, worldMatrix;
  D3DXVECTOR3 normal(0, 0, 0);
  if (lit) {
    // The material is saved for the restore, while the viewport and matrices serve to turn screen
    // corners back into world points further down.
    device->GetMaterial(&savedMaterial);
    device->GetViewport(&viewport);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_WORLD, &worldMatrix);
    D3DMATERIAL9 material;
    // Brightness scales the colour channels but not alpha: 0xFF804020 with brightness 1 gives a
    // red of 128 / 255, about 0.5, and an alpha of 1.
    float r = float((Color >> 16) & 0xFF) * Brightness / 255,
          g = float((Color >> 8) & 0xFF) * Brightness / 255;
    float b = float(Color & 0xFF) * Brightness / 255, a = float(Color >> 24) / 255;
    material.Diffuse = material.Ambient = D3DCOLORVALUE{r, g, b, a};
    device->SetMaterial(&material);
    normal = LitNormal(device, app.Eye, world);
  }

  uint32_t savedMip = D3DTEXF_NONE, minFilter = D3DTEXF_NONE, savedCull = D3DCULL_CCW;
  device->GetSamplerState(0, D3DSAMP_MIPFILTER, &savedMip);
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  uint32_t mip = D3DTEXF_NONE;
  // Unlike Draw, this follows the minification filter already on the device and not the sprite's
  // Filter.
  if (g_mipMap && minFilter > 1) mip = (Flags & SPRITE_POINT_MIP) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
  device->GetRenderState(D3DRS_CULLMODE, &savedCull);
  // Negative scales and turns about the x or y axis can reverse the winding, and culling would
  // then drop the part.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  int k = -1;
  for (const SpritePart& part : file->Parts) {
    if (part.frame != CurrentFrame) continue;
    // Counts before the tests below, so a part keeps the same depth step in whichever pass it is
    // drawn.
    ++k;
    if (part.texture >= file->Textures.size()) continue;
    uint32_t textureMode = file->BlendModes[part.texture];
    // Pass 5 takes the parts with a texture mode below 5 whatever the sprite's own mode; other
    // passes take those whose effective mode equals the pass.
    if (pass == 5 ? textureMode >= 5 : EffectiveBlend(textureMode) != uint32_t(pass)) continue;

    Projected anchor = Project(app, world);
    if (clip && !anchor.inside) continue;
    // Moves the depth reference against the view direction by DepthPull. The screen position still
    // comes from the unmoved anchor.
    D3DXVECTOR3 q = world - app.ViewDirection * DepthPull;

    float width = float(part.right - part.left), height = float(part.bottom - part.top);
    // The size is a divisor below.
    if (width == 0 || height == 0) continue;
    // 64 texels at 32 pixels per unit and scale 1 are 2 world units. On the screen the size then
    // shrinks with distance through the reciprocal w.
    float worldWidth = width / PixelsPerUnit * ScaleX, worldHeight = height / PixelsPerUnit * ScaleY;
    float screenWidth = worldWidth * app.ScreenScale * anchor.rhw;
    float screenHeight = worldHeight * app.ScreenScale * anchor.rhw;
    // The anchor's place relative to the part's centre, in shares of its size. An x offset of -32
    // at width 64 gives 0, anchored in the middle; a y offset of minus the height gives 0.5,
    // anchored at the lower edge.
    float fx = -float(part.offsetX) / width - 0.5f, fy = -float(part.offsetY) / height - 0.5f;
    float srcLeft = float(part.left), srcRight = float(part.right);
    float srcTop = float(part.top), srcBottom = float(part.bottom);
    float angle = Rotation - part.rotationZ;
    if (Flags & SPRITE_FLIP_X) {
      std::swap(srcLeft, srcRight);
      fx = -fx;
      // One mirroring reverses the sense of a turn, and two cancel out, so both branches negate
      // the angle.
      angle = -angle;
    }
    if (Flags & SPRITE_FLIP_Y) {
      std::swap(srcTop, srcBottom);
      fy = -fy;
      angle = -angle;
    }

    // World points lean back with their height and step back part by part, so that the depth test orders
    // them.
    auto placed = [&](D3DXVECTOR3 p) {
      // With DepthScale 1, a height of 2 adds 0.3 to z and the third part, k = 2, takes 1 away.
      // Just depth and reciprocal w are used from these points, so the shift does not move the
      // picture on the screen.
      p.z += 0.15f * DepthScale * p.y - 0.5f * float(k) * DepthScale;
      return Project(app, p);
    };
    float x0 = anchor.x + (-fx - 0.5f) * screenWidth, x1 = anchor.x + (0.5f - fx) * screenWidth;
    float y0 = anchor.y + (-fy - 0.5f) * screenHeight, y1 = anchor.y + (0.5f - fy) * screenHeight;
    D3DXVECTOR3 top(q.x, q.y - (-fy - 0.5f) * worldHeight, q.z);
    bool turned =
        angle != 0 || part.rotationX != 0 || part.rotationY != 0 || part.scaleX != 1 || part.scaleY != 1;

    // Depth and reciprocal w of the top and bottom rows (and the fold's middle row).
    float topZ, bottomZ, rhw, middleZ = 0;
    bool fold = false;
    float share = fy + 0.5f;  // the part's share above the anchor line
    if (!(Flags & SPRITE_UPRIGHT)) {
      D3DXVECTOR3 bottom(q.x, q.y - (0.5f - fy) * worldHeight, q.z);
      Projected t = placed(top), b = placed(bottom);
      if (clip && (!t.inside || !b.inside)) continue;
      topZ = t.z;
      bottomZ = b.z;
      // The corners share one reciprocal w, so the texture runs evenly across the quad without
      // perspective distortion.
      rhw = t.rhw;
    } else {
      D3DXVECTOR3 middle = q;
      // What hangs below the anchor line is laid out along z at the anchor's height instead of
      // sinking below it. The reach shrinks to nothing as the camera looks straight down, and with
      // fy at 0.5 foot and middle coincide.
      D3DXVECTOR3 foot(q.x, q.y,
                       q.z - float(M_PI) * (1 - std::fabs(app.ViewDirection.y)) * (0.5f - fy) * worldHeight);
      // The vertices get the part's scale about its centre further down, so the points that supply
      // the depth are scaled about the same centre.
      if (part.scaleX != 1 || part.scaleY != 1) {
        D3DXVECTOR3 centre(q.x - fx * worldWidth, q.y + fy * worldHeight, q.z);
        for (D3DXVECTOR3* p : {&top, &middle, &foot}) {
          p->x = centre.x + (p->x - centre.x) * part.scaleX;
          p->y = centre.y + (p->y - centre.y) * part.scaleY;
        }
      }
      Projected t = placed(top), m = placed(middle), f = placed(foot);
      if (clip && (!t.inside || !m.inside || !f.inside)) continue;
      // Only a part that reaches above the line folds: one wholly below it
      // would have its top texels stretched between the line and the part.
      fold = !turned && share > 0 && share < 1;
      if (fold) {
        topZ = t.z;
        middleZ = m.z;
        bottomZ = f.z;
        rhw = m.rhw;
      } else {
        // Without a fold the lower row takes the depth of the anchor line and not that of the
        // foot.
        topZ = t.z;
        bottomZ = m.z;
        rhw = t.rhw;
      }
    }
    if ((Color >> 24) == 0) continue;  // fully transparent: nothing to draw

    D3DTexture* texture = file->Textures[part.texture].get();
    float tw = texture && texture->TextureWidth ? float(texture->TextureWidth) : 1.0f;
    float th = texture && texture->TextureHeight ? float(texture->TextureHeight) : 1.0f;
    float u0 = srcLeft / tw, u1 = srcRight / tw, v0 = srcTop / th, v1 = srcBottom / th;
    ScreenVertex vertices[6];
    uint32_t count = 4;
    if (fold) {
      // The texture is split where the anchor line crosses the part: with a share of 0.75 and v
      // from 0 to 1, the middle row is at 0.75. The six vertices form a strip of four triangles.
      float ym = anchor.y, vm = v0 + (v1 - v0) * share;
      vertices[0] = {x0, y0, topZ, rhw, Color, u0, v0};
      vertices[1] = {x1, y0, topZ, rhw, Color, u1, v0};
      vertices[2] = {x0, ym, middleZ, rhw, Color, u0, vm};
      vertices[3] = {x1, ym, middleZ, rhw, Color, u1, vm};
      vertices[4] = {x0, y1, bottomZ, rhw, Color, u0, v1};
      vertices[5] = {x1, y1, bottomZ, rhw, Color, u1, v1};
      count = 6;
    } else {
      vertices[0] = {x0, y0, topZ, rhw, Color, u0, v0};
      vertices[1] = {x1, y0, topZ, rhw, Color, u1, v0};
      vertices[2] = {x0, y1, bottomZ, rhw, Color, u0, v1};
      vertices[3] = {x1, y1, bottomZ, rhw, Color, u1, v1};
      if (turned) {
        D3DXMATRIX scale, rotation, transform;
        D3DXMatrixScaling(&scale, part.scaleX, part.scaleY, 1);
        D3DXMatrixRotationYawPitchRoll(&rotation, part.rotationY, part.rotationX, angle);
        // D3DX multiplies row vectors, so the scale applies before the rotation. Both act on
        // screen pixels about the part's centre; just x and y are taken over, and the rows keep
        // the depth found above.
        transform = scale * rotation;
        float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        for (uint32_t i = 0; i < 4; ++i) {
          D3DXVECTOR3 corner(vertices[i].x - cx, vertices[i].y - cy, 0), moved;
          D3DXVec3TransformCoord(&moved, &corner, &transform);
          vertices[i].x = moved.x + cx;
          vertices[i].y = moved.y + cy;
        }
      }
    }

    D3D_SetTexture(0, texture);
    // Vertices already in screen space are not lit by the device, so this is the end of the road
    // for unlit parts.
    if (!lit) {
      device->SetFVF(kScreenVertexFvf);
      device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kestrin::graphic::compute_primitive_count(D3DPT_TRIANGLESTRIP, count),
                              vertices, sizeof(ScreenVertex));
      continue;
    }
    LitVertex litVertices[6];
    for (uint32_t i = 0; i < count; ++i) {
      D3DXVECTOR3 screen(vertices[i].x, vertices[i].y, vertices[i].z), placedAt;
      // Turns the screen corners back through the device's own matrices. The device then
      // transforms them to the same spots, this time with lighting from the shared normal.
      D3DXVec3Unproject(&placedAt, &screen, &viewport, &projection, &view, &worldMatrix);
      litVertices[i] = {placedAt.x, placedAt.y, placedAt.z,    normal.x,
                        normal.y,   normal.z,   vertices[i].u, vertices[i].v};
    }
    device->SetFVF(kLitVertexFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kestrin::graphic::compute_primitive_count(D3DPT_TRIANGLESTRIP, count),
                            litVertices, sizeof(LitVertex));
  }

  // The tests inside the loop skip a part with continue and do not return, so the saved states are
  // put back even if nothing was drawn.
  device->SetRenderState(D3DRS_CULLMODE, savedCull);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, savedMip);
  if (lit) device->SetMaterial(&savedMaterial);
  Drawn = true;
}
