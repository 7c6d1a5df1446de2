#pragma once
// Billboards and their kinds, held per blend index by a vertex manager that
// updates them and draws them in runs of equal texture, depth test and
// vertex format from one fixed vertex array.

#include <cstdint>
#include <vector>

#include "effect/Effect.h"
#include "effect/EffectAssets.h"
#include "effect/EffectHelpers.h"

/// Start values of a billboard.
struct BillboardDesc {
  float position[3] = {0, 0, 0};
  /// Half extents in world units.
  float size[2] = {1, 1};
  /// The anchor inside the quad, -1..1 (0 the centre).
  float pivot[2] = {0, 0};
  /// Radians in the screen plane.
  float angle = 0;
  D3DCOLOR color = 0xFFFFFFFF;
  /// u0, v0, u1, v1 as fractions of the image.
  float rect[4] = {0, 0, 1, 1};
};

/// A description with pivot 0; a null rectangle is the whole image.
BillboardDesc MakeBillboardDesc(const D3DXVECTOR3& position, float sizeX, float sizeY, float angle, D3DCOLOR color,
                                const float* rect = nullptr);

/// One animated value: callback, curve and two parameter blocks.
struct EffectChannel {
  ChannelFn fn = ChannelNoop;
  EffectCurve curve = nullptr;
  float p1[4] = {0, 0, 0, 0};
  float p2[4] = {0, 0, 0, 0};
  bool IsNoop() const { return fn == ChannelNoop; }
};

/// Billboard channel numbers; the ending-mask bit of channel i is 1 << (i + 1).
enum BillboardChannel : int { kChPosition, kChSize, kChPivot, kChAngle, kChColor, kChAlpha, kChRect, kChCount };

/// Vertex formats and strides of the kinds.
inline constexpr uint32_t kScreenFvf = 452;  // XYZRHW | DIFFUSE | SPECULAR | TEX1
inline constexpr uint32_t kWorldFvf = 450;   // XYZ | DIFFUSE | SPECULAR | TEX1
inline constexpr uint32_t kScreenStride = 32;
inline constexpr uint32_t kWorldStride = 28;
/// Vertices of the shared batch array, and quads of the shared index array.
inline constexpr uint32_t kBatchVertices = 1024;
inline constexpr uint32_t kBatchQuads = 256;
/// The blend index whose colours are premultiplied.
inline constexpr int32_t kPremultipliedBlend = 4;
/// Number of blend indices (and vertex managers).
inline constexpr int32_t kBlendCount = 16;

class CVertexMgr;

/// A textured quad facing the screen.
class CBillboard {
 public:
  CBillboard(double life, const BillboardDesc& desc, int32_t blend);
  CBillboard(const CBillboard& other) = default;
  CBillboard& operator=(const CBillboard&) = delete;
  virtual ~CBillboard() = default;

  /// Evaluates the channels; false ends the billboard.
  virtual bool Update(double dt);
  /// Draws this billboard alone; false when nothing was drawn.
  virtual bool Draw();
  /// Writes its vertices; answers how many (0 behind the camera).
  virtual uint32_t WriteVertices(uint8_t* out);
  virtual uint32_t GetFVF() const { return kScreenFvf; }
  virtual uint32_t GetStride() const { return kScreenStride; }
  /// Left, top, right, bottom spanned in the x/y plane.
  void GetRect(float* out) const;

  /// Sets a channel (parameter blocks of up to 4 floats; null leaves zeros).
  void SetChannel(int which, ChannelFn fn, EffectCurve curve, const float* p1 = nullptr,
                  const float* p2 = nullptr);

  int32_t slot_ = -1;
  int32_t blend_ = 0;
  BillboardDesc base_;
  double life_ = 0;
  float baseAlpha_ = 1;
  uint32_t flags_ = 0;
  uint32_t updateGroup_ = kGroupOrdinary;
  uint32_t drawMask_ = 1;
  double age_ = 0;
  double timeScale_ = 1.0;
  EffectTexture texture_;
  int32_t depthTest_ = 1;
  BillboardDesc current_;
  EffectChannel channels_[kChCount];
  uint32_t endingMask_ = 0;

 protected:
  /// Diffuse colour as written (premultiplied for blend index 4).
  D3DCOLOR VertexColor(D3DCOLOR color) const;
};

/// A sprite-sheet animation record.
struct SpriteSheet {
  /// 1 loop, 2 hold the last frame, else the first frame.
  int32_t mode = 1;
  double duration = 1;
  float cellWidth = 1, cellHeight = 1;
  uint32_t columns = 1;
  uint32_t frameCount = 1;
  uint32_t firstFrame = 0;
  EffectCurve curve = T_LERP;
};

/// The frame rectangle of a sheet at an age.
void SpriteFrameRect(const SpriteSheet& sheet, double age, float* rect);
/// Period boundaries passed in the last step (0 for period 0).
int32_t CountPeriods(double period, double age, double dt);

/// A billboard that walks a sprite sheet.
class CBBSprite : public CBillboard {
 public:
  CBBSprite(double life, const BillboardDesc& desc, int32_t blend, const SpriteSheet& sheet)
      : CBillboard(life, desc, blend), sheet_(sheet) {}
  bool Update(double dt) override;
  SpriteSheet sheet_;
};

/// A billboard that leaves after-images.
class CBBAfter : public CBillboard {
 public:
  CBBAfter(double life, const BillboardDesc& desc, int32_t blend, double period, double afterLife)
      : CBillboard(life, desc, blend), period_(period), afterLife_(afterLife) {}
  bool Update(double dt) override;
  virtual void SpawnAfterImage();
  double period_ = 0.05;
  double afterLife_ = 0.1;
};

/// One triangle with its own corners, batched with quads.
class CTriangle : public CBillboard {
 public:
  CTriangle(double life, const BillboardDesc& desc, int32_t blend) : CBillboard(life, desc, blend) {}
  uint32_t WriteVertices(uint8_t* out) override;
  bool Draw() override;
  D3DXVECTOR3 corners_[3];
  float uv_[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  D3DCOLOR cornerColors_[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  bool align_ = false;
  D3DXVECTOR3 axis_{0, 1, 0};
};

/// A quad in world space.
class CPrimitive : public CBillboard {
 public:
  CPrimitive(double life, const BillboardDesc& desc, int32_t blend) : CBillboard(life, desc, blend) {}
  uint32_t WriteVertices(uint8_t* out) override;
  uint32_t GetFVF() const override { return kWorldFvf; }
  uint32_t GetStride() const override { return kWorldStride; }
  D3DXVECTOR3 axis_{0, 1, 0};
  bool align_ = false;
  bool faceCamera_ = false;
};

/// The effect that holds, updates and draws the billboards of one blend index.
class CVertexMgr : public CEffect {
 public:
  explicit CVertexMgr(int32_t blend);
  ~CVertexMgr() override;
  bool Update(double dt) override;
  bool Draw() override;

  /// Hands a billboard to the manager of its blend index (made when missing);
  /// answers it, or null (and deletes it) when that fails.
  static CBillboard* Add(CBillboard* billboard);
  /// The manager of a blend index, or null.
  static CVertexMgr* Get(int32_t blend);
  /// Live billboards held.
  size_t LiveCount() const { return billboards_.size() - freeList_.size(); }

  std::vector<CBillboard*> billboards_;
  std::vector<int32_t> freeList_;
  int32_t blend_;

 private:
  void Take(CBillboard* billboard);
  void End(CBillboard* billboard);
  void Flush();
  uint32_t batchFvf_ = 0;
  uint32_t batchStride_ = 0;
  int32_t batchDepth_ = 1;
  D3DTexture* batchTexture_ = nullptr;
  uint32_t batchCount_ = 0;
};
