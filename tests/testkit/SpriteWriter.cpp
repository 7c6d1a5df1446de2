/*
 * Serialises a SpriteFileLayout into little-endian bytes in one forward pass. Sections are
 * appended in order and their start offsets noted on the way. The section table and the animation
 * records hold values known later, so they are reserved as zeros and filled in through Set16 and
 * Set32. The fourth magic character picks the version, which decides whether the table and
 * transforms appear and how anchor lists are written.
 */
#include "tests/testkit/SpriteWriter.h"

#include <algorithm>
#include <cstring>

namespace testkit {
namespace {

void Put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, uint16_t(v & 0xFFFF));
  Put16(out, uint16_t(v >> 16));
}
// Copies the float's bit pattern unchanged into an integer, so the bytes follow the same order as
// other fields.
void PutFloat(std::string& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(out, bits);
}
// Overwrites bytes in place; all four must already exist in out.
void Set32(std::string& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
void Set16(std::string& out, size_t at, uint16_t v) {
  out[at] = char(v & 0xFF);
  out[at + 1] = char(v >> 8);
}

}  // namespace

// Going through uint16_t stops a negative x from spilling into y's half: (-1, 2) packs to
// 0x0002FFFF.
uint32_t PackSpritePoint(int16_t x, int16_t y) { return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16; }

std::string SpriteFile(const SpriteFileLayout& layout) {
  // A magic shorter than four characters is treated as version 5, though it is written padded with
  // spaces.
  char version = layout.magic.size() >= 4 ? layout.magic[3] : '5';
  bool table = version == '5';
  bool variable = version == '5' || version == '4';
  bool fixed = version == '3';
  std::string out = layout.magic.substr(0, 4);
  out.resize(4, ' ');
  Put16(out, uint16_t(layout.textures.size()));
  Put16(out, uint16_t(layout.parts.size()));
  Put16(out, uint16_t(layout.anchorCount >= 0 ? layout.anchorCount : int(layout.anchors.size())));
  Put16(out, uint16_t(layout.animations.size()));
  size_t tableAt = out.size();
  if (table) out.append(24, '\0');

  size_t textureAt = out.size();
  for (const auto& t : layout.textures) {
    // Cutting at 251 leaves at least one NUL in the 252-byte field.
    std::string name = t.name.substr(0, 251);
    name.resize(252, '\0');
    out += name;
    Put32(out, t.blend);
  }
  size_t anchorAt = out.size();
  for (const auto& list : layout.anchors) {
    if (variable) {
      Put32(out, uint32_t(list.size()));
      for (uint32_t p : list) Put32(out, p);
    } else if (fixed) {
      for (size_t k = 0; k < 2; ++k) Put32(out, k < list.size() ? list[k] : 0x7FFF7FFFu);
    }
  }
  size_t partAt = out.size();
  for (const auto& p : layout.parts) {
    Put16(out, p.texture);
    Put16(out, uint16_t(p.frame));
    Put16(out, uint16_t(p.x));
    Put16(out, uint16_t(p.y));
    Put16(out, uint16_t(p.width));
    Put16(out, uint16_t(p.height));
    Put16(out, uint16_t(p.offsetX));
    Put16(out, uint16_t(p.offsetY));
  }
  // Stays 0 in the table when there are no transforms.
  size_t transformAt = 0;
  if (table && !layout.transforms.empty()) {
    transformAt = out.size();
    Put32(out, uint32_t(layout.transforms.size()));
    for (const auto& t : layout.transforms) {
      Put16(out, t.frame);
      Put16(out, t.index);
      for (float r : t.rotation) PutFloat(out, r);
      for (float s : t.scale) PutFloat(out, s);
    }
  }
  size_t animationAt = out.size();
  // All records are reserved before the first script, which keeps them contiguous: with two
  // animations the first script starts 72 bytes after animationAt.
  out.append(layout.animations.size() * 36, '\0');
  for (size_t i = 0; i < layout.animations.size(); ++i) {
    const auto& a = layout.animations[i];
    size_t record = animationAt + i * 36;
    std::memcpy(&out[record], a.name.data(), std::min<size_t>(a.name.size(), 31));
    // The offset counts from the file's start and must be taken before the script is appended. It
    // has 16 bits, so scripts need to start below 65536.
    Set16(out, record + 32, uint16_t(out.size()));
    Set16(out, record + 34, uint16_t(a.script.size()));
    out += a.script;
  }
  if (table) {
    Set32(out, tableAt, 24);
    Set32(out, tableAt + 4, uint32_t(textureAt));
    Set32(out, tableAt + 8, uint32_t(anchorAt));
    Set32(out, tableAt + 12, uint32_t(partAt));
    Set32(out, tableAt + 16, uint32_t(transformAt));
    Set32(out, tableAt + 20, uint32_t(animationAt));
  }
  return out;
}

}  // namespace testkit
