# The field's shadow map. Pass 0 writes the depth seen from the light into
# the float target "SHADOWMAP" (cleared to 1, the far end; every fragment is
# opaque, so blending could change nothing and is left off); pass 1 draws the
# receivers again and multiplies the scene by LightAmbient where a caster
# lies nearer the light than the receiver (four taps soften the edge).
parameter float4x4 mWVP
parameter float4x4 mWV
parameter float4x4 mLVP
parameter float4x4 mP
parameter float4x4 mTex0
parameter texture SceneTex
parameter texture ShadowTex
parameter float TexSize = 1024
parameter float Bias = 0.01
parameter float LightAmbient = 0.3
technique RenderShadowScene
pass caster
vertex vs_caster
fragment fs_caster
state ALPHABLENDENABLE FALSE
pass receiver
vertex vs_receiver
fragment fs_receiver
sampler ShadowTex ADDRESSU CLAMP
sampler ShadowTex ADDRESSV CLAMP
sampler ShadowTex MINFILTER POINT
sampler ShadowTex MAGFILTER POINT
shader vs_caster
layout(location = D3D_POSITION) in vec4 aPosition;
layout(location = D3D_TEXCOORD0) in vec2 aTex0;
uniform mat4 mWVP;
uniform mat4 mTex0;
out vec2 vTex;
out vec2 vDepth;
void main() {
  vec4 clip = mWVP * vec4(aPosition.xyz, 1.0);
  vDepth = clip.zw;
  vTex = (mTex0 * vec4(aTex0, 1.0, 1.0)).xy;
  gl_Position = D3DClipToGL(clip);
}
endshader
shader fs_caster
uniform sampler2D SceneTex;
in vec2 vTex;
in vec2 vDepth;
out vec4 color;
void main() {
  float a = texture(SceneTex, vTex).a;
  if (a < 0.375) discard;
  float depth = vDepth.y != 0.0 ? vDepth.x / vDepth.y : 1.0;
  color = vec4(depth, depth, depth, 1.0);
}
endshader
shader vs_receiver
layout(location = D3D_POSITION) in vec4 aPosition;
uniform mat4 mWV;
uniform mat4 mP;
uniform mat4 mLVP;
out vec4 vLight;
void main() {
  vec4 p = vec4(aPosition.xyz, 1.0);
  vec4 clip = mP * (mWV * p);
  // A hair nearer than the scene's own depth, so the receivers pass LESSEQUAL.
  clip.z -= 0.00002 * clip.w;
  vLight = mLVP * p;
  gl_Position = D3DClipToGL(clip);
}
endshader
shader fs_receiver
uniform sampler2D ShadowTex;
uniform float TexSize;
uniform float Bias;
uniform float LightAmbient;
in vec4 vLight;
out vec4 color;
void main() {
  float w = vLight.w != 0.0 ? vLight.w : 1.0;
  vec2 uv = vec2(vLight.x / w * 0.5 + 0.5, 0.5 - vLight.y / w * 0.5);
  float depth = vLight.z / w;
  float texel = 1.0 / max(TexSize, 1.0);
  float lit = 0.0;
  for (int i = 0; i < 4; ++i) {
    vec2 o = vec2(float(i & 1) - 0.5, float(i >> 1) - 0.5) * texel;
    float stored = texture(ShadowTex, uv + o).r;
    lit += depth - Bias > stored ? LightAmbient : 1.0;
  }
  bool inside = uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0 && depth <= 1.0;
  float k = inside ? lit * 0.25 : 1.0;
  color = vec4(k, k, k, 1.0);
}
endshader
