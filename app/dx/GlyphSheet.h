#pragma once
// The glyph sheet: a texture of square icon cells that texts show in braces.
// One global sheet serves every font without a sheet of its own.

#include <cstdint>
#include <mutex>

#include "app/dx/D3DTexture.h"

/// A sheet of icon cells: its texture (or none), cells per row, rows and cell size in pixels.
struct GlyphSheet {
  D3DTextureHolder Texture;
  int32_t Columns = 16;
  int32_t Rows = 16;
  int32_t CellSize = 16;
  /// The source rectangle of a cell in the texture.
  RECT CellRect(int32_t cell) const;
};

/// The font lock (recursive): the font list, the global glyph sheet, font creation and destruction.
std::recursive_mutex& FontLock();
/// Holds the Direct3D lock and then the font lock: font work creates and
/// releases textures, so every taker keeps this one order.
class FontLockScope {
 public:
  FontLockScope() : d3d_(D3DLock()), font_(FontLock()) {}

 private:
  std::lock_guard<std::recursive_mutex> d3d_;
  std::lock_guard<std::recursive_mutex> font_;
};
/// The global glyph sheet ({none, 16, 16, 16} until one is loaded).
GlyphSheet& GlobalGlyphSheet();
/// Loads an image as the global glyph sheet; whether a sheet texture is set afterwards.
bool LoadGlyphSheet(const char* path, int32_t columns, int32_t rows, int32_t cellSize);
/// Makes a texture (taking over the caller's reference, or none) the global sheet, releasing the previous
/// one.
void SetGlyphSheet(D3DTexture* texture, int32_t columns, int32_t rows, int32_t cellSize);
/// Resets the global sheet to {none, 16, 16, 16}.
void ReleaseGlyphSheet();
/// The sheet's sizes and its texture's name (null without a texture).
const char* GetGlyphSheetInfo(int32_t* columns, int32_t* rows, int32_t* cellSize);
/// Draws a cell of the global sheet onto a rectangle; S_FALSE without a sheet texture.
HRESULT DrawGlyphSheetCell(const RECT* rect, int32_t cell, D3DCOLOR color);
/// Sets the stage-0 filters for icons: point when drawn at the sheet's cell size, else linear.
void SetIconFilters(int32_t drawnSize, int32_t cellSize);
