/*
 * Emulates Direct3D's fixed-function pipeline by writing GLSL for it. MakeFixedFunctionKey boils
 * the device state and vertex layout down to a small key holding only what changes the shader
 * text; matrices, colours, light parameters and fog distances stay uniforms, so changing them
 * needs no new shader. The two generators read nothing but the key, and they must be given the
 * same one, because the vertex outputs vDiffuse, vSpecular, vFog and vTexN have to match the
 * fragment inputs. Equality and hashing work on the key's bytes, which lets it index a shader
 * cache.
 */
#include "platform/d3d9/FixedFunction.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <string_view>

bool FixedFunctionKey::operator==(const FixedFunctionKey& other) const {
  // Comparing raw memory includes padding and unused stages, so it relies on MakeFixedFunctionKey
  // zeroing the whole key before filling it.
  return std::memcmp(this, &other, sizeof *this) == 0;
}

size_t FixedFunctionKeyHash::operator()(const FixedFunctionKey& key) const {
  // The key is compared byte for byte (its padding zeroed), so it hashes as bytes too.
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&key), sizeof key));
}

namespace {

bool UsesArg(const FixedFunctionKey::Stage& s, uint32_t arg) {
  // The mask strips modifier bits, so a complemented texture argument (0x12) still counts as the
  // texture (2).
  auto is = [&](uint8_t a) { return (a & D3DTA_SELECTMASK) == arg; };
  // Argument 0 is read only by the three-operand operations, so a leftover texture selection there
  // does not count for the others.
  bool color3 = s.colorOp == D3DTOP_MULTIPLYADD || s.colorOp == D3DTOP_LERP;
  bool alpha3 = s.alphaOp == D3DTOP_MULTIPLYADD || s.alphaOp == D3DTOP_LERP;
  bool colorUses = is(s.colorArg1) || is(s.colorArg2) || (color3 && is(s.colorArg0));
  // The colour side needs no such test for DISABLE, since the caller leaves its loop before
  // reaching a stage whose colour operation is disabled.
  bool alphaUses = s.alphaOp != D3DTOP_DISABLE && (is(s.alphaArg1) || is(s.alphaArg2) || (alpha3 && is(s.alphaArg0)));
  // These operations weight by the texture's alpha even when neither argument names the texture.
  bool blendsTexture = s.colorOp == D3DTOP_BLENDTEXTUREALPHA || s.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
                       s.alphaOp == D3DTOP_BLENDTEXTUREALPHA || s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
  return colorUses || alphaUses || (arg == D3DTA_TEXTURE && blendsTexture);
}

// A stage without a texture follows Direct3D: an argument that selects the
// texture passes the stage's input on, and a two-argument operation with the
// texture gives its other argument. Reading white instead would make every
// untextured fill opaque (the default alpha operation selects the texture).
void FoldMissingTexture(uint8_t& op, uint8_t& arg1, uint8_t& arg2) {
  const bool texture1 = (arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
  const bool texture2 = (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
  switch (op) {
    case D3DTOP_SELECTARG1:
      // Only the selector is replaced; the complement and alpha-replicate bits stay, so 0x12
      // becomes 0x11.
      if (texture1) arg1 = uint8_t((arg1 & ~D3DTA_SELECTMASK) | D3DTA_CURRENT);
      return;
    case D3DTOP_SELECTARG2:
      if (texture2) arg2 = uint8_t((arg2 & ~D3DTA_SELECTMASK) | D3DTA_CURRENT);
      return;
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT:
    case D3DTOP_ADDSMOOTH:
      if (texture1 && !texture2) op = D3DTOP_SELECTARG2;
      if (texture2 && !texture1) op = D3DTOP_SELECTARG1;
      return;
    default:
      return;
  }
}

}  // namespace

FixedFunctionKey MakeFixedFunctionKey(const DeviceState& state, const VertexLayout& layout) {
  FixedFunctionKey key;
  // Clears padding as well as fields, which the bytewise comparison and hash need. Zero is also
  // the "off" value for the fields skipped below.
  std::memset(&key, 0, sizeof key);
  const uint32_t* rs = state.renderStates;
  key.pretransformed = layout.pretransformed;
  key.hasNormal = layout.elements[kAttribNormal].present;
  key.hasDiffuse = layout.elements[kAttribDiffuse].present;
  key.hasSpecular = layout.elements[kAttribSpecular].present;
  // Pretransformed vertices are never lit. The lighting fields stay zero when lighting is off, so
  // states that differ only in them share one key.
  if (!layout.pretransformed && rs[D3DRS_LIGHTING]) {
    key.lighting = 1;
    key.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    key.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    // A colour source names a vertex colour only when the vertex has it.
    auto source = [&](uint32_t value) -> uint8_t {
      if (!rs[D3DRS_COLORVERTEX]) return D3DMCS_MATERIAL;
      if (value == D3DMCS_COLOR1 && key.hasDiffuse) return D3DMCS_COLOR1;
      if (value == D3DMCS_COLOR2 && key.hasSpecular) return D3DMCS_COLOR2;
      return D3DMCS_MATERIAL;
    };
    key.diffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    key.ambientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    key.specularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
    key.emissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    uint32_t n = 0;
    for (const auto& [index, slot] : state.lights) {
      // The map runs in ascending index order and enabled lights are packed: lights 0, 3 and 5
      // fill slots 0, 1 and 2. The light uniform arrays must be filled in this same order. Enabled
      // lights beyond kMaxActiveLights are left out, highest indexes first.
      if (!slot.enabled || n == kMaxActiveLights) continue;
      key.lightTypes[n++] = uint8_t(slot.light.Type);
    }
  } else {
    // Unlit vertices can still carry a specular colour, which the fragment shader adds when this
    // is set.
    key.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
  }
  if (rs[D3DRS_FOGENABLE]) {
    // fogKind is 1 for a factor computed per vertex, 2 for one computed per pixel and 3 for a
    // factor taken from the vertex's specular alpha. Table fog is tested first, so it wins when a
    // vertex mode is set too.
    if (rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE) {
      key.fogKind = 2;
      key.fogMode = uint8_t(rs[D3DRS_FOGTABLEMODE]);
      key.orthoFog = IsAffineProjection(state.projection);
    } else if (layout.pretransformed) {
      key.fogKind = 3;
    } else if (rs[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE) {
      key.fogKind = 1;
      key.fogMode = uint8_t(rs[D3DRS_FOGVERTEXMODE]);
      key.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    } else {
      // Fog on without a mode: the vertex's specular alpha carries the factor.
      key.fogKind = 3;
    }
  }
  // Zero means no test. ALWAYS rejects nothing, so it shares the key of a disabled test. The
  // reference value is a uniform and stays out of the key.
  if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS) key.alphaFunc = uint8_t(rs[D3DRS_ALPHAFUNC]);
  if (!layout.pretransformed) key.clipPlanes = uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
  key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;

  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    const uint32_t* ts = state.stageStates[i];
    // The first disabled colour operation ends the cascade: with stages 0 and 1 on and stage 2
    // disabled, stageCount is 2 and whatever is set on later stages cannot affect the key.
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    auto& s = key.stages[i];
    s.colorOp = uint8_t(ts[D3DTSS_COLOROP]);
    s.colorArg0 = uint8_t(ts[D3DTSS_COLORARG0]);
    s.colorArg1 = uint8_t(ts[D3DTSS_COLORARG1]);
    s.colorArg2 = uint8_t(ts[D3DTSS_COLORARG2]);
    s.alphaOp = uint8_t(ts[D3DTSS_ALPHAOP]);
    s.alphaArg0 = uint8_t(ts[D3DTSS_ALPHAARG0]);
    s.alphaArg1 = uint8_t(ts[D3DTSS_ALPHAARG1]);
    s.alphaArg2 = uint8_t(ts[D3DTSS_ALPHAARG2]);
    s.resultTemp = (ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
    const auto& texture = state.textures[i];
    // A bound texture that no argument reads keeps kind 0, so no sampler is declared and its
    // coordinate settings stay out of the key.
    if (texture && UsesArg(s, D3DTA_TEXTURE))
      s.textureKind = texture->GetType() == D3DRTYPE_CUBETEXTURE ? 2 : 1;
    if (!texture) {
      FoldMissingTexture(s.colorOp, s.colorArg1, s.colorArg2);
      FoldMissingTexture(s.alphaOp, s.alphaArg1, s.alphaArg2);
    }
    if (s.textureKind) {
      uint32_t index = ts[D3DTSS_TEXCOORDINDEX];
      // The low bits pick the coordinate set and the high half picks the generation mode:
      // 0x00020001 gives set 1 and mode 2, the camera-space position.
      s.coordSource = uint8_t(index & 7);
      s.coordGen = uint8_t((index >> 16) & 0xF);
      if (layout.pretransformed) s.coordGen = 0;
      const bool inLayout = s.coordSource < kTexCoordSets && layout.elements[kAttribTexCoord0 + s.coordSource].present;
      // Generated coordinates count as three components. Zero marks a set the vertex lacks; the
      // vertex shader then leaves the coordinate at zero and reads no attribute.
      s.coordComponents =
          s.coordGen ? 3
                     : (inLayout ? uint8_t(VertexLayout::ComponentCount(layout.elements[kAttribTexCoord0 + s.coordSource].type))
                                 : 0);
      uint32_t flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
      if (!layout.pretransformed) {
        // The low byte is the component count and PROJECTED is a flag above it, so 0x103 means
        // three components, divided by the third. Pretransformed vertices skip both and use their
        // coordinates untouched.
        s.transformCount = uint8_t(flags & 0xFF);
        s.projected = (flags & D3DTTFF_PROJECTED) != 0;
      }
    }
    key.stageCount = uint8_t(i + 1);
  }
  return key;
}

// ---- vertex shader ----

std::string FixedFunctionVertexShader(const FixedFunctionKey& key) {
  std::ostringstream s;
  s << "#version 330 core\n";
  s << "layout(location = 0) in vec4 aPosition;\n";
  if (key.hasNormal) s << "layout(location = 3) in vec3 aNormal;\n";
  if (key.hasDiffuse) s << "layout(location = 5) in vec4 aDiffuse;\n";
  if (key.hasSpecular) s << "layout(location = 6) in vec4 aSpecular;\n";
  // Collects the sets first so that two stages sharing one set declare its attribute only once.
  bool usedSet[8] = {};
  for (int i = 0; i < key.stageCount; ++i)
    if (key.stages[i].textureKind && !key.stages[i].coordGen && key.stages[i].coordComponents)
      usedSet[key.stages[i].coordSource] = true;
  for (int i = 0; i < 8; ++i)
    if (usedSet[i]) s << "layout(location = " << (7 + i) << ") in vec4 aTex" << i << ";\n";
  // Declared whatever the key says. GLSL drops the ones a shader does not use, and their location
  // is then -1, which glUniform calls ignore.
  s << "uniform mat4 uWorld;\nuniform mat4 uView;\nuniform mat4 uProjection;\n"
       "uniform vec4 uViewport;\nuniform vec2 uDepthRange;\nuniform mat4 uTexMatrix[8];\n"
       "uniform vec4 uClipPlane[6];\n"
       "uniform vec4 uLightDiffuse[8];\nuniform vec4 uLightSpecular[8];\nuniform vec4 uLightAmbient[8];\n"
       "uniform vec3 uLightPosition[8];\nuniform vec3 uLightDirection[8];\nuniform vec4 uLightAttenuation[8];\n"
       "uniform vec3 uLightSpot[8];\n"
       "uniform vec4 uMaterialDiffuse;\nuniform vec4 uMaterialAmbient;\nuniform vec4 uMaterialSpecular;\n"
       "uniform vec4 uMaterialEmissive;\nuniform float uMaterialPower;\nuniform vec4 uAmbient;\n"
       "uniform vec3 uFogParams;\n";
  // Flat shading takes the first vertex's colours (the provoking vertex is set so).
  const char* colorQualifier = key.flatShading ? "flat " : "";
  s << colorQualifier << "out vec4 vDiffuse;\n" << colorQualifier << "out vec4 vSpecular;\nout float vFog;\n";
  for (int i = 0; i < key.stageCount; ++i) s << "out vec4 vTex" << i << ";\n";
  // uFogParams holds start, end and density. The factor is 1 for no fog and 0 for full fog: start
  // 10, end 50 and distance 20 give (50 - 20) / 40 = 0.75. Equal start and end would divide by
  // zero, so that case becomes a step at the end distance.
  if (key.fogMode && (key.fogKind == 1 || key.fogKind == 2)) {
    s << "float FogFactor(float d) {\n";
    if (key.fogMode == D3DFOG_LINEAR)
      s << "  float range = uFogParams.y - uFogParams.x;\n"
           "  return range == 0.0 ? (d < uFogParams.y ? 1.0 : 0.0) : clamp((uFogParams.y - d) / range, 0.0, 1.0);\n";
    else if (key.fogMode == D3DFOG_EXP)
      s << "  return clamp(exp(-uFogParams.z * d), 0.0, 1.0);\n";
    else
      s << "  float e = uFogParams.z * d;\n  return clamp(exp(-e * e), 0.0, 1.0);\n";
    s << "}\n";
  }
  s << "void main() {\n";
  // Without vertex colours the diffuse is white and the specular black, so later multiplications
  // and additions leave the result unchanged.
  s << "  vec4 diffuse = " << (key.hasDiffuse ? "aDiffuse" : "vec4(1.0)") << ";\n";
  s << "  vec4 specular = " << (key.hasSpecular ? "aSpecular" : "vec4(0.0)") << ";\n";
  s << "  vec3 eyeNormal = vec3(0.0);\n  vec4 eyePosition = vec4(0.0, 0.0, 0.0, 1.0);\n";
  if (key.pretransformed) {
    // Screen positions: pixel centres sit on whole coordinates (half a pixel
    // left and up of OpenGL's), w = 1 / rhw keeps texturing perspective-correct.
    s << "  float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n"
         "  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
         "  float range = uDepthRange.y - uDepthRange.x;\n"
         "  float z = range == 0.0 ? 0.0 : (aPosition.z - uDepthRange.x) / range * 2.0 - 1.0;\n"
         "  gl_Position = vec4(ndc * w, z * w, w);\n"
         "  eyePosition = vec4(0.0, 0.0, w, 1.0);\n";
  } else {
    // Matrices apply right to left to a column vector. The shift follows the flip: 1 / width in a
    // space two units wide is half a pixel, matching the +0.5 of the pretransformed path. Depth 0
    // maps to -w and depth w to w, the range OpenGL clips to.
    s << "  vec4 worldPosition = uWorld * vec4(aPosition.xyz, 1.0);\n"
         "  eyePosition = uView * worldPosition;\n"
         "  vec4 clip = uProjection * eyePosition;\n"
         // Direct3D's y points down the screen and its clip depth runs 0..w.
         "  clip.y = -clip.y;\n"
         "  clip.xy += vec2(1.0 / uViewport.z, 1.0 / uViewport.w) * clip.w;\n"
         "  clip.z = 2.0 * clip.z - clip.w;\n"
         "  gl_Position = clip;\n";
    if (key.hasNormal) {
      // The inverse transpose keeps normals perpendicular under uneven scaling; doubling x halves
      // the normal's x. Lengths therefore change, and stay changed unless normalisation is asked
      // for.
      s << "  mat3 worldView = mat3(uView) * mat3(uWorld);\n"
           "  eyeNormal = transpose(inverse(worldView)) * aNormal;\n";
      // The length test avoids normalising a zero vector, which would spread NaN through the
      // lighting.
      if (key.normalizeNormals) s << "  if (dot(eyeNormal, eyeNormal) > 0.0) eyeNormal = normalize(eyeNormal);\n";
    }
    // Planes are tested in world space, and a negative distance is cut away. The GL clip distances
    // that are switched on must match these bits, because an enabled one that the shader does not
    // write is undefined.
    for (int i = 0; i < 6; ++i)
      if (key.clipPlanes & (1 << i)) s << "  gl_ClipDistance[" << i << "] = dot(worldPosition, uClipPlane[" << i << "]);\n";
  }
  if (key.lighting) {
    auto src = [&](uint8_t source, const char* material) -> std::string {
      if (source == D3DMCS_COLOR1) return "diffuse";
      if (source == D3DMCS_COLOR2) return "specular";
      return material;
    };
    s << "  vec4 mDiffuse = " << src(key.diffuseSource, "uMaterialDiffuse") << ";\n";
    s << "  vec4 mAmbient = " << src(key.ambientSource, "uMaterialAmbient") << ";\n";
    s << "  vec4 mSpecular = " << src(key.specularSource, "uMaterialSpecular") << ";\n";
    s << "  vec4 mEmissive = " << src(key.emissiveSource, "uMaterialEmissive") << ";\n";
    // Lighting runs in eye space, so light positions and directions must be uploaded in eye space
    // too.
    s << "  vec3 ambientSum = uAmbient.rgb;\n  vec3 diffuseSum = vec3(0.0);\n  vec3 specularSum = vec3(0.0);\n"
         "  vec3 P = eyePosition.xyz;\n  vec3 N = eyeNormal;\n";
    // Eye space looks along +z, so without a local viewer the direction back to the viewer is a
    // constant -z.
    s << "  vec3 V = " << (key.localViewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") << ";\n";
    // Light types start at 1 and the slots are packed, so the first zero ends the list.
    for (int i = 0; i < int(kMaxActiveLights) && key.lightTypes[i]; ++i) {
      s << "  {\n    vec3 L;\n    float atten = 1.0;\n";
      if (key.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
        s << "    L = -uLightDirection[" << i << "];\n";
      } else {
        // The attenuation vector is range, constant, linear and quadratic: (100, 1, 0.1, 0) at
        // distance 10 gives 1 / 2 = 0.5, and beyond 100 gives 0. The guards cover a light sitting
        // on the vertex and a denominator of zero.
        s << "    vec3 toLight = uLightPosition[" << i << "] - P;\n"
             "    float d = length(toLight);\n"
             "    L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, -1.0);\n"
             "    vec4 a = uLightAttenuation[" << i << "];\n"
             "    float denom = a.y + a.z * d + a.w * d * d;\n"
             "    atten = d > a.x ? 0.0 : (denom > 0.0 ? 1.0 / denom : 1.0);\n";
        if (key.lightTypes[i] == D3DLIGHT_SPOT) {
          // rho is the cosine of the angle off the spot's axis, so uLightDirection must have unit
          // length. spot.x and spot.y are the inner and outer cone cosines and spot.z the falloff:
          // with 0.9, 0.7 and falloff 1, a rho of 0.8 gives half strength. The 1e-6 keeps nearly
          // equal cones from dividing by zero.
          s << "    vec3 spot = uLightSpot[" << i << "];\n"
               "    float rho = dot(-L, uLightDirection[" << i << "]);\n"
               "    if (rho <= spot.y) atten = 0.0;\n"
               "    else if (rho <= spot.x) atten *= pow(clamp((rho - spot.y) / max(spot.x - spot.y, 1e-6), 0.0, 1.0), spot.z);\n";
        }
      }
      // The light's ambient part fades with distance but ignores the surface's direction, so it
      // also reaches faces turned away.
      s << "    float nl = max(dot(N, L), 0.0);\n"
           "    ambientSum += uLightAmbient[" << i << "].rgb * atten;\n"
           "    diffuseSum += uLightDiffuse[" << i << "].rgb * nl * atten;\n";
      if (key.specularEnable)
        s << "    if (nl > 0.0) {\n"
             "      vec3 H = normalize(L + V);\n"
             "      float nh = max(dot(N, H), 0.0);\n"
             "      specularSum += uLightSpecular[" << i << "].rgb * (uMaterialPower > 0.0 ? pow(nh, uMaterialPower) : 1.0) * atten;\n"
             "    }\n";
      s << "  }\n";
    }
    // Lights do not affect alpha: it comes from the diffuse source alone, and the vertex's
    // specular alpha passes through unchanged.
    s << "  vDiffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * ambientSum + mDiffuse.rgb * diffuseSum, 0.0, 1.0), "
         "clamp(mDiffuse.a, 0.0, 1.0));\n";
    s << "  vSpecular = vec4(clamp(mSpecular.rgb * specularSum, 0.0, 1.0), specular.a);\n";
  } else {
    s << "  vDiffuse = diffuse;\n  vSpecular = specular;\n";
  }
  // Fog: per vertex, per pixel (the distance travels) or from the specular alpha.
  if (key.fogKind == 1)
    s << "  vFog = FogFactor(" << (key.rangeFog ? "length(eyePosition.xyz)" : "eyePosition.z") << ");\n";
  else if (key.fogKind == 2)
    s << "  vFog = eyePosition.z;\n";
  else if (key.fogKind == 3)
    s << "  vFog = specular.a;\n";
  else
    s << "  vFog = 1.0;\n";
  // Texture coordinates per stage: padded with 1 after the last component,
  // generated in camera space when asked, then through the stage's matrix.
  for (int i = 0; i < key.stageCount; ++i) {
    const auto& st = key.stages[i];
    // Each stage writes its output, even without a texture, because the fragment shader declares
    // an input for each one. The braces let t be declared again per stage.
    s << "  {\n    vec4 t = vec4(0.0, 0.0, 0.0, 0.0);\n";
    if (st.coordGen == (D3DTSS_TCI_CAMERASPACENORMAL >> 16))
      s << "    t = vec4(eyeNormal, 1.0);\n";
    else if (st.coordGen == (D3DTSS_TCI_CAMERASPACEPOSITION >> 16))
      s << "    t = vec4(eyePosition.xyz, 1.0);\n";
    else if (st.coordGen == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16))
      s << "    t = vec4(reflect(normalize(eyePosition.xyz), normalize(eyeNormal)), 1.0);\n";
    else if (st.coordGen == (D3DTSS_TCI_SPHEREMAP >> 16))
      s << "    { vec3 r = reflect(normalize(eyePosition.xyz), normalize(eyeNormal)); r.z -= 1.0;\n"
           "      float m = 2.0 * max(length(r), 1e-6); t = vec4(r.x / m + 0.5, r.y / m + 0.5, 0.0, 1.0); }\n";
    else if (st.textureKind && st.coordComponents) {
      static const char* kSwizzle[5] = {"", "x", "xy", "xyz", "xyzw"};
      int c = st.coordComponents;
      // A two-component coordinate (0.25, 0.5) becomes (0.25, 0.5, 1, 0), so a 2D translation is
      // taken from the matrix's third row, as Direct3D expects.
      s << "    t." << kSwizzle[c] << " = aTex" << int(st.coordSource) << "." << kSwizzle[c] << ";\n";
      if (c < 4) s << "    t[" << c << "] = 1.0;\n";
    }
    // The full matrix is applied whatever the count; the count only picks the divisor for
    // projected lookups in the fragment shader.
    if (st.transformCount) s << "    t = uTexMatrix[" << i << "] * t;\n";
    s << "    vTex" << i << " = t;\n  }\n";
  }
  s << "}\n";
  return s.str();
}

// ---- fragment shader ----

namespace {

std::string Arg(uint8_t arg, int stage, bool alpha) {
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "current"; break;
    case D3DTA_TEXTURE: base = "tex" + std::to_string(stage); break;
    case D3DTA_TFACTOR: base = "uTextureFactor"; break;
    case D3DTA_SPECULAR: base = "vSpecular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    case D3DTA_CONSTANT: base = "uStageConstant[" + std::to_string(stage) + "]"; break;
    default: base = "vec4(1.0)"; break;
  }
  // In the alpha pass the argument's alpha fills all four components, so Op can use the same
  // expressions for both passes. Replication comes before the complement: both flags on stage 0's
  // texture give (vec4(1.0) - vec4(tex0.a)).
  if (arg & D3DTA_ALPHAREPLICATE || alpha)
    base = "vec4(" + base + ".a)";
  if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

std::string Op(uint8_t op, const std::string& arg0, const std::string& arg1, const std::string& arg2, int stage) {
  // Arguments are wrapped so they survive any operator around them. The returned expression may be
  // a bare sum, so the caller must wrap it before taking .rgb or .a, and it also does the
  // clamping.
  const std::string a0 = "(" + arg0 + ")", a1 = "(" + arg1 + ")", a2 = "(" + arg2 + ")";
  std::string tex = "tex" + std::to_string(stage);
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // In the blend operations a weight of 1 gives argument 1 and a weight of 0 gives argument 2,
    // hence the swapped order in mix. LERP works the same way with argument 0 as the weight.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", " + tex + ".a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTextureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + tex + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_PREMODULATE: return a1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return "(" + a1 + " + " + a1 + ".a * " + a2 + ")";
    case D3DTOP_MODULATECOLOR_ADDALPHA: return "(" + a1 + " * " + a2 + " + " + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "((1.0 - " + a1 + ".a) * " + a2 + " + " + a1 + ")";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "((vec4(1.0) - " + a1 + ") * " + a2 + " + " + a1 + ".a)";
    case D3DTOP_DOTPRODUCT3:
      // Both colours are unpacked from 0..1 to -1..1, and the two factors of 2 become the 4: (0.5,
      // 0.5, 1) with itself gives 4 * 0.25 = 1.
      return "vec4(clamp(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1;  // bump mapping has no fixed-function meaning here
  }
}

// The returned condition says when a pixel passes, and refers to the locals a and ref that the
// alpha test block declares.
const char* CompareGlsl(uint8_t func) {
  switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < ref";
    case D3DCMP_EQUAL: return "a == ref";
    case D3DCMP_LESSEQUAL: return "a <= ref";
    case D3DCMP_GREATER: return "a > ref";
    case D3DCMP_NOTEQUAL: return "a != ref";
    case D3DCMP_GREATEREQUAL: return "a >= ref";
    default: return "true";
  }
}

}  // namespace

std::string FixedFunctionFragmentShader(const FixedFunctionKey& key) {
  std::ostringstream s;
  s << "#version 330 core\n";
  // Must agree with the vertex shader's qualifier, or the two shaders do not link.
  const char* colorQualifier = key.flatShading ? "flat " : "";
  s << colorQualifier << "in vec4 vDiffuse;\n" << colorQualifier << "in vec4 vSpecular;\nin float vFog;\n";
  for (int i = 0; i < key.stageCount; ++i) {
    s << "in vec4 vTex" << i << ";\n";
    if (key.stages[i].textureKind == 1) s << "uniform sampler2D uTexture" << i << ";\n";
    if (key.stages[i].textureKind == 2) s << "uniform samplerCube uTexture" << i << ";\n";
  }
  s << "uniform vec4 uTextureFactor;\nuniform vec4 uStageConstant[8];\nuniform vec4 uFogColor;\n"
       "uniform vec3 uFogParams;\nuniform float uAlphaRef;\n";
  s << "out vec4 fragColor;\n";
  // Starting from the diffuse colour makes CURRENT mean diffuse on stage 0, and makes it the
  // result when there are no stages.
  s << "void main() {\n  vec4 current = vDiffuse;\n  vec4 temp = vec4(0.0);\n";
  for (int i = 0; i < key.stageCount; ++i) {
    const auto& st = key.stages[i];
    std::string v = "vTex" + std::to_string(i);
    if (st.textureKind == 1) {
      std::string coord = v + ".xy";
      // Divides by the last component the transform produced: with a count of 3, (2, 1, 4) samples
      // at (0.5, 0.25). Cube lookups need no divide, since only the direction matters.
      if (st.projected && st.transformCount >= 2) {
        static const char* kLast[5] = {"w", "x", "y", "z", "w"};
        coord = v + ".xy / " + v + "." + kLast[st.transformCount];
      }
      s << "  vec4 tex" << i << " = texture(uTexture" << i << ", " << coord << ");\n";
    } else if (st.textureKind == 2) {
      s << "  vec4 tex" << i << " = texture(uTexture" << i << ", " << v << ".xyz);\n";
    } else {
      // A stage without a texture reads white, so MODULATE passes the colour on.
      s << "  vec4 tex" << i << " = vec4(1.0);\n";
    }
    std::string color = Op(st.colorOp, Arg(st.colorArg0, i, false), Arg(st.colorArg1, i, false),
                           Arg(st.colorArg2, i, false), i);
    // A disabled alpha operation keeps the current alpha, even when the stage writes its result to
    // temp.
    std::string alpha = st.alphaOp == D3DTOP_DISABLE
                            ? std::string("current.a")
                            : "(" + Op(st.alphaOp, Arg(st.alphaArg0, i, true), Arg(st.alphaArg1, i, true),
                                       Arg(st.alphaArg2, i, true), i) + ").a";
    // Colour and alpha both go into locals before the assignment, so the alpha expression still
    // reads the previous stage's value. Clamping at each stage keeps an overbright sum from
    // reaching the next one.
    s << "  {\n    vec3 c = clamp((" << color << ").rgb, 0.0, 1.0);\n"
      << "    float a = clamp(" << alpha << ", 0.0, 1.0);\n"
      << "    " << (st.resultTemp ? "temp" : "current") << " = vec4(c, a);\n  }\n";
  }
  // Added after the last stage and before fog, so highlights are not tinted by textures but do
  // fade into the fog.
  if (key.specularEnable) s << "  current.rgb = clamp(current.rgb + vSpecular.rgb, 0.0, 1.0);\n";
  if (key.fogKind) {
    if (key.fogKind == 2) {
      // The fog formulas repeat FogFactor's from the vertex shader and should change together with
      // them. For an affine projection d is the window depth, so the fog distances are then in
      // depth units.
      s << "  float d = " << (key.orthoFog ? "gl_FragCoord.z" : "vFog") << ";\n  float f;\n";
      if (key.fogMode == D3DFOG_LINEAR)
        s << "  float range = uFogParams.y - uFogParams.x;\n"
             "  f = range == 0.0 ? (d < uFogParams.y ? 1.0 : 0.0) : clamp((uFogParams.y - d) / range, 0.0, 1.0);\n";
      else if (key.fogMode == D3DFOG_EXP)
        s << "  f = clamp(exp(-uFogParams.z * d), 0.0, 1.0);\n";
      else
        s << "  float e = uFogParams.z * d;\n  f = clamp(exp(-e * e), 0.0, 1.0);\n";
    } else {
      s << "  float f = clamp(vFog, 0.0, 1.0);\n";
    }
    // A factor of 1 keeps the colour. Alpha is left out, so fog cannot change the outcome of the
    // alpha test.
    s << "  current.rgb = mix(uFogColor.rgb, current.rgb, f);\n";
  }
  if (key.alphaFunc) {
    // Direct3D compares the alpha as an 8-bit value with the reference.
    s << "  {\n    float a = floor(current.a * 255.0 + 0.5);\n    float ref = uAlphaRef;\n"
      << "    if (!(" << CompareGlsl(key.alphaFunc) << ")) discard;\n  }\n";
  }
  s << "  fragColor = current;\n}\n";
  return s.str();
}
