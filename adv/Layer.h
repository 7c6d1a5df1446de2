#pragma once
// The picture layers: one ordered list of named layers, each a textured
// quad (CLayer) or a sprite animation (CSprite), with their own effect lists
// and an optional rule-image transition; advanced and sorted once a frame
// and drawn in order by the adventure draw.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "adv/EffectEntry.h"
#include "app/dx/D3DEffect.h"
#include "app/dx/D3DPlane.h"
#include "engine/Sprite.h"

/// A picture, colour or capture layer.
class CLayer : public D3DPlane {
 public:
  ~CLayer() override;
  /// Rebuilds the quad from the kept picture size and repeats (and a rule coordinate set when asked).
  HRESULT BuildQuad(float width, float height, float u1, float v1, bool ruleCoordinates);

  std::vector<EffectEntry> effects;
  float repeatU = 1.0f, repeatV = 1.0f;
  float shakeX = 0, shakeY = 0, shakeOriginX = 0, shakeOriginY = 0;
  double shakeTime = 0;
  float scrollU = 0, scrollV = 0;
  int32_t ruleCoordinatesWanted = 0;
  int32_t moving = 0;
  float layerScale = 1.0f;
  /// The picture's size and texture extent, kept to rebuild the quad.
  float quadWidth = 0, quadHeight = 0, quadU = 1, quadV = 1;
};

/// A sprite layer.
class CSprite : public ISprite {
 public:
  std::string name;
  std::vector<EffectEntry> effects;
  float shakeX = 0, shakeY = 0, shakeOriginX = 0, shakeOriginY = 0;
  double shakeTime = 0;
  int32_t moving = 0;
  bool visible = true;
};

/// One entry of the layer list.
struct LayerEntry {
  int32_t kind = 0;  ///< 0 picture, colour or capture; 1 standing picture; 2 sprite
  int32_t priority = 0;
  std::string name;
  std::shared_ptr<CLayer> plane;
  std::unique_ptr<CSprite> sprite;
  D3DTextureHolder rule;
  /// The shared effect "transition" and its technique "universal" (null: the alpha-test wipe).
  std::shared_ptr<D3DEffect> shader;
  D3DXHANDLE technique = nullptr;
  float smooth = 0;
};

namespace layer_kind {
inline constexpr int32_t kPicture = 0, kStanding = 1, kSprite = 2;
}

/// The list, in insertion order until sorted.
std::list<LayerEntry>& Layers();
/// The name `_effect`, `_patch` and `_trans` act on when given an empty one.
std::string& CurrentLayerName();

LayerEntry* FindLayer(const char* prefix);
LayerEntry* FindLayerOfPlane(const CLayer* plane);
CLayer* FindPlaneLayer(const char* name);
CSprite* FindSpriteLayer(const char* name);
/// Null removes all; "*name" keeps only those named name; any other name removes those of that name.
void RemoveLayers(const char* name);
/// The stable sort by priority (larger x first between two planes of the same priority).
void SortLayers();

HRESULT CreateColorLayer(const char* name, uint32_t color, int32_t priority, float width, float height);
/// `file` names a picture of the picture kind, or "#name" copies a plane layer.
HRESULT LoadPictureLayer(const char* file, int32_t kind, int32_t priority, float repeatU, float repeatV,
                         const char* name);
/// A copy of the back buffer (source null) or of the source layer's texture, scaled; 1 when the source
/// layer does not exist.
HRESULT CaptureToLayer(const char* name, const char* source, float scale, int32_t priority);
/// A sprite layer from a sprite file, or "#name" copies a sprite layer; null when it cannot be made.
CSprite* CreateSpriteLayer(const char* name, const char* file);

/// Repeat capture: every `interval` seconds the back buffer is copied again into the named layer.
void SetRepeatCapture(const char* layerName, double interval);

void UpdateLayers(double dt);
void DrawLayers(float scale);
/// DrawLayers(1.0) from outside the frame's scene (the capture commands).
void DrawLayersForCapture();

/// Runs a layer's effects for one frame; false: the layer is to be removed.
bool AdvanceEffects(CLayer& layer, double dt);
bool AdvanceEffects(CSprite& sprite, double dt);
/// Hands the pending list to a layer (0 replace, 1 in front, 2 at the end; others drop it).
void ApplyEffects(CLayer& layer, int mode);
void ApplyEffects(CSprite& sprite, int mode);

/// The crossfade of the whole picture ("FADE" at priority 199).
void FadeScreen(double duration);
/// The rule-image transition of a layer (by prefix; empty: the current layer).
void SetTransition(const char* layerName, const char* ruleImage, float smooth);
/// The curtain over the margins.
void SetCurtain(bool closing, double duration);
void DrawCurtain();
/// The curtain's progress p in [0, 1] (the alpha is p × 255 and the bars reach min(2p, 1)).
double CurtainProgress();

