/*
 * Draws and updates the material slots of field models, one subset per call. DrawFieldMaterial
 * filters the slot by the pass flags, sets the device up, takes the caster, receiver or colour
 * branch, and then puts fog, lighting and the world matrix back, because the slots share one
 * device. The draws of these branches go through DrawSubsetWithStates, which applies the slot's
 * cull and depth settings. For fading materials, UpdateTransMaterial moves the opacity and the
 * blend code, and DrawTransMaterial reads that opacity to choose between a plain draw and one in
 * two steps.
 */
#include "field/MaterialDraw.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/dx/D3DApplication.h"
#include "field/FieldMap.h"
#include "field/ShadowMap.h"
#include "foundation/Log.h"

namespace {

// The application object and its device must exist before a hook that uses this runs.
IDirect3DDevice9& Dev() { return *D3dapp->Device; }

// Two bits tested as one mask: a slot with either of them is left out of a pass with either of
// them.
constexpr uint32_t kReflectOrUnder = 0x04000020;

void ClearStage1Texture() {
  HRESULT hr = Dev().SetTexture(1, nullptr);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3D_SetTexture", DXGetErrorString(hr));
}

std::shared_ptr<IDirect3DBaseTexture9> Tex(D3DTexture* t) { return t ? t->texture_ : nullptr; }

// Vertex edits of a skinned mesh go to its source mesh when it has one; in other cases the mesh
// itself is edited.
XMesh* TargetMesh(D3DMesh* mc) {
  if (mc->SkinInfo && mc->SourceMesh) return mc->SourceMesh.get();
  return mc->Mesh.get();
}

}  // namespace

uint32_t AnimeFrameIndex(uint32_t n, double clock, double cycleTime) {
  // Written as a negated comparison so that a NaN cycle time also ends here.
  if (n == 0 || !(cycleTime > 0)) return 0;
  const double q = double(n) * clock / cycleTime;
  // Converting a NaN or a value of 2^64 or more to uint64_t is undefined, so such quotients end
  // here. For example, n = 4, clock = 2.5 and cycleTime = 2 give q = 5, which wraps to frame 1.
  if (!std::isfinite(q) || q < 0 || q >= 18446744073709551615.0) return 0;
  return uint32_t(uint64_t(q) % n);
}

// Both ends of the stage range are included.
void SetStageFilters(uint32_t first, uint32_t last, uint32_t minFilter, uint32_t magFilter, uint32_t maxAnisotropy) {
  for (uint32_t s = first; s <= last; ++s) {
    Dev().SetSamplerState(s, D3DSAMP_MINFILTER, minFilter);
    Dev().SetSamplerState(s, D3DSAMP_MAGFILTER, magFilter);
    Dev().SetSamplerState(s, D3DSAMP_MAXANISOTROPY, maxAnisotropy);
  }
}

D3DXMATRIX BuildScrollMatrix(uint32_t stage, float u, float v, double t, bool anime) {
  const double ut = u * t, vt = v * t;
  // Only the signed fraction of the offset is kept, so float precision does not suffer as the
  // clock grows; on a wrapped texture whole repeats look the same. For example, u = 0.3 at t = 5
  // gives 1.5 and an offset of 0.5.
  const float ou = float(ut - std::trunc(ut)), ov = float(vt - std::trunc(vt));
  D3DXMATRIX m = kIdentityMatrix;
  // The second layer is scaled and turned by 3.6 degrees, so that it does not simply lie on top of
  // the first. With animation frames the scale stays close to 1.
  if (stage > 0) {
    D3DXMATRIX s, r;
    D3DXMatrixScaling(&s, anime ? 0.98f : 0.6f, anime ? 0.98f : 0.5f, 0);
    D3DXMatrixRotationZ(&r, 0.0628318f);
    m = s * r;
  }
  // A two-coordinate texture transform takes its translation from the third row, not the fourth.
  // These lines must follow the product above, which would overwrite them.
  m._31 = ou;
  m._32 = ov;
  return m;
}

void ApplyTextureScroll(uint32_t stage, const ScrollRecord& scroll, double time, bool anime) {
  float u = scroll.u, v = scroll.v;
  double t = time;
  // A period turns the steady scroll into a swing: the cosine takes the place of the time. With u
  // = 0.5 and period 4, time 0 gives an offset of 0.5, time 1 gives 0 and time 2 gives -0.5.
  if (scroll.period != 0) {
    double c = std::cos(2 * 3.14159265358979 * std::fmod(t, double(scroll.period)) / scroll.period);
    // Turning all three signs leaves the products u * t and v * t as they were and hands on a t
    // that is not negative.
    if (c < 0) {
      u = -u;
      v = -v;
      c = -c;
    }
    t = c;
  }
  const D3DXMATRIX m = BuildScrollMatrix(stage, u, v, t, anime);
  Dev().SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &m);
  // The transform stays on for this stage until DrawFieldMaterial disables it after the draw.
  Dev().SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

void SetSubsetNormals(D3DMesh* mc, const std::vector<uint32_t>& vertices, const D3DXVECTOR3& normal) {
  XMesh* mesh = mc ? TargetMesh(mc) : nullptr;
  if (!mesh) return;
  // Indices past the end of the vertex list are skipped.
  for (uint32_t i : vertices)
    if (i < mesh->vertices.size()) mesh->vertices[i].normal = normal;
}

// A light's direction points away from the light, so the negated direction turns the normals back
// towards it. When light 0 is off or cannot be read, the old normals stay.
void FaceSubsetNormalsToLight(D3DMesh* mc, const std::vector<uint32_t>& vertices) {
  int32_t on = 0;
  D3DLIGHT9 light;
  if (FAILED(Dev().GetLightEnable(0, &on)) || !on || FAILED(Dev().GetLight(0, &light))) return;
  SetSubsetNormals(mc, vertices, D3DXVECTOR3(-light.Direction.x, -light.Direction.y, -light.Direction.z));
}

// Replaces only the top byte of each ARGB colour and keeps the rest. A mesh without vertex colours
// is left alone, and only the low 8 bits of alpha count.
void SetSubsetVertexAlpha(D3DMesh* mc, const std::vector<uint32_t>& vertices, uint32_t alpha) {
  XMesh* mesh = mc ? TargetMesh(mc) : nullptr;
  if (!mesh || !mesh->hasColors) return;
  for (uint32_t i : vertices)
    if (i < mesh->vertices.size())
      mesh->vertices[i].color = (mesh->vertices[i].color & 0x00FFFFFFu) | ((alpha & 0xFF) << 24);
}

HRESULT DrawSubsetWithStates(D3DMesh* mc, SMeshMaterialSlot* slot, bool mirrored) {
  auto& d = Dev();
  // The names tell which side is shown: culling counterclockwise triangles leaves the front faces.
  // A mirrored view reverses the winding, so the two modes swap.
  const uint32_t front = mirrored ? D3DCULL_CW : D3DCULL_CCW;
  const uint32_t back = mirrored ? D3DCULL_CCW : D3DCULL_CW;
  const SFieldMaterialExtend* ext = slot->extension.get();
  const uint32_t i = uint32_t(slot->material);
  const int32_t zEnable = ext ? ext->zEnable : kNotGiven;
  const int32_t cull = ext ? ext->cull : kNotGiven;
  uint32_t savedZ = 0;
  // kNotGiven means that the text set no value; the depth state of the caller then stays in force.
  if (zEnable != kNotGiven) {
    d.GetRenderState(D3DRS_ZENABLE, &savedZ);
    d.SetRenderState(D3DRS_ZENABLE, uint32_t(zEnable));
  }
  HRESULT hr = S_OK;
  if (cull != kNotGiven) {
    uint32_t savedCull = 0;
    d.GetRenderState(D3DRS_CULLMODE, &savedCull);
    // Codes 12 and 13 draw the subset twice, one side at a time: 12 shows the back faces first and
    // then the front faces, 13 the other way round.
    if (cull == 12) {
      d.SetRenderState(D3DRS_CULLMODE, back);
      hr = mc->DrawSubset(i);
      d.SetRenderState(D3DRS_CULLMODE, front);
      hr = mc->DrawSubset(i);
    } else if (cull == 13) {
      d.SetRenderState(D3DRS_CULLMODE, front);
      hr = mc->DrawSubset(i);
      d.SetRenderState(D3DRS_CULLMODE, back);
      hr = mc->DrawSubset(i);
    } else {
      d.SetRenderState(D3DRS_CULLMODE, uint32_t(cull));
      hr = mc->DrawSubset(i);
    }
    d.SetRenderState(D3DRS_CULLMODE, savedCull);
  } else if (slot->blend == blend_code::kAlpha || slot->blend == blend_code::kAlpha2 ||
             slot->blend == blend_code::kAlpha3) {
    // Blending depends on order, so the back faces go first and the front faces blend over them.
    d.SetRenderState(D3DRS_CULLMODE, back);
    hr = mc->DrawSubset(i);
    d.SetRenderState(D3DRS_CULLMODE, front);
    hr = mc->DrawSubset(i);
  } else if (slot->blend == blend_code::kCopya) {
    uint32_t src = 0, dst = 0;
    d.GetRenderState(D3DRS_SRCBLEND, &src);
    d.GetRenderState(D3DRS_DESTBLEND, &dst);
    // ZERO and ONE leave the colours of the target as they are, so with depth writing on, this
    // first draw only lays down depth. The second draw, under the caller's blend factors, is then
    // tested against that depth.
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    hr = mc->DrawSubset(i);
    d.SetRenderState(D3DRS_SRCBLEND, src);
    d.SetRenderState(D3DRS_DESTBLEND, dst);
    hr = mc->DrawSubset(i);
  } else {
    hr = mc->DrawSubset(i);
  }
  if (zEnable != kNotGiven) d.SetRenderState(D3DRS_ZENABLE, savedZ);
  return hr;
}

// Returns 1 on each path, also when the slot is filtered out or a draw fails, so the result does
// not tell whether anything was drawn.
int DrawFieldMaterial(CModel* model, D3DFrame* /*frame*/, D3DMesh* mc, SMeshMaterialSlot* slot, void* /*context*/) {
  using namespace material_flag;
  FieldRenderState& state = GetFieldRenderState();
  const uint32_t pass = state.passFlags;
  const uint32_t flags = slot->flags;
  if ((flags & kReflectOrUnder) && (pass & kReflectOrUnder)) return 1;
  // A reflection pass drops the slots flagged kReflectCasterOff; the other passes drop those
  // flagged kReflectCaster, which makes the latter visible in reflections only.
  if ((pass & field_pass::kReflect) ? (flags & kReflectCasterOff) : (flags & kReflectCaster)) return 1;
  auto& d = Dev();
  SFieldMaterialExtend* ext = slot->extension.get();
  const uint32_t i = uint32_t(slot->material);
  const bool mirrored = (pass & field_pass::kReflect) != 0;

  uint32_t fog = 0, lighting = 0;
  d.GetRenderState(D3DRS_FOGENABLE, &fog);
  d.GetRenderState(D3DRS_LIGHTING, &lighting);
  // True only if the state was on and the slot turns it off, so the cleanup writes back just what
  // was changed here.
  const bool fogChanged = (flags & kFogDisable) && fog;
  const bool lightChanged = (flags & kLightDisable) && lighting;
  if (fogChanged) d.SetRenderState(D3DRS_FOGENABLE, 0);
  if (lightChanged) d.SetRenderState(D3DRS_LIGHTING, 0);

  D3DTexture* texture = i < mc->Textures.size() ? mc->Textures[i].get() : nullptr;
  const double clock = model ? model->clock : 0;
  // The current frame takes the place of the subset's own texture. Without a model the clock is 0,
  // which selects frame 0.
  if (ext && !ext->animationFrames.empty()) {
    const uint32_t n = uint32_t(ext->animationFrames.size());
    texture = ext->animationFrames[AnimeFrameIndex(n, clock, ext->animationTime)].get();
  }
  if (flags & kNormalLight) FaceSubsetNormalsToLight(mc, slot->vertices);
  if (i < mc->Materials.size()) d.SetMaterial(&mc->Materials[i].MatD3D);
  const bool biased = ext && ext->zBias != 0;
  if (biased) d.SetRenderState(D3DRS_DEPTHBIAS, uint32_t(int32_t(ext->zBias)));
  const int32_t scrollStages = ext ? std::min<int32_t>(ext->scrollStages, 2) : 0;
  if (ext && scrollStages > 0) {
    const ScrollRecord rec{scrollStages, ext->scrollU, ext->scrollV, ext->scrollPeriod};
    for (int32_t s = 0; s < scrollStages; ++s) ApplyTextureScroll(uint32_t(s), rec, clock, !ext->animationFrames.empty());
  }
  D3DXMATRIX savedWorld;
  const bool traced = (flags & (kTrace1 | kTrace2 | kTrace3)) != 0;
  if (traced) {
    d.GetTransform(D3DTS_WORLD, &savedWorld);
    D3DXVECTOR3 eye, at, up;
    D3D_GetView(&eye, &at, &up);
    const D3DXVECTOR3 dir = at - eye;
    D3DXQUATERNION q(0, 0, 0, 1);
    if (flags & kTrace2) {
      const D3DXVECTOR3 y(0, 1, 0);
      // Turns the model's z axis to the horizontal view direction: a view along +x gives atan2(1,
      // 0), a quarter turn about y.
      D3DXQuaternionRotationAxis(&q, &y, std::atan2(dir.x, dir.z));
    }
    if (flags & kTrace1) {
      D3DXVECTOR3 axis;
      D3DXVec3Cross(&axis, &up, &dir);
      const float len = D3DXVec3Length(&dir);
      // Looking exactly along the up vector gives a zero axis, and eye and target at one point
      // give a zero length; the pitch is then left out rather than computed from them.
      if (len > 0 && D3DXVec3Length(&axis) > 0) {
        D3DXQUATERNION p;
        // Pitch about the view's sideways axis. A level view gives acos(0) less a quarter turn,
        // which is 0; a view 45 degrees down gives 45 - 90 = -45 degrees. The clamp keeps rounding
        // from pushing the argument outside the domain of acos.
        D3DXQuaternionRotationAxis(&p, &axis, std::acos(std::clamp(-dir.y / len, -1.0f, 1.0f)) - 1.5707964f);
        if (flags & kTrace2) {
          D3DXQUATERNION both;
          // The product applies the turn about y first and the pitch second; swapping the factors
          // would give another orientation.
          D3DXQuaternionMultiply(&both, &q, &p);
          q = both;
        } else {
          q = p;
        }
      }
    }
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &q);
    // The rotation stands on the left, so it acts in model space, about the model's own origin,
    // before the saved world matrix places it.
    const D3DXMATRIX w = r * savedWorld;
    d.SetTransform(D3DTS_WORLD, &w);
  }

  NormalMapHolder& nm = state.normalMap;
  ShadowMapState* shadow = state.shadow.get();
  if (pass & field_pass::kCaster) {
    if ((flags & kCaster) && shadow && shadow->Effect()) {
      shadow->Effect()->SetTexture("SceneTex", Tex(texture));
      shadow->SetObjectMatrices(true, false);
      // Parameters changed while an effect pass is open reach the device only through
      // CommitChanges, so it has to come between the last change and the draw.
      shadow->Effect()->CommitChanges();
      DrawSubsetWithStates(mc, slot, mirrored);
    }
  } else if (pass & field_pass::kReceiver) {
    if (flags & kReceiver) {
      // The receiver takes the fade opacity along, so a fading material passes its current value;
      // without an extension it is 1.
      SetShadowReceiverMaterial(texture, ext ? ext->trans.opacity : 1.0f);
      DrawSubsetWithStates(mc, slot, mirrored);
    }
  } else {
    // The normal map: loaded on first need beside the texture, given up for good when it fails.
    bool normalPath = false;
    D3DTexture* second = i < mc->SecondTextures.size() ? mc->SecondTextures[i].get() : nullptr;
    if (GetFieldRenderSettings().bumpEnable && (slot->flags & kNormalMap) && nm.effect && ext) {
      normalPath = true;
      if (!second && i < mc->SecondTextures.size()) {
        const std::string reference = i < mc->TexturePaths.size() ? mc->TexturePaths[i] : std::string();
        const std::string path = MakeSiblingPath(reference.c_str(), ext->normalMap.c_str());
        const uint32_t saved = TextureReduction;
        const int32_t reduce = std::clamp(GetFieldRenderSettings().fieldReduce, 0, 8);
        // The clamp keeps the shift between 1 and 256; a setting of 3 gives 8. TextureReduction is
        // global, so the old value is put back after the load, whether it worked or not.
        TextureReduction = 1u << reduce;
        D3DTexture* loaded = nullptr;
        if (!ext->normalMap.empty() &&
            SUCCEEDED(LoadTexture(path.c_str(), &loaded, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, 0)) &&
            loaded) {
          // The container takes ownership of the loaded texture; second only borrows it for this
          // draw.
          mc->SecondTextures[i].reset(loaded);
          second = loaded;
        } else {
          // Cleared in the slot itself and not in the local flags, so that later draws do not try
          // the file again.
          slot->flags &= ~kNormalMap;
          normalPath = false;
        }
        TextureReduction = saved;
      }
    } else if (!(slot->flags & kMulti) && i < mc->SecondTextures.size() && second) {
      // A second texture that is neither a usable normal map nor a kMulti layer is released. If
      // bump mapping is switched on later, the branch above loads the normal map again.
      mc->SecondTextures[i].reset();
      second = nullptr;
    }
    bool done = false;
    // A pass with either of these bits skips the material effect and takes the fixed-function
    // branches below.
    if (!(pass & kReflectOrUnder)) {
      if (normalPath && second) {
        const bool reflect = (flags & kReflect) && state.reflect;
        const bool cube = (flags & kCubeMap) && ext->cubeTexture;
        const bool under = ext->waterValue2 != 0 && state.under;
        int technique;
        // Water uses 5, 6 with an under texture and 7 when a reflection or cube map comes on top.
        // Other slots use 4 with a reflection or cube map, else 3 or 2 depending on
        // normalMapValue. A water slot with waterValue2 = 0.02, an under texture and a cube map
        // thus gets 7.
        if (flags & kWater) technique = under ? ((reflect || cube) ? 7 : 6) : 5;
        else technique = (reflect || cube) ? 4 : (ext->normalMapValue != 0 ? 3 : 2);
        BeginMaterialTechnique(technique);
        SetMaterialEffectParams(texture, second, reflect ? state.reflect.get() : nullptr,
                                cube ? ext->cubeTexture.get() : nullptr, under ? state.under.get() : nullptr,
                                ext->waterValue1, ext->waterValue2, ext->normalMapValue);
        DrawSubsetWithStates(mc, slot, mirrored);
        done = true;
      } else if (nm.effect && texture) {
        // Only opens the technique. done stays false, so one of the branches below binds the
        // textures and draws while it is active, and the end of the function closes it.
        BeginMaterialTechnique(scrollStages == 2 ? 1 : 0);
        SetMaterialEffectParams(texture, second, nullptr, nullptr, nullptr, 0.06f, 0.02f, 0.03f);
      }
    }
    if (!done) {
      if ((flags & kMulti) && second) {
        d.SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d.SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d.SetTexture(0, Tex(texture));
        d.SetTexture(1, Tex(second));
        DrawSubsetWithStates(mc, slot, mirrored);
        // Stage 1 has to be switched off again, or the next slot with a single texture would still
        // be multiplied by this layer.
        d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        ClearStage1Texture();
        if (scrollStages > 0) d.SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      } else if (scrollStages == 2) {
        // Both stages show the same texture through different scroll matrices, so stage 1 has to
        // read coordinate set 0 as well. The index, the operations and the texture are reset after
        // the draw for the slots that follow.
        d.SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
        d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
        d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d.SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        d.SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        d.SetTexture(0, Tex(texture));
        d.SetTexture(1, Tex(texture));
        DrawSubsetWithStates(mc, slot, mirrored);
        d.SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        ClearStage1Texture();
      } else {
        d.SetTexture(0, Tex(texture));
        DrawSubsetWithStates(mc, slot, mirrored);
      }
    }
  }

  for (int32_t s = 0; s < scrollStages; ++s)
    d.SetTextureStageState(uint32_t(s), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  if (biased) d.SetRenderState(D3DRS_DEPTHBIAS, 0);
  if (traced) d.SetTransform(D3DTS_WORLD, &savedWorld);
  if (fogChanged) d.SetRenderState(D3DRS_FOGENABLE, fog);
  if (lightChanged) d.SetRenderState(D3DRS_LIGHTING, lighting);
  // Runs last, since both effect branches leave their technique open for the draw. Comparing with
  // the active effect avoids ending one that does not belong to the normal map path.
  if (nm.effect && GetActiveEffect() == nm.effect) EndMaterialTechnique();
  return 1;
}

// Sets no texture, material or render state, so the subset is drawn under whatever the caller has
// set up.
int DrawClipMaterial(CModel*, D3DFrame*, D3DMesh* mc, SMeshMaterialSlot* slot, void*) {
  mc->DrawSubset(uint32_t(slot->material));
  return 1;
}

// Solves start + s * dir = p0 + u * e1 + v * e2 for each triangle of the subset and accepts s >= 0
// with u and v inside the triangle. Both faces count, since only the size of det is tested. For
// the triangle (0,0,0), (1,0,0), (0,1,0), a start of (0.25, 0.25, -1) and direction (0, 0, 1) give
// u = v = 0.25 and s = 1, a hit.
bool IntersectSubset(const XMesh& mesh, uint32_t attribute, const D3DXVECTOR3& start, const D3DXVECTOR3& dir) {
  // Triangle f owns indices 3f to 3f + 2; the walk ends with the shorter of the two lists.
  for (size_t f = 0; f < mesh.attributes.size() && 3 * f + 2 < mesh.indices.size(); ++f) {
    if (mesh.attributes[f] != attribute) continue;
    const uint32_t a = mesh.indices[3 * f], b = mesh.indices[3 * f + 1], c = mesh.indices[3 * f + 2];
    if (a >= mesh.vertices.size() || b >= mesh.vertices.size() || c >= mesh.vertices.size()) continue;
    const D3DXVECTOR3 &p0 = mesh.vertices[a].position, &p1 = mesh.vertices[b].position, &p2 = mesh.vertices[c].position;
    const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &dir, &e2);
    const float det = D3DXVec3Dot(&e1, &p);
    // A determinant near 0 means that the ray runs parallel to the triangle or the triangle has no
    // area; dividing by it would give useless values.
    if (std::fabs(det) < 1e-12f) continue;
    const float inv = 1 / det;
    const D3DXVECTOR3 t = start - p0;
    const float u = D3DXVec3Dot(&t, &p) * inv;
    if (u < 0 || u > 1) continue;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &t, &e1);
    const float v = D3DXVec3Dot(&dir, &q) * inv;
    if (v < 0 || u + v > 1) continue;
    if (D3DXVec3Dot(&e2, &q) * inv >= 0) return true;
  }
  return false;
}

// Lowers the opacity while the ray from the eye through the pick point hits this subset and raises
// it again when it does not. Needs an extension and a mesh; other slots are left unchanged.
int UpdateTransMaterial(CModel*, D3DFrame*, D3DMesh* mc, SMeshMaterialSlot* slot, void*, double dt) {
  SFieldMaterialExtend* ext = slot->extension.get();
  if (!ext || !mc->Mesh) return 1;
  FieldRenderState& state = GetFieldRenderState();
  D3DXVECTOR3 eye, at, up;
  D3D_GetView(&eye, &at, &up);
  // FLT_MAX in x marks that no pick point is set; the view's target point then takes its place.
  D3DXVECTOR3 end = state.pickPoint.x != FLT_MAX ? state.pickPoint : at;
  D3DXMATRIX world, inverse;
  Dev().GetTransform(D3DTS_WORLD, &world);
  // The ray is moved into model space, where the vertex positions and the box can be used as they
  // are. A world matrix that has no inverse leaves it in world space.
  if (D3DXMatrixInverse(&inverse, nullptr, &world)) {
    D3DXVec3TransformCoord(&eye, &eye, &inverse);
    D3DXVec3TransformCoord(&end, &end, &inverse);
  }
  const D3DXVECTOR3 dir = end - eye;
  const D3DXVECTOR3 mn(ext->trans.boxMin[0], ext->trans.boxMin[1], ext->trans.boxMin[2]);
  const D3DXVECTOR3 mx(ext->trans.boxMax[0], ext->trans.boxMax[1], ext->trans.boxMax[2]);
  // The cheap box probe comes first and spares the walk over the triangles for most misses.
  const bool hit = D3DXBoxBoundProbe(&mn, &mx, &eye, &dir) &&
                   IntersectSubset(*mc->Mesh, uint32_t(slot->material), eye, dir);
  const float before = ext->trans.opacity;
  // Opacity changes by 2 per unit of dt: a dt of 0.1 moves it by 0.2, and going from 1 to 0 takes
  // 0.5 in all.
  const float step = float(dt * 2);
  if (hit) ext->trans.opacity = std::max(ext->trans.lowestOpacity, ext->trans.opacity - step);
  else ext->trans.opacity = std::min(1.0f, ext->trans.opacity + step);
  // The exact comparison works because std::min returns precisely 1.0f at the top. Below that the
  // slot counts as alpha, and at full opacity it gets its own blend code back.
  slot->blend = ext->trans.opacity == 1.0f ? ext->baseBlend : blend_code::kAlpha;
  // The vertices are rewritten only when the opacity moved. With baseOpacity 1 and opacity 0.5 the
  // stored alpha is 127.
  if (ext->trans.opacity != before)
    SetSubsetVertexAlpha(mc, slot->vertices, uint32_t(ext->trans.baseOpacity * ext->trans.opacity * 255));
  return 1;
}

int DrawTransMaterial(CModel* model, D3DFrame* frame, D3DMesh* mc, SMeshMaterialSlot* slot, void* context) {
  FieldRenderState& state = GetFieldRenderState();
  SFieldMaterialExtend* ext = slot->extension.get();
  // Shadow passes and fully opaque materials need no fade handling and are drawn like any other
  // slot.
  if ((state.passFlags & field_pass::kShadow) || !ext || ext->trans.opacity == 1.0f)
    return DrawFieldMaterial(model, frame, mc, slot, context);
  auto& d = Dev();
  uint32_t cull = 0;
  d.GetRenderState(D3DRS_CULLMODE, &cull);
  int result;
  // A material that was blended already is split by the alpha test: the first draw runs with depth
  // writing on, the second takes the pixels with alpha below the reference and writes no depth.
  if (ext->baseBlend != blend_code::kCopy) {
    d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d.SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    result = DrawFieldMaterial(model, frame, mc, slot, context);
    d.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    DrawFieldMaterial(model, frame, mc, slot, context);
    // The first draw of the next fading slot sets no compare function of its own, so it depends on
    // this one being put back.
    d.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  } else {
    const uint32_t i = uint32_t(slot->material);
    d.SetRenderState(D3DRS_CULLMODE, cull);
    // A material that is opaque by nature first lays down depth without touching the colours. The
    // blended draw afterwards then shows its nearest surface, not the faces hidden behind it.
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    if (i < mc->Materials.size()) d.SetMaterial(&mc->Materials[i].MatD3D);
    D3DTexture* texture = i < mc->Textures.size() ? mc->Textures[i].get() : nullptr;
    d.SetTexture(0, Tex(texture));
    const bool shader = state.normalMap.effect && !(state.passFlags & kReflectOrUnder);
    // If the technique cannot be started, the depth draw still happens without it, so the blended
    // draw finds its depth in both cases.
    if (shader && SUCCEEDED(BeginMaterialTechnique(0))) {
      D3DTexture* second = i < mc->SecondTextures.size() ? mc->SecondTextures[i].get() : nullptr;
      SetMaterialEffectParams(texture, second, nullptr, nullptr, nullptr, 0.06f, 0.02f, 0.03f);
      mc->DrawSubset(i);
      EndMaterialTechnique();
    } else {
      mc->DrawSubset(i);
    }
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The depth is already in place, so the blended draw needs to write none.
    d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    result = DrawFieldMaterial(model, frame, mc, slot, context);
  }
  d.SetRenderState(D3DRS_CULLMODE, cull);
  return result;
}
