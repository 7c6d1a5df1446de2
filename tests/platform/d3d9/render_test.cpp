// Render tests on the headless OpenGL path: the frame is read back and
// compared with what Direct3D draws, within a small tolerance.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/Device.h"
#include "tests/platform/d3d9/RenderFixture.h"

namespace {

using namespace render_test;
using testkit::ColorNear;

// The frame is 16 x 16, which gives the 256 pixels. Clear rectangles take in their left and top
// edges and leave out right and bottom, so {2, 2, 4, 5} includes pixel (3, 4) and stops short of
// (4, 4).
TEST_F(D3D9Render, ClearAndPresentWork) {
  auto pixels = Frame();
  ASSERT_EQ(pixels.size(), 256u);
  EXPECT_EQ(pixels[0], kBackground);
  D3DRECT r{2, 2, 4, 5};
  d_->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  pixels = Frame();
  EXPECT_EQ(At(pixels, 3, 4), 0xFFFFFFFFu);
  EXPECT_EQ(At(pixels, 4, 4), kBackground);
  // Direct3D presents outside a scene, so the scene is closed around the present and opened again
  // afterwards, leaving it as the test found it.
  d_->EndScene();
  EXPECT_EQ(d_->Present(nullptr, nullptr, nullptr, nullptr), S_OK);
  d_->BeginScene();
}

// Two clears run under the same scissor rectangle, one with no rectangle list and one with a list
// that reaches past it. The colours left behind show which area each clear really covered.
TEST_F(D3D9Render, ClearStaysInsideTheScissorRectangleWhileItsTestIsOn) {
  RECT scissor{4, 4, 8, 8};
  d_->SetScissorRect(&scissor);
  d_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  D3DRECT r{6, 0, 16, 6};  // a rectangle is cut to the scissor rectangle too
  // {6, 0, 16, 6} cut to {4, 4, 8, 8} leaves {6, 4, 8, 6}. Pixel (6, 5) turns green, (7, 7) stays
  // white because it lies below the rectangle, and (8, 5) and (12, 2) keep the background because
  // the scissor rectangle leaves them out.
  d_->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  d_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  auto p = Frame();
  EXPECT_EQ(At(p, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, 7, 7), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, 6, 5), 0xFF00FF00u);
  EXPECT_EQ(At(p, 8, 5), kBackground);
  EXPECT_EQ(At(p, 3, 3), kBackground);
  EXPECT_EQ(At(p, 12, 2), kBackground);
  // With the test off the scissor rectangle no longer matters.
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  EXPECT_EQ(At(Frame(), 0, 0), 0xFF0000FFu);
}

TEST_F(D3D9Render, ColorFilledRectangleCoversItsPixels) {
  // Whole-pixel corners without the half-pixel shift: left and top edges in, right and bottom out.
  d_->SetTexture(0, nullptr);
  DrawQuad(*d_, 2, 3, 6, 7, 0xFF00FF00);
  auto p = Frame();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Direct3D 9 puts pixel centres on whole coordinates, so the corners of this quad fall
      // exactly on centres and the fill rule alone decides the edges: columns 2 to 5 and rows 3 to
      // 6 are filled, 16 pixels in all. Each pixel of the frame is compared, so a shift by one in
      // either direction fails.
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      EXPECT_EQ(At(p, x, y), inside ? 0xFF00FF00u : kBackground) << x << "," << y;
    }
}

TEST_F(D3D9Render, UntexturedFillsKeepTheirVertexAlphaUnderTheDefaultStageStates) {
  // Direct3D's defaults: colour MODULATE(texture, current), alpha SELECTARG1(texture).
  d_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  // The stage reads the texture for colour and for alpha, although none is bound in the first half
  // of the test. The result must then come from the vertex colour, with its alpha neither lost nor
  // applied twice.
  d_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  d_->SetTexture(0, nullptr);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  // Unblended (the target has no alpha): the full red, not darkened.
  DrawQuad(*d_, 0, 0, 4, 4, 0x80FF0000);
  // Blended over black: half the red, so the fill's alpha took part, not opaque.
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // The source is weighted by its alpha and the target by the rest. Over the black clear the
  // second term vanishes, so what is read back is simply colour times alpha.
  d_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawQuad(*d_, 4, 0, 8, 4, 0x80FF0000);
  // A grey fill at a quarter: its own colour times its alpha (a texture read as
  // the fill's colour would square the colour, one read as white would be opaque).
  DrawQuad(*d_, 8, 0, 12, 4, 0x40808080);
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  auto p = Frame();
  // Expected values: the first quad is written unblended as full red. The second is 255 x 128/255
  // = 128, or 0x80. The third is 128 x 64/255 = 32, or 0x20; a squared colour would end near 0x10
  // and an opaque fill at 0x80.
  EXPECT_TRUE(ColorNear(At(p, 1, 1), 0xFFFF0000u, 1)) << std::hex << At(p, 1, 1);
  EXPECT_TRUE(ColorNear(At(p, 5, 1), 0xFF800000u, 2)) << std::hex << At(p, 5, 1);
  EXPECT_TRUE(ColorNear(At(p, 9, 1), 0xFF202020u, 2)) << std::hex << At(p, 9, 1);
  // With a texture the same states read it.
  d_->SetTexture(0, MakeTexture(*d_, 1, 1, {0xFF00FF00}));
  // White vertices leave the texel's colour unchanged under MODULATE, so the green can only have
  // come from the texture. This guards against the untextured case being applied while a texture
  // is bound.
  DrawQuad(*d_, 0, 8, 4, 12, 0x80FFFFFF);
  p = Frame();
  EXPECT_TRUE(ColorNear(At(p, 1, 9), 0xFF00FF00u, 1)) << std::hex << At(p, 1, 9);
}

// This test asks OpenGL for the sampler parameter instead of comparing pixels, since a small quad
// would hardly show a wrong anisotropy level. It is skipped where neither name of the extension is
// reported.
TEST_F(D3D9Render, TheAnisotropyLevelFollowsTheMinificationFilter) {
  if (!epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") &&
      !epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
    GTEST_SKIP() << "no anisotropic filtering here";
  auto texture = MakeTexture(*d_, 2, 2, {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF});
  d_->SetTexture(0, texture);
  auto level = [&] {
    Frame();  // the states reach OpenGL at the draw
    GLint sampler = 0;
    // The sampler binding is kept per texture unit and the query answers for the active one, so
    // unit 0, which stands for stage 0 here, has to be selected first.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    GLfloat value = 0;
    glGetSamplerParameterfv(GLuint(sampler), GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
    return value;
  };
  // The maximum is set once and left at 8 for the rest of the test. The changes in the level that
  // follow therefore have to come from the minification filter alone.
  d_->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 8);
  d_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  DrawQuad(*d_, 0, 0, 4, 4, 0xFFFFFFFF);
  // A level of 1 is OpenGL's value for no anisotropy. The maximum of 8 must stay without effect
  // while the filter is linear, and again later when it is point.
  EXPECT_EQ(level(), 1.0f);
  // Only the filter changes: the level must follow it, and back.
  d_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
  DrawQuad(*d_, 0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(level(), 8.0f);
  d_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  DrawQuad(*d_, 0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_EQ(level(), 1.0f);
}

TEST_F(D3D9Render, TexturedQuadLandsOnExactPixels) {
  std::vector<uint32_t> texels(16);
  // Red rises by 16 a texel, green falls by 16 and blue rises by 8, so the 16 texels all differ
  // and a swapped, mirrored or shifted one is noticed. Texel 5 is red 80, green 175, blue 40.
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | (i * 8);
  auto texture = MakeTexture(*d_, 4, 4, texels);
  // Both filters must give the same picture, because each pixel centre should hit a texel centre.
  // Pixel 4 lies (4 - 3.5) / 4 = 0.125 across the quad, the middle of the first of four texels;
  // any offset would make the linear filter mix in a neighbour.
  for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    SCOPED_TRACE(filter);
    d_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d_->SetTexture(0, texture);
    // The program's texture drawing: destination corners shifted by half a pixel.
    DrawQuad(*d_, 4 - 0.5f, 4 - 0.5f, 8 - 0.5f, 8 - 0.5f, 0xFFFFFFFF);
    auto p = Frame();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_TRUE(ColorNear(At(p, 4 + x, 4 + y), texels[y * 4 + x], 1)) << x << "," << y;
    // The pixels just outside the left, right and bottom edges must be untouched, which rules out
    // a quad that is right inside but one pixel too large.
    EXPECT_EQ(At(p, 3, 4), kBackground);
    EXPECT_EQ(At(p, 8, 4), kBackground);
    EXPECT_EQ(At(p, 4, 8), kBackground);
  }
}

// Four-byte ARGB levels go to OpenGL as they lie: a level written again is
// sent again, an alpha of the A8R8G8B8 texels blends, and the unused byte of
// X8R8G8B8 texels (0 here) reads as opaque.
TEST_F(D3D9Render, FourByteTexturesUploadAsTheyLieAndAgainAfterEachWrite) {
  // The alphas are opaque, half, opaque and zero, so the two formats must give different pictures:
  // the last texel vanishes as A8R8G8B8 and is solid blue as X8R8G8B8.
  const uint32_t first[4] = {0xFF102030, 0x80FF0000, 0xFF00FF00, 0x000000FF};
  // These texels are all opaque and differ from the first set at each position. If the second
  // write were not sent to OpenGL, the old picture would appear and the comparison would fail.
  const uint32_t second[4] = {0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0};
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    SCOPED_TRACE(format);
    std::shared_ptr<IDirect3DTexture9> texture;
    ASSERT_EQ(d_->CreateTexture(2, 2, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    d_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (const uint32_t* texels : {first, second}) {
      D3DLOCKED_RECT locked;
      ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), S_OK);
      // Rows are copied one at a time because the pitch of a locked level may be larger than its 8
      // bytes of texels (two of four bytes each).
      for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + y * 2, 8);
      texture->UnlockRect(0);
      // Each picture is blended over what is already there, so the background has to be restored
      // first; otherwise the second set would be judged against the first one's result.
      d_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
      d_->SetTexture(0, texture);
      DrawQuad(*d_, 4 - 0.5f, 4 - 0.5f, 6 - 0.5f, 6 - 0.5f, 0xFFFFFFFF);
      auto p = Frame();
      for (int i = 0; i < 4; ++i) {
        const uint32_t t = texels[i];
        // The expected alpha is worked out here instead of being read from the texel for X8R8G8B8,
        // whose top byte carries no meaning. With A8R8G8B8, texel 0x80FF0000 has a = 128/255, so
        // its red becomes 128 plus about half of the background's red.
        const float a = format == D3DFMT_X8R8G8B8 ? 1.0f : float(t >> 24) / 255.0f;
        uint32_t want = 0xFF000000u;
        for (int shift : {16, 8, 0}) {
          const float v = float((t >> shift) & 0xFF) * a + float((kBackground >> shift) & 0xFF) * (1 - a);
          want |= uint32_t(std::lround(v)) << shift;
        }
        // Index i runs along the rows of the 2 x 2 picture: i = 2 is column 0 of row 1, seen at
        // pixel (4, 5).
        EXPECT_TRUE(ColorNear(At(p, 4 + i % 2, 4 + i / 2), want, 2))
            << i << std::hex << " got " << At(p, 4 + i % 2, 4 + i / 2) << " want " << want;
      }
    }
  }
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d_->SetTexture(0, nullptr);
}

// Each preset blends one pixel of row 0 on the device, then the same sum is worked out in floating
// point and compared. Drawing side by side keeps the presets apart, so each one blends with the
// untouched background.
TEST_F(D3D9Render, AlphaBlendingPresets) {
  // Source factor, target factor and blend operation, given as the numeric values of Direct3D's
  // enumerations and handed to the render states unchanged. {5, 6, 1} is SRCALPHA, INVSRCALPHA,
  // ADD; an operation of 3 is REVSUBTRACT.
  struct Preset {
    uint32_t src, dst, op;
  };
  const Preset presets[] = {{5, 6, 1}, {5, 6, 1}, {5, 2, 1}, {1, 4, 1}, {1, 10, 1},
                            {10, 2, 1}, {5, 2, 3}, {10, 4, 1}, {1, 3, 1}, {9, 3, 1}};
  const uint32_t source = 0x80C06020;
  // Gives the weight of channel c for one blend factor, with s and d as red, green, blue, alpha in
  // 0 to 1. A factor without a case yields -1, so a preset that uses another one, such as a target
  // alpha factor, needs its case added here.
  auto factor = [](uint32_t blend, const float s[4], const float d[4], int c) {
    switch (blend) {
      case D3DBLEND_ZERO: return 0.0f;
      case D3DBLEND_ONE: return 1.0f;
      case D3DBLEND_SRCCOLOR: return s[c];
      case D3DBLEND_INVSRCCOLOR: return 1 - s[c];
      case D3DBLEND_SRCALPHA: return s[3];
      case D3DBLEND_INVSRCALPHA: return 1 - s[3];
      case D3DBLEND_DESTCOLOR: return d[c];
      case D3DBLEND_INVDESTCOLOR: return 1 - d[c];
      default: return -1.0f;
    }
  };
  // Splits an ARGB value into the order red, green, blue, alpha. Alpha has to land in element 3,
  // where the alpha factors look for it; 0x80C06020 gives 192, 96, 32 and 128, each over 255.
  auto channels = [](uint32_t c, float out[4]) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = (c >> 24) / 255.0f;
  };
  d_->SetTexture(0, nullptr);
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  for (int id = 0; id < 10; ++id) {
    SCOPED_TRACE(id);
    const Preset& pr = presets[id];
    d_->SetRenderState(D3DRS_SRCBLEND, pr.src);
    d_->SetRenderState(D3DRS_DESTBLEND, pr.dst);
    d_->SetRenderState(D3DRS_BLENDOP, pr.op);
    // Preset number id covers just pixel (id, 0), so the single frame read after the loop holds
    // the results of all ten.
    DrawQuad(*d_, float(id), 0, float(id + 1), 1, source);
  }
  auto p = Frame();
  float s[4], d[4];
  channels(source, s);
  channels(kBackground, d);
  for (int id = 0; id < 10; ++id) {
    const Preset& pr = presets[id];
    float expected[3];
    for (int c = 0; c < 3; ++c) {
      float a = s[c] * factor(pr.src, s, d, c), b = d[c] * factor(pr.dst, s, d, c);
      // REVSUBTRACT takes the source away from the target. For {5, 2, 3} red is the background's
      // red minus 192 x 128/255, about 96, and the clamp below turns a negative result into 0, as
      // an unsigned render target does.
      float v = pr.op == D3DBLENDOP_REVSUBTRACT ? b - a : a + b;
      expected[c] = std::clamp(v, 0.0f, 1.0f);
    }
    uint32_t want = 0xFF000000u | uint32_t(std::lround(expected[0] * 255)) << 16 |
                    uint32_t(std::lround(expected[1] * 255)) << 8 | uint32_t(std::lround(expected[2] * 255));
    EXPECT_TRUE(ColorNear(At(p, id, 0), want, 2)) << "preset " << id << std::hex << " got " << At(p, id, 0) << " want " << want;
  }
}

TEST_F(D3D9Render, AlphaTestReferenceEight) {
  auto texture = MakeTexture(*d_, 2, 1, {0x07FFFFFF, 0x08FFFFFF});
  d_->SetTexture(0, texture);
  d_->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d_->SetRenderState(D3DRS_ALPHAREF, 8);
  d_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // The half-pixel shift lays the two texels exactly on pixels (0, 0) and (1, 0). White vertices
  // keep the texel's colour, so a pixel that passes is plain white.
  DrawQuad(*d_, -0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF);
  auto p = Frame();
  EXPECT_EQ(At(p, 0, 0), kBackground);  // alpha 7 fails
  EXPECT_EQ(At(p, 1, 0), 0xFFFFFFFFu);  // alpha 8 passes
}

TEST_F(D3D9Render, AlphaTestAtTheReferenceUnderEveryComparison) {
  // Alphas 7, 8 and 9 against the reference 8: the pixel equal to the
  // reference tells LESSEQUAL from LESS and GREATEREQUAL from GREATER.
  auto texture = MakeTexture(*d_, 3, 1, {0x07FFFFFF, 0x08FFFFFF, 0x09FFFFFF});
  d_->SetTexture(0, texture);
  d_->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  d_->SetRenderState(D3DRS_ALPHAREF, 8);
  // One comparison function and whether an alpha of 7, 8 or 9 should pass it, in the order of the
  // texels from left to right.
  struct Row {
    D3DCMPFUNC func;
    bool below, equal, above;
  } rows[] = {
      {D3DCMP_NEVER, false, false, false},   {D3DCMP_LESS, true, false, false},
      {D3DCMP_EQUAL, false, true, false},    {D3DCMP_LESSEQUAL, true, true, false},
      {D3DCMP_GREATER, false, false, true},  {D3DCMP_NOTEQUAL, true, false, true},
      {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
  };
  for (int i = 0; i < 8; ++i) {
    // The function is changed between draws and the frame is read only after the last one, so each
    // strip must be drawn with the function set at its own call. Strip i fills row i, three pixels
    // wide.
    d_->SetRenderState(D3DRS_ALPHAFUNC, rows[i].func);
    DrawQuad(*d_, -0.5f, float(i) - 0.5f, 2.5f, float(i) + 0.5f, 0xFFFFFFFF);
  }
  auto p = Frame();
  for (int i = 0; i < 8; ++i) {
    const bool passes[3] = {rows[i].below, rows[i].equal, rows[i].above};
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(At(p, x, i), passes[x] ? 0xFFFFFFFFu : kBackground) << "function " << rows[i].func << " alpha " << 7 + x;
  }
}

// Draws into a texture, then draws that texture onto the screen. OpenGL counts framebuffer rows
// from the bottom and Direct3D from the top, so the small red square is placed off centre to show
// a picture that came out upside down.
TEST_F(D3D9Render, TextureRenderTargetDrawnBackOntoTheScreen) {
  std::shared_ptr<IDirect3DTexture9> target;
  ASSERT_EQ(d_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), S_OK);
  std::shared_ptr<IDirect3DSurface9> surface, back;
  target->GetSurfaceLevel(0, &surface);
  // The screen's own target is kept here so that it can be bound again after the drawing into the
  // texture.
  d_->GetRenderTarget(0, &back);
  ASSERT_EQ(d_->SetRenderTarget(0, surface), S_OK);
  d_->SetDepthStencilSurface(nullptr);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  d_->SetTexture(0, nullptr);
  DrawQuad(*d_, 2, 1, 4, 3, 0xFFFF0000);
  // The texture must stop being the render target before it is sampled; reading from a surface
  // while drawing into it has no defined result.
  d_->SetRenderTarget(0, back);
  d_->SetTexture(0, target);
  // The 8 x 8 target is drawn at its own size into the lower right quarter, so target pixel (x, y)
  // appears at (8 + x, 8 + y). The red square at (2, 1) to (3, 2) belongs in rows 9 and 10; upside
  // down it would be in rows 13 and 14.
  DrawQuad(*d_, 8 - 0.5f, 8 - 0.5f, 16 - 0.5f, 16 - 0.5f, 0xFFFFFFFF);
  auto p = Frame();
  EXPECT_EQ(At(p, 8, 8), 0xFF0000FFu);
  EXPECT_EQ(At(p, 10, 9), 0xFFFF0000u);   // (2,1) of the target, top row first
  EXPECT_EQ(At(p, 11, 10), 0xFFFF0000u);  // (3,2)
  EXPECT_EQ(At(p, 12, 10), 0xFF0000FFu);
  EXPECT_EQ(At(p, 7, 8), kBackground);
  // Reading the target itself gives the same pixels.
  std::vector<uint32_t> rt;
  ASSERT_TRUE(ReadSurfaceArgb(*surface, &rt));
  EXPECT_EQ(rt[1 * 8 + 2], 0xFFFF0000u);
}

// The field order and the 28-byte size must match the vertex format XYZ, NORMAL, DIFFUSE used with
// it, because Direct3D derives the offsets from the format and takes sizeof as the stride.
struct LitVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
};

TEST_F(D3D9Render, LitVertexColouredTriangleWithOneDirectionalLight) {
  d_->SetRenderState(D3DRS_LIGHTING, 1);
  // Culls triangles whose corners run counter-clockwise on screen, which is what the second half
  // of the test depends on.
  d_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
  D3DMATERIAL9 material;
  material.Ambient = {1, 1, 1, 1};
  material.Diffuse = {1, 1, 1, 1};
  d_->SetMaterial(&material);
  D3DLIGHT9 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
  // 60 degrees off the normal: N·L = 0.5.
  light.Direction = {0, std::sin(float(M_PI) / 3), std::cos(float(M_PI) / 3)};
  d_->SetLight(0, &light);
  d_->LightEnable(0, 1);
  d_->SetTexture(0, nullptr);
  d_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  // Clockwise on screen, facing the camera (which looks along +z).
  LitVertex tri[3] = {{-0.9f, 0.9f, 0.5f, 0, 0, -1, 0xFFFF8000},
                      {0.9f, 0.9f, 0.5f, 0, 0, -1, 0xFFFF8000},
                      {0.0f, -0.9f, 0.5f, 0, 0, -1, 0xFFFF8000}};
  ASSERT_EQ(d_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(LitVertex)), S_OK);
  auto p = Frame();
  // colour = ambient 0x20 + vertex diffuse × 0.5 × 0.5
  float amb = 0x20 / 255.0f;
  // Red is 32 + 255 x 0.25, about 96, green is 32 + 128 x 0.25 = 64, and blue is only the ambient
  // 32, so the value wanted is 0xFF604020. The diffuse part follows the vertex colour and not the
  // white material, while the ambient part takes the material: the vertex has no blue, yet 32
  // remains.
  uint32_t want = 0xFF000000u | uint32_t(std::lround((amb + 0.25f) * 255)) << 16 |
                  uint32_t(std::lround((amb + 0.25f * 128 / 255.0f) * 255)) << 8 | uint32_t(std::lround(amb * 255));
  EXPECT_TRUE(ColorNear(At(p, 8, 6), want, 2)) << std::hex << At(p, 8, 6) << " want " << want;
  // Wound the other way the triangle is a back face and is culled.
  std::swap(tri[1], tri[2]);
  // Without this clear the first triangle would still be in the frame, and a culled second one
  // could not be told from a drawn one.
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  d_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(LitVertex));
  p = Frame();
  EXPECT_EQ(At(p, 8, 6), kBackground);
}

// Laid out as the vertex format XYZ, DIFFUSE expects: three floats and then the colour, 16 bytes
// in all.
struct ColorVertex {
  float x, y, z;
  uint32_t color;
};

TEST_F(D3D9Render, LinearAndExponentialFog) {
  // One way to switch fog on and the share of the object's own colour that should remain; the rest
  // becomes fog colour.
  struct Row {
    const char* name;
    D3DRENDERSTATETYPE modeState;
    uint32_t mode;
    float expectedFactor;
  };
  // With start 0, end 1 and density 2, a depth of 0.25 leaves (1 - 0.25) / 1 = 0.75 for linear,
  // e^-0.5, about 0.607, for exp, and e^-0.25, about 0.779, for exp2.
  const float z = 0.25f;
  const Row rows[] = {{"vertex linear", D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR, 1 - z},
                      {"table linear", D3DRS_FOGTABLEMODE, D3DFOG_LINEAR, 1 - z},
                      {"vertex exp", D3DRS_FOGVERTEXMODE, D3DFOG_EXP, std::exp(-2.0f * z)},
                      {"vertex exp2", D3DRS_FOGVERTEXMODE, D3DFOG_EXP2, std::exp(-(2.0f * z) * (2.0f * z))}};
  d_->SetTexture(0, nullptr);
  d_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ColorVertex quad[4] = {{-1, 1, z, 0xFFFFFFFF}, {1, 1, z, 0xFFFFFFFF}, {-1, -1, z, 0xFFFFFFFF}, {1, -1, z, 0xFFFFFFFF}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    d_->SetRenderState(D3DRS_FOGENABLE, 1);
    d_->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    // Render states are 32-bit integers, so a float parameter is passed as its bit pattern and not
    // converted to a whole number.
    d_->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
    d_->SetRenderState(D3DRS_FOGEND, FloatBits(1.0f));
    d_->SetRenderState(D3DRS_FOGDENSITY, FloatBits(2.0f));
    // Both modes are cleared before the row sets its own. Otherwise the vertex mode of the first
    // row would still be on in the table row, and it would no longer be clear which of the two
    // produced the fog.
    d_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    d_->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    d_->SetRenderState(row.modeState, row.mode);
    ASSERT_EQ(d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), S_OK);
    auto p = Frame();
    // White geometry in red fog keeps red at 255 whatever the factor is, so only green and blue
    // measure it: 0.75 gives 191, 0.607 gives 155 and 0.779 gives 199.
    uint32_t gb = uint32_t(std::lround(row.expectedFactor * 255));
    uint32_t want = 0xFFFF0000u | gb << 8 | gb;
    EXPECT_TRUE(ColorNear(At(p, 8, 8), want, 2)) << std::hex << At(p, 8, 8) << " want " << want;
  }
}

TEST_F(D3D9Render, CubeMapSample) {
  std::shared_ptr<IDirect3DCubeTexture9> cube;
  ASSERT_EQ(d_->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), S_OK);
  // One colour per face in the order of Direct3D's face numbers: +X, -X, +Y, -Y, +Z, -Z. The
  // directions further down follow the same order, so index f means the same face in both tables.
  const uint32_t faceColors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (uint32_t f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0), S_OK);
    for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(locked.pBits)[i] = faceColors[f];
    cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
  }
  d_->SetTexture(0, cube);
  // A screen-space vertex whose texture coordinate has three components, a direction into the
  // cube. The vertex format has to say so through D3DFVF_TEXCOORDSIZE3, since two components are
  // the default.
  struct CubeVertex {
    float x, y, z, rhw;
    uint32_t color;
    float s, t, r;
  };
  const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  d_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  // Face f gets a 2 x 2 square starting at column 2f. Its four corners share one direction, so
  // nothing is interpolated and the whole square looks at the middle of a single face.
  for (int f = 0; f < 6; ++f) {
    const float* v = directions[f];
    float l = float(f * 2), r = l + 2;
    CubeVertex q[4] = {{l, 0, 0, 1, 0xFFFFFFFF, v[0], v[1], v[2]}, {r, 0, 0, 1, 0xFFFFFFFF, v[0], v[1], v[2]},
                       {l, 2, 0, 1, 0xFFFFFFFF, v[0], v[1], v[2]}, {r, 2, 0, 1, 0xFFFFFFFF, v[0], v[1], v[2]}};
    ASSERT_EQ(d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CubeVertex)), S_OK);
  }
  auto p = Frame();
  for (int f = 0; f < 6; ++f) EXPECT_EQ(At(p, f * 2, 1), faceColors[f]) << "face " << f;
}

// The count is compared with its value after the first draw and not with a fixed number, so
// programs generated earlier do not matter. Repeating a draw under equal states must add none, and
// turning fog on must add exactly one.
TEST_F(D3D9Render, ProgramsAreCachedByTheirStateKey) {
  d_->SetTexture(0, nullptr);
  DrawQuad(*d_, 0, 0, 2, 2, 0xFFFFFFFF);
  size_t after = d_->GeneratedProgramCount();
  for (int i = 0; i < 10; ++i) DrawQuad(*d_, 0, 0, 2, 2, 0xFFFFFFFF);
  EXPECT_EQ(d_->GeneratedProgramCount(), after);
  d_->SetRenderState(D3DRS_FOGENABLE, 1);
  DrawQuad(*d_, 0, 0, 2, 2, 0xFFFFFFFF);
  EXPECT_EQ(d_->GeneratedProgramCount(), after + 1);
}

TEST_F(D3D9Render, DepthBiasAndSlopeScaleEachKeepTheirOwnValue) {
  d_->SetTexture(0, nullptr);
  d_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // LESS instead of LESSEQUAL makes a second quad at the same depth fail by itself, so the green
  // one can only appear if the bias works.
  d_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  auto draw = [&](float z, uint32_t color) {
    TLVertex q[4] = {{0, 0, z, 1, color, 0, 0}, {4, 0, z, 1, color, 0, 0}, {0, 4, z, 1, color, 0, 0},
                     {4, 4, z, 1, color, 0, 0}};
    d_->SetFVF(kTL);
    ASSERT_EQ(d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), S_OK);
  };
  draw(0.5f, 0xFFFF0000);
  // A bias of -0.1 pulls the same depth in front.
  d_->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(-0.1f));
  // The biased depth is 0.5 - 0.1 = 0.4, which beats the 0.5 in the buffer and replaces it. The
  // last draw is measured against this 0.4.
  draw(0.5f, 0xFF00FF00);
  EXPECT_EQ(At(Frame(), 1, 1), 0xFF00FF00u);
  // The same bits moved to the slope scale: a quad facing the screen has no
  // slope, so nothing is pulled and 0.45 stays behind the 0.4 written above.
  d_->SetRenderState(D3DRS_DEPTHBIAS, 0);
  d_->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(-0.1f));
  // If the slope scale were applied as a constant bias, 0.45 would become 0.35, pass against 0.4
  // and turn the pixel blue. The depth written before the previous Frame() must still be in the
  // buffer for this to mean anything.
  draw(0.45f, 0xFF0000FF);
  EXPECT_EQ(At(Frame(), 1, 1), 0xFF00FF00u);
  d_->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  d_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
}

TEST_F(D3D9Render, DepthStencilAndScissor) {
  d_->SetTexture(0, nullptr);
  // Depth: Direct3D's 0..1 range, nearer wins.
  d_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  TLVertex red[4] = {{0, 0, 0.3f, 1, 0xFFFF0000, 0, 0}, {4, 0, 0.3f, 1, 0xFFFF0000, 0, 0}, {0, 4, 0.3f, 1, 0xFFFF0000, 0, 0},
                     {4, 4, 0.3f, 1, 0xFFFF0000, 0, 0}};
  d_->SetFVF(kTL);
  d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, red, sizeof(TLVertex));
  // The same four vertices are reused with a new depth and colour. Green at 0.6 lies behind the
  // 0.3 already written and must be rejected; blue at 0.1 then has to pass.
  for (auto& v : red) v.z = 0.6f, v.color = 0xFF00FF00;
  d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, red, sizeof(TLVertex));
  EXPECT_EQ(At(Frame(), 1, 1), 0xFFFF0000u);
  for (auto& v : red) v.z = 0.1f, v.color = 0xFF0000FF;
  d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, red, sizeof(TLVertex));
  EXPECT_EQ(At(Frame(), 1, 1), 0xFF0000FFu);
  d_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // Stencil: mark the left half, then draw only where marked.
  d_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, kBackground, 1.0f, 0);
  d_->SetRenderState(D3DRS_STENCILENABLE, 1);
  d_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  d_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  d_->SetRenderState(D3DRS_STENCILREF, 1);
  // With no channel writable the next quad changes only the stencil, setting it to 1 in columns 0
  // to 7 without leaving any colour.
  d_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  DrawQuad(*d_, 0, 0, 8, 16, 0xFFFFFFFF);
  d_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  // KEEP leaves the mark as it is while the full-screen quad is tested against it. The stencil was
  // cleared to 0, so only the marked half equals the reference 1 and the border lies between
  // columns 7 and 8.
  d_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  DrawQuad(*d_, 0, 0, 16, 16, 0xFF00FF00);
  auto p = Frame();
  EXPECT_EQ(At(p, 7, 5), 0xFF00FF00u);
  EXPECT_EQ(At(p, 8, 5), kBackground);
  d_->SetRenderState(D3DRS_STENCILENABLE, 0);
  // Scissor.
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  RECT scissor{4, 4, 8, 8};
  d_->SetScissorRect(&scissor);
  d_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  // The quad covers the whole screen, so the edges seen below are those of the scissor rectangle:
  // columns and rows 4 to 7 are in, 3 and 8 are out.
  DrawQuad(*d_, 0, 0, 16, 16, 0xFFFFFFFF);
  d_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  p = Frame();
  EXPECT_EQ(At(p, 4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, 7, 7), 0xFFFFFFFFu);
  EXPECT_EQ(At(p, 8, 7), kBackground);
  EXPECT_EQ(At(p, 3, 4), kBackground);
}

TEST_F(D3D9Render, StretchRectAndSurfaceCopies) {
  d_->SetTexture(0, nullptr);
  DrawQuad(*d_, 0, 0, 8, 8, 0xFFFF0000);
  d_->EndScene();
  std::shared_ptr<IDirect3DSurface9> back, small, sys;
  d_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  std::shared_ptr<IDirect3DTexture9> target;
  ASSERT_EQ(d_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), S_OK);
  target->GetSurfaceLevel(0, &small);
  // The whole 16 x 16 back buffer shrinks to 8 x 8, so the red square of 8 pixels becomes one of
  // 4: (3, 3) is its last pixel and (4, 4) is already background.
  ASSERT_EQ(d_->StretchRect(back.get(), nullptr, small.get(), nullptr, D3DTEXF_POINT), S_OK);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(ReadSurfaceArgb(*small, &pixels));
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[3 * 8 + 3], 0xFFFF0000u);
  EXPECT_EQ(pixels[4 * 8 + 4], kBackground);
  // Render target to system memory, system memory to a default-pool surface.
  d_->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  // Direct3D asks for a system memory surface of the same size and format as the render target
  // here, hence the matching 8 x 8 X8R8G8B8 pair.
  ASSERT_EQ(d_->GetRenderTargetData(small.get(), sys.get()), S_OK);
  ReadSurfaceArgb(*sys, &pixels);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  std::vector<uint32_t> green(64, 0xFF00FF00);
  WriteSurfaceArgb(*sys, green.data());
  RECT part{0, 0, 2, 2};
  POINT at{6, 6};
  // Copies the 2 x 2 part to (6, 6), the last two columns and rows of the target. Pixel (0, 0) is
  // still red afterwards, which shows that the rest of the green surface was not copied along.
  ASSERT_EQ(d_->UpdateSurface(sys.get(), &part, small.get(), &at), S_OK);
  ReadSurfaceArgb(*small, &pixels);
  EXPECT_EQ(pixels[7 * 8 + 7], 0xFF00FF00u);
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  // A locked back buffer gives the frame too.
  D3DLOCKED_RECT locked;
  ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0], 0xFFFF0000u);
  back->UnlockRect();
  d_->BeginScene();
}

TEST_F(D3D9Render, TheDrawAfterACopyKeepsItsOwnStates) {
  // A colour copy is drawn with states of its own (no blending, no scissor, every channel): the next draw
  // must get the states set for it, not what the copy left.
  d_->SetTexture(0, nullptr);
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  RECT scissor{4, 4, 8, 8};
  d_->SetScissorRect(&scissor);
  d_->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  // The mask 0x7 allows red, green and blue but not alpha. Together with blending and the scissor
  // rectangle it gives three states that differ from the ones the copy uses.
  d_->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  DrawQuad(*d_, 0, 0, 16, 16, 0x80FF0000);
  std::shared_ptr<IDirect3DSurface9> back, copy;
  d_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  std::shared_ptr<IDirect3DTexture9> target;
  ASSERT_EQ(d_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            S_OK);
  target->GetSurfaceLevel(0, &copy);
  // The copy comes between two draws with no state call from the test in between, so the second
  // draw depends on the device putting the blend, scissor and mask states back itself.
  ASSERT_EQ(d_->StretchRect(back.get(), nullptr, copy.get(), nullptr, D3DTEXF_LINEAR), S_OK);
  DrawQuad(*d_, 0, 0, 16, 16, 0x8000FF00);
  auto p = Frame();
  // The first draw left red at 128. Half green over it gives red 128 x 127/255, about 64, and
  // green 128, so 0xFF408000. Without blending the pixel would be pure green, and without the
  // scissor rectangle the two black pixels checked next would have green in them.
  EXPECT_TRUE(ColorNear(At(p, 5, 5), 0xFF408000)) << std::hex << At(p, 5, 5);
  EXPECT_EQ(At(p, 2, 2), 0xFF000000u);
  EXPECT_EQ(At(p, 9, 9), 0xFF000000u);
  // The copy itself: the whole picture, every channel.
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(ReadSurfaceArgb(*copy, &pixels));
  // The copy was taken before the green draw, so it holds half red alone. Pixels (2, 2) and (15,
  // 15) lie outside the scissor rectangle, yet must have been copied as well.
  EXPECT_TRUE(ColorNear(pixels[5 * 16 + 5], 0xFF800000)) << std::hex << pixels[5 * 16 + 5];
  EXPECT_EQ(pixels[2 * 16 + 2], 0xFF000000u);
  EXPECT_EQ(pixels[15 * 16 + 15], 0xFF000000u);
  d_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d_->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

TEST_F(D3D9Render, VertexAndIndexBuffersWithADeclaration) {
  d_->SetTexture(0, nullptr);
  // Two streams: positions in one, colours in the other.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  // The declaration takes a 16-byte transformed position from stream 0 and a 4-byte colour from
  // stream 1. The buffer sizes and the strides given to SetStreamSource have to agree with it.
  std::shared_ptr<IDirect3DVertexDeclaration9> decl;
  ASSERT_EQ(d_->CreateVertexDeclaration(elements, &decl), S_OK);
  std::shared_ptr<IDirect3DVertexBuffer9> positions, colors;
  d_->CreateVertexBuffer(8 * 16, 0, 0, D3DPOOL_MANAGED, &positions, nullptr);
  d_->CreateVertexBuffer(8 * 4, 0, 0, D3DPOOL_MANAGED, &colors, nullptr);
  float* p = nullptr;
  // An offset and size of 0 lock the whole buffer.
  positions->Lock(0, 0, reinterpret_cast<void**>(&p), 0);
  // Two squares: (0,0)-(4,4) and (8,8)-(12,12).
  const float corners[8][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}, {8, 8}, {12, 8}, {8, 12}, {12, 12}};
  for (int i = 0; i < 8; ++i) {
    p[i * 4] = corners[i][0];
    p[i * 4 + 1] = corners[i][1];
    p[i * 4 + 2] = 0;
    p[i * 4 + 3] = 1;
  }
  positions->Unlock();
  uint32_t* c = nullptr;
  colors->Lock(0, 0, reinterpret_cast<void**>(&c), 0);
  for (int i = 0; i < 8; ++i) c[i] = i < 4 ? 0xFFFF0000 : 0xFF00FF00;
  colors->Unlock();
  std::shared_ptr<IDirect3DIndexBuffer9> indices;
  d_->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr);
  uint16_t* idx = nullptr;
  indices->Lock(0, 0, reinterpret_cast<void**>(&idx), 0);
  // The corners are stored top left, top right, bottom left, bottom right. The second triangle is
  // listed as 2, 1, 3 so that it winds the same way as the first.
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  std::copy(quad, quad + 6, idx);
  indices->Unlock();
  d_->SetVertexDeclaration(decl);
  d_->SetStreamSource(0, positions, 0, 16);
  d_->SetStreamSource(1, colors, 0, 4);
  d_->SetIndices(indices);
  ASSERT_EQ(d_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  // The base vertex is added to each index, so the same six indices now reach vertices 4 to 7, the
  // green square.
  ASSERT_EQ(d_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), S_OK);  // base vertex 4
  auto frame = Frame();
  EXPECT_EQ(At(frame, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(frame, 9, 9), 0xFF00FF00u);
  EXPECT_EQ(At(frame, 5, 5), kBackground);
  // A changed buffer is drawn with its new bytes.
  colors->Lock(0, 0, reinterpret_cast<void**>(&c), 0);
  // Only the first square's colours are rewritten after they have already been drawn once, so the
  // white pixel shows that the device noticed the change and did not reuse the old contents.
  c[0] = c[1] = c[2] = c[3] = 0xFFFFFFFF;
  colors->Unlock();
  d_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  EXPECT_EQ(At(Frame(), 1, 1), 0xFFFFFFFFu);
  // Indexed drawing from user memory.
  TLVertex v[6] = {{0, 0, 0, 1, 0xFF0000FF, 0, 0}, {0, 0, 0, 1, 0xFF0000FF, 0, 0}, {12, 0, 0, 1, 0xFF0000FF, 0, 0},
                   {16, 0, 0, 1, 0xFF0000FF, 0, 0}, {12, 4, 0, 1, 0xFF0000FF, 0, 0}, {16, 4, 0, 1, 0xFF0000FF, 0, 0}};
  // The indices count from the start of the user array, not from the minimum index 2 passed with
  // the call. They select vertices 2 to 5, the square from column 12 to 16; the two vertices at
  // the origin are there to be skipped.
  const uint16_t strip[4] = {2, 3, 4, 5};
  d_->SetFVF(kTL);
  ASSERT_EQ(d_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, 4, 2, strip, D3DFMT_INDEX16, v, sizeof(TLVertex)), S_OK);
  frame = Frame();
  EXPECT_EQ(At(frame, 13, 1), 0xFF0000FFu);
  EXPECT_EQ(At(frame, 11, 1), kBackground);
}

// Direct3D colours a flat triangle by its first vertex, while OpenGL by default uses the last.
// Left at that default, the three pixels would be blue instead of red.
TEST_F(D3D9Render, FlatShadingTakesTheFirstVertexColour) {
  d_->SetTexture(0, nullptr);
  d_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  TLVertex t[3] = {{0, 0, 0, 1, 0xFFFF0000, 0, 0}, {16, 0, 0, 1, 0xFF00FF00, 0, 0}, {0, 16, 0, 1, 0xFF0000FF, 0, 0}};
  d_->SetFVF(kTL);
  d_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(TLVertex));
  auto p = Frame();
  EXPECT_EQ(At(p, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(p, 10, 1), 0xFFFF0000u);
  EXPECT_EQ(At(p, 1, 10), 0xFFFF0000u);
  d_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  d_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, t, sizeof(TLVertex));
  // Pixel (10, 1) lies well towards the green corner, so once colours are interpolated it can no
  // longer be pure red. This also shows that the shade mode can be switched back.
  EXPECT_NE(At(Frame(), 10, 1), 0xFFFF0000u);
}

TEST_F(D3D9Render, ScreenSpaceVerticesInterpolateWithOneOverRhw) {
  // Four texels; the right edge is seven times as far (rhw 1/7), so the middle
  // of the screen samples u = 1/8 (texel 0) where an affine mapping gives texel 2.
  auto texture = MakeTexture(*d_, 4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  d_->SetTexture(0, texture);
  // At pixel 8 the way across is 8.5/16 = 0.53. Dividing by depth gives u = (0.53/7) / (0.47 +
  // 0.53/7), about 0.14, in texel 0. At pixel 15 the same sum gives about 0.82, in texel 3, so the
  // right edge still reaches the end of the texture.
  const float far = 1.0f / 7;
  TLVertex q[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                   {15.5f, -0.5f, 0, far, 0xFFFFFFFF, 1, 0},
                   {-0.5f, 15.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                   {15.5f, 15.5f, 0, far, 0xFFFFFFFF, 1, 1}};
  d_->SetFVF(kTL);
  d_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
  auto p = Frame();
  EXPECT_EQ(At(p, 8, 8), 0xFFFF0000u);
  EXPECT_EQ(At(p, 15, 8), 0xFFFFFFFFu);
}

TEST_F(D3D9Render, AntialiasedLineListsGetPartlyCoveredPixelsBesideTheLine) {
  // A shallow line list in white over the background; with render state 176 the pixels along its
  // edges blend part of the colour in, without it every pixel is either the line or untouched.
  d_->SetTexture(0, nullptr);
  // Blending has to be on, since a smoothed line hands its coverage over as alpha; without it the
  // partly covered pixels would be written at full strength.
  d_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const TLVertex line[2] = {{1.0f, 3.0f, 0, 1, 0xFFFFFFFF, 0, 0}, {15.0f, 10.0f, 0, 1, 0xFFFFFFFF, 0, 0}};
  d_->SetFVF(kTL);
  // Counts the pixels that are neither background nor pure white, which are the ones where the
  // line was mixed in only in part.
  const auto partly_covered = [&](const std::vector<uint32_t>& p) {
    int count = 0;
    for (uint32_t c : p) count += c != kBackground && c != 0xFFFFFFFFu;
    return count;
  };
  d_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex));
  auto p = Frame();
  EXPECT_EQ(partly_covered(p), 0);
  // The line runs 14 columns across and only 7 rows down, so a plain line leaves about one white
  // pixel per column. More than 10 proves that it was drawn at all, without which the zero above
  // would mean nothing.
  EXPECT_GT(std::count(p.begin(), p.end(), 0xFFFFFFFFu), 10);

  // The plain line is wiped first so that its white pixels do not hide the partly covered ones of
  // the smoothed line.
  d_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  d_->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 1);
  d_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(TLVertex));
  p = Frame();
  EXPECT_GT(partly_covered(p), 10);
  d_->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 0);
}

}  // namespace
