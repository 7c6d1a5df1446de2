#pragma once
// Sprite files (SPA2-SPA5, SPX0 and SPX3-SPX5) made in code, laid out as the
// loader reads them: header, the version-5 section table, textures, anchor
// lists, parts, part transforms, animation records and their script texts.

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

/// A texture record: an image name relative to the sprite file's folder and its blend mode.
struct SpriteTextureSpec {
  std::string name;
  uint32_t blend = 0;
};

/// A part record.
struct SpritePartSpec {
  uint16_t texture = 0;
  int16_t frame = 0;
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t offsetX = 0, offsetY = 0;
};

/// A part transform record (version 5).
struct SpriteTransformSpec {
  uint16_t frame = 0;
  uint16_t index = 0;
  float rotation[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
};

/// An animation record with its script text.
struct SpriteAnimationSpec {
  std::string name;
  std::string script;
};

/// What a sprite file holds.
struct SpriteFileLayout {
  std::string magic = "SPA5";  ///< the four header letters, written as given
  std::vector<SpriteTextureSpec> textures;
  /// Packed points per frame; version 3 writes two per list, padding with 0x7FFF7FFF.
  std::vector<std::vector<uint32_t>> anchors;
  /// The header's anchor-list count when not -1 (versions without lists still carry it).
  int anchorCount = -1;
  std::vector<SpritePartSpec> parts;
  std::vector<SpriteTransformSpec> transforms;
  std::vector<SpriteAnimationSpec> animations;
};

/// A point as the file packs it: x in the low half, y in the high half.
uint32_t PackSpritePoint(int16_t x, int16_t y);
/// The bytes of a sprite file.
std::string SpriteFile(const SpriteFileLayout& layout);

}  // namespace testkit
