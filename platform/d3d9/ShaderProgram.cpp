/*
 * Keeps a shader pair's uniform values on the CPU and supplies the GLSL text that goes in front of
 * its sources. Replacing a value keeps its cached location, and a change counter lets the backend
 * tell when to upload again.
 */
#include "platform/d3d9/ShaderProgram.h"

#include "platform/d3d9/GLRenderer.h"

IDirect3DShaderProgram9::~IDirect3DShaderProgram9() {
  // The renderer is held weakly: if it is already gone, no delete is issued.
  if (glProgram_)
    if (auto renderer = renderer_.lock()) renderer->DeleteProgram(glProgram_);
}

void IDirect3DShaderProgram9::SetUniform(const Uniform& uniform) {
  ++serial_;
  for (auto& u : uniforms_) {
    if (u.name == uniform.name) {
      u = uniform;
      return;
    }
  }
  uniforms_.push_back(uniform);
  // Grows in step with uniforms_, so both share one index.
  locations_.push_back(-2);
}

const char* ShaderVertexPrelude() {
  // Both conversions put Direct3D's top row at NDC y = -1, so clip-space and pre-transformed
  // vertices line up.
  return "#version 330 core\n"
         "#define D3D_POSITION 0\n#define D3D_BLENDWEIGHT 1\n#define D3D_BLENDINDICES 2\n#define D3D_NORMAL "
         "3\n"
         "#define D3D_PSIZE 4\n#define D3D_COLOR0 5\n#define D3D_COLOR1 6\n#define D3D_TEXCOORD0 7\n"
         "#define D3D_TEXCOORD1 8\n#define D3D_TEXCOORD2 9\n#define D3D_TEXCOORD3 10\n"
         "#define D3D_TANGENT 14\n#define D3D_BINORMAL 15\n"
         "uniform vec4 uViewport;\nuniform vec2 uDepthRange;\n"
         "vec4 D3DClipToGL(vec4 c) {\n"
         "  c.y = -c.y;\n"
         "  c.xy += vec2(1.0 / uViewport.z, 1.0 / uViewport.w) * c.w;\n"
         "  c.z = 2.0 * c.z - c.w;\n"
         "  return c;\n"
         "}\n"
         "vec4 D3DScreenToGL(vec4 p) {\n"
         "  float w = p.w == 0.0 ? 1.0 : 1.0 / p.w;\n"
         "  vec2 ndc = (p.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
         "  float range = uDepthRange.y - uDepthRange.x;\n"
         "  float z = range == 0.0 ? 0.0 : (p.z - uDepthRange.x) / range * 2.0 - 1.0;\n"
         "  return vec4(ndc * w, z * w, w);\n"
         "}\n";
}

const char* ShaderFragmentPrelude() { return "#version 330 core\n"; }
