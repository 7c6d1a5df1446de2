# The field's per-material looks: plain and two-stage texturing (0, 1),
# normal and parallax mapping (2, 3), reflection and water (4, 5) and water
# over the under-water view (6, 7). Lights come as eight records of 24 floats
# (type, diffuse, specular, ambient, position, direction, range, falloff,
# three attenuations), in object space. The tangent frame comes with the mesh
# (its binormal along the map's x, its tangent along the map's -y); a mesh
# without one falls back to the screen-space derivatives of position and
# texture coordinates.
parameter float4x4 mWV
parameter float4x4 mP
parameter float4x4 mTex0
parameter float4x4 mTex1
parameter float4 vEyePos
parameter float4 AmbientColor
parameter float LightObj[192]
parameter float Material[17]
parameter float4 LightSpecular
parameter float Power
parameter float4 vFog
parameter texture DecaleTex
parameter texture NormalMap
parameter texture ReflectMap
parameter texturecube CubeMap
parameter texture UnderMap
parameter float WaterWave = 0.06
parameter float UnderWave = 0.02
parameter float Aspect = 1
parameter bool ReflectEnable
parameter bool CubeEnable
parameter float HeightScale
technique DefaultMap
pass
vertex vs_lit
fragment fs_lit
technique DefaultMap2
pass
vertex vs_lit
fragment fs_lit2
technique NormalMap
pass
vertex vs_mesh
fragment fs_normal
technique ParallaxMap
pass
vertex vs_mesh
fragment fs_normal
technique ReflectMap
pass
vertex vs_mesh
fragment fs_water
sampler ReflectMap ADDRESSU CLAMP
sampler ReflectMap ADDRESSV CLAMP
sampler UnderMap ADDRESSU CLAMP
sampler UnderMap ADDRESSV CLAMP
technique WaterMap
pass
vertex vs_mesh
fragment fs_water
sampler ReflectMap ADDRESSU CLAMP
sampler ReflectMap ADDRESSV CLAMP
sampler UnderMap ADDRESSU CLAMP
sampler UnderMap ADDRESSV CLAMP
technique UnderMap
pass
vertex vs_mesh
fragment fs_water_under
sampler ReflectMap ADDRESSU CLAMP
sampler ReflectMap ADDRESSV CLAMP
sampler UnderMap ADDRESSU CLAMP
sampler UnderMap ADDRESSV CLAMP
technique WaterUnderMap
pass
vertex vs_mesh
fragment fs_water_under
sampler ReflectMap ADDRESSU CLAMP
sampler ReflectMap ADDRESSV CLAMP
sampler UnderMap ADDRESSU CLAMP
sampler UnderMap ADDRESSV CLAMP
shader vs_mesh
layout(location = D3D_POSITION) in vec4 aPosition;
layout(location = D3D_NORMAL) in vec3 aNormal;
layout(location = D3D_COLOR0) in vec4 aColor;
layout(location = D3D_TEXCOORD0) in vec2 aTex0;
layout(location = D3D_TANGENT) in vec3 aTangent;
layout(location = D3D_BINORMAL) in vec3 aBinormal;
uniform mat4 mWV;
uniform mat4 mP;
uniform mat4 mTex0;
uniform mat4 mTex1;
uniform vec4 vFog;
out vec3 vPosition;
out vec3 vNormal;
out vec4 vColor;
out vec2 vTex0;
out vec2 vTex1;
out vec4 vScreen;
out float vFogFactor;
out vec3 vTangent;
out vec3 vBinormal;
void main() {
  vec4 p = vec4(aPosition.xyz, 1.0);
  vec4 view = mWV * p;
  vec4 clip = mP * view;
  vPosition = aPosition.xyz;
  vNormal = aNormal;
  vTangent = aTangent;
  vBinormal = aBinormal;
  vColor = aColor;
  vTex0 = (mTex0 * vec4(aTex0, 1.0, 1.0)).xy;
  vTex1 = (mTex1 * vec4(aTex0, 1.0, 1.0)).xy;
  vScreen = clip;
  float d = length(view.xyz);
  vFogFactor = vFog.x == 0.0 && vFog.y == 0.0 ? 1.0 : clamp(vFog.x + vFog.y * d, 0.0, 1.0);
  gl_Position = D3DClipToGL(clip);
}
endshader
shader fs_normal
uniform sampler2D DecaleTex;
uniform sampler2D NormalMap;
uniform float HeightScale;
uniform float LightObj[192];
uniform float Material[17];
uniform vec4 AmbientColor;
uniform vec4 LightSpecular;
uniform float Power;
uniform vec4 vEyePos;
in vec3 vPosition;
in vec3 vNormal;
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
in vec4 vScreen;
in float vFogFactor;
in vec3 vTangent;
in vec3 vBinormal;
out vec4 color;
vec3 LightDirection() {
  vec3 d = vec3(LightObj[16], LightObj[17], LightObj[18]);
  return length(d) > 0.0 ? normalize(d) : vec3(0.0, -1.0, 0.0);
}
bool LightOn() { return LightObj[0] != 0.0; }
vec4 Shade(vec4 base, vec3 n) {
  vec4 diffuse = vec4(Material[0], Material[1], Material[2], Material[3]);
  vec3 lightColor = vec3(LightObj[1], LightObj[2], LightObj[3]);
  vec3 lit = vec3(1.0);
  vec3 specular = vec3(0.0);
  if (LightOn()) {
    vec3 l = -LightDirection();
    float k = max(dot(normalize(n), l), 0.0);
    lit = AmbientColor.rgb * vec3(Material[4], Material[5], Material[6]) + diffuse.rgb * lightColor * k;
    if (Power > 0.0) {
      vec3 v = normalize(vEyePos.xyz - vPosition);
      vec3 h = normalize(l + v);
      specular = LightSpecular.rgb * pow(max(dot(normalize(n), h), 0.0), Power);
    }
  }
  vec4 c = vec4(base.rgb * clamp(lit, 0.0, 1.0) * vColor.rgb + specular, base.a * vColor.a * (LightOn() ? diffuse.a : 1.0));
  return c;
}
vec4 Fogged(vec4 c) {
  return vec4(c.rgb * vFogFactor, c.a);
}
vec3 PerturbedNormal(vec3 sampled) {
  vec3 n = normalize(vNormal);
  vec3 s = sampled * 2.0 - 1.0;
  if (length(vTangent) > 1e-6 && length(vBinormal) > 1e-6)
    return normalize(normalize(vBinormal) * s.x - normalize(vTangent) * s.y + n * s.z);
  vec3 dp1 = dFdx(vPosition), dp2 = dFdy(vPosition);
  vec2 duv1 = dFdx(vTex0), duv2 = dFdy(vTex0);
  vec3 t = dp1 * duv2.y - dp2 * duv1.y;
  vec3 b = dp2 * duv1.x - dp1 * duv2.x;
  float len = max(length(t), max(length(b), 1e-8));
  if (length(t) < 1e-8 || length(b) < 1e-8) return n;
  mat3 tbn = mat3(normalize(t), normalize(b), n);
  return normalize(tbn * (sampled * 2.0 - 1.0));
}
vec2 ScreenUv(vec3 n, float wave) {
  float w = vScreen.w != 0.0 ? vScreen.w : 1.0;
  vec2 uv = vec2(vScreen.x / w * 0.5 + 0.5, 0.5 - vScreen.y / w * 0.5);
  return uv + n.xz * wave;
}
void main() {
  vec2 uv = vTex0;
  if (HeightScale != 0.0) {
    vec3 v = normalize(vEyePos.xyz - vPosition);
    float h = texture(NormalMap, uv).a;
    uv += v.xz * (h * HeightScale - HeightScale * 0.5);
  }
  vec3 n = PerturbedNormal(texture(NormalMap, uv).rgb);
  color = Fogged(Shade(texture(DecaleTex, uv), n));
}
endshader
shader fs_water
uniform sampler2D DecaleTex;
uniform sampler2D NormalMap;
uniform sampler2D ReflectMap;
uniform samplerCube CubeMap;
uniform sampler2D UnderMap;
uniform bool ReflectEnable;
uniform bool CubeEnable;
uniform float WaterWave;
uniform float UnderWave;
uniform float Aspect;
uniform float LightObj[192];
uniform float Material[17];
uniform vec4 AmbientColor;
uniform vec4 LightSpecular;
uniform float Power;
uniform vec4 vEyePos;
in vec3 vPosition;
in vec3 vNormal;
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
in vec4 vScreen;
in float vFogFactor;
in vec3 vTangent;
in vec3 vBinormal;
out vec4 color;
vec3 LightDirection() {
  vec3 d = vec3(LightObj[16], LightObj[17], LightObj[18]);
  return length(d) > 0.0 ? normalize(d) : vec3(0.0, -1.0, 0.0);
}
bool LightOn() { return LightObj[0] != 0.0; }
vec4 Shade(vec4 base, vec3 n) {
  vec4 diffuse = vec4(Material[0], Material[1], Material[2], Material[3]);
  vec3 lightColor = vec3(LightObj[1], LightObj[2], LightObj[3]);
  vec3 lit = vec3(1.0);
  vec3 specular = vec3(0.0);
  if (LightOn()) {
    vec3 l = -LightDirection();
    float k = max(dot(normalize(n), l), 0.0);
    lit = AmbientColor.rgb * vec3(Material[4], Material[5], Material[6]) + diffuse.rgb * lightColor * k;
    if (Power > 0.0) {
      vec3 v = normalize(vEyePos.xyz - vPosition);
      vec3 h = normalize(l + v);
      specular = LightSpecular.rgb * pow(max(dot(normalize(n), h), 0.0), Power);
    }
  }
  vec4 c = vec4(base.rgb * clamp(lit, 0.0, 1.0) * vColor.rgb + specular, base.a * vColor.a * (LightOn() ? diffuse.a : 1.0));
  return c;
}
vec4 Fogged(vec4 c) {
  return vec4(c.rgb * vFogFactor, c.a);
}
vec3 PerturbedNormal(vec3 sampled) {
  vec3 n = normalize(vNormal);
  vec3 s = sampled * 2.0 - 1.0;
  if (length(vTangent) > 1e-6 && length(vBinormal) > 1e-6)
    return normalize(normalize(vBinormal) * s.x - normalize(vTangent) * s.y + n * s.z);
  vec3 dp1 = dFdx(vPosition), dp2 = dFdy(vPosition);
  vec2 duv1 = dFdx(vTex0), duv2 = dFdy(vTex0);
  vec3 t = dp1 * duv2.y - dp2 * duv1.y;
  vec3 b = dp2 * duv1.x - dp1 * duv2.x;
  float len = max(length(t), max(length(b), 1e-8));
  if (length(t) < 1e-8 || length(b) < 1e-8) return n;
  mat3 tbn = mat3(normalize(t), normalize(b), n);
  return normalize(tbn * (sampled * 2.0 - 1.0));
}
vec2 ScreenUv(vec3 n, float wave) {
  float w = vScreen.w != 0.0 ? vScreen.w : 1.0;
  vec2 uv = vec2(vScreen.x / w * 0.5 + 0.5, 0.5 - vScreen.y / w * 0.5);
  return uv + n.xz * wave;
}
void main() {
  vec3 n = PerturbedNormal(texture(NormalMap, vTex0).rgb);
  vec4 base = Shade(texture(DecaleTex, vTex0), n);
  vec3 mirrored = base.rgb;
  if (ReflectEnable) {
    vec2 uv = ScreenUv(n, WaterWave);
    uv.y = (uv.y - 0.5) * (Aspect != 0.0 ? Aspect : 1.0) + 0.5;
    mirrored = texture(ReflectMap, uv).rgb;
  } else if (CubeEnable) {
    vec3 v = normalize(vPosition - vEyePos.xyz);
    mirrored = texture(CubeMap, reflect(v, n)).rgb;
  }
  vec3 c = mix(base.rgb, mirrored, 0.5);
  color = Fogged(vec4(c, base.a));
}
endshader
shader fs_water_under
uniform sampler2D DecaleTex;
uniform sampler2D NormalMap;
uniform sampler2D ReflectMap;
uniform samplerCube CubeMap;
uniform sampler2D UnderMap;
uniform bool ReflectEnable;
uniform bool CubeEnable;
uniform float WaterWave;
uniform float UnderWave;
uniform float Aspect;
uniform float LightObj[192];
uniform float Material[17];
uniform vec4 AmbientColor;
uniform vec4 LightSpecular;
uniform float Power;
uniform vec4 vEyePos;
in vec3 vPosition;
in vec3 vNormal;
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
in vec4 vScreen;
in float vFogFactor;
in vec3 vTangent;
in vec3 vBinormal;
out vec4 color;
vec3 LightDirection() {
  vec3 d = vec3(LightObj[16], LightObj[17], LightObj[18]);
  return length(d) > 0.0 ? normalize(d) : vec3(0.0, -1.0, 0.0);
}
bool LightOn() { return LightObj[0] != 0.0; }
vec4 Shade(vec4 base, vec3 n) {
  vec4 diffuse = vec4(Material[0], Material[1], Material[2], Material[3]);
  vec3 lightColor = vec3(LightObj[1], LightObj[2], LightObj[3]);
  vec3 lit = vec3(1.0);
  vec3 specular = vec3(0.0);
  if (LightOn()) {
    vec3 l = -LightDirection();
    float k = max(dot(normalize(n), l), 0.0);
    lit = AmbientColor.rgb * vec3(Material[4], Material[5], Material[6]) + diffuse.rgb * lightColor * k;
    if (Power > 0.0) {
      vec3 v = normalize(vEyePos.xyz - vPosition);
      vec3 h = normalize(l + v);
      specular = LightSpecular.rgb * pow(max(dot(normalize(n), h), 0.0), Power);
    }
  }
  vec4 c = vec4(base.rgb * clamp(lit, 0.0, 1.0) * vColor.rgb + specular, base.a * vColor.a * (LightOn() ? diffuse.a : 1.0));
  return c;
}
vec4 Fogged(vec4 c) {
  return vec4(c.rgb * vFogFactor, c.a);
}
vec3 PerturbedNormal(vec3 sampled) {
  vec3 n = normalize(vNormal);
  vec3 s = sampled * 2.0 - 1.0;
  if (length(vTangent) > 1e-6 && length(vBinormal) > 1e-6)
    return normalize(normalize(vBinormal) * s.x - normalize(vTangent) * s.y + n * s.z);
  vec3 dp1 = dFdx(vPosition), dp2 = dFdy(vPosition);
  vec2 duv1 = dFdx(vTex0), duv2 = dFdy(vTex0);
  vec3 t = dp1 * duv2.y - dp2 * duv1.y;
  vec3 b = dp2 * duv1.x - dp1 * duv2.x;
  float len = max(length(t), max(length(b), 1e-8));
  if (length(t) < 1e-8 || length(b) < 1e-8) return n;
  mat3 tbn = mat3(normalize(t), normalize(b), n);
  return normalize(tbn * (sampled * 2.0 - 1.0));
}
vec2 ScreenUv(vec3 n, float wave) {
  float w = vScreen.w != 0.0 ? vScreen.w : 1.0;
  vec2 uv = vec2(vScreen.x / w * 0.5 + 0.5, 0.5 - vScreen.y / w * 0.5);
  return uv + n.xz * wave;
}
void main() {
  vec3 n = PerturbedNormal(texture(NormalMap, vTex0).rgb);
  vec4 base = Shade(texture(DecaleTex, vTex0), n);
  vec3 mirrored = base.rgb;
  if (ReflectEnable) {
    vec2 uv = ScreenUv(n, WaterWave);
    uv.y = (uv.y - 0.5) * (Aspect != 0.0 ? Aspect : 1.0) + 0.5;
    mirrored = texture(ReflectMap, uv).rgb;
  } else if (CubeEnable) {
    vec3 v = normalize(vPosition - vEyePos.xyz);
    mirrored = texture(CubeMap, reflect(v, n)).rgb;
  }
  vec3 c = mix(base.rgb, mirrored, 0.5);
  vec3 below = texture(UnderMap, ScreenUv(n, UnderWave)).rgb;
  c = mix(c, c * below, 0.5);
  color = Fogged(vec4(c, base.a));
}
endshader
# The plain looks (0, 1) light per vertex, as fixed-function drawing does:
# ambient and diffuse change little over a face, so only the specular
# highlight, which would show the facets, is worked out per pixel.
shader vs_lit
layout(location = D3D_POSITION) in vec4 aPosition;
layout(location = D3D_NORMAL) in vec3 aNormal;
layout(location = D3D_COLOR0) in vec4 aColor;
layout(location = D3D_TEXCOORD0) in vec2 aTex0;
uniform mat4 mWV;
uniform mat4 mP;
uniform mat4 mTex0;
uniform mat4 mTex1;
uniform vec4 vFog;
uniform float LightObj[192];
uniform float Material[17];
uniform vec4 AmbientColor;
out vec3 vPosition;
out vec3 vNormal;
out vec2 vTex0;
out vec2 vTex1;
out vec4 vShade;
out float vFogFactor;
void main() {
  vec4 p = vec4(aPosition.xyz, 1.0);
  vec4 view = mWV * p;
  vec4 clip = mP * view;
  vPosition = aPosition.xyz;
  vNormal = aNormal;
  vTex0 = (mTex0 * vec4(aTex0, 1.0, 1.0)).xy;
  vTex1 = (mTex1 * vec4(aTex0, 1.0, 1.0)).xy;
  float d = length(view.xyz);
  vFogFactor = vFog.x == 0.0 && vFog.y == 0.0 ? 1.0 : clamp(vFog.x + vFog.y * d, 0.0, 1.0);
  bool on = LightObj[0] != 0.0;
  vec4 diffuse = vec4(Material[0], Material[1], Material[2], Material[3]);
  vec3 lit = vec3(1.0);
  if (on) {
    vec3 dir = vec3(LightObj[16], LightObj[17], LightObj[18]);
    vec3 l = length(dir) > 0.0 ? -normalize(dir) : vec3(0.0, 1.0, 0.0);
    float k = max(dot(normalize(aNormal), l), 0.0);
    lit = AmbientColor.rgb * vec3(Material[4], Material[5], Material[6]) + diffuse.rgb * vec3(LightObj[1], LightObj[2], LightObj[3]) * k;
  }
  vShade = vec4(clamp(lit, 0.0, 1.0) * aColor.rgb, aColor.a * (on ? diffuse.a : 1.0));
  gl_Position = D3DClipToGL(clip);
}
endshader
shader fs_lit
uniform sampler2D DecaleTex;
uniform float LightObj[192];
uniform vec4 LightSpecular;
uniform float Power;
uniform vec4 vEyePos;
in vec3 vPosition;
in vec3 vNormal;
in vec2 vTex0;
in vec2 vTex1;
in vec4 vShade;
in float vFogFactor;
out vec4 color;
void main() {
  vec4 base = texture(DecaleTex, vTex0);
  vec3 specular = vec3(0.0);
  if (Power > 0.0 && LightObj[0] != 0.0) {
    vec3 dir = vec3(LightObj[16], LightObj[17], LightObj[18]);
    vec3 l = length(dir) > 0.0 ? -normalize(dir) : vec3(0.0, 1.0, 0.0);
    vec3 h = normalize(l + normalize(vEyePos.xyz - vPosition));
    specular = LightSpecular.rgb * pow(max(dot(normalize(vNormal), h), 0.0), Power);
  }
  color = vec4((base.rgb * vShade.rgb + specular) * vFogFactor, base.a * vShade.a);
}
endshader
shader fs_lit2
uniform sampler2D DecaleTex;
uniform float LightObj[192];
uniform vec4 LightSpecular;
uniform float Power;
uniform vec4 vEyePos;
in vec3 vPosition;
in vec3 vNormal;
in vec2 vTex0;
in vec2 vTex1;
in vec4 vShade;
in float vFogFactor;
out vec4 color;
void main() {
  vec4 a = texture(DecaleTex, vTex0);
  vec4 b = texture(DecaleTex, vTex1);
  vec4 base = vec4(a.rgb * b.rgb, clamp(a.a * b.a * 4.0, 0.0, 1.0));
  vec3 specular = vec3(0.0);
  if (Power > 0.0 && LightObj[0] != 0.0) {
    vec3 dir = vec3(LightObj[16], LightObj[17], LightObj[18]);
    vec3 l = length(dir) > 0.0 ? -normalize(dir) : vec3(0.0, 1.0, 0.0);
    vec3 h = normalize(l + normalize(vEyePos.xyz - vPosition));
    specular = LightSpecular.rgb * pow(max(dot(normalize(vNormal), h), 0.0), Power);
  }
  color = vec4((base.rgb * vShade.rgb + specular) * vFogFactor, base.a * vShade.a);
}
endshader
