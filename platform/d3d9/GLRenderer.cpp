/*
 * Carries out Direct3D 9 drawing, clears, copies and presentation with an OpenGL 3.3 core context
 * on an SDL window. Draw turns the device state into targets, GL states, a program, samplers,
 * uniforms and attribute pointers, and the textures and surfaces it meets get their GL storage on
 * first use. Impl remembers what GL was last told, so that unchanged values cost no call; code
 * that changes GL around that memory must mark the slots it touched as unknown. pipelineValid_
 * does the same for the whole set-up of a draw, and clears, copies and texture deletions reset it.
 * The context must be current before a helper runs, and a framebuffer must be bound before Attach
 * fills it.
 */
#include "platform/d3d9/GLRenderer.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win32/MenuBar.h"
#include "platform/win32/Window.h"

namespace {

// Draw drops user vertices that need more than these 8 MiB (8388608 bytes) in one call. The index
// buffer's 2 MiB hold 1048576 16-bit or 524288 32-bit indices, with the same rule.
constexpr uint32_t kStreamBufferBytes = 8u << 20;
constexpr uint32_t kStreamIndexBytes = 2u << 20;
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

// D3DCMP_ALWAYS has no case of its own: it arrives at the default together with 0 and unknown
// values, so an unset function lets everything pass.
GLenum CompareFunc(uint32_t f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The two BOTH factors have no case here, since ApplyStates replaces them by a source and
// destination pair first. The BLENDFACTOR cases read the constant colour that ApplyStates sets
// with glBlendColor.
GLenum BlendFactor(uint32_t b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(uint32_t op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The plain names cross over between the two APIs: Direct3D's INCR wraps from 255 to 0 and its
// INCRSAT stops at 255, while GL_INCR is the one that stops and GL_INCR_WRAP the one that wraps.
// KEEP and unknown values take the default.
GLenum StencilOp(uint32_t op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Mirror-once shares GL_MIRRORED_REPEAT with mirror; the two give the same texel for coordinates
// from -1 to 1. WRAP and unknown values repeat.
GLenum AddressMode(uint32_t a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// Formats without alpha read alpha 1 when they are rendered into.
bool HasNoAlpha(D3DFORMAT f) {
  // Colour storage is RGBA8 whatever the format, so the alpha byte of these formats can hold
  // anything. EnsureTexture hides it from sampling with a swizzle, and ReadSurface sets it to 255
  // in the words it returns.
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_R8G8B8 ||
         f == D3DFMT_X4R4G4B4 || f == D3DFMT_X8B8G8R8 || f == D3DFMT_R32F || f == D3DFMT_R16F;
}

// Takes the colour apart as 0xAARRGGBB and puts it in GL's order, red first: 0x80FF0000 gives 1,
// 0, 0 and about 0.502.
void ColorFloats(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = (c >> 24) / 255.0f;
}

// Multiplies a row vector by the matrix, so the translation sits in row 3. With w = 1 a position
// is moved by it, with w = 0 a direction is only turned and scaled. The fourth result component is
// not computed, so this suits affine matrices such as the view.
void Transform3(const D3DMATRIX& m, const D3DVECTOR& v, float w, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = v.x * m.m[0][i] + v.y * m.m[1][i] + v.z * m.m[2][i] + w * m.m[3][i];
}

}  // namespace

// ---- programs ----

struct GLRenderer::Program {
  GLuint id = 0;
  // A location of -1 means that the linked program has no such uniform. glUniform calls ignore -1,
  // so a test is needed only where preparing the values costs something or the group can be left
  // out.
  GLint world = -1, view = -1, projection = -1, viewport = -1, depthRange = -1, texMatrix = -1, clipPlane = -1;
  GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
        lightAttenuation = -1, lightSpot = -1;
  GLint materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1, materialEmissive = -1,
        materialPower = -1, ambient = -1;
  GLint fogParams = -1, fogColor = -1, alphaRef = -1, textureFactor = -1, stageConstant = -1;
  // Serials of the values this program last received, in the order transforms, lights, material,
  // the rest. GL keeps uniform values per program, so each program needs its own record; the
  // all-ones start makes the first use send everything.
  uint64_t uploaded[4] = {~0ull, ~0ull, ~0ull, ~0ull};
  // Copied from the key, so that UploadUniforms picks the same viewport rectangle as ApplyStates
  // did.
  bool pretransformed = false;
};

// The GL objects of one context and the record of what that context was last told. It belongs to a
// single renderer; the SDL window is borrowed, and the destructor deletes the context but not the
// window.
struct GLRenderer::Impl {
  win32::HWND handle = nullptr;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  // drawFbo keeps the attachments of the current render targets between draws, which is why copies
  // and fills attach their destination to blitFbo, and reads and blit sources go to readFbo.
  GLuint vao = 0, streamVbo = 0, streamIbo = 0, drawFbo = 0, readFbo = 0, blitFbo = 0;
  // One sampler object stays bound to each stage's texture unit. Filters and addressing thus
  // belong to the stage, as in Direct3D, and one texture can be used by two stages with different
  // settings.
  GLuint samplers[kMaxTextureStages] = {};
  // First free byte of each stream buffer. Draw moves them forward and starts again at 0 with new
  // storage when the next data does not fit.
  uint32_t streamOffset = 0, indexOffset = 0;
  bool anisotropy = false;
  // Cached GL state (kUnknown: not known, set on next use).
  uint64_t colorTarget = ~0ull, depthTarget = ~0ull;
  // Indexed by the Cached names further down, which must stay fewer than these 64 slots.
  std::vector<uint32_t> applied = std::vector<uint32_t>(64, kUnknown);
  // Has no initial value here; Create fills it with 0xFF bytes before the first draw compares
  // against it.
  uint32_t samplerApplied[kMaxTextureStages][kSamplerStateCount];
  // Holds the uid_ of the texture on each unit, not its GL name. Setting an entry to 0 forces the
  // next ApplySamplers to bind again.
  uint64_t boundTexture[kMaxTextureStages] = {};
  GLuint currentProgram = 0;
  // Attribute binding cache.
  uint64_t layoutKey = ~0ull;
  uint32_t layoutStride = 0;
  GLuint layoutBuffer[4] = {};
  uint32_t layoutOffset[4] = {};
  // Only the first element starts as unknown, which is enough to make the first comparison fail.
  // The four elements in use are x, y, width and height.
  uint32_t viewport[6] = {kUnknown};
  float depthRange[2] = {-1, -1};
  RECT scissor{-1, -1, -1, -1};
  // The copy drawn in place of a colour glBlitFramebuffer (made at the first copy).
  GLuint copyProgram = 0, copyVao = 0, copySampler = 0;
  GLint copyDest = -1, copySource = -1;
  // Keeps the result of the one link attempt. After a failure copyProgram is still set, so
  // DrawCopy does not compile again at each copy but returns false at once.
  bool copyLinked = false;
};

GLRenderer::GLRenderer() : impl_(std::make_unique<Impl>()) {}

// GL calls act on whatever context is current in the thread, so entry points such as Draw, Clear
// and Present begin with this. Helpers such as EnsureTexture, Attach and DrawCopy do not call it
// and rely on their caller.
void GLRenderer::MakeCurrent() {
  // Another window's context (a dialog, a second device) may be current.
  if (SDL_GL_GetCurrentContext() != impl_->context) SDL_GL_MakeCurrent(impl_->window, impl_->context);
}

// Deleting GL objects needs their context, so it is made current first and deleted last. The
// overlay is released in between, while that context is still there.
GLRenderer::~GLRenderer() {
  auto& g = *impl_;
  if (g.context) {
    SDL_GL_MakeCurrent(g.window, g.context);
    win32::ReleaseWindowOverlay();
    for (auto& [key, program] : programs_) glDeleteProgram(program->id);
    glDeleteSamplers(kMaxTextureStages, g.samplers);
    if (g.copyProgram) glDeleteProgram(g.copyProgram);
    if (g.copyVao) glDeleteVertexArrays(1, &g.copyVao);
    if (g.copySampler) glDeleteSamplers(1, &g.copySampler);
    GLuint fbos[3] = {g.drawFbo, g.readFbo, g.blitFbo};
    glDeleteFramebuffers(3, fbos);
    GLuint buffers[2] = {g.streamVbo, g.streamIbo};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &g.vao);
    SDL_GL_DeleteContext(g.context);
  }
}

// Returns null when there is no SDL window, no context or no OpenGL 3.3, with the reason in error
// if the caller passed one. The version and profile attributes must be set before
// SDL_GL_CreateContext, since they apply to contexts made afterwards.
std::shared_ptr<GLRenderer> GLRenderer::Create(win32::HWND window, std::string* error) {
  SDL_Window* sdl = win32::GetSdlWindow(window);
  if (!sdl) {
    if (error) *error = "no window";
    return nullptr;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext context = SDL_GL_CreateContext(sdl);
  if (!context) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  // epoxy reports ten times the major version plus the minor, so 33 stands for 3.3. The query
  // needs a current context, which SDL_GL_CreateContext has just provided.
  if (epoxy_gl_version() < 33) {
    if (error) *error = "OpenGL 3.3 core is not available";
    SDL_GL_DeleteContext(context);
    return nullptr;
  }
  std::shared_ptr<GLRenderer> renderer(new GLRenderer());
  auto& g = *renderer->impl_;
  g.handle = window;
  g.window = sdl;
  g.context = context;
  SDL_GL_SetSwapInterval(0);  // until the device gives its present interval
  // A core profile draws nothing without a vertex array object. This one stays bound throughout,
  // and the element buffer binding is part of it, so the stream index buffer bound below is
  // recorded in it.
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  glGenBuffers(1, &g.streamVbo);
  glBindBuffer(GL_ARRAY_BUFFER, g.streamVbo);
  glBufferData(GL_ARRAY_BUFFER, kStreamBufferBytes, nullptr, GL_STREAM_DRAW);
  glGenBuffers(1, &g.streamIbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.streamIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIndexBytes, nullptr, GL_STREAM_DRAW);
  glGenFramebuffers(1, &g.drawFbo);
  glGenFramebuffers(1, &g.readFbo);
  glGenFramebuffers(1, &g.blitFbo);
  glGenSamplers(kMaxTextureStages, g.samplers);
  // A bound sampler object takes precedence over the filter and wrap settings stored in the
  // texture itself, so the texture's own are never set in EnsureTexture.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) glBindSampler(i, g.samplers[i]);
  std::memset(g.samplerApplied, 0xFF, sizeof g.samplerApplied);
  g.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                 epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glFrontFace(GL_CCW);  // Direct3D's clockwise front faces, seen through our top-down rows
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading colours come from the first vertex
  return renderer;
}

// Needs the renderer's context to be current; gives an empty string when GL returns no name.
std::string GLRenderer::RendererName() const {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : "";
}

// ---- resources ----

void GLRenderer::DeleteTexture(uint32_t id) {
  MakeCurrent();
  // GL unbinds a deleted texture from the context's units and may hand its name out again. The
  // caches would not notice either, so the bindings and the colour target are forgotten and the
  // next draw goes through the full set-up.
  pipelineValid_ = false;
  GLuint t = id;
  glDeleteTextures(1, &t);
  for (auto& b : impl_->boundTexture) b = 0;
  impl_->colorTarget = ~0ull;
}

void GLRenderer::DeleteRenderbuffer(uint32_t id) {
  MakeCurrent();
  pipelineValid_ = false;
  GLuint r = id;
  glDeleteRenderbuffers(1, &r);
  impl_->depthTarget = ~0ull;
}

// Draw compares buffers by GL name, and a new buffer may receive the name freed here. Forgetting
// the layout makes the next draw set its attribute pointers again instead of trusting a match with
// the old buffer.
void GLRenderer::DeleteBuffer(uint32_t id) {
  MakeCurrent();
  GLuint b = id;
  glDeleteBuffers(1, &b);
  impl_->layoutKey = ~0ull;
}

// A program in use lives on until another replaces it, but its name counts as free for the caches.
// Both records of it are dropped, so a later program with the same number is not taken for the
// current one.
void GLRenderer::DeleteProgram(uint32_t id) {
  MakeCurrent();
  if (impl_->currentProgram == id) impl_->currentProgram = 0;
  if (pipelineProgram_ == id) pipelineValid_ = false;
  glDeleteProgram(id);
}

// Brings a texture's GL copy up to date: makes it on first use and sends its levels when dirty_ is
// set, else returns at once. Render targets get storage but no pixels, since their contents are
// produced on the GPU. It changes the active texture unit, so callers must select their own unit
// afterwards.
void GLRenderer::EnsureTexture(IDirect3DBaseTexture9& texture) {
  bool cube = texture.GetType() == D3DRTYPE_CUBETEXTURE;
  GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  uint32_t faces = cube ? 6 : 1;
  bool fresh = texture.glTexture_ == 0;
  if (!fresh && !texture.dirty_) return;
  glActiveTexture(GL_TEXTURE0 + kMaxTextureStages);  // a unit no stage uses
  if (fresh) {
    GLuint id;
    glGenTextures(1, &id);
    texture.glTexture_ = id;
    glBindTexture(target, id);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL expects levels down to 1x1 by default. Without this limit a texture with a shorter chain
    // would be incomplete and sample as black under a mipmap filter.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(texture.levels_ - 1));
    if (HasNoAlpha(texture.format_)) glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // An alpha-only target is kept as RGBA8, so its colour channels may hold drawn values. The
    // swizzle makes sampling return 0, 0, 0 and the stored alpha.
    if (texture.format_ == D3DFMT_A8 && texture.renderTarget()) {
      GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_ALPHA};
      glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
  } else {
    glBindTexture(target, texture.glTexture_);
  }
  bool upload = !texture.renderTarget();
  std::vector<uint32_t> pixels;
  for (uint32_t f = 0; f < faces; ++f) {
    GLenum faceTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
    for (uint32_t l = 0; l < texture.levels_; ++l) {
      // Surfaces lie face by face, each with its whole chain: with 4 levels, face 2 level 1 is
      // entry 2 * 4 + 1 = 9.
      auto& surface = *texture.surfaces_[f * texture.levels_ + l];
      uint32_t w = surface.desc_.Width, h = surface.desc_.Height;
      const void* data = nullptr;
      // Four-byte ARGB rows without padding are already what GL_BGRA reads (a missing
      // alpha is sampled as one): sent as they lie, without a converted copy of the level.
      const bool asTheyLie = (surface.desc_.Format == D3DFMT_A8R8G8B8 || surface.desc_.Format == D3DFMT_X8R8G8B8) &&
                             surface.pitch_ == w * 4 && surface.bytes_.size() >= size_t(w) * h * 4;
      if (upload && asTheyLie && surface.SyncToMemory())
        data = surface.bytes_.data();
      else if (upload && ReadSurfaceArgb(surface, &pixels))
        data = pixels.data();
      // A first upload must define the level even without pixels, so null data still allocates it.
      // On a later upload null means that nothing could be read, and the level keeps its previous
      // contents.
      if (fresh)
        glTexImage2D(faceTarget, GLint(l), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, data);
      else if (data)
        glTexSubImage2D(faceTarget, GLint(l), 0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, data);
    }
  }
  // The mark covers the whole texture: one changed level sends them all again, and the mark is
  // taken back only after the last.
  texture.dirty_ = false;
  for (auto& b : impl_->boundTexture) b = 0;
}

// Gives a surface the GL object that Attach and the copies need, in one of three ways: a texture
// level uses its container's texture, a depth format gets a renderbuffer, and other surfaces get a
// one-level texture of their own. Calling it again costs little, since existing storage is kept
// and only dirty pixels are sent.
void GLRenderer::EnsureSurfaceStorage(IDirect3DSurface9& surface) {
  if (surface.GetContainer()) {
    EnsureTexture(*surface.GetContainer());
    return;
  }
  if (IsDepthFormat(surface.desc_.Format)) {
    if (surface.glRenderbuffer_) return;
    GLuint rb;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // Whatever the depth format asked for, the storage has 24 depth bits and 8 stencil bits. The
    // combined depth-stencil attachment and the depth bias scale in ApplyStates rely on this.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(surface.desc_.Width),
                          GLsizei(surface.desc_.Height));
    surface.glRenderbuffer_ = rb;
    return;
  }
  if (!surface.glTexture_) {
    GLuint id;
    glGenTextures(1, &id);
    glActiveTexture(GL_TEXTURE0 + kMaxTextureStages);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(surface.desc_.Width), GLsizei(surface.desc_.Height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    surface.glTexture_ = id;
    // New storage has undefined contents, so a surface whose pixels live in memory is marked dirty
    // and the block below fills it. A GPU-owned one has nothing to send.
    surface.dirty_ = !surface.gpuOwned_;
    for (auto& b : impl_->boundTexture) b = 0;
  }
  if (surface.dirty_ && !surface.gpuOwned_) {
    std::vector<uint32_t> pixels;
    if (ReadSurfaceArgb(surface, &pixels)) {
      glActiveTexture(GL_TEXTURE0 + kMaxTextureStages);
      glBindTexture(GL_TEXTURE_2D, surface.glTexture_);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(surface.desc_.Width), GLsizei(surface.desc_.Height), GL_BGRA,
                      GL_UNSIGNED_BYTE, pixels.data());
      for (auto& b : impl_->boundTexture) b = 0;
    }
    surface.dirty_ = false;
  }
}

// Puts a surface, or nothing for null, on an attachment of the framebuffer bound at the given
// target. The other kind of attachment is cleared first, so a texture never stays behind where a
// renderbuffer is meant or the reverse. The result is true on each path; callers that must know
// whether the surface can be used check the framebuffer status.
bool GLRenderer::Attach(uint32_t framebufferTarget, uint32_t attachment, IDirect3DSurface9* surface) {
  if (!surface) {
    glFramebufferTexture2D(framebufferTarget, attachment, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(framebufferTarget, attachment, GL_RENDERBUFFER, 0);
    return true;
  }
  EnsureSurfaceStorage(*surface);
  if (surface->glRenderbuffer_) {
    glFramebufferTexture2D(framebufferTarget, attachment, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(framebufferTarget, attachment, GL_RENDERBUFFER, surface->glRenderbuffer_);
    return true;
  }
  glFramebufferRenderbuffer(framebufferTarget, attachment, GL_RENDERBUFFER, 0);
  if (auto container = surface->GetContainer()) {
    GLenum target = container->GetType() == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face_
                                                                  : GL_TEXTURE_2D;
    // A cube map is attached one face at a time, and the level picks the mip image, so a draw can
    // go into a single level of a texture.
    glFramebufferTexture2D(framebufferTarget, attachment, target, container->glTexture_, GLint(surface->level_));
  } else {
    glFramebufferTexture2D(framebufferTarget, attachment, GL_TEXTURE_2D, surface->glTexture_, 0);
  }
  return true;
}

// Reads a colour surface back from the GPU into argb, which must have room for Width * Height
// words. Rows are packed without gaps and come in Direct3D's order, top row first, because the
// textures are stored that way. A depth surface cannot sit on a colour attachment, so it ends in
// the incomplete case and returns false.
bool GLRenderer::ReadSurface(IDirect3DSurface9& surface, uint32_t* argb) {
  MakeCurrent();
  auto& g = *impl_;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.readFbo);
  Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &surface);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glReadPixels(0, 0, GLsizei(surface.desc_.Width), GLsizei(surface.desc_.Height), GL_BGRA, GL_UNSIGNED_BYTE, argb);
  if (HasNoAlpha(surface.desc_.Format)) {
    size_t n = size_t(surface.desc_.Width) * surface.desc_.Height;
    for (size_t i = 0; i < n; ++i) argb[i] |= 0xFF000000u;
  }
  return true;
}

// Replaces all pixels of a surface's GL copy with packed rows from argb. Storage must exist first,
// because glTexSubImage2D only fills levels that are already defined. Depth surfaces have a
// renderbuffer and no texture, so they return false.
bool GLRenderer::WriteSurface(IDirect3DSurface9& surface, const uint32_t* argb) {
  MakeCurrent();
  EnsureSurfaceStorage(surface);
  glActiveTexture(GL_TEXTURE0 + kMaxTextureStages);
  if (auto container = surface.GetContainer()) {
    bool cube = container->GetType() == D3DRTYPE_CUBETEXTURE;
    glBindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, container->glTexture_);
    glTexSubImage2D(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface.face_ : GL_TEXTURE_2D, GLint(surface.level_), 0, 0,
                    GLsizei(surface.desc_.Width), GLsizei(surface.desc_.Height), GL_BGRA, GL_UNSIGNED_BYTE, argb);
  } else if (surface.glTexture_) {
    glBindTexture(GL_TEXTURE_2D, surface.glTexture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(surface.desc_.Width), GLsizei(surface.desc_.Height), GL_BGRA,
                    GL_UNSIGNED_BYTE, argb);
  } else {
    return false;
  }
  for (auto& b : impl_->boundTexture) b = 0;
  return true;
}

// ---- targets and states ----

void GLRenderer::BindTargets(const DeviceState& state) {
  auto& g = *impl_;
  IDirect3DSurface9* color = state.renderTargets[0].get();
  IDirect3DSurface9* depth = state.depthStencil.get();
  // Surfaces are told apart by uid_, with 0 for none, so attachments are redone only when the
  // target really changes. The framebuffer itself is bound each time, since copies and Present
  // leave another one bound.
  uint64_t colorId = color ? color->uid_ : 0, depthId = depth ? depth->uid_ : 0;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.drawFbo);
  if (color) {
    // When the target is unchanged, Attach is not called and would not upload, so pixels written
    // into the container's memory since then are sent here, before anything is drawn over them.
    if (color->GetContainer() && color->GetContainer()->dirty_) EnsureTexture(*color->GetContainer());
    // The draw or clear that follows changes the GPU copy, so the surface's bytes in memory are
    // marked as out of date.
    color->memoryStale_ = true;
  }
  if (colorId != g.colorTarget) {
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, color);
    g.colorTarget = colorId;
  }
  if (depthId != g.depthTarget) {
    Attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, depth);
    g.depthTarget = depthId;
  }
}

namespace {

// Slots of the applied-state cache.
enum Cached : uint32_t {
  // Each name is an index into Impl::applied. On/off slots hold 0 or 1, the others the Direct3D
  // value or several values packed into one word.
  cBlend, cSrc, cDst, cSrcA, cDstA, cOp, cOpA, cBlendFactor, cDepthTest, cDepthFunc, cDepthMask, cCull, cCullFace,
  cColorMask, cStencil, cStencilFunc, cStencilRef, cStencilMask, cStencilWrite, cStencilOps, cStencilTwoSided,
  cScissorTest, cFill, cClip, cDepthBias, cSlopeBias, cLineSmooth,
};

}  // namespace

namespace {

// Screen-space vertices are not held to the viewport: they address the whole target.
D3DVIEWPORT9 RasterViewport(const DeviceState& state, bool pretransformed) {
  // Gives the rectangle that both glViewport and the shaders' viewport uniform use; the two must
  // agree or vertices land in the wrong place. For screen-space vertices on a 640x480 target it is
  // 0, 0, 640, 480 whatever the viewport says, while MinZ and MaxZ still come from the viewport.
  D3DVIEWPORT9 vp = state.viewport;
  if (pretransformed && state.renderTargets[0]) {
    vp.X = vp.Y = 0;
    vp.Width = state.renderTargets[0]->desc_.Width;
    vp.Height = state.renderTargets[0]->desc_.Height;
  }
  return vp;
}

}  // namespace

// Translates render states, scissor and viewport to GL, calling GL only where a value differs from
// the last one applied. States of a disabled feature are skipped; their slots keep what GL really
// has, so the comparison is still right when the feature is turned on again.
void GLRenderer::ApplyStates(const DeviceState& state, bool pretransformed) {
  auto& g = *impl_;
  const uint32_t* rs = state.renderStates;
  // Records the new value as it reports the difference, so a true result must be followed by the
  // matching GL call; otherwise the slot claims something GL was never told.
  auto changed = [&](uint32_t slot, uint32_t value) {
    if (g.applied[slot] == value) return false;
    g.applied[slot] = value;
    return true;
  };
  auto enable = [&](uint32_t slot, GLenum cap, bool on) {
    if (changed(slot, on)) on ? glEnable(cap) : glDisable(cap);
  };
  // Blending.
  enable(cBlend, GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    uint32_t src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // A BOTH factor in the source sets the pair and overrides the destination factor. This happens
    // before the alpha factors are copied from the colour ones, so they inherit the expanded pair
    // unless separate alpha blending is on.
    if (src == D3DBLEND_BOTHSRCALPHA) src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA;
    if (src == D3DBLEND_BOTHINVSRCALPHA) src = D3DBLEND_INVSRCALPHA, dst = D3DBLEND_SRCALPHA;
    uint32_t srcA = src, dstA = dst, opA = rs[D3DRS_BLENDOP];
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      srcA = rs[D3DRS_SRCBLENDALPHA];
      dstA = rs[D3DRS_DESTBLENDALPHA];
      opA = rs[D3DRS_BLENDOPALPHA];
    }
    // The single bar evaluates all four calls. With a short-circuit the later slots would miss
    // their new values after the first difference, although glBlendFuncSeparate sets all four.
    bool funcs = changed(cSrc, src) | changed(cDst, dst) | changed(cSrcA, srcA) | changed(cDstA, dstA);
    if (funcs) glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcA), BlendFactor(dstA));
    if (changed(cOp, rs[D3DRS_BLENDOP]) | changed(cOpA, opA)) glBlendEquationSeparate(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opA));
    if (changed(cBlendFactor, rs[D3DRS_BLENDFACTOR])) {
      float c[4];
      ColorFloats(rs[D3DRS_BLENDFACTOR], c);
      glBlendColor(c[0], c[1], c[2], c[3]);
    }
  }
  // Depth.
  bool depth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && state.depthStencil;
  enable(cDepthTest, GL_DEPTH_TEST, depth);
  // GL writes no depth while the test is disabled, so function and mask can wait until it is
  // enabled again.
  if (depth) {
    if (changed(cDepthFunc, rs[D3DRS_ZFUNC])) glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    if (changed(cDepthMask, rs[D3DRS_ZWRITEENABLE] != 0)) glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  }
  if (changed(cDepthBias, rs[D3DRS_DEPTHBIAS]) | changed(cSlopeBias, rs[D3DRS_SLOPESCALEDEPTHBIAS])) {
    float bias = BitsFloat(rs[D3DRS_DEPTHBIAS]), slope = BitsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0 || slope != 0) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      // Direct3D's bias is a depth in the 0 to 1 range and arrives as the bits of a float, while
      // GL counts in smallest steps of the buffer. With 24 bits there are 2^24 - 1 = 16777215
      // steps, so a bias of 0.0001 becomes about 1678 units. The slope factor means the same in
      // both.
      glPolygonOffset(slope, bias * 16777215.0f);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }
  // Culling: Direct3D's clockwise front faces are OpenGL's counter-clockwise here.
  uint32_t cull = rs[D3DRS_CULLMODE];
  enable(cCull, GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  if ((cull == D3DCULL_CW || cull == D3DCULL_CCW) && changed(cCullFace, cull))
    glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
  if (changed(cColorMask, rs[D3DRS_COLORWRITEENABLE])) {
    uint32_t m = rs[D3DRS_COLORWRITEENABLE];
    // The bits are red 1, green 2, blue 4 and alpha 8: a mask of 7 writes the colour and leaves
    // alpha alone.
    glColorMask(m & 1, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }
  // Stencil.
  bool stencil = rs[D3DRS_STENCILENABLE] != 0 && state.depthStencil;
  enable(cStencil, GL_STENCIL_TEST, stencil);
  if (stencil) {
    bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // Compare functions run from 1 to 8 and fit in four bits each. LESS (2) in front, ALWAYS (8)
    // for counter-clockwise faces and two-sided mode give 2 + 0x80 + 0x100 = 0x182, so one
    // comparison covers all three.
    uint32_t funcKey = rs[D3DRS_STENCILFUNC] | (rs[D3DRS_CCW_STENCILFUNC] << 4) | (twoSided << 8);
    bool funcChanged = changed(cStencilFunc, funcKey) | changed(cStencilRef, rs[D3DRS_STENCILREF]) |
                       changed(cStencilMask, rs[D3DRS_STENCILMASK]);
    if (funcChanged) {
      GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
      glStencilFuncSeparate(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
      glStencilFuncSeparate(GL_BACK, CompareFunc(twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC]), ref,
                            rs[D3DRS_STENCILMASK]);
    }
    // Six operations of four bits each, with the two-sided flag at bit 24, form one key for both
    // faces.
    uint32_t ops = rs[D3DRS_STENCILFAIL] | (rs[D3DRS_STENCILZFAIL] << 4) | (rs[D3DRS_STENCILPASS] << 8) |
                   (rs[D3DRS_CCW_STENCILFAIL] << 12) | (rs[D3DRS_CCW_STENCILZFAIL] << 16) |
                   (rs[D3DRS_CCW_STENCILPASS] << 20) | (twoSided << 24);
    if (changed(cStencilOps, ops)) {
      glStencilOpSeparate(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                          StencilOp(rs[D3DRS_STENCILPASS]));
      // Counter-clockwise faces in Direct3D are GL's back faces here. In one-sided mode the back
      // gets the front's operations, since GL always keeps a set for each side.
      if (twoSided)
        glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_CCW_STENCILFAIL]), StencilOp(rs[D3DRS_CCW_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_CCW_STENCILPASS]));
      else
        glStencilOpSeparate(GL_BACK, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                            StencilOp(rs[D3DRS_STENCILPASS]));
    }
    if (changed(cStencilWrite, rs[D3DRS_STENCILWRITEMASK])) glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
  }
  // Scissor.
  enable(cScissorTest, GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0);
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    const RECT& r = state.scissor;
    if (std::memcmp(&r, &g.scissor, sizeof r) != 0) {
      g.scissor = r;
      // No vertical flip is needed, because render targets hold Direct3D's top row at GL's y = 0.
      // Reversed rectangles become empty, as glScissor rejects negative sizes and would keep the
      // old rectangle.
      glScissor(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    }
  }
  // Antialiased lines: line primitives get their coverage from GL's line smoothing.
  enable(cLineSmooth, GL_LINE_SMOOTH, rs[D3DRS_ANTIALIASEDLINEENABLE] != 0);
  if (changed(cFill, rs[D3DRS_FILLMODE]))
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
  // Viewport and depth range.
  const D3DVIEWPORT9 vp = RasterViewport(state, pretransformed);
  if (g.viewport[0] != vp.X || g.viewport[1] != vp.Y || g.viewport[2] != vp.Width || g.viewport[3] != vp.Height) {
    g.viewport[0] = vp.X;
    g.viewport[1] = vp.Y;
    g.viewport[2] = vp.Width;
    g.viewport[3] = vp.Height;
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
  }
  if (g.depthRange[0] != vp.MinZ || g.depthRange[1] != vp.MaxZ) {
    g.depthRange[0] = vp.MinZ;
    g.depthRange[1] = vp.MaxZ;
    glDepthRange(vp.MinZ, vp.MaxZ);
  }
}

// Puts each used stage's texture on its unit and updates that unit's sampler object. Stages with
// kind 0 are skipped; for the others state.textures[i] must be set, as it is dereferenced.
// EnsureTexture has to run before the binding is compared, because it may create the GL name and
// forget the bindings.
void GLRenderer::ApplySamplers(const DeviceState& state, const FixedFunctionKey& key) {
  auto& g = *impl_;
  for (uint32_t i = 0; i < key.stageCount; ++i) {
    if (!key.stages[i].textureKind) continue;
    auto& texture = *state.textures[i];
    EnsureTexture(texture);
    GLenum target = texture.GetType() == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (g.boundTexture[i] != texture.uid_) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(target, texture.glTexture_);
      g.boundTexture[i] = texture.uid_;
    }
    const uint32_t* ss = state.samplerStates[i];
    uint32_t* applied = g.samplerApplied[i];
    GLuint sampler = g.samplers[i];
    for (uint32_t a : {uint32_t(D3DSAMP_ADDRESSU), uint32_t(D3DSAMP_ADDRESSV), uint32_t(D3DSAMP_ADDRESSW)}) {
      if (applied[a] == ss[a]) continue;
      applied[a] = ss[a];
      GLenum pname = a == D3DSAMP_ADDRESSU ? GL_TEXTURE_WRAP_S : a == D3DSAMP_ADDRESSV ? GL_TEXTURE_WRAP_T : GL_TEXTURE_WRAP_R;
      glSamplerParameteri(sampler, pname, GLint(AddressMode(ss[a])));
    }
    if (applied[D3DSAMP_BORDERCOLOR] != ss[D3DSAMP_BORDERCOLOR]) {
      applied[D3DSAMP_BORDERCOLOR] = ss[D3DSAMP_BORDERCOLOR];
      float c[4];
      ColorFloats(ss[D3DSAMP_BORDERCOLOR], c);
      glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, c);
    }
    if (applied[D3DSAMP_MAGFILTER] != ss[D3DSAMP_MAGFILTER]) {
      applied[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MAGFILTER];
      // Anisotropic is the value above linear, so the comparison treats it as linear here; the
      // degree of anisotropy is set separately below.
      glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    }
    // GL has one setting for what Direct3D splits into two, so a change of either state rebuilds
    // it. Linear minification with point mip filtering gives GL_LINEAR_MIPMAP_NEAREST; without a
    // mip filter only the base level is read.
    if (applied[D3DSAMP_MINFILTER] != ss[D3DSAMP_MINFILTER] || applied[D3DSAMP_MIPFILTER] != ss[D3DSAMP_MIPFILTER]) {
      applied[D3DSAMP_MINFILTER] = ss[D3DSAMP_MINFILTER];
      applied[D3DSAMP_MIPFILTER] = ss[D3DSAMP_MIPFILTER];
      bool linear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
      GLint filter;
      switch (ss[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_POINT: filter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        case D3DTEXF_LINEAR:
        case D3DTEXF_ANISOTROPIC: filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
        default: filter = linear ? GL_LINEAR : GL_NEAREST; break;
      }
      glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    }
    if (applied[D3DSAMP_MIPMAPLODBIAS] != ss[D3DSAMP_MIPMAPLODBIAS]) {
      applied[D3DSAMP_MIPMAPLODBIAS] = ss[D3DSAMP_MIPMAPLODBIAS];
      glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    }
    if (applied[D3DSAMP_MAXMIPLEVEL] != ss[D3DSAMP_MAXMIPLEVEL]) {
      applied[D3DSAMP_MAXMIPLEVEL] = ss[D3DSAMP_MAXMIPLEVEL];
      // Direct3D names the largest level that may be used, counted from 0 at the top, which is a
      // lower limit on GL's level of detail. A value of 2 on a 256-wide texture starts at the
      // 64-wide level.
      glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    }
    // The level depends on the minification filter as well as on the maximum:
    // what was applied is the level itself, so a change of either updates it.
    const uint32_t level = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ? std::max(1u, ss[D3DSAMP_MAXANISOTROPY]) : 1u;
    if (g.anisotropy && applied[D3DSAMP_MAXANISOTROPY] != level) {
      applied[D3DSAMP_MAXANISOTROPY] = level;
      glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(level));
    }
  }
}

// ---- programs ----

namespace {

// A failed compile is logged with its source, and the shader's name is returned all the same. A
// caller that must know asks for the link status of the program, as DrawCopy does.
GLuint CompileShader(GLenum type, const std::string& text) {
  GLuint shader = glCreateShader(type);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    SDL_Log("fixed-function shader failed to compile: %s\n%s", log, source);
  }
  return shader;
}

// The GL texture that holds a surface's pixels: its container's, or its own.
GLuint StorageOf(const IDirect3DSurface9& surface) {
  // Gives 0 until EnsureSurfaceStorage has made the texture, and for depth surfaces outside a
  // texture, which have a renderbuffer instead.
  auto container = surface.GetContainer();
  return container ? container->glTexture_ : surface.glTexture_;
}

// A program of the two stages' texts, linked (its stages go with it).
GLuint LinkProgram(const std::string& vertex, const std::string& fragment) {
  // Deleting the shaders right after the link only marks them: they stay attached and disappear
  // together with the program.
  GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex);
  GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment);
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  glLinkProgram(id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  return id;
}

}  // namespace

// Finds the program of a key or builds, links and stores it. Programs are held by pointer, so the
// address that Draw keeps in program_ stays good while the table grows. They remain until the
// renderer is destroyed.
GLRenderer::Program& GLRenderer::ProgramFor(const FixedFunctionKey& key) {
  auto it = programs_.find(key);
  if (it != programs_.end()) return *it->second;
  auto program = std::make_unique<Program>();
  GLuint id = LinkProgram(FixedFunctionVertexShader(key), FixedFunctionFragmentShader(key));
  program->id = id;
  program->pretransformed = key.pretransformed;
  auto& p = *program;
  auto loc = [&](const char* name) { return glGetUniformLocation(id, name); };
  p.world = loc("uWorld");
  p.view = loc("uView");
  p.projection = loc("uProjection");
  p.viewport = loc("uViewport");
  p.depthRange = loc("uDepthRange");
  p.texMatrix = loc("uTexMatrix");
  p.clipPlane = loc("uClipPlane");
  p.lightDiffuse = loc("uLightDiffuse");
  p.lightSpecular = loc("uLightSpecular");
  p.lightAmbient = loc("uLightAmbient");
  p.lightPosition = loc("uLightPosition");
  p.lightDirection = loc("uLightDirection");
  p.lightAttenuation = loc("uLightAttenuation");
  p.lightSpot = loc("uLightSpot");
  p.materialDiffuse = loc("uMaterialDiffuse");
  p.materialAmbient = loc("uMaterialAmbient");
  p.materialSpecular = loc("uMaterialSpecular");
  p.materialEmissive = loc("uMaterialEmissive");
  p.materialPower = loc("uMaterialPower");
  p.ambient = loc("uAmbient");
  p.fogParams = loc("uFogParams");
  p.fogColor = loc("uFogColor");
  p.alphaRef = loc("uAlphaRef");
  p.textureFactor = loc("uTextureFactor");
  p.stageConstant = loc("uStageConstant");
  // glUniform1i acts on the current program, so the new one must be in use before its samplers are
  // set. Recording it lets Draw leave out its own glUseProgram.
  glUseProgram(id);
  impl_->currentProgram = id;
  // Stage i reads texture unit i. The setting stays with the program, so once after the link is
  // enough; names the shaders do not use have location -1 and are skipped.
  for (int i = 0; i < int(kMaxTextureStages); ++i) {
    std::string name = "uTexture" + std::to_string(i);
    GLint l = loc(name.c_str());
    if (l >= 0) glUniform1i(l, i);
  }
  return *programs_.emplace(key, std::move(program)).first->second;
}

// Sends the groups of uniforms whose serial differs from the one stored with this program. The
// program must be the current one, as glUniform has no program argument. The enum gives the order
// of the serials array, which the caller must share; Draw's kPipeline follows as entry 4.
void GLRenderer::UploadUniforms(Program& p, const DeviceState& state, const uint64_t* serials) {
  enum { kTransforms, kLights, kMaterial, kMisc };
  bool transforms = p.uploaded[kTransforms] != serials[kTransforms];
  if (transforms) {
    // Direct3D stores rows and multiplies row vectors from the left; GLSL reads the same 16 floats
    // as columns and multiplies from the right. The two differences cancel, so the matrices go
    // over without transposing.
    glUniformMatrix4fv(p.world, 1, GL_FALSE, &state.World(0).m[0][0]);
    glUniformMatrix4fv(p.view, 1, GL_FALSE, &state.view.m[0][0]);
    glUniformMatrix4fv(p.projection, 1, GL_FALSE, &state.projection.m[0][0]);
    if (p.texMatrix >= 0) glUniformMatrix4fv(p.texMatrix, 8, GL_FALSE, &state.textureTransforms[0].m[0][0]);
    p.uploaded[kTransforms] = serials[kTransforms];
  }
  // Light positions and directions are sent in view space, so a new view matrix makes them stale
  // even if no light changed. Programs without light uniforms skip the work.
  if ((transforms || p.uploaded[kLights] != serials[kLights]) && p.lightDiffuse >= 0) {
    float diffuse[32] = {}, specular[32] = {}, ambient[32] = {}, position[24] = {}, direction[24] = {},
          attenuation[32] = {}, spot[24] = {};
    int n = 0;
    // Enabled lights are packed without gaps: with slots 0 and 3 enabled, slot 3 fills entry 1.
    // This must match the order of lightTypes in the key, because the shader's text fixes the type
    // of each entry. Lights past kMaxActiveLights are left out.
    for (const auto& [index, slot] : state.lights) {
      if (!slot.enabled || n == int(kMaxActiveLights)) continue;
      const D3DLIGHT9& l = slot.light;
      std::memcpy(diffuse + 4 * n, &l.Diffuse, 16);
      std::memcpy(specular + 4 * n, &l.Specular, 16);
      std::memcpy(ambient + 4 * n, &l.Ambient, 16);
      Transform3(state.view, l.Position, 1.0f, position + 3 * n);
      float* d = direction + 3 * n;
      Transform3(state.view, l.Direction, 0.0f, d);
      // The view matrix may scale, so the length is taken after the transform. A zero direction
      // stays zero instead of being divided by zero.
      float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (length > 0)
        for (int k = 0; k < 3; ++k) d[k] /= length;
      // A point or spot light reaches no farther than its range (0 reaches nothing).
      attenuation[4 * n] = l.Range;
      attenuation[4 * n + 1] = l.Attenuation0;
      attenuation[4 * n + 2] = l.Attenuation1;
      attenuation[4 * n + 3] = l.Attenuation2;
      // Theta and Phi are the full angles of the inner and outer cone. The cosine of the half
      // angle can be compared with a dot product directly: a Phi of 90 degrees gives cos 45, about
      // 0.707.
      spot[3 * n] = std::cos(l.Theta / 2);
      spot[3 * n + 1] = std::cos(l.Phi / 2);
      spot[3 * n + 2] = l.Falloff;
      ++n;
    }
    glUniform4fv(p.lightDiffuse, 8, diffuse);
    glUniform4fv(p.lightSpecular, 8, specular);
    glUniform4fv(p.lightAmbient, 8, ambient);
    glUniform3fv(p.lightPosition, 8, position);
    glUniform3fv(p.lightDirection, 8, direction);
    glUniform4fv(p.lightAttenuation, 8, attenuation);
    glUniform3fv(p.lightSpot, 8, spot);
    p.uploaded[kLights] = serials[kLights];
  }
  if (p.uploaded[kMaterial] != serials[kMaterial]) {
    const D3DMATERIAL9& m = state.material;
    glUniform4fv(p.materialDiffuse, 1, &m.Diffuse.r);
    glUniform4fv(p.materialAmbient, 1, &m.Ambient.r);
    glUniform4fv(p.materialSpecular, 1, &m.Specular.r);
    glUniform4fv(p.materialEmissive, 1, &m.Emissive.r);
    glUniform1f(p.materialPower, m.Power);
    p.uploaded[kMaterial] = serials[kMaterial];
  }
  if (p.uploaded[kMisc] != serials[kMisc]) {
    const uint32_t* rs = state.renderStates;
    const D3DVIEWPORT9 vp = RasterViewport(state, p.pretransformed);
    // A width or height of 0 is sent as 1, so that dividing by it stays finite.
    glUniform4f(p.viewport, float(vp.X), float(vp.Y), float(std::max(1u, vp.Width)), float(std::max(1u, vp.Height)));
    glUniform2f(p.depthRange, vp.MinZ, vp.MaxZ);
    if (p.clipPlane >= 0) glUniform4fv(p.clipPlane, 6, &state.clipPlanes[0][0]);
    float c[4];
    ColorFloats(rs[D3DRS_AMBIENT], c);
    glUniform4fv(p.ambient, 1, c);
    ColorFloats(rs[D3DRS_FOGCOLOR], c);
    glUniform4fv(p.fogColor, 1, c);
    // These render states carry floats as their bit patterns; a plain conversion would turn the
    // bits into a huge number.
    glUniform3f(p.fogParams, BitsFloat(rs[D3DRS_FOGSTART]), BitsFloat(rs[D3DRS_FOGEND]), BitsFloat(rs[D3DRS_FOGDENSITY]));
    // The reference keeps Direct3D's 0 to 255 scale, unlike the colours around it, which are sent
    // as fractions.
    glUniform1f(p.alphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
    ColorFloats(rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4fv(p.textureFactor, 1, c);
    if (p.stageConstant >= 0) {
      float constants[32];
      for (uint32_t i = 0; i < kMaxTextureStages; ++i) ColorFloats(state.stageStates[i][D3DTSS_CONSTANT], constants + 4 * i);
      glUniform4fv(p.stageConstant, 8, constants);
    }
    p.uploaded[kMisc] = serials[kMisc];
  }
}

// ---- drawing ----

namespace {

// The arguments glVertexAttribPointer takes for one vertex element. A size of 0 marks a type
// without a counterpart here, and Draw disables such an attribute.
struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};

AttribFormat FormatOf(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
    // The colour lies in memory as blue, green, red, alpha. GL_BGRA in place of a size makes GL
    // swap the channels, which it allows for normalized bytes.
    case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    default: return {0, GL_FLOAT, GL_FALSE};
  }
}

// Binds a vertex or index buffer's GL buffer, made on first use and filled
// again after the program wrote into the buffer.
template <typename Buffer>
void BindBuffer(GLenum target, Buffer& buffer) {
  // A new buffer is marked dirty so that the upload below also allocates it. glBufferData replaces
  // the whole storage, so draws already queued keep the contents they were issued with.
  if (!buffer.glBuffer_) {
    GLuint id;
    glGenBuffers(1, &id);
    buffer.glBuffer_ = id;
    buffer.dirty_ = true;
  }
  glBindBuffer(target, buffer.glBuffer_);
  if (buffer.dirty_) {
    glBufferData(target, GLsizeiptr(buffer.bytes_.size()), buffer.bytes_.data(), GL_DYNAMIC_DRAW);
    buffer.dirty_ = false;
  }
}

}  // namespace

// Clears the chosen planes of the current targets inside ClearArea, one glClear per rectangle. GL
// clears obey the write masks and Direct3D's do not, so each plane's mask is opened first. Depth
// and stencil flags are ignored without a depth surface; if nothing remains, it returns before a
// rectangle is set.
void GLRenderer::Clear(const DeviceState& state, uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color,
                       float z, uint32_t stencil) {
  MakeCurrent();
  auto& g = *impl_;
  pipelineValid_ = false;
  BindTargets(state);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColorFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && state.depthStencil) {
    glClearDepth(z);
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && state.depthStencil) {
    glClearStencil(GLint(stencil & 0xFF));
    glStencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (!mask) return;
  // A clear covers the viewport (and the scissor rectangle while that test is
  // on), cut to each rectangle when rectangles are given.
  const RECT area = ClearArea(state);
  glEnable(GL_SCISSOR_TEST);
  // Cuts a rectangle to the allowed area and skips it when nothing is left. With an area of
  // 640x480, a rectangle from 600, 400 to 700, 500 clears 600, 400 to 640, 480.
  auto clearRect = [&](RECT r) {
    r.left = std::max(r.left, area.left);
    r.top = std::max(r.top, area.top);
    r.right = std::min(r.right, area.right);
    r.bottom = std::min(r.bottom, area.bottom);
    if (r.right <= r.left || r.bottom <= r.top) return;
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  };
  if (count && rects) {
    for (uint32_t i = 0; i < count; ++i) clearRect(RECT{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
  } else {
    clearRect(area);
  }
  // The clear changed masks and the scissor behind the cache's back.
  g.applied[cColorMask] = g.applied[cDepthMask] = g.applied[cStencilWrite] = g.applied[cScissorTest] = kUnknown;
  g.scissor = RECT{-1, -1, -1, -1};
}

// Issues one draw call in three steps: bring the pipeline up to date if something that decides it
// changed, send stale uniforms, then set the vertex and index sources and draw. The serials tell
// what changed since the last draw. It returns without drawing when there are no vertices or no
// position, when the program cannot be built, or when user data exceeds a stream buffer.
void GLRenderer::Draw(const DeviceState& state, const uint64_t* serials, const GLDrawCall& call) {
  MakeCurrent();
  auto& g = *impl_;
  const VertexLayout& layout = *call.layout;
  // The device has checked that the count fits.
  const uint32_t vertexCount = uint32_t(PrimitiveVertexCount(call.type, call.primitiveCount));
  if (!vertexCount || !layout.elements[kAttribPosition].present) return;
  // States, program and samplers only when something that decides them changed.
  enum { kPipeline = 4 };
  IDirect3DShaderProgram9* user = call.program;
  if (user && !BuildProgram(*user)) return;
  const uint32_t userId = user ? user->glProgram_ : 0;
  // The set-up is skipped only if the pipeline serial, the vertex layout and the program all match
  // the last draw and nothing has reset pipelineValid_ since. Code that disturbs targets, bindings
  // or states must reset that flag, or this draw runs with the leftovers.
  if (!pipelineValid_ || pipelineSerial_ != serials[kPipeline] || pipelineLayout_ != call.layoutId ||
      pipelineProgram_ != userId) {
    BindTargets(state);
    ApplyStates(state, layout.pretransformed);
    if (user) {
      // A program of the program's own samples whatever texture each stage holds.
      std::memset(&key_, 0, sizeof key_);
      // ApplySamplers reads only the stage count and the texture kinds, so a key with just these
      // drives it for such a program too. The zeroed clipPlanes makes the code below turn the clip
      // distances off.
      key_.stageCount = uint8_t(kMaxTextureStages);
      for (uint32_t i = 0; i < kMaxTextureStages; ++i)
        if (state.textures[i])
          key_.stages[i].textureKind = state.textures[i]->GetType() == D3DRTYPE_CUBETEXTURE ? 2 : 1;
      if (g.currentProgram != userId) {
        glUseProgram(userId);
        g.currentProgram = userId;
      }
    } else {
      key_ = MakeFixedFunctionKey(state, layout);
      program_ = &ProgramFor(key_);
      if (g.currentProgram != program_->id) {
        glUseProgram(program_->id);
        g.currentProgram = program_->id;
      }
    }
    ApplySamplers(state, key_);
    // Each bit enables one clip distance: 5 turns on 0 and 2 and turns the others off.
    if (g.applied[cClip] != key_.clipPlanes) {
      for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
        (key_.clipPlanes & (1u << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
      g.applied[cClip] = key_.clipPlanes;
    }
    pipelineValid_ = true;
    pipelineSerial_ = serials[kPipeline];
    pipelineLayout_ = call.layoutId;
    pipelineProgram_ = userId;
  } else {
    // Locked textures may have new pixels.
    for (uint32_t i = 0; i < key_.stageCount; ++i)
      if (key_.stages[i].textureKind && state.textures[i]->dirty_) EnsureTexture(*state.textures[i]);
    // BindTargets marks the target on the other path; here it was skipped, but the draw still
    // changes the target's pixels.
    if (state.renderTargets[0]) state.renderTargets[0]->memoryStale_ = true;
  }
  if (user)
    UploadProgramUniforms(*user, state, layout.pretransformed);
  else
    UploadUniforms(*program_, state, serials);

  // Vertex sources: user memory goes through the stream buffer, aligned to
  // the stride so that the attribute pointers stay the same between draws.
  GLuint buffers[4] = {};
  uint32_t offsets[4] = {}, strides[4] = {};
  GLint first = 0;
  GLint baseVertex = 0;
  if (call.userVertices) {
    uint32_t stride = call.userStride;
    // An indexed draw sends just the range of vertices its indices use, starting at minIndex; a
    // plain draw sends them from the start.
    uint32_t firstVertex = call.indexed ? call.minIndex : 0;
    uint32_t count = call.indexed ? call.numVertices : vertexCount;
    // The product is taken in 64 bits, since 32 could wrap and let an oversized draw pass the
    // test. A stride of 0 would divide by zero below.
    if (stride == 0 || uint64_t(count) * stride > kStreamBufferBytes) return;
    const uint32_t bytes = count * stride;
    // Rounds up to a multiple of the stride so that the position is a whole number of vertices:
    // with 100 bytes used and a stride of 24, the data goes to 120 and first is 5.
    uint32_t offset = (g.streamOffset + stride - 1) / stride * stride;
    glBindBuffer(GL_ARRAY_BUFFER, g.streamVbo);
    // New storage under the same name lets GL keep the old one for draws still in flight, so
    // starting again at 0 neither waits for them nor overwrites their vertices.
    if (offset + bytes > kStreamBufferBytes) {
      glBufferData(GL_ARRAY_BUFFER, kStreamBufferBytes, nullptr, GL_STREAM_DRAW);
      offset = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, offset, bytes, static_cast<const uint8_t*>(call.userVertices) + size_t(firstVertex) * stride);
    g.streamOffset = offset + bytes;
    buffers[0] = g.streamVbo;
    strides[0] = stride;
    first = GLint(offset / stride);
    // An index counts from the start of the caller's array, but only vertices from firstVertex on
    // were sent. With first 5 and minIndex 10 the base is -5, so index 12 reads vertex 7, the
    // third one sent. A negative base is allowed as long as the sum is not negative.
    baseVertex = first - GLint(firstVertex);
  } else {
    for (uint32_t s = 0; s < 4; ++s) {
      const auto& source = state.streams[s];
      // A stream without a buffer keeps the name 0, and the attributes that read from it are
      // disabled below.
      if (!source.buffer) continue;
      auto& vb = *source.buffer;
      BindBuffer(GL_ARRAY_BUFFER, vb);
      buffers[s] = vb.glBuffer_;
      offsets[s] = source.offset;
      strides[s] = source.stride;
    }
    first = GLint(call.startVertex);
    baseVertex = call.baseVertex;
  }
  // The vertex array object remembers the pointers, so they are set again only when the layout or
  // its sources differ. For user vertices the offset stays 0 and the position goes into first, so
  // a run of draws with one layout sets them once.
  bool rebind = g.layoutKey != call.layoutId || g.layoutStride != strides[0];
  for (uint32_t s = 0; s < 4 && !rebind; ++s) rebind = g.layoutBuffer[s] != buffers[s] || g.layoutOffset[s] != offsets[s];
  if (rebind) {
    for (uint32_t a = 0; a < kAttribCount; ++a) {
      const auto& e = layout.elements[a];
      AttribFormat f = FormatOf(e.type);
      // A disabled attribute gives the shader GL's current constant for it instead of reading from
      // a buffer.
      if (!e.present || !buffers[e.stream] || f.size == 0) {
        glDisableVertexAttribArray(a);
        continue;
      }
      // glVertexAttribPointer takes the buffer bound at this moment, so each attribute's stream
      // must be bound right before it.
      glBindBuffer(GL_ARRAY_BUFFER, buffers[e.stream]);
      glEnableVertexAttribArray(a);
      glVertexAttribPointer(a, f.size, f.type, f.normalized, GLsizei(strides[e.stream]),
                            reinterpret_cast<const void*>(uintptr_t(offsets[e.stream] + e.offset)));
    }
    g.layoutKey = call.layoutId;
    g.layoutStride = strides[0];
    std::memcpy(g.layoutBuffer, buffers, sizeof buffers);
    std::memcpy(g.layoutOffset, offsets, sizeof offsets);
  }

  GLenum mode = PrimitiveMode(call.type);
  if (!call.indexed) {
    glDrawArrays(mode, first, GLsizei(vertexCount));
    return;
  }
  uint32_t indexSize = call.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  GLenum indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  if (call.userIndices) {
    if (uint64_t(vertexCount) * indexSize > kStreamIndexBytes) return;
    const uint32_t bytes = vertexCount * indexSize;
    // Rounds up to four bytes, because 16-bit and 32-bit draws share the buffer and an index
    // offset must suit its type: after three 16-bit indices, 6 becomes 8.
    uint32_t offset = (g.indexOffset + 3) / 4 * 4;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.streamIbo);
    if (offset + bytes > kStreamIndexBytes) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, kStreamIndexBytes, nullptr, GL_STREAM_DRAW);
      offset = 0;
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, offset, bytes, call.userIndices);
    g.indexOffset = offset + bytes;
    glDrawElementsBaseVertex(mode, GLsizei(vertexCount), indexType, reinterpret_cast<const void*>(uintptr_t(offset)),
                             baseVertex);
    return;
  }
  // Without user indices the state must hold an index buffer, as it is dereferenced here.
  // startIndex counts indices, so it is multiplied by their size to give the byte offset GL
  // expects.
  BindBuffer(GL_ELEMENT_ARRAY_BUFFER, *state.indices);
  glDrawElementsBaseVertex(mode, GLsizei(vertexCount), indexType,
                           reinterpret_cast<const void*>(uintptr_t(call.startIndex * indexSize)), baseVertex);
  // The stream index buffer must be bound again for the next user draw.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.streamIbo);
}

// ---- copies ----

namespace {

// Corners in the order of a triangle strip; each maps the source rectangle's corner to the destination's,
// as glBlitFramebuffer does (so a reversed rectangle flips).
constexpr char kCopyVertexShader[] = R"(#version 330 core
uniform vec4 uDest;
uniform vec4 uSource;
out vec2 vCoord;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  gl_Position = vec4(mix(uDest.xy, uDest.zw, corner), 0.0, 1.0);
  vCoord = mix(uSource.xy, uSource.zw, corner);
}
)";
// Reads level 0 explicitly, so a shrinking copy does not slip to a smaller mip level. DrawCopy
// accepts only surfaces at level 0 for this reason.
constexpr char kCopyFragmentShader[] = R"(#version 330 core
uniform sampler2D uPicture;
in vec2 vCoord;
out vec4 fragColor;
void main() { fragColor = textureLod(uPicture, vCoord, 0.0); }
)";

}  // namespace

// Draws the source as a textured rectangle into the framebuffer bound for drawing, whose full size
// is destWidth by destHeight. The caller binds the destination and makes sure that it is not the
// source itself. On false nothing was drawn, and the callers blit instead; this covers cube faces,
// lower mip levels, surfaces without a texture and a program that did not link.
bool GLRenderer::DrawCopy(IDirect3DSurface9& source, const RECT& sourceRect, int destWidth, int destHeight,
                          const RECT& destRect, bool linear) {
  auto& g = *impl_;
  EnsureSurfaceStorage(source);
  auto container = source.GetContainer();
  if (container && (container->GetType() != D3DRTYPE_TEXTURE || source.level_ != 0)) return false;
  const GLuint texture = StorageOf(source);
  if (!texture || destWidth <= 0 || destHeight <= 0) return false;
  if (!g.copyProgram) {
    g.copyProgram = LinkProgram(kCopyVertexShader, kCopyFragmentShader);
    GLint linked = 0;
    glGetProgramiv(g.copyProgram, GL_LINK_STATUS, &linked);
    g.copyLinked = linked != 0;
    g.copyDest = glGetUniformLocation(g.copyProgram, "uDest");
    g.copySource = glGetUniformLocation(g.copyProgram, "uSource");
    glUseProgram(g.copyProgram);
    g.currentProgram = g.copyProgram;
    // The picture is read from the spare unit for good, so this needs setting once. The program
    // must be in use at that moment, hence the call just above.
    glUniform1i(glGetUniformLocation(g.copyProgram, "uPicture"), GLint(kMaxTextureStages));
    glGenVertexArrays(1, &g.copyVao);
    glGenSamplers(1, &g.copySampler);
    glSamplerParameteri(g.copySampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(g.copySampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  if (!g.copyLinked) return false;
  glUseProgram(g.copyProgram);
  g.currentProgram = g.copyProgram;
  // The spare unit the uploads use: the stages' bindings stay as they are.
  glActiveTexture(GL_TEXTURE0 + kMaxTextureStages);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The spare unit gets a sampler of its own, so the filter of a copy depends neither on the
  // texture's parameters nor on a stage's sampler.
  glBindSampler(kMaxTextureStages, g.copySampler);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glSamplerParameteri(g.copySampler, GL_TEXTURE_MIN_FILTER, filter);
  glSamplerParameteri(g.copySampler, GL_TEXTURE_MAG_FILTER, filter);
  // A copy writes every channel of every pixel it covers, whatever the last draw left set; the slots keep
  // what the copy set, so the next draw sets its own where they differ.
  auto set = [&](uint32_t slot, uint32_t value, auto apply) {
    // Like changed in ApplyStates, but with the GL call included. Values must be coded the same
    // way as there, for instance 0 for a disabled feature, or the next draw would wrongly find a
    // match. Depth mask and function need no entry, as nothing is written to depth with the test
    // off.
    if (g.applied[slot] == value) return;
    apply();
    g.applied[slot] = value;
  };
  set(cBlend, 0, [] { glDisable(GL_BLEND); });
  set(cDepthTest, 0, [] { glDisable(GL_DEPTH_TEST); });
  set(cStencil, 0, [] { glDisable(GL_STENCIL_TEST); });
  set(cCull, 0, [] { glDisable(GL_CULL_FACE); });
  set(cScissorTest, 0, [] { glDisable(GL_SCISSOR_TEST); });
  set(cColorMask, 0xF, [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); });
  set(cFill, D3DFILL_SOLID, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); });
  set(cClip, 0, [] {
    for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  });
  // Shares the cached viewport with ApplyStates, so the next draw sets its own again if it
  // differs.
  const uint32_t viewport[4] = {0, 0, uint32_t(destWidth), uint32_t(destHeight)};
  if (!std::equal(viewport, viewport + 4, g.viewport)) {
    std::copy(viewport, viewport + 4, g.viewport);
    glViewport(0, 0, destWidth, destHeight);
  }
  const float w = float(source.desc_.Width), h = float(source.desc_.Height);
  // Maps pixels to GL's -1 to 1 range with 2 * x / width - 1: on a 640-wide target, 160 to 480
  // becomes -0.5 to 0.5. Reversed edges stay reversed and flip the picture.
  glUniform4f(g.copyDest, 2.0f * float(destRect.left) / float(destWidth) - 1.0f,
              2.0f * float(destRect.top) / float(destHeight) - 1.0f, 2.0f * float(destRect.right) / float(destWidth) - 1.0f,
              2.0f * float(destRect.bottom) / float(destHeight) - 1.0f);
  glUniform4f(g.copySource, float(sourceRect.left) / w, float(sourceRect.top) / h, float(sourceRect.right) / w,
              float(sourceRect.bottom) / h);
  // The corners come from gl_VertexID alone, but a core profile still needs a vertex array object.
  // An empty one keeps the draw's enabled attributes out of it, and the usual one must be bound
  // again because Draw never binds it.
  glBindVertexArray(g.copyVao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(g.vao);
  return true;
}

// Copies a rectangle between surfaces, scaling and flipping as needed. Colour is drawn where
// possible and blitted otherwise; depth and stencil are always blitted. Returns false for a mix of
// depth and colour or when either surface cannot form a complete framebuffer.
bool GLRenderer::StretchRect(IDirect3DSurface9& source, const RECT& sourceRect, IDirect3DSurface9& dest,
                             const RECT& destRect, bool linear) {
  MakeCurrent();
  auto& g = *impl_;
  pipelineValid_ = false;
  bool depth = IsDepthFormat(source.desc_.Format);
  if (depth != IsDepthFormat(dest.desc_.Format)) return false;
  GLenum attachment = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.blitFbo);
  Attach(GL_DRAW_FRAMEBUFFER, attachment, &dest);
  dest.memoryStale_ = dest.gpuOwned_;
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  g.colorTarget = g.depthTarget = ~0ull;
  // Colour is drawn: Mesa's software renderer compiles glBlitFramebuffer's own shaders anew in every run
  // (they never reach its shader cache), a tenth of a second at the start of each.
  // A picture drawn into itself is no copy the GL defines: that one blits.
  if (!depth && StorageOf(source) != StorageOf(dest) &&
      DrawCopy(source, sourceRect, int(dest.desc_.Width), int(dest.desc_.Height), destRect, linear))
    return true;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.readFbo);
  Attach(GL_READ_FRAMEBUFFER, attachment, &source);
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // The scissor test would cut the blit, and a Direct3D copy does not obey it. It is switched off
  // directly, so its slot becomes unknown.
  glDisable(GL_SCISSOR_TEST);
  g.applied[cScissorTest] = kUnknown;
  // GL refuses linear filtering when depth or stencil is copied, so those use nearest whatever the
  // caller asked for.
  glBlitFramebuffer(sourceRect.left, sourceRect.top, sourceRect.right, sourceRect.bottom, destRect.left, destRect.top,
                    destRect.right, destRect.bottom, depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                    linear && !depth ? GL_LINEAR : GL_NEAREST);
  return true;
}

// Fills a rectangle by a clear limited with the scissor, with all colour channels open. rect must
// not be reversed, as glScissor takes no negative sizes. It works through blitFbo, and the slots
// it disturbs are marked unknown.
bool GLRenderer::ColorFill(IDirect3DSurface9& surface, const RECT& rect, D3DCOLOR color) {
  MakeCurrent();
  auto& g = *impl_;
  pipelineValid_ = false;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.blitFbo);
  Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &surface);
  surface.memoryStale_ = surface.gpuOwned_;
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  float c[4];
  ColorFloats(color, c);
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  g.applied[cScissorTest] = g.applied[cColorMask] = kUnknown;
  g.scissor = RECT{-1, -1, -1, -1};
  g.colorTarget = g.depthTarget = ~0ull;
  return true;
}

// Tries adaptive sync first; SDL returns nonzero where the driver lacks it, and then the plain
// interval of 1 is used. Without vsync the first call is skipped and the interval becomes 0.
void GLRenderer::SetSwapInterval(bool vsync) {
  MakeCurrent();
  // Adaptive sync lets a late frame go at once instead of waiting a whole refresh more.
  if (!vsync || SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

// Shows the back buffer in the window's client area, scaled if the sizes differ, then draws the
// overlay over it and swaps. The window's framebuffer stays bound at the end; because
// pipelineValid_ is reset, the next draw goes through BindTargets and returns to its own.
void GLRenderer::Present(IDirect3DSurface9& backBuffer) {
  MakeCurrent();
  auto& g = *impl_;
  pipelineValid_ = false;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(g.window, &width, &height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  g.applied[cScissorTest] = kUnknown;
  uint32_t w = backBuffer.desc_.Width, h = backBuffer.desc_.Height;
  // The picture fills the client area, below the menu bar's strip (the window's top rows); the window's
  // points are the picture's.
  win32::SetPictureSize(g.handle, int(w), int(h));
  int windowHeight = 0;
  SDL_GetWindowSize(g.window, nullptr, &windowHeight);
  // Converts the strip's height from window points to pixels, which differ on high-density
  // displays: 20 points in a window 600 points and 1200 pixels high are 40 pixels.
  const int top = windowHeight > 0 ? win32::GetClientTop(g.handle) * height / windowHeight : 0;
  const int clientHeight = std::max(1, height - top);
  if (top > 0) {
    glEnable(GL_SCISSOR_TEST);
    // The window's rows count from the bottom, so the strip at the top starts at y = clientHeight.
    // It is painted black, since the picture does not cover it.
    glScissor(0, clientHeight, width, top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    g.applied[cColorMask] = kUnknown;
  }
  bool same = int(w) == width && int(h) == clientHeight;
  // Our rows run top first; the window's run bottom first.
  const RECT source{0, 0, int32_t(w), int32_t(h)}, window{0, clientHeight, width, 0};
  // The destination's top edge is clientHeight and its bottom edge 0, which turns the picture
  // upright. In a window 1200 pixels high with a 40-pixel strip, the top row lands at y = 1160.
  // Equal sizes use nearest filtering, so pixels are passed on unchanged.
  if (!DrawCopy(backBuffer, source, width, height, window, !same)) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.readFbo);
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &backBuffer);
    glBlitFramebuffer(0, 0, GLint(w), GLint(h), 0, clientHeight, width, 0, GL_COLOR_BUFFER_BIT,
                      same ? GL_NEAREST : GL_LINEAR);
  }
  // The window's own overlay: its menu bar in the strip, or a dialog over the whole window.
  win32::DrawWindowOverlay(g.window, width, height);
  SDL_GL_SwapWindow(g.window);
  g.colorTarget = g.depthTarget = ~0ull;
}

// Reads the window's framebuffer, overlay included, into argb with the top row first. Returns
// false without an output vector or with an empty window; width and height may be null.
bool GLRenderer::ReadWindow(std::vector<uint32_t>* argb, int* width, int* height) {
  MakeCurrent();
  auto& g = *impl_;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(g.window, &w, &h);
  if (!argb || w <= 0 || h <= 0) return false;
  std::vector<uint32_t> rows(size_t(w) * size_t(h));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
  argb->resize(rows.size());
  // GL delivers the bottom row first, so the rows are copied in reverse: with three rows, output
  // row 0 comes from row 2.
  for (int y = 0; y < h; ++y)
    std::memcpy(&(*argb)[size_t(y) * size_t(w)], &rows[size_t(h - 1 - y) * size_t(w)], size_t(w) * 4);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// ---- programs of the program's own ----

namespace {

// Compiles one stage; false with the compiler's text added to the log.
bool CompileStage(GLenum type, const char* prelude, const std::string& text, GLuint* shader, std::string* log) {
  *shader = glCreateShader(type);
  // GL compiles the two strings as one text with the prelude in front, so the program's text can
  // use whatever the prelude declares.
  const char* sources[2] = {prelude, text.c_str()};
  glShaderSource(*shader, 2, sources, nullptr);
  glCompileShader(*shader);
  GLint ok = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  GLint length = 0;
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length includes the closing zero and is 0 when there is no log, so at least one
  // character is reserved. Appending through c_str then leaves the closing zero out.
  std::string text2(size_t(std::max(length, 1)), '\0');
  glGetShaderInfoLog(*shader, length, nullptr, text2.data());
  log->append(type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ");
  log->append(text2.c_str());
  return false;
}

}  // namespace

// Compiles and links a program once and remembers the outcome either way: a finished one returns
// true at once, and a failed one returns false without compiling again at each draw. The messages
// of a failure go to log_.
bool GLRenderer::BuildProgram(IDirect3DShaderProgram9& p) {
  if (p.glProgram_) return true;
  if (p.failed_) return false;
  MakeCurrent();
  GLuint vs = 0, fs = 0;
  std::string log;
  bool ok = CompileStage(GL_VERTEX_SHADER, ShaderVertexPrelude(), p.vertex_, &vs, &log);
  // The call stands before the && so that the second stage is compiled even if the first failed,
  // and the log then holds the errors of both.
  ok = CompileStage(GL_FRAGMENT_SHADER, ShaderFragmentPrelude(), p.fragment_, &fs, &log) && ok;
  GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  if (ok) {
    glLinkProgram(id);
    GLint linked = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    if (!linked) {
      char text[4096] = {};
      glGetProgramInfoLog(id, sizeof text, nullptr, text);
      log.append("link: ").append(text);
      ok = false;
    }
  }
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!ok) {
    glDeleteProgram(id);
    p.failed_ = true;
    p.log_ = log;
    return false;
  }
  p.glProgram_ = id;
  p.viewportLocation_ = glGetUniformLocation(id, "uViewport");
  p.depthRangeLocation_ = glGetUniformLocation(id, "uDepthRange");
  // -2 means not looked up yet, which differs from GL's -1 for a name the program does not have.
  // UploadProgramUniforms can thus ask GL once per name, even for missing ones.
  std::fill(p.locations_.begin(), p.locations_.end(), -2);
  p.uploaded_ = 0;
  return true;
}

// Sends the uniforms of an application's program, which must be the current one. Viewport and
// depth range go out on each draw, because they follow the device state and the program's own
// serial does not cover them; the rest waits for that serial to change.
void GLRenderer::UploadProgramUniforms(IDirect3DShaderProgram9& p, const DeviceState& state, bool pretransformed) {
  const D3DVIEWPORT9 vp = RasterViewport(state, pretransformed);
  if (p.viewportLocation_ >= 0)
    glUniform4f(p.viewportLocation_, float(vp.X), float(vp.Y), float(std::max(1u, vp.Width)),
                float(std::max(1u, vp.Height)));
  if (p.depthRangeLocation_ >= 0) glUniform2f(p.depthRangeLocation_, vp.MinZ, vp.MaxZ);
  if (p.uploaded_ == p.serial_) return;
  for (size_t i = 0; i < p.uniforms_.size(); ++i) {
    const auto& u = p.uniforms_[i];
    // locations_ runs parallel to uniforms_ and must be at least as long.
    if (p.locations_[i] == -2) p.locations_[i] = glGetUniformLocation(p.glProgram_, u.name.c_str());
    GLint location = p.locations_[i];
    if (location < 0 || u.components == 0) continue;
    using Kind = IDirect3DShaderProgram9::Uniform;
    bool floats = u.kind == Kind::kFloat || u.kind == Kind::kMatrix;
    size_t have = floats ? u.floats.size() : u.ints.size();
    // Sends no more elements than values are there: a count of 4 with four components but only 12
    // floats sends 3. The test for 0 components above keeps this division valid.
    GLsizei count = GLsizei(std::min<size_t>(u.count, have / u.components));
    if (count == 0) continue;
    const float* f = u.floats.data();
    const GLint* n = u.ints.data();
    switch (u.kind) {
      case Kind::kMatrix: glUniformMatrix4fv(location, count, GL_FALSE, f); break;
      case Kind::kSampler: glUniform1i(location, n[0]); break;
      case Kind::kFloat:
        if (u.components == 1) glUniform1fv(location, count, f);
        else if (u.components == 2) glUniform2fv(location, count, f);
        else if (u.components == 3) glUniform3fv(location, count, f);
        else glUniform4fv(location, count, f);
        break;
      case Kind::kInt:
        if (u.components == 1) glUniform1iv(location, count, n);
        else if (u.components == 2) glUniform2iv(location, count, n);
        else if (u.components == 3) glUniform3iv(location, count, n);
        else glUniform4iv(location, count, n);
        break;
    }
  }
  p.uploaded_ = p.serial_;
}
