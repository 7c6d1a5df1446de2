#pragma once
// The looks of menu2 widgets, kept apart from their logic: the frame around a
// grid menu, its cursor bar, scroll bars, buttons and plain images. Each look
// owns its vertices, rebuilds them only after a setting changed, and draws
// through a transform that places, scales and fades the whole widget. The
// standard looks take their pictures from the six shared textures "frame0"
// to "frame5" and their border metrics from "mainFrame".

#include <cstdint>
#include <memory>
#include <vector>

#include "menu/Menu2Widgets.h"
#include "platform/d3dx9/D3DXMath.h"

class D3DTexture;

namespace menu2 {

/// A rectangle in floats.
struct FRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const FRect&) const = default;
};

/// A pre-transformed textured vertex (28 bytes).
struct TexVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(TexVertex) == 28);
/// A pre-transformed coloured vertex (20 bytes).
struct ColorVertex {
  float x, y, z, rhw;
  uint32_t color;
};
static_assert(sizeof(ColorVertex) == 20);

/// The colour with its alpha replaced by int(a × 255 + 0.5), clamped.
uint32_t ApplyAlpha(uint32_t color, float a);
/// Rounds half away from zero.
float RoundHalfAway(float x);
/// A corner coordinate on the pixel grid: int(c + 0.5) − 0.5.
float PixelAlign(float c);

/// Placement, scale and opacity of a look, with its matrix cached.
struct AppearanceTransform {
  float offsetX = 0, offsetY = 0, scale = 1, opacity = 1;
  bool cached = false;
  D3DXMATRIX matrix;

  /// Scaling by the scale, then translation by the offset (identity when neutral).
  const D3DXMATRIX& Matrix() const;
  /// Forgets the cached matrix (after the offset or scale changed).
  void Invalidate() { cached = false; }
  /// Sets the offset, dropping the cached matrix when it moved.
  void SetOffset(float x, float y);
  FRect TransformRect(float x1, float y1, float x2, float y2) const;
  D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p) const;
  bool TransformQuads(TexVertex* out, const D3DXVECTOR3* positions, int n) const;
  void TransformColorQuad(ColorVertex* out, const D3DXVECTOR3* positions) const;
  void FillAlpha(uint32_t* colors, int n) const;
  void ModulateColors(uint32_t* out, const uint32_t* colors) const;
};

/// The base of every look.
class CAppearance {
 public:
  CAppearance();
  virtual ~CAppearance();
  CAppearance(const CAppearance&) = delete;
  CAppearance& operator=(const CAppearance&) = delete;
  /// Slot 1: recomputes the vertices from the settings.
  virtual void Rebuild() = 0;
  /// Slot 2: draws with a transform.
  virtual void DrawImpl(const AppearanceTransform& t) = 0;
  /// Rebuilds when dirty, then draws.
  void Draw(const AppearanceTransform& t);
  /// The same inside a draw-state scope (smooth when the scale is not 1).
  void Render(const AppearanceTransform& t);

  uint32_t id = 0;
  bool dirty = true;
};

/// Quads of one texture drawn in one indexed draw.
struct QuadList {
  explicit QuadList(int capacity);
  /// Sets quad i: pixel-aligned corners from (x, y) of size (w, h), texture coordinates, white.
  void SetQuad(int i, float x, float y, float w, float h, float u0, float v0, float u1, float v1);
  void Draw(const AppearanceTransform& t);

  int count = 0;
  std::shared_ptr<D3DTexture> texture;
  std::vector<uint16_t> indices;
  std::vector<D3DXVECTOR3> positions;
  std::vector<TexVertex> vertices;
};

/// One textured quad.
class CImageAppearance : public CAppearance {
 public:
  explicit CImageAppearance(const float position[2]);
  ~CImageAppearance() override;
  void SetTexture(std::shared_ptr<D3DTexture> texture, const FRect* source);
  void ReplaceTexture(std::shared_ptr<D3DTexture> texture);
  void UseWholeImage();
  void Rebuild() override;
  void DrawImpl(const AppearanceTransform& t) override;
  bool Usable() const;

  std::shared_ptr<D3DTexture> texture;
  uint8_t wholeImage = 1;
  FRect source;
  float uScale = 1, vScale = 1;
  float x = 0, y = 0;
  D3DXVECTOR3 corners[4];
  TexVertex vertices[4];
};

/// A frame around a content rectangle.
class CFrameAppearance : public CAppearance {
 public:
  CFrameAppearance();
  virtual void SetScale(float scale);
  virtual void SetOpacity(float opacity);
  virtual FRect GetContentRect(const AppearanceTransform& t) const;
  virtual FRect GetFrameRect(const AppearanceTransform& t) = 0;
  virtual void SetSize(float width, float height);

  float width = 0, height = 0;
  float scale = 1;
  float opacity = 1;
};

/// "Unknown": the frame metrics decide.
inline constexpr int32_t kMetricUnset = int32_t(0x80000000u);

/// The standard frame: background pattern, edges and corners.
class CStandardFrameAppearance : public CFrameAppearance {
 public:
  CStandardFrameAppearance(float width, float height);
  ~CStandardFrameAppearance() override;
  void Rebuild() override;
  void DrawImpl(const AppearanceTransform& t) override;
  FRect GetFrameRect(const AppearanceTransform& t) override;
  void GetBorderSize(int32_t* width, int32_t* height) const;
  void GetInsets(int32_t insets[4]) const;
  /// Left, top, right, bottom margins outside the content.
  void GetMargins(float margins[4]) const;

  int32_t borderWidth = kMetricUnset, borderHeight = kMetricUnset;
  int32_t insets[4] = {kMetricUnset, kMetricUnset, kMetricUnset, kMetricUnset};
  QuadList background{1}, verticalEdges{2}, horizontalEdges{2}, corners{4};
};

/// A button with one image per state.
class CButtonAppearance : public CAppearance {
 public:
  virtual FRect GetRect(const AppearanceTransform& t) = 0;
  virtual bool HitTest(float x, float y, const AppearanceTransform& t) = 0;
  int state = 0;
};

/// The standard arrow buttons of kinds 0-3.
class CStandardButtonAppearance : public CButtonAppearance {
 public:
  explicit CStandardButtonAppearance(int kind);
  ~CStandardButtonAppearance() override;
  void SetKind(int kind);
  void Rebuild() override {}
  void DrawImpl(const AppearanceTransform& t) override;
  FRect GetRect(const AppearanceTransform& t) override;
  bool HitTest(float x, float y, const AppearanceTransform& t) override;

  std::unique_ptr<CImageAppearance> images[3];
};

/// A scroll bar; local coordinates run along y.
class CScrollBarAppearance : public CAppearance {
 public:
  CScrollBarAppearance(int orientation, float length);
  virtual float EndPieces() const { return 1.0f; }
  virtual FRect ThumbRect(const AppearanceTransform& t) = 0;
  virtual FRect TrackRect(const AppearanceTransform& t) = 0;
  virtual FRect BeforeThumbRect(const AppearanceTransform& t) = 0;
  virtual FRect AfterThumbRect(const AppearanceTransform& t) = 0;
  bool HitThumb(float x, float y, const AppearanceTransform& t);
  bool HitBeforeThumb(float x, float y, const AppearanceTransform& t);
  bool HitAfterThumb(float x, float y, const AppearanceTransform& t);
  void SetRange();
  void SetThumbRatio(float ratio);
  void SetPosition(int position);
  void SetLength(float length);

  int orientation = 0;  ///< 1 horizontal
  float length = 0;
  int minimum = 0, maximum = 100;
  float thumbRatio = 0;
  int position = 0;
  bool matrixDirty = true;
};

/// The standard scroll bar drawn from "frame4".
class CStandardScrollBarAppearance : public CScrollBarAppearance {
 public:
  CStandardScrollBarAppearance(float length, int orientation, const float position[2],
                               const float factors[4]);
  ~CStandardScrollBarAppearance() override;
  void Rebuild() override;
  void DrawImpl(const AppearanceTransform& t) override;
  FRect ThumbRect(const AppearanceTransform& t) override;
  FRect TrackRect(const AppearanceTransform& t) override;
  FRect BeforeThumbRect(const AppearanceTransform& t) override;
  FRect AfterThumbRect(const AppearanceTransform& t) override;
  void UpdateMatrix();
  FRect PartRect(const AppearanceTransform& t, float x1, float y1, float x2, float y2);
  float ThumbOffset() const;

  float barX = -2, barY = 0;
  float factors[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  std::shared_ptr<D3DTexture> texture;
  D3DXMATRIX orientationMatrix;
  int quadCount = 0;
  D3DXVECTOR3 positions[12];
  TexVertex vertices[12];
};

/// A cursor bar over a cell.
class CCursorAppearance : public CAppearance {
 public:
  /// Slot 3: the cursor moved or its state changed.
  virtual void Rewind() {}
  float width = 0, height = 0;
  /// Not in front and focused (set by the grid menu).
  bool inactive = false;
  int state = 0;
};

/// The standard pulsing cursor bar.
class CStandardCursorAppearance : public CCursorAppearance, public CAdvancable {
 public:
  CStandardCursorAppearance();
  ~CStandardCursorAppearance() override;
  void Advance(double seconds) override { clock += seconds; }
  void Rebuild() override;
  void DrawImpl(const AppearanceTransform& t) override;
  void Rewind() override;

  uint8_t steady = 0;
  uint32_t colors[3] = {0xFF0000A0u, 0x000000A0u, 0x000000A0u};
  double clock = 0;
  D3DXVECTOR3 corners[4];
  uint32_t vertexColors[4] = {};
  ColorVertex vertices[4];
};

std::shared_ptr<CStandardFrameAppearance> MakeStandardFrameAppearance();
std::shared_ptr<CStandardButtonAppearance> MakeStandardButtonAppearance(int kind);
std::shared_ptr<CStandardScrollBarAppearance> MakeStandardScrollBarAppearance(float length, int orientation);
std::shared_ptr<CStandardCursorAppearance> MakeStandardCursorAppearance();

/// A texture by name kept only while somebody holds it.
struct CachedTexture {
  const char* name = nullptr;
  std::weak_ptr<D3DTexture> weak;
  std::shared_ptr<D3DTexture> Get();
};
/// The shared frame texture "frame0" … "frame5" (null when it can't load).
std::shared_ptr<D3DTexture> GetFrameTexture(int index);

/// The 64-byte frame metrics record.
struct FrameMetrics {
  int32_t borderWidth = 0, borderHeight = 0;
  int32_t insets[4] = {};  ///< left, top, right, bottom
  int32_t barAcross = 0, barAlong = 0;
  int32_t arrows[4][2] = {};  ///< up, down, left, right: x and y
};
/// The byte size of "mainFrame".
inline constexpr uint32_t kFrameMetricsBytes = 64;
/// Reads a record from 64 bytes.
FrameMetrics ParseFrameMetrics(const uint8_t* bytes);
/// The frame metrics, loaded from "mainFrame" on first need.
const FrameMetrics& GetFrameMetrics();
/// Loads "mainFrame" again (a wrong size is logged and keeps the previous record).
void ReloadFrameMetrics();

}  // namespace menu2
