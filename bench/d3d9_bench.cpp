// 10,000 textured pre-transformed quads per frame through the Direct3D
// layer, beside a bare OpenGL loop drawing the same quads the same way (one
// small upload and one draw per quad) in a context of its own, both drawn in
// each iteration. The ratio of the two frame times is the figure: the
// layer's overhead.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/BenchClock.h"
#include "platform/d3d9/Device.h"
#include "platform/win32/Window.h"
#include "tests/testkit/HeadlessDevice.h"

namespace {

// Times the same vertices along two paths to the graphics driver. MakeQuads fills one vertex list
// whose layout suits both the shader attributes and the Direct3D vertex format. BareOpenGL sets up
// its state once in the constructor, and Frame relies on that state staying bound in its context.
// One benchmark runs the bare loop alone; the other warms up both paths and then alternates them,
// so drift in machine speed falls on both. Both kinds of frame end with glFinish, so neither stops
// its clock with work still queued.
constexpr int kQuads = 10000;
constexpr int kWidth = 1024, kHeight = 576;

// Its 28 bytes are position at 0, colour at 16 and texture coordinates at 20. The attribute
// offsets in BareOpenGL and the FVF in the layer's loop both depend on this order.
struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// The quads of one frame: 16 × 16 pixels scattered over the screen.
std::vector<Vertex> MakeQuads() {
  std::vector<Vertex> v;
  v.reserve(kQuads * 4);
  for (int i = 0; i < kQuads; ++i) {
    // The modulus keeps each quad on screen: x starts at 1006.5 at most and ends at 1022.5, below
    // 1024. The half pixel matches Direct3D 9, where pixel centres lie on whole coordinates.
    float x = float((i * 37) % (kWidth - 16)) - 0.5f, y = float((i * 53) % (kHeight - 16)) - 0.5f;
    // The cast binds before the shift, so the product's top 24 bits become the RGB under a full
    // alpha: i = 1 gives 0x9E3779B1 and the colour 0xFF9E3779.
    uint32_t c = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    // Corners go top left, top right, bottom left, bottom right, the order a four-vertex triangle
    // strip needs.
    v.push_back({x, y, 0, 1, c, 0, 0});
    v.push_back({x + 16, y, 0, 1, c, 1, 0});
    v.push_back({x, y + 16, 0, 1, c, 0, 1});
    v.push_back({x + 16, y + 16, 0, 1, c, 1, 1});
  }
  return v;
}

// The final 0 keeps a driver already set in the environment. This has to run before SDL starts its
// video, which is when the variable is read.
void UseOffscreenDriver() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

// ---- bare OpenGL ----

GLuint Compile(GLenum type, const char* text) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

// The anchor: its own window and context, the same quads drawn by a plain loop.
struct BareOpenGL {
  win32::HWND window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint program = 0, fbo = 0, color = 0, texture = 0, vao = 0, vbo = 0;
  // Room for 74,898 quads of 112 bytes, so the storage is renewed about every seven and a half
  // frames.
  static constexpr GLsizeiptr kBytes = 8 << 20;
  GLintptr offset = 0;
  std::vector<Vertex> quads = MakeQuads();

  BareOpenGL() {
    UseOffscreenDriver();
    win32::WindowOptions options;
    options.hidden = true;
    window = win32::CreateGameWindow("bench", kWidth, kHeight, options);
    context = window ? SDL_GL_CreateContext(win32::GetSdlWindow(window)) : nullptr;
    // An early return leaves context null, which operator bool reports; the destructor copes with
    // either handle missing.
    if (!context) return;
    // Adding 0.5 undoes the shift in MakeQuads before mapping to clip space: x = -0.5 becomes -1
    // and x = 1023.5 becomes 1.
    const char* vs =
        "#version 330 core\n"
        "layout(location = 0) in vec4 p; layout(location = 5) in vec4 c; layout(location = 7) in vec2 t;\n"
        "uniform vec2 size; out vec4 vc; out vec2 vt;\n"
        "void main() { vec2 n = (p.xy + 0.5) / size * 2.0 - 1.0; gl_Position = vec4(n, p.z, 1.0); vc = c; vt = t; }\n";
    const char* fs =
        "#version 330 core\n in vec4 vc; in vec2 vt; uniform sampler2D tex; out vec4 o;\n"
        "void main() { o = texture(tex, vt) * vc; }\n";
    program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "size"), kWidth, kHeight);
    glGenFramebuffers(1, &fbo);
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Drawing goes to a texture of fixed size, so it doesn't depend on the hidden window's own
    // framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glViewport(0, 0, kWidth, kHeight);
    std::vector<uint32_t> texels(16 * 16, 0xFFFFFFFF);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    // The default minifying filter expects mipmaps; with only level 0 present, the texture would
    // be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, kBytes, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(5);
    // GL_BGRA reads the bytes of a little-endian 0xAARRGGBB colour in the right order, and GL_TRUE
    // scales them to 0..1.
    glVertexAttribPointer(5, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  ~BareOpenGL() {
    // The context goes before the window it was made for.
    if (context) SDL_GL_DeleteContext(context);
    if (window) win32::DestroyWindow(window);
  }
  explicit operator bool() const { return context != nullptr; }

  void Frame() {
    // Needed each frame because another context may have been made current since the last one.
    SDL_GL_MakeCurrent(win32::GetSdlWindow(window), context);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < kQuads; ++i) {
      const GLsizeiptr size = 4 * sizeof(Vertex);
      // When the next quad would not fit, fresh storage replaces the old, so earlier draws can
      // finish from theirs without a wait.
      if (offset + size > kBytes) {
        glBufferData(GL_ARRAY_BUFFER, kBytes, nullptr, GL_STREAM_DRAW);
        offset = 0;
      }
      glBufferSubData(GL_ARRAY_BUFFER, offset, size, &quads[size_t(i) * 4]);
      // The offset grows by whole quads, so the division is exact: the second quad starts at byte
      // 112, vertex 4.
      glDrawArrays(GL_TRIANGLE_STRIP, GLint(offset / sizeof(Vertex)), 4);
      offset += size;
    }
    glFinish();
  }
};

void BM_BareOpenGLQuads(benchmark::State& state) {
  BareOpenGL bare;
  if (!bare) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  bench::WarmUp([&] { bare.Frame(); });
  bench::stretch_clock_t clock;
  for (auto _ : state) clock.Time([&] { bare.Frame(); });
  clock.Report(state, "frame");
}

// ---- the Direct3D layer ----

void BM_D3D9LayerQuads(benchmark::State& state) {
  UseOffscreenDriver();
  testkit::HeadlessDevice h(kWidth, kHeight, false);
  if (!h) {
    state.SkipWithError(h.error.c_str());
    return;
  }
  IDirect3DDevice9& d = *h.device;
  std::shared_ptr<IDirect3DTexture9> texture;
  d.CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  D3DLOCKED_RECT locked;
  texture->LockRect(0, &locked, nullptr, 0);
  for (int i = 0; i < 16 * 16; ++i) static_cast<uint32_t*>(locked.pBits)[i] = 0xFFFFFFFF;
  texture->UnlockRect(0);
  // The program's 2D states.
  d.SetRenderState(D3DRS_LIGHTING, 0);
  // Without a depth test, later quads cover earlier ones, as in the bare loop.
  d.SetRenderState(D3DRS_ZENABLE, 0);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Texture times vertex colour, the same product as the bare fragment shader.
  d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  auto quads = MakeQuads();
  BareOpenGL bare;
  if (!bare) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  auto layerFrame = [&] {
    d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d.BeginScene();
    for (int i = 0; i < kQuads; ++i) {
      // As the texture drawing does: texture, vertex format, one strip.
      d.SetTexture(0, texture);
      d.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      // Two strip triangles use four vertices, passed straight from program memory.
      d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &quads[size_t(i) * 4], sizeof(Vertex));
    }
    d.EndScene();
    glFinish();
  };
  // The first frames compile both sides' programs.
  bench::WarmUp([&] {
    bare.Frame();
    layerFrame();
  });
  bench::stretch_clock_t layer, plain;
  for (auto _ : state) {
    plain.Time([&] { bare.Frame(); });
    layer.Time(layerFrame);
  }
  layer.Report(state, "frame");
  plain.Report(state, "bare_frame");
  // The figure: the layer's frame time over the bare loop's, both timed in each iteration.
  if (plain.wall() > 0) state.counters["ratio_to_bare_gl"] = layer.wall() / plain.wall();
}

// Real time makes the library choose its iteration count by wall time, not by this thread's CPU
// time.
BENCHMARK(BM_BareOpenGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_D3D9LayerQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
