/*
 * Holds the adventure's list of layers, creates them from colours, files, copies or screen
 * captures, and advances them over time. Each creating function first removes the layer of the
 * same name, then builds the new one and appends it only on success, so a failure leaves the name
 * without a layer. UpdateLayers sorts the list by priority, plays the effects, erases the layers
 * whose effects ask for removal and refreshes the repeated capture. Layers are found by name, and
 * pointers to them last only until their entry is removed.
 */
#include "adv/Layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adv/AdventureState.h"
#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "foundation/FileKind.h"
#include "foundation/Log.h"
#include "foundation/LoggedPath.h"
#include "foundation/NamePath.h"
#include "foundation/Timer.h"
#include "platform/win32/CodePage.h"

namespace {

// One repeated screen capture exists at a time; an interval of 0 means it is off.
struct RepeatCapture {
  std::string layer;
  double interval = 0, clock = 0;
};
RepeatCapture g_repeat;

// Layer names are CP932: letters compare without case, the second byte of a double-byte character as is.
bool SamePrefix(const std::string& name, const char* prefix, size_t length) {
  if (name.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char a = static_cast<unsigned char>(name[i]), b = static_cast<unsigned char>(prefix[i]);
    // A trail byte can have the value of an ASCII letter, so folding its case would make two
    // different characters equal. The length test keeps the read of the second byte within the
    // prefix.
    if (win32::IsDBCSLeadByte(a) && i + 1 < length) {
      if (a != b || name[i + 1] != prefix[i + 1]) return false;
      ++i;
      continue;
    }
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(a) != lower(b)) return false;
  }
  return true;
}

// With equal lengths the prefix test covers the whole name. Null matches nothing, not even an
// empty name.
bool SameName(const std::string& a, const char* b) { return b && a.size() == std::strlen(b) && SamePrefix(a, b, a.size()); }

IDirect3DDevice9* Device() { return D3dapp && D3dapp->Device ? D3dapp->Device.get() : nullptr; }

void AddEntry(int32_t kind, int32_t priority, const char* name, std::shared_ptr<CLayer> plane,
              std::unique_ptr<CSprite> sprite) {
  LayerEntry entry;
  entry.kind = kind;
  entry.priority = priority;
  entry.name = name ? name : "";
  entry.plane = std::move(plane);
  entry.sprite = std::move(sprite);
  // Appended without regard to priority; SortLayers puts it in its place on the next update.
  Layers().push_back(std::move(entry));
}

// Copies a surface (or, when the source is a picture texture, which cannot be stretched from, draws that
// texture) into a new render-target texture plane of the scaled size.
HRESULT CopyIntoPlane(IDirect3DSurface9* source, D3DTexture* sourceTexture, uint32_t width, uint32_t height,
                      float scale, CLayer& layer) {
  // A strong reduction would otherwise give an empty texture: 3 pixels at scale 0.25 come to 0.75,
  // cut to 0 and raised to 1.
  const uint32_t w = std::max(1u, uint32_t(float(width) * scale)), h = std::max(1u, uint32_t(float(height) * scale));
  HRESULT hr = layer.CreateTexture(w, h, D3DFMT_A8R8G8B8);
  if (FAILED(hr)) return hr;
  std::shared_ptr<IDirect3DSurface9> target;
  hr = layer.Texture->Texture2D() ? layer.Texture->Texture2D()->GetSurfaceLevel(0, &target) : E_FAIL;
  if (FAILED(hr)) return hr;
  RECT to{0, 0, int32_t(w), int32_t(h)};
  const D3DTEXTUREFILTERTYPE filter = scale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  if (!sourceTexture) return Device()->StretchRect(source, nullptr, target.get(), &to, filter);
  hr = D3D_SetRenderTarget(layer.Texture.get());
  if (FAILED(hr)) return hr;
  Device()->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  // Blending is off so that the picture's alpha is copied into the new texture instead of being
  // mixed with what the target holds.
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  {
    // A command may run this outside the frame's scene.
    const D3DSceneScope scene;
    hr = sourceTexture->Draw(&to, nullptr, 0xFFFFFFFF);
  }
  // Blending and the render target are reset even when the draw failed; its result is returned
  // only afterwards.
  Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  D3D_SetRenderTarget(nullptr);
  return hr;
}

}  // namespace

CLayer::~CLayer() { effects.clear(); }

HRESULT CLayer::BuildQuad(float width, float height, float u1, float v1, bool ruleCoordinates) {
  quadWidth = width, quadHeight = height, quadU = u1, quadV = v1;
  if (!ruleCoordinates) {
    // Direct3D 9 puts pixel centres on whole coordinates, so the corners lie half a pixel up and
    // left to line texels up with pixels. The corner order is that of a two-triangle strip.
    PlaneVertex quad[4] = {{-0.5f, -0.5f, 0.1f, 1, 0xFFFFFFFF, 0, 0},
                           {width - 0.5f, -0.5f, 0.1f, 1, 0xFFFFFFFF, u1, 0},
                           {-0.5f, height - 0.5f, 0.1f, 1, 0xFFFFFFFF, 0, v1},
                           {width - 0.5f, height - 0.5f, 0.1f, 1, 0xFFFFFFFF, u1, v1}};
    for (PlaneVertex& v : quad) v.color = Color;
    return CreateVB(D3DPT_TRIANGLESTRIP, kFVF1, quad, 4, 0, D3DPOOL_SYSTEMMEM);
  }
  return E_NOTIMPL;
}

std::list<LayerEntry>& Layers() {
  static std::list<LayerEntry> layers;
  return layers;
}

std::string& CurrentLayerName() {
  static std::string name;
  return name;
}

// Matches the beginning of a name, so "BG" also finds "BG2" when that comes first in the list, and
// an empty prefix finds the first layer. FindPlaneLayer and FindSpriteLayer want the whole name.
LayerEntry* FindLayer(const char* prefix) {
  if (!prefix) return nullptr;
  const size_t n = std::strlen(prefix);
  for (LayerEntry& e : Layers())
    if (SamePrefix(e.name, prefix, n)) return &e;
  return nullptr;
}

LayerEntry* FindLayerOfPlane(const CLayer* plane) {
  for (LayerEntry& e : Layers())
    if (plane && e.plane.get() == plane) return &e;
  return nullptr;
}

CLayer* FindPlaneLayer(const char* name) {
  for (LayerEntry& e : Layers())
    if (e.plane && SameName(e.name, name)) return e.plane.get();
  return nullptr;
}

CSprite* FindSpriteLayer(const char* name) {
  for (LayerEntry& e : Layers())
    if (e.sprite && SameName(e.name, name)) return e.sprite.get();
  return nullptr;
}

void RemoveLayers(const char* name) {
  std::list<LayerEntry>& layers = Layers();
  if (!name) {
    layers.clear();
    return;
  }
  // A leading star turns the choice round: "*BG" removes every layer except those named BG.
  if (name[0] == '*') {
    layers.remove_if([&](const LayerEntry& e) { return !SameName(e.name, name + 1); });
    return;
  }
  layers.remove_if([&](const LayerEntry& e) { return SameName(e.name, name); });
}

void SortLayers() {
  // Lower priorities come first; of two planes with the same priority, the one further right does.
  // Sorting a std::list moves no elements in memory, so pointers to entries stay valid.
  Layers().sort([](const LayerEntry& a, const LayerEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.plane && b.plane && a.plane->X > b.plane->X;
  });
}

HRESULT CreateColorLayer(const char* name, uint32_t color, int32_t priority, float width, float height) {
  if (!name) name = "BG";
  RemoveLayers(name);
  const AdventureScreen& screen = AdvScreen();
  auto layer = std::make_shared<CLayer>();
  // Must be set before BuildQuad, which copies the colour into the vertices.
  layer->Color = color;
  const float scale = float(screen.baseScale);
  HRESULT hr = layer->BuildQuad(width * scale, height * scale, 1, 1, false);
  if (FAILED(hr)) return hr;
  layer->layerScale = scale;
  layer->X = layer->shakeOriginX = float(screen.visual.left);
  layer->Y = layer->shakeOriginY = float(screen.visual.top);
  layer->Flags |= D3DPlane::kPositionDirty;
  layer->SetName(name);
  AddEntry(layer_kind::kPicture, priority, name, std::move(layer), nullptr);
  return S_OK;
}

HRESULT LoadPictureLayer(const char* file, int32_t kind, int32_t priority, float repeatU, float repeatV,
                         const char* name) {
  if (!name) name = "BG";
  RemoveLayers(name);
  if (!file) return E_INVALIDARG;
  const AdventureScreen& screen = AdvScreen();
  auto layer = std::make_shared<CLayer>();
  // "#name" copies a layer in its present state, including position, shake and scroll speeds. The
  // list of running effects is not copied, so a half-finished fade stays where it is in the copy.
  if (file[0] == '#') {
    CLayer* source = FindPlaneLayer(file + 1);
    if (!source) return E_FAIL;
    if (source->Texture) {  // a colour layer has none
      // Both layers share one texture, and the new layer needs a reference of its own because its
      // holder takes one over.
      source->Texture->AddRef();
      layer->Texture.reset(source->Texture.get());
      layer->Flags |= D3DPlane::kTextureAttached;
    }
    layer->quadWidth = source->quadWidth, layer->quadHeight = source->quadHeight;
    layer->quadU = source->quadU, layer->quadV = source->quadV;
    layer->Width = source->Width, layer->Height = source->Height;
    layer->CenterX = source->CenterX, layer->CenterY = source->CenterY;
    layer->X = source->X, layer->Y = source->Y, layer->ScaleX = source->ScaleX, layer->ScaleY = source->ScaleY;
    layer->Rotation = source->Rotation, layer->Color = source->Color, layer->Filter = source->Filter;
    layer->SrcBlend = source->SrcBlend, layer->DestBlend = source->DestBlend;
    layer->repeatU = source->repeatU, layer->repeatV = source->repeatV;
    layer->shakeX = source->shakeX, layer->shakeY = source->shakeY;
    layer->shakeOriginX = source->shakeOriginX, layer->shakeOriginY = source->shakeOriginY;
    layer->scrollU = source->scrollU, layer->scrollV = source->scrollV, layer->layerScale = source->layerScale;
    // Scrolling writes into the vertices, so the copy goes on from the coordinates the source has
    // reached.
    HRESULT hr = layer->CreateVB(source->PrimitiveType, source->FVF, source->Vertices.data(), source->VertexCount,
                                 0, D3DPOOL_SYSTEMMEM);
    if (FAILED(hr)) return hr;
  } else {
    std::string relative;
    if (!JoinNameUnderFolder("", file, relative, "LoadPictureLayer")) return E_INVALIDARG;
    D3DTexture* texture = nullptr;
    HRESULT hr = LoadTexture(GetFilePath(file_kind::kBitmap, relative.c_str()), &texture, 0, 0, D3DFMT_UNKNOWN,
                             D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0);
    if (FAILED(hr)) {
      LogPrintf("%s: %s \"%s\"", "LoadPictureLayer", DXGetErrorString(hr), LoggedPath(file));
      return hr;
    }
    layer->Texture.reset(texture);
    layer->Flags |= D3DPlane::kTextureAttached;
    const float w = float(texture->UsedWidth), h = float(texture->UsedHeight);
    // The picture may fill only part of its texture, so the quad's coordinates end at used size
    // over texture size: 800 in 1024 gives 0.78125. The minimum of 1 prevents a division by zero.
    const float tw = float(std::max(1u, texture->TextureWidth)), th = float(std::max(1u, texture->TextureHeight));
    // Standing pictures are left at their own size; other kinds follow the screen's base scale.
    const float scale = kind == layer_kind::kStanding ? 1.0f : float(screen.baseScale);
    layer->repeatU = repeatU, layer->repeatV = repeatV;
    layer->layerScale = scale;
    layer->Width = int32_t(w), layer->Height = int32_t(h);
    // The pivot is in the quad's own (scaled) pixels, like the pivots `_effect` gives, so that scaling and
    // rotation turn about the middle of the picture as it is shown.
    const float halfW = std::trunc(w * repeatU * scale / 2), halfH = std::trunc(h * repeatV * scale / 2);
    // Cut to whole pixels, since AdvanceEffects allows point sampling only then. A picture 801
    // wide at scale 1 gets 400.
    layer->CenterX = halfW, layer->CenterY = halfH;
    // The position is that of the pivot, so half the size is added to bring the picture's top left
    // corner to that of the visual area.
    layer->X = layer->shakeOriginX = float(screen.visual.left) + halfW;
    layer->Y = layer->shakeOriginY = float(screen.visual.top) + halfH;
    hr = layer->BuildQuad(w * repeatU * scale, h * repeatV * scale, w / tw * repeatU, h / th * repeatV, false);
    if (FAILED(hr)) return hr;
  }
  layer->Flags |= D3DPlane::kPositionDirty;
  AddEntry(kind, priority, name, layer, nullptr);
  layer->SetName(name);
  return S_OK;
}

HRESULT CaptureToLayer(const char* name, const char* source, float scale, int32_t priority) {
  // The old layer goes before the source is looked up, so a layer can't be captured into its own
  // name.
  RemoveLayers(name);
  IDirect3DDevice9* device = Device();
  if (!device) return E_FAIL;
  std::shared_ptr<IDirect3DSurface9> surface;
  uint32_t width = 0, height = 0;
  D3DTexture* sourceTexture = nullptr;
  if (source) {
    CLayer* from = FindPlaneLayer(source);
    // 1 is not a failure to FAILED; a caller that needs to know whether a layer was made must
    // compare with S_OK.
    if (!from || !from->Texture) return 1;
    sourceTexture = from->Texture.get();
    width = from->Texture->UsedWidth, height = from->Texture->UsedHeight;
  } else {
    HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    if (FAILED(hr)) return hr;
    width = AdvScreen().width, height = AdvScreen().height;
  }
  auto layer = std::make_shared<CLayer>();
  HRESULT hr = CopyIntoPlane(surface.get(), sourceTexture, width, height, scale, *layer);
  if (FAILED(hr)) return hr;
  const AdventureScreen& screen = AdvScreen();
  layer->CenterX = float(layer->Width) / 2, layer->CenterY = float(layer->Height) / 2;
  // Centres the capture in the visual area on a whole pixel: edges at 0 and 1025 give 513.
  layer->X = layer->shakeOriginX = std::round(float(screen.visual.left + screen.visual.right) / 2);
  layer->Y = layer->shakeOriginY = std::round(float(screen.visual.top + screen.visual.bottom) / 2);
  layer->Flags |= D3DPlane::kPositionDirty;
  if (name) layer->SetName(name);
  AddEntry(layer_kind::kPicture, priority, name, std::move(layer), nullptr);
  return S_OK;
}

CSprite* CreateSpriteLayer(const char* name, const char* file) {
  RemoveLayers(name);
  if (!file) return nullptr;
  auto sprite = std::make_unique<CSprite>();
  if (file[0] == '#') {
    CSprite* source = FindSpriteLayer(file + 1);
    if (!source) return nullptr;
    sprite->CopyState(*source);
  } else {
    std::string relative;
    if (!JoinNameUnderFolder("", file, relative, "CreateSpriteLayer")) return nullptr;
    if (!sprite->Load(relative.c_str(), 1)) return nullptr;
  }
  const float scale = float(AdvScreen().baseScale);
  sprite->Managed = 1;  // the layer list updates and draws it, not the sprite list's own pass
  sprite->name = name ? name : "";
  // Set after CopyState, so a copied sprite starts at the base scale and not at its source's
  // scale.
  sprite->ScaleX = sprite->ScaleY = scale;
  sprite->Filter = scale == 1.0f ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  sprite->shakeOriginX = sprite->Position.x, sprite->shakeOriginY = sprite->Position.y;
  // The list owns the sprite; the returned pointer is good only until the layer is removed.
  CSprite* raw = sprite.get();
  AddEntry(layer_kind::kSprite, 110, name, nullptr, std::move(sprite));
  return raw;
}

void SetRepeatCapture(const char* layerName, double interval) {
  g_repeat.layer = layerName ? layerName : "";
  // Zero or less switches the capture off, and each call restarts the wait.
  g_repeat.interval = interval > 0 ? interval : 0;
  g_repeat.clock = 0;
}

void UpdateLayers(double dt) {
  // With flag 21 set, the time since the last such update replaces the caller's dt. The difference
  // must be taken before the start time is renewed.
  if (GetSystemFlag(21)) {
    const double now = TimerSeconds();
    dt = now - Adv().layerTimeStart;
    Adv().layerTimeStart = now;
  }
  SortLayers();
  std::list<LayerEntry>& layers = Layers();
  for (auto it = layers.begin(); it != layers.end();) {
    bool keep = true;
    if (it->plane) keep = AdvanceEffects(*it->plane, dt);
    if (it->sprite) {
      keep = AdvanceEffects(*it->sprite, dt);
      // A sprite about to be erased is not updated any more.
      if (keep) it->sprite->Update(dt);
    }
    // erase answers the following entry, so the loop itself does not step forward.
    it = keep ? std::next(it) : layers.erase(it);
  }
  if (g_repeat.interval > 0) {
    g_repeat.clock += dt;
    // A long frame causes one capture, not several: with an interval of 0.1 and a clock of 0.25,
    // one is made and about 0.05 is left.
    if (g_repeat.clock >= g_repeat.interval) {
      while (g_repeat.clock >= g_repeat.interval) g_repeat.clock -= g_repeat.interval;
      CLayer* layer = FindPlaneLayer(g_repeat.layer.c_str());
      IDirect3DDevice9* device = Device();
      // The layer is looked up by name each time because it may have been removed or replaced
      // meanwhile. Without a plane that has a texture, the repetition ends until SetRepeatCapture
      // is called again; a missing device only skips this turn.
      if (!layer || !layer->Texture) {
        g_repeat.interval = 0;
      } else if (device) {
        std::shared_ptr<IDirect3DSurface9> back, target;
        // Into the corner the first capture filled: the texture may be larger (a square of a power of two).
        const RECT to{0, 0, int32_t(layer->Texture->UsedWidth), int32_t(layer->Texture->UsedHeight)};
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
            layer->Texture->Texture2D() && SUCCEEDED(layer->Texture->Texture2D()->GetSurfaceLevel(0, &target)))
          device->StretchRect(back.get(), nullptr, target.get(), &to, D3DTEXF_LINEAR);
      }
    }
  }
}
