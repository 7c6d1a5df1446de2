# The rule-image wipe. The layer's picture is in stage 0, the rule image in
# stage 1 (second coordinate set); the layer's own alpha is the progress of
# the wipe, and Smooth softens its edge. Bright parts of the rule come first.
parameter texture Picture
parameter texture Rule
parameter float Smooth = 0.1
technique universal
pass
vertex vs
fragment fs
sampler Rule ADDRESSU CLAMP
sampler Rule ADDRESSV CLAMP
shader vs
layout(location = D3D_POSITION) in vec4 aPosition;
layout(location = D3D_COLOR0) in vec4 aColor;
layout(location = D3D_TEXCOORD0) in vec2 aTex0;
layout(location = D3D_TEXCOORD1) in vec2 aTex1;
out vec4 vColor;
out vec2 vTex0;
out vec2 vTex1;
void main() {
  gl_Position = D3DScreenToGL(aPosition);
  vColor = aColor;
  vTex0 = aTex0;
  vTex1 = aTex1;
}
endshader
shader fs
uniform sampler2D Picture;
uniform sampler2D Rule;
uniform float Smooth;
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
out vec4 color;
void main() {
  vec4 picture = texture(Picture, vTex0);
  float rule = texture(Rule, vTex1).r;
  float s = max(Smooth, 0.0001);
  float through = clamp((vColor.a * (1.0 + s) - (1.0 - rule)) / s, 0.0, 1.0);
  color = vec4(picture.rgb * vColor.rgb, picture.a * through);
}
endshader
