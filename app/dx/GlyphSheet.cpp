/*
 * Keeps one global sheet of icon cells and draws single cells from it. Loading and releasing both
 * end in SetGlyphSheet, which swaps texture and sizes together under the font lock, so a reader
 * holding that lock sees a matching set. Drawing turns a cell number into a source rectangle,
 * picks a filter from the drawn size and puts the device's filters back afterwards.
 */
#include "app/dx/GlyphSheet.h"

#include <algorithm>
#include <cstdint>

#include "app/dx/D3DApplication.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"

RECT GlyphSheet::CellRect(int32_t cell) const {
  // Cell numbers come from texts: a far-off one must not overflow the arithmetic.
  auto at = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // Cells are numbered row by row: with 16 columns of 16 pixels, cell 35 is column 3, row 2,
  // giving left 48, top 32, right 64, bottom 48. Columns must not be 0.
  const int64_t column = cell % Columns, row = cell / Columns;
  return RECT{at(column * CellSize), at(row * CellSize), at((column + 1) * CellSize), at((row + 1) * CellSize)};
}

std::recursive_mutex& FontLock() {
  static std::recursive_mutex lock;
  return lock;
}

GlyphSheet& GlobalGlyphSheet() {
  static GlyphSheet sheet;
  return sheet;
}

void SetGlyphSheet(D3DTexture* texture, int32_t columns, int32_t rows, int32_t cellSize) {
  FontLockScope lock;
  GlyphSheet& sheet = GlobalGlyphSheet();
  sheet.Texture.reset(texture);
  sheet.Columns = columns;
  sheet.Rows = rows;
  sheet.CellSize = cellSize;
}

bool LoadGlyphSheet(const char* path, int32_t columns, int32_t rows, int32_t cellSize) {
  FontLockScope lock;
  // A sheet without cells would divide by zero when a cell is looked up.
  if (columns <= 0 || rows <= 0 || cellSize <= 0) {
    LogPrintf("LoadGlyphSheet: bad sheet size %d x %d, %d \"%s\"", columns, rows, cellSize,
              LoggedPath(path, "(NULL)"));
    // The sheet loaded before stays in use.
    return false;
  }
  D3DTexture* texture = nullptr;
  if (path) LoadTexture(path, &texture, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
  // Runs even when the path is null or loading produced no texture, so the previous sheet is
  // replaced in that case too.
  SetGlyphSheet(texture, columns, rows, cellSize);
  return bool(GlobalGlyphSheet().Texture);
}

void ReleaseGlyphSheet() { SetGlyphSheet(nullptr, 16, 16, 16); }

const char* GetGlyphSheetInfo(int32_t* columns, int32_t* rows, int32_t* cellSize) {
  FontLockScope lock;
  const GlyphSheet& sheet = GlobalGlyphSheet();
  if (columns) *columns = sheet.Columns;
  if (rows) *rows = sheet.Rows;
  if (cellSize) *cellSize = sheet.CellSize;
  // The pointer leads into the texture's own name, so it is valid only while that texture stays
  // alive.
  return sheet.Texture ? sheet.Texture->Name.c_str() : nullptr;
}

void SetIconFilters(int32_t drawnSize, int32_t cellSize) {
  if (!D3dapp || !D3dapp->Device) return;
  // At equal size texels map one to one and point sampling keeps them sharp; scaled icons need
  // blending.
  uint32_t filter = drawnSize == cellSize ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  D3dapp->Device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  D3dapp->Device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
}

HRESULT DrawGlyphSheetCell(const RECT* rect, int32_t cell, D3DCOLOR color) {
  FontLockScope lock;
  const GlyphSheet& sheet = GlobalGlyphSheet();
  if (!sheet.Texture) return S_FALSE;
  if (!rect || !D3dapp || !D3dapp->Device) return E_FAIL;
  IDirect3DDevice9* device = D3dapp->Device.get();
  // The filters are device state shared with other drawing, so they are read here and restored
  // after the cell is drawn.
  uint32_t minFilter = 0, magFilter = 0;
  device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
  // The shorter side counts as the drawn size: a 16 x 20 rectangle with 16-pixel cells still uses
  // point sampling.
  SetIconFilters(std::min(rect->right - rect->left, rect->bottom - rect->top), sheet.CellSize);
  RECT source = sheet.CellRect(cell);
  HRESULT hr = sheet.Texture->DrawRect(rect, &source, color);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
  return hr;
}
