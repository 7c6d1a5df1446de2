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
# When streaks share their horizontal stretch (four directions share it in
# pairs), the sum is made in two draws instead: Columns* adds, for each group
# of streaks of one horizontal stretch, their taps down every column of
# "GLARE" into a band of the columns target (one row per viewport row), and
# Rows* adds one tap per band to the tinted scene. Both read their pictures
# unfiltered, which is what makes the split exact.
parameter texture SceneTex
parameter texture GlareTex
parameter float4 SceneScale
parameter float4 Streaks[16]
parameter float4 StreakWeights[4]
parameter float4 Columns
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
technique Columns4
pass
vertex vs_compose
fragment fs_columns4
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Rows4
pass
vertex vs_compose
fragment fs_rows4
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Columns8
pass
vertex vs_compose
fragment fs_columns8
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Rows8
pass
vertex vs_compose
fragment fs_rows8
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Columns16
pass
vertex vs_compose
fragment fs_columns16
state ALPHABLENDENABLE FALSE
state ALPHATESTENABLE FALSE
state ZENABLE FALSE
state ZWRITEENABLE FALSE
technique Rows16
pass
vertex vs_compose
fragment fs_rows16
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
shader fs_columns4
uniform sampler2D GlareTex;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
in vec2 vTex;
out vec4 color;
// One band: vTex.x runs over the columns of "GLARE", vTex.y over the viewport's rows.
void main() {
  vec4 sum = vec4(0.0);
  sum += StreakWeights[0][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[0].y + Streaks[0].w), 0.0);
  sum += StreakWeights[0][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[1].y + Streaks[1].w), 0.0);
  sum += StreakWeights[0][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[2].y + Streaks[2].w), 0.0);
  sum += StreakWeights[0][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[3].y + Streaks[3].w), 0.0);
  color = min(floor(sum * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_rows4
uniform sampler2D SceneTex;
uniform sampler2D GlareTex;
uniform vec4 SceneScale;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
uniform vec4 Columns;
in vec2 vTex;
out vec4 color;
// Band k's column for this pixel: the "GLARE" column its horizontal stretch reads (Columns.x wide),
// in the columns texture (Columns.y = 1 / its width; Columns.z = the viewport's share of its height).
vec4 Band(float k, vec4 stretch) {
  float column = clamp(floor((vTex.x * stretch.x + stretch.z) * Columns.x), 0.0, Columns.x - 1.0);
  return textureLod(GlareTex, vec2((k * Columns.x + column + 0.5) * Columns.y, vTex.y * Columns.z), 0.0);
}
void main() {
  vec4 scene = floor(textureLod(SceneTex, vTex * SceneScale.xy, 0.0) * 255.0 + 0.5);
  vec4 sum = vec4(floor(scene.rgb * SceneScale.z + 0.5), scene.a);
  vec4 glare = vec4(0.0);
  glare += StreakWeights[0][0] * Band(0.0, Streaks[0]);
  glare += StreakWeights[0][1] * Band(1.0, Streaks[1]);
  glare += StreakWeights[0][2] * Band(2.0, Streaks[2]);
  glare += StreakWeights[0][3] * Band(3.0, Streaks[3]);
  color = min(sum + floor(glare * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_columns8
uniform sampler2D GlareTex;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
in vec2 vTex;
out vec4 color;
// One band: vTex.x runs over the columns of "GLARE", vTex.y over the viewport's rows.
void main() {
  vec4 sum = vec4(0.0);
  sum += StreakWeights[0][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[0].y + Streaks[0].w), 0.0);
  sum += StreakWeights[0][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[1].y + Streaks[1].w), 0.0);
  sum += StreakWeights[0][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[2].y + Streaks[2].w), 0.0);
  sum += StreakWeights[0][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[3].y + Streaks[3].w), 0.0);
  sum += StreakWeights[1][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[4].y + Streaks[4].w), 0.0);
  sum += StreakWeights[1][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[5].y + Streaks[5].w), 0.0);
  sum += StreakWeights[1][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[6].y + Streaks[6].w), 0.0);
  sum += StreakWeights[1][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[7].y + Streaks[7].w), 0.0);
  color = min(floor(sum * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_rows8
uniform sampler2D SceneTex;
uniform sampler2D GlareTex;
uniform vec4 SceneScale;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
uniform vec4 Columns;
in vec2 vTex;
out vec4 color;
// Band k's column for this pixel: the "GLARE" column its horizontal stretch reads (Columns.x wide),
// in the columns texture (Columns.y = 1 / its width; Columns.z = the viewport's share of its height).
vec4 Band(float k, vec4 stretch) {
  float column = clamp(floor((vTex.x * stretch.x + stretch.z) * Columns.x), 0.0, Columns.x - 1.0);
  return textureLod(GlareTex, vec2((k * Columns.x + column + 0.5) * Columns.y, vTex.y * Columns.z), 0.0);
}
void main() {
  vec4 scene = floor(textureLod(SceneTex, vTex * SceneScale.xy, 0.0) * 255.0 + 0.5);
  vec4 sum = vec4(floor(scene.rgb * SceneScale.z + 0.5), scene.a);
  vec4 glare = vec4(0.0);
  glare += StreakWeights[0][0] * Band(0.0, Streaks[0]);
  glare += StreakWeights[0][1] * Band(1.0, Streaks[1]);
  glare += StreakWeights[0][2] * Band(2.0, Streaks[2]);
  glare += StreakWeights[0][3] * Band(3.0, Streaks[3]);
  glare += StreakWeights[1][0] * Band(4.0, Streaks[4]);
  glare += StreakWeights[1][1] * Band(5.0, Streaks[5]);
  glare += StreakWeights[1][2] * Band(6.0, Streaks[6]);
  glare += StreakWeights[1][3] * Band(7.0, Streaks[7]);
  color = min(sum + floor(glare * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_columns16
uniform sampler2D GlareTex;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
in vec2 vTex;
out vec4 color;
// One band: vTex.x runs over the columns of "GLARE", vTex.y over the viewport's rows.
void main() {
  vec4 sum = vec4(0.0);
  sum += StreakWeights[0][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[0].y + Streaks[0].w), 0.0);
  sum += StreakWeights[0][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[1].y + Streaks[1].w), 0.0);
  sum += StreakWeights[0][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[2].y + Streaks[2].w), 0.0);
  sum += StreakWeights[0][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[3].y + Streaks[3].w), 0.0);
  sum += StreakWeights[1][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[4].y + Streaks[4].w), 0.0);
  sum += StreakWeights[1][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[5].y + Streaks[5].w), 0.0);
  sum += StreakWeights[1][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[6].y + Streaks[6].w), 0.0);
  sum += StreakWeights[1][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[7].y + Streaks[7].w), 0.0);
  sum += StreakWeights[2][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[8].y + Streaks[8].w), 0.0);
  sum += StreakWeights[2][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[9].y + Streaks[9].w), 0.0);
  sum += StreakWeights[2][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[10].y + Streaks[10].w), 0.0);
  sum += StreakWeights[2][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[11].y + Streaks[11].w), 0.0);
  sum += StreakWeights[3][0] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[12].y + Streaks[12].w), 0.0);
  sum += StreakWeights[3][1] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[13].y + Streaks[13].w), 0.0);
  sum += StreakWeights[3][2] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[14].y + Streaks[14].w), 0.0);
  sum += StreakWeights[3][3] * textureLod(GlareTex, vec2(vTex.x, vTex.y * Streaks[15].y + Streaks[15].w), 0.0);
  color = min(floor(sum * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
shader fs_rows16
uniform sampler2D SceneTex;
uniform sampler2D GlareTex;
uniform vec4 SceneScale;
uniform vec4 Streaks[16];
uniform vec4 StreakWeights[4];
uniform vec4 Columns;
in vec2 vTex;
out vec4 color;
// Band k's column for this pixel: the "GLARE" column its horizontal stretch reads (Columns.x wide),
// in the columns texture (Columns.y = 1 / its width; Columns.z = the viewport's share of its height).
vec4 Band(float k, vec4 stretch) {
  float column = clamp(floor((vTex.x * stretch.x + stretch.z) * Columns.x), 0.0, Columns.x - 1.0);
  return textureLod(GlareTex, vec2((k * Columns.x + column + 0.5) * Columns.y, vTex.y * Columns.z), 0.0);
}
void main() {
  vec4 scene = floor(textureLod(SceneTex, vTex * SceneScale.xy, 0.0) * 255.0 + 0.5);
  vec4 sum = vec4(floor(scene.rgb * SceneScale.z + 0.5), scene.a);
  vec4 glare = vec4(0.0);
  glare += StreakWeights[0][0] * Band(0.0, Streaks[0]);
  glare += StreakWeights[0][1] * Band(1.0, Streaks[1]);
  glare += StreakWeights[0][2] * Band(2.0, Streaks[2]);
  glare += StreakWeights[0][3] * Band(3.0, Streaks[3]);
  glare += StreakWeights[1][0] * Band(4.0, Streaks[4]);
  glare += StreakWeights[1][1] * Band(5.0, Streaks[5]);
  glare += StreakWeights[1][2] * Band(6.0, Streaks[6]);
  glare += StreakWeights[1][3] * Band(7.0, Streaks[7]);
  glare += StreakWeights[2][0] * Band(8.0, Streaks[8]);
  glare += StreakWeights[2][1] * Band(9.0, Streaks[9]);
  glare += StreakWeights[2][2] * Band(10.0, Streaks[10]);
  glare += StreakWeights[2][3] * Band(11.0, Streaks[11]);
  glare += StreakWeights[3][0] * Band(12.0, Streaks[12]);
  glare += StreakWeights[3][1] * Band(13.0, Streaks[13]);
  glare += StreakWeights[3][2] * Band(14.0, Streaks[14]);
  glare += StreakWeights[3][3] * Band(15.0, Streaks[15]);
  color = min(sum + floor(glare * 255.0 + 0.5), 255.0) / 255.0;
}
endshader
