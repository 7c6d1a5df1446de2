# The field's glare composed in one draw over the viewport: the scene picture
# tinted by SceneScale.z, plus every streak of the shrunken "GLARE" picture,
# as the scene's draw followed by one added draw per streak leaves it on an
# 8-bit target. "GLARE" comes already multiplied by the streaks' grey level
# (the shrinking draw rounds each texel as a streak's draw would), so a tap
# is its streak's whole share. Each streak maps the viewport's 0..1
# coordinates into its own stretched rectangle:
# uv = t * Streaks[k].xy + Streaks[k].zw. A technique takes 4, 8 or 16
# streaks (the taps written out: the software rasteriser samples much faster
# at fixed places); unused ones weigh 0.
parameter texture SceneTex
parameter texture GlareTex
parameter float4 SceneScale
parameter float4 Streaks[16]
parameter float4 StreakWeights[4]
technique Compose4
pass
vertex vs_compose
fragment fs_compose4
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Compose8
pass
vertex vs_compose
fragment fs_compose8
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Compose16
pass
vertex vs_compose
fragment fs_compose16
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
shader vs_compose
layout(location = D3D_POSITION) in vec4 aPosition;
layout(location = D3D_TEXCOORD0) in vec2 aTex0;
out vec2 vTex;
void main() {
  gl_Position = D3DScreenToGL(aPosition);
  vTex = aTex0;
}
endshader
shader fs_compose4
uniform sampler2D SceneTex;
uniform sampler2D GlareTex;
uniform vec4 SceneScale;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
in vec2 vTex;
out vec4 color;
void main() {
  vec4 scene = floor(textureLod(SceneTex, vTex * SceneScale.xy, 0.0) * 255.0 + 0.5);
  vec4 sum = vec4(floor(scene.rgb * SceneScale.z + 0.5), scene.a);
  vec4 glare = vec4(0.0);
  glare += StreakWeights[0][0] * textureLod(GlareTex, vTex * Streaks[0].xy + Streaks[0].zw, 0.0);
  glare += StreakWeights[0][1] * textureLod(GlareTex, vTex * Streaks[1].xy + Streaks[1].zw, 0.0);
  glare += StreakWeights[0][2] * textureLod(GlareTex, vTex * Streaks[2].xy + Streaks[2].zw, 0.0);
  glare += StreakWeights[0][3] * textureLod(GlareTex, vTex * Streaks[3].xy + Streaks[3].zw, 0.0);
  color = min(sum + floor(glare * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_compose8
uniform sampler2D SceneTex;
uniform sampler2D GlareTex;
uniform vec4 SceneScale;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
in vec2 vTex;
out vec4 color;
void main() {
  vec4 scene = floor(textureLod(SceneTex, vTex * SceneScale.xy, 0.0) * 255.0 + 0.5);
  vec4 sum = vec4(floor(scene.rgb * SceneScale.z + 0.5), scene.a);
  vec4 glare = vec4(0.0);
  glare += StreakWeights[0][0] * textureLod(GlareTex, vTex * Streaks[0].xy + Streaks[0].zw, 0.0);
  glare += StreakWeights[0][1] * textureLod(GlareTex, vTex * Streaks[1].xy + Streaks[1].zw, 0.0);
  glare += StreakWeights[0][2] * textureLod(GlareTex, vTex * Streaks[2].xy + Streaks[2].zw, 0.0);
  glare += StreakWeights[0][3] * textureLod(GlareTex, vTex * Streaks[3].xy + Streaks[3].zw, 0.0);
  glare += StreakWeights[1][0] * textureLod(GlareTex, vTex * Streaks[4].xy + Streaks[4].zw, 0.0);
  glare += StreakWeights[1][1] * textureLod(GlareTex, vTex * Streaks[5].xy + Streaks[5].zw, 0.0);
  glare += StreakWeights[1][2] * textureLod(GlareTex, vTex * Streaks[6].xy + Streaks[6].zw, 0.0);
  glare += StreakWeights[1][3] * textureLod(GlareTex, vTex * Streaks[7].xy + Streaks[7].zw, 0.0);
  color = min(sum + floor(glare * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_compose16
uniform sampler2D SceneTex;
uniform sampler2D GlareTex;
uniform vec4 SceneScale;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
in vec2 vTex;
out vec4 color;
void main() {
  vec4 scene = floor(textureLod(SceneTex, vTex * SceneScale.xy, 0.0) * 255.0 + 0.5);
  vec4 sum = vec4(floor(scene.rgb * SceneScale.z + 0.5), scene.a);
  vec4 glare = vec4(0.0);
  glare += StreakWeights[0][0] * textureLod(GlareTex, vTex * Streaks[0].xy + Streaks[0].zw, 0.0);
  glare += StreakWeights[0][1] * textureLod(GlareTex, vTex * Streaks[1].xy + Streaks[1].zw, 0.0);
  glare += StreakWeights[0][2] * textureLod(GlareTex, vTex * Streaks[2].xy + Streaks[2].zw, 0.0);
  glare += StreakWeights[0][3] * textureLod(GlareTex, vTex * Streaks[3].xy + Streaks[3].zw, 0.0);
  glare += StreakWeights[1][0] * textureLod(GlareTex, vTex * Streaks[4].xy + Streaks[4].zw, 0.0);
  glare += StreakWeights[1][1] * textureLod(GlareTex, vTex * Streaks[5].xy + Streaks[5].zw, 0.0);
  glare += StreakWeights[1][2] * textureLod(GlareTex, vTex * Streaks[6].xy + Streaks[6].zw, 0.0);
  glare += StreakWeights[1][3] * textureLod(GlareTex, vTex * Streaks[7].xy + Streaks[7].zw, 0.0);
  glare += StreakWeights[2][0] * textureLod(GlareTex, vTex * Streaks[8].xy + Streaks[8].zw, 0.0);
  glare += StreakWeights[2][1] * textureLod(GlareTex, vTex * Streaks[9].xy + Streaks[9].zw, 0.0);
  glare += StreakWeights[2][2] * textureLod(GlareTex, vTex * Streaks[10].xy + Streaks[10].zw, 0.0);
  glare += StreakWeights[2][3] * textureLod(GlareTex, vTex * Streaks[11].xy + Streaks[11].zw, 0.0);
  glare += StreakWeights[3][0] * textureLod(GlareTex, vTex * Streaks[12].xy + Streaks[12].zw, 0.0);
  glare += StreakWeights[3][1] * textureLod(GlareTex, vTex * Streaks[13].xy + Streaks[13].zw, 0.0);
  glare += StreakWeights[3][2] * textureLod(GlareTex, vTex * Streaks[14].xy + Streaks[14].zw, 0.0);
  glare += StreakWeights[3][3] * textureLod(GlareTex, vTex * Streaks[15].xy + Streaks[15].zw, 0.0);
  color = min(sum + floor(glare * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
