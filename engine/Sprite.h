#pragma once
// A 2D frame animation played from a sprite file: it walks the compiled
// script of its animation, shows one frame at a time, moves itself, fires
// events, plays sounds and draws its current frame flat on the screen or in
// the 3D scene. Every live sprite is in one list, advanced and drawn once a
// frame unless its owner drives it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/FrameServices.h"
#include "engine/SpriteData.h"
#include "platform/d3dx9/D3DXMath.h"
#include "platform/win32/Window.h"

/// Sprite flags.
inline constexpr uint32_t SPRITE_VISIBLE = 0x1;
inline constexpr uint32_t SPRITE_FLIP_X = 0x2;
inline constexpr uint32_t SPRITE_FLIP_Y = 0x4;
inline constexpr uint32_t SPRITE_PLAYING = 0x8;
inline constexpr uint32_t SPRITE_LOOP = 0x10;
inline constexpr uint32_t SPRITE_UPRIGHT = 0x400;
inline constexpr uint32_t SPRITE_LIT = 0x800;
inline constexpr uint32_t SPRITE_POINT_MIP = 0x1000;
inline constexpr uint32_t SPRITE_NO_DEPTH_CLIP = 0x10000;

/// The blend mode that uses each texture's own mode.
inline constexpr uint32_t kSpriteTextureBlend = 5;

/// One sprite animation.
class ISprite {
 public:
  /// (sprite, scaled elapsed seconds): false stops the update.
  using UpdateFn = std::function<bool(ISprite&, double)>;
  /// (sprite, overshoot seconds): false stops the update.
  using EndFn = std::function<bool(ISprite&, double)>;
  /// (sprite, event index 0-25): false deletes the sprite.
  using EventFn = std::function<bool(ISprite&, int)>;

  /// Links the sprite into the live list and takes the next serial number.
  ISprite();
  /// Releases the file and leaves the live list.
  ~ISprite();
  ISprite(const ISprite&) = delete;
  ISprite& operator=(const ISprite&) = delete;

  /// Resolves the name with the sprite kind and loads or shares the file; false when it cannot be loaded.
  bool Load(const char* name, uint32_t mipLevels);
  /// Selects an animation, replaces the flags and shows its first frame; false for no file or an unknown
  /// name.
  bool SetAnimation(double startSeconds, const char* name, uint32_t flags);
  /// Advances the script; false for no file, a callback that said stop, or a deleted sprite.
  bool Update(double seconds) { return Advance(seconds, false); }
  /// The index of an animation (any case), or -1.
  int FindAnimation(const char* name) const;
  /// An animation's total frame time in seconds (null or empty: the current one); 0 when unknown.
  double GetAnimationLength(const char* name) const;
  /// Draws the current frame flat on the screen; setBlend false keeps the caller's blend states.
  void Draw(bool setBlend);
  /// Draws the current frame as camera-facing quads in the 3D scene for one render pass (0-5).
  void DrawBillboard(int pass);
  /// Copies all state of another sprite, its file included.
  void CopyState(const ISprite& other);
  /// What the sprite's "delete" does: releases the file and leaves the live list.
  void Destroy();
  /// The blend mode a part of a texture draws with.
  uint32_t EffectiveBlend(uint32_t textureMode) const;
  /// The anchor list of the current frame, or null.
  const std::vector<SpritePoint>* CurrentAnchors() const;

  std::shared_ptr<SpriteData> Data;  ///< the shared file, or none
  uint32_t Flags = 0;
  D3DXVECTOR3 Offset3D{0, 0, 0};  ///< SPX moves accumulate here
  D3DXVECTOR3 Position{0, 0, 0};  ///< SPA moves accumulate in x and y
  D3DXVECTOR3 Step{0, 0, 0};      ///< move step per frame
  float Rotation = 0;             ///< radians about the screen axis
  double TotalTime = 0, PatternDuration = 0, PatternTime = 0, FrameTimer = 0;
  int CurrentFrame = 0;
  int FrameTime = kSpriteDefaultFrameTime;  ///< milliseconds
  int MoveSteps = 0, MovesDone = 0;
  bool PatternRunning = false;
  std::string AnimationName;
  /// Word indexes into the file's scripts: start of the script, pattern position, next command (-1: none).
  long ScriptStart = -1, PatternPos = -1, NextCommand = -1;
  RECT Bounds{0, 0, 0, 0};
  bool Drawn = false;  ///< drawn this frame
  uint32_t BlendMode = kSpriteTextureBlend;
  float ScaleX = 1, ScaleY = 1, DepthPull = 1;
  uint32_t Color = 0xFFFFFFFF;
  float Brightness = 1;
  double TimeScale = 1;
  uint32_t Filter = 0;   ///< 0 keeps the device's filter
  uint32_t Managed = 0;  ///< not 0: the owner updates and draws the sprite
  float PixelsPerUnit = 64, DepthScale = 1;
  int32_t OwnerSlots[64] = {};
  UpdateFn UpdateCallback;
  EndFn EndCallback;
  EventFn EventCallback;
  uint64_t Serial = 0;
  bool FirstFrameDue = false;
  bool Linked = false;  ///< in the live list (cleared by `Destroy`)

 private:
  bool Advance(double seconds, bool starting);
  bool FinishPattern();
  void ApplyStep(int times);
  bool PlayMarkers();
  /// Fires the event item at the pattern position; false when its callback deleted the sprite.
  bool FireEvent(const SpriteData& file);
  void PlaySound(int index);
};

/// The sprite lock (recursive): the live list, the loaded files and a sprite being made off the window
/// thread. A worker holds it while it makes and sets up its sprite, so the frame never sees one half made.
std::recursive_mutex& SpriteLock();
/// Constructs a sprite and loads it; null when loading fails.
std::shared_ptr<ISprite> CreateSprite(const char* name, uint32_t mipLevels);
/// The once-a-frame advance of every live sprite that no owner drives (0: only the drawn marks clear).
void UpdateSprites(double seconds);
/// Draws every live, visible sprite with a file that no owner drives and that was not drawn this frame.
void DrawSprites();
/// The live sprites in creation order (a copy: the list may change while it is walked).
std::vector<ISprite*> LiveSpriteList();

/// The sprites as the frame step advances and draws them.
class SpriteFrameLayer : public FrameLayer {
 public:
  void Update(double seconds) override { UpdateSprites(seconds); }
  void Draw() override { DrawSprites(); }
};
