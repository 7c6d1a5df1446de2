#pragma once
// The loaded content of one SPA/SPX sprite file: textures with their blend
// modes, the parts of every frame, the anchor lists, the sounds and the
// animation scripts compiled into 16-bit command words. One copy is shared
// by every sprite made from the same file.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/SettingValues.h"
#include "app/dx/D3DTexture.h"

class DSSound;

/// Limits of one sprite file.
inline constexpr int kSpriteMaxTextures = 256;
inline constexpr int kSpriteMaxSounds = 64;
inline constexpr size_t kSpriteScriptBytes = 65536;
/// The frame time every script starts with, in milliseconds.
inline constexpr int kSpriteDefaultFrameTime = 20;

/// Command and item words of a compiled script.
namespace sprite_word {
inline constexpr uint16_t kEnd = 0xFFFF;
inline constexpr uint16_t kFrameTime = 0xFFFE;
inline constexpr uint16_t kPattern = 0xFFFD;
inline constexpr uint16_t kMove = 0xFFFC;
inline constexpr uint16_t kPatternEnd = 0xFF01;
inline constexpr uint16_t kEvent = 0xFF03;
inline constexpr uint16_t kSound = 0xFF04;
/// Frame numbers lie below this word.
inline constexpr uint16_t kFirstMarker = 0xFF00;
}  // namespace sprite_word

/// One anchor point: two signed 16-bit values.
struct SpritePoint {
  int16_t x = 0;
  int16_t y = 0;
};

/// One part of a frame.
struct SpritePart {
  int16_t frame = 0;
  uint16_t texture = 0;
  int32_t offsetX = 0, offsetY = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;   ///< source rectangle in texels
  float rotationX = 0, rotationY = 0, rotationZ = 0;  ///< radians
  float scaleX = 1, scaleY = 1, scaleZ = 1;
};

/// One animation: its total frame time and where its compiled block starts.
struct SpriteAnimation {
  std::string name;
  int totalMilliseconds = 0;
  size_t block = 0;     ///< word index of the block's length word
  size_t commands = 0;  ///< word index of its first command
};

/// The shared content of one loaded sprite file.
class SpriteData {
 public:
  ~SpriteData();
  SpriteData() = default;
  SpriteData(const SpriteData&) = delete;
  SpriteData& operator=(const SpriteData&) = delete;

  std::string Path;  ///< the resolved path
  int TextureCount = 0, PartCount = 0, AnchorCount = 0, AnimationCount = 0, SoundCount = 0;
  bool Spx = false;         ///< "SPX" file: moves in floats on three axes
  bool HasAnchors = false;  ///< the version carries anchor lists
  std::vector<std::vector<SpritePoint>> Anchors;
  std::vector<D3DTextureHolder> Textures;
  std::vector<uint32_t> BlendModes;
  std::vector<std::shared_ptr<DSSound>> Sounds;
  std::vector<SpritePart> Parts;
  std::vector<uint16_t> Scripts;  ///< every compiled block, at most 65,536 bytes
  std::vector<SpriteAnimation> Animations;
  std::unordered_map<std::string, int> NameIndex;  ///< upper-cased name to animation

  /// The anchor list of a frame, or null (no lists, or no list for it).
  const std::vector<SpritePoint>* AnchorList(int frame) const;
  /// The animation of an upper-cased name, or -1.
  int Find(const std::string& upperName) const;
  /// Drops the textures and sounds (each by its own count).
  void ReleaseResources();
};

/// Loads a sprite file of a resolved path with mip levels for its textures; null on failure.
std::shared_ptr<SpriteData> LoadSpriteData(const char* path, uint32_t mipLevels);
/// A loaded file of that path (any case), or null.
std::shared_ptr<SpriteData> FindLoadedSpriteData(const char* path);
/// Upper-cases ASCII letters, leaving double-byte characters whole.
std::string SpriteUpperName(const char* name);
