// The device's state tracker without a GL context: initial values, Get after
// Set, lights, transforms, targets, streams, scenes and a lost device.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/Device.h"
#include "tests/testkit/StateDevice.h"

namespace {

// Bytes per vertex of a flexible vertex format (0 when invalid).
uint32_t D3DXGetFVFVertexSize(uint32_t fvf) {
  // The stride is read only when FromFVF accepts the format; otherwise 0 stands for an invalid
  // one.
  VertexLayout layout;
  return VertexLayout::FromFVF(fvf, &layout) ? layout.fvfStride : 0;
}

// Puts a matrix before a transform: matrix × current.
HRESULT MultiplyTransform(IDirect3DDevice9& device, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  D3DMATRIX current;
  HRESULT hr = device.GetTransform(type, &current);
  // A failed read and a null matrix give the same error, and the transform stays as it was.
  if (FAILED(hr) || !matrix) return D3DERR_INVALIDCALL;
  // The product needs its own storage, since every entry still reads a whole column of current.
  D3DMATRIX product;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      // Row r of the new matrix meets column c of the current one. With Direct3D's row vectors
      // this applies the new matrix to a point first and the current one after it.
      for (int k = 0; k < 4; ++k) sum += matrix->m[r][k] * current.m[k][c];
      product.m[r][c] = sum;
    }
  return device.SetTransform(type, &product);
}

// Reads one render state. The odd start value shows up in a comparison if the getter reports
// success without writing, and a failed call is recorded here, so callers can compare the result
// directly.
uint32_t Rs(IDirect3DDevice9& d, D3DRENDERSTATETYPE s) {
  uint32_t v = 0xDEADBEEF;
  EXPECT_EQ(d.GetRenderState(s, &v), S_OK);
  return v;
}

TEST(D3D9State, RenderStateDefaultsAreDirect3Ds) {
  struct Row {
    D3DRENDERSTATETYPE state;
    uint32_t value;
  };
  // Render states are plain 32-bit values, so the float ones, such as the fog range, are compared
  // as the bit pattern of the float.
  const Row rows[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE},  // a depth buffer exists
      {D3DRS_FILLMODE, D3DFILL_SOLID},
      {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, 1},
      {D3DRS_ALPHATESTENABLE, 0},
      {D3DRS_SRCBLEND, D3DBLEND_ONE},
      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_CULLMODE, D3DCULL_CCW},
      {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAREF, 0},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
      {D3DRS_ALPHABLENDENABLE, 0},
      {D3DRS_FOGENABLE, 0},
      {D3DRS_SPECULARENABLE, 0},
      {D3DRS_FOGCOLOR, 0},
      {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
      {D3DRS_FOGSTART, FloatBits(0.0f)},
      {D3DRS_FOGEND, FloatBits(1.0f)},
      {D3DRS_FOGDENSITY, FloatBits(1.0f)},
      {D3DRS_RANGEFOGENABLE, 0},
      {D3DRS_STENCILENABLE, 0},
      {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
      {D3DRS_STENCILMASK, 0xFFFFFFFFu},
      {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
      {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
      {D3DRS_CLIPPING, 1},
      {D3DRS_LIGHTING, 1},
      {D3DRS_AMBIENT, 0},
      {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
      {D3DRS_COLORVERTEX, 1},
      {D3DRS_LOCALVIEWER, 1},
      {D3DRS_NORMALIZENORMALS, 0},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
      {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
      {D3DRS_CLIPPLANEENABLE, 0},
      {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_SCISSORTESTENABLE, 0},
      {D3DRS_DITHERENABLE, 0},
      {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
      {D3DRS_SEPARATEALPHABLENDENABLE, 0},
      {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
      {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
      {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
      {D3DRS_TWOSIDEDSTENCILMODE, 0},
  };
  // The last argument asks for a depth buffer, which the first row relies on: the default of the
  // depth test depends on it.
  auto device = testkit::MakeStateDevice(64, 32, true);
  for (const auto& row : rows) EXPECT_EQ(Rs(*device, row.state), row.value) << "state " << row.state;
  // Without a depth buffer the depth test starts off.
  auto flat = testkit::MakeStateDevice(64, 32, false);
  EXPECT_EQ(Rs(*flat, D3DRS_ZENABLE), uint32_t(D3DZB_FALSE));
}

TEST(D3D9State, EveryRenderStateThePartsUseReadsBackWhatWasSet) {
  const D3DRENDERSTATETYPE used[] = {
      D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE,
      D3DRS_ZFUNC, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_FOGENABLE,
      D3DRS_SPECULARENABLE, D3DRS_FOGCOLOR, D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY,
      D3DRS_RANGEFOGENABLE, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS,
      D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_TEXTUREFACTOR,
      D3DRS_LIGHTING, D3DRS_AMBIENT, D3DRS_FOGVERTEXMODE, D3DRS_COLORVERTEX, D3DRS_NORMALIZENORMALS,
      D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE, D3DRS_CLIPPLANEENABLE, D3DRS_COLORWRITEENABLE,
      D3DRS_BLENDOP, D3DRS_SCISSORTESTENABLE, D3DRS_BLENDFACTOR, D3DRS_SEPARATEALPHABLENDENABLE,
      D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA,
  };
  auto device = testkit::MakeStateDevice(64, 32, true);
  // Adding the state's number gives each state a value of its own, so a result left over from the
  // previous one can't pass. For D3DRS_ZENABLE, number 7, it is 0x123B.
  uint32_t value = 0x1234;
  for (auto state : used) {
    // These values are mostly no members of the states' enumerations, yet the call must succeed:
    // the tracker stores what it is given and does not check the meaning.
    ASSERT_EQ(device->SetRenderState(state, value + state), S_OK);
    EXPECT_EQ(Rs(*device, state), value + state) << "state " << state;
  }
  // The count itself is the first number past the valid range.
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(kRenderStateCount), 1), D3DERR_INVALIDCALL);
}

TEST(D3D9State, StageAndSamplerStatesStartAsDirect3DsAndReadBack) {
  auto device = testkit::MakeStateDevice(64, 32, true);
  struct Row {
    uint32_t stage;
    D3DTEXTURESTAGESTATETYPE type;
    uint32_t value;
  };
  // Only stage 0 starts active; stage 1 starts with both operations disabled. The texture
  // coordinate index starts as the stage's own number, hence 3 for stage 3.
  const Row rows[] = {
      {0, D3DTSS_COLOROP, D3DTOP_MODULATE},      {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},      {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},      {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT},
      {3, D3DTSS_TEXCOORDINDEX, 3},              {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
      {0, D3DTSS_RESULTARG, D3DTA_CURRENT},      {0, D3DTSS_CONSTANT, 0},
  };
  for (const auto& row : rows) {
    // A value that no row expects, so a getter that writes nothing is noticed.
    uint32_t v = 0xDEAD;
    EXPECT_EQ(device->GetTextureStageState(row.stage, row.type, &v), S_OK);
    EXPECT_EQ(v, row.value) << "stage " << row.stage << " type " << row.type;
  }
  for (uint32_t s = 0; s < 2; ++s) {
    uint32_t v;
    device->GetSamplerState(s, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, uint32_t(D3DTADDRESS_WRAP));
    device->GetSamplerState(s, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, uint32_t(D3DTEXF_POINT));
    device->GetSamplerState(s, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, uint32_t(D3DTEXF_NONE));
    device->GetSamplerState(s, D3DSAMP_MAXANISOTROPY, &v);
    EXPECT_EQ(v, 1u);
  }
  // Stage state types are numbered from 1, so the loop skips 0. The same holds for the sampler
  // types below.
  for (uint32_t t = 1; t < kTextureStageStateCount; ++t) {
    // 100 + t differs for each type, so a value from the previous pass can't be taken for this
    // one.
    ASSERT_EQ(device->SetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(t), 100 + t), S_OK);
    uint32_t v;
    device->GetTextureStageState(1, D3DTEXTURESTAGESTATETYPE(t), &v);
    EXPECT_EQ(v, 100 + t);
  }
  for (uint32_t t = 1; t < kSamplerStateCount; ++t) {
    // As with render states, numbers outside the enumerations are accepted and come back
    // unchanged.
    ASSERT_EQ(device->SetSamplerState(2, D3DSAMPLERSTATETYPE(t), 7 + t), S_OK);
    uint32_t v;
    device->GetSamplerState(2, D3DSAMPLERSTATETYPE(t), &v);
    EXPECT_EQ(v, 7 + t);
  }
  // Stages run from 0 to kMaxTextureStages - 1, so this is the first one refused.
  EXPECT_EQ(device->SetTextureStageState(kMaxTextureStages, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
}

TEST(D3D9State, LightsMaterialTransformsAndPlanes) {
  auto device = testkit::MakeStateDevice(64, 32, true);
  D3DLIGHT9 light;
  // A light that was neither set nor enabled has no values to return, and asking whether it is on
  // fails too.
  EXPECT_EQ(device->GetLight(0, &light), D3DERR_INVALIDCALL);  // never set
  int32_t on = 5;
  EXPECT_EQ(device->GetLightEnable(0, &on), D3DERR_INVALIDCALL);
  // Enabling an unset light gives Direct3D's default light.
  ASSERT_EQ(device->LightEnable(3, 1), S_OK);
  // Light 3 exists now although 0 to 2 were never touched: light numbers need not be filled in
  // order.
  ASSERT_EQ(device->GetLight(3, &light), S_OK);
  EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(light.Diffuse.r, 1.0f);
  // The default light is white and shines along +z.
  EXPECT_EQ(light.Direction.z, 1.0f);
  device->GetLightEnable(3, &on);
  EXPECT_EQ(on, 1);
  D3DLIGHT9 point;
  point.Type = D3DLIGHT_POINT;
  point.Range = 50;
  point.Attenuation1 = 0.5f;
  ASSERT_EQ(device->SetLight(0, &point), S_OK);
  ASSERT_EQ(device->GetLight(0, &light), S_OK);
  // Compares the whole structure, so the fields not assigned above must come back unchanged too.
  EXPECT_EQ(std::memcmp(&light, &point, sizeof light), 0);
  device->GetLightEnable(0, &on);
  // Setting a light only describes it; it stays off until LightEnable turns it on.
  EXPECT_EQ(on, 0);
  D3DLIGHT9 bad;
  EXPECT_EQ(device->SetLight(1, &bad), D3DERR_INVALIDCALL);  // type 0

  D3DMATERIAL9 material;
  device->GetMaterial(&material);
  // The material starts with black diffuse, unlike the white default light.
  EXPECT_EQ(material.Diffuse.r, 0.0f);
  material.Diffuse = {1, 0.5f, 0.25f, 1};
  material.Power = 8;
  device->SetMaterial(&material);
  D3DMATERIAL9 back;
  device->GetMaterial(&back);
  EXPECT_EQ(std::memcmp(&back, &material, sizeof back), 0);

  D3DMATRIX m;
  device->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(std::memcmp(&m, &kIdentityMatrix, sizeof m), 0);
  // Doubles x and moves y by 3. Two different effects in one matrix let the product below show
  // which factor came first.
  D3DMATRIX scale = kIdentityMatrix;
  scale._11 = 2;
  scale._42 = 3;
  // World, view, projection, a texture matrix and the second world matrix used for vertex blending
  // all go through the same pair of calls.
  for (auto t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE1, D3DTS_WORLD1}) {
    ASSERT_EQ(device->SetTransform(t, &scale), S_OK);
    device->GetTransform(t, &m);
    EXPECT_EQ(std::memcmp(&m, &scale, sizeof m), 0) << t;
  }
  // MultiplyTransform puts the new matrix first: M × current.
  D3DMATRIX translate = kIdentityMatrix;
  // A move by 1 along x. The world transform still holds the scale matrix from the loop.
  translate._41 = 1;
  MultiplyTransform(*device, D3DTS_WORLD, &translate);
  device->GetTransform(D3DTS_WORLD, &m);
  // The moved x of 1 is then doubled. The opposite order would scale first and give 1, so this
  // entry tells the two apart; _42 is 3 either way.
  EXPECT_FLOAT_EQ(m._41, 2.0f);  // (1,0,0,1) × scale: x 2
  EXPECT_FLOAT_EQ(m._42, 3.0f);

  // The four numbers are a, b, c, d of ax + by + cz + d = 0, so this is the plane y = 2.
  float plane[4] = {0, 1, 0, -2}, out[4] = {};
  ASSERT_EQ(device->SetClipPlane(0, plane), S_OK);
  device->GetClipPlane(0, out);
  EXPECT_EQ(std::memcmp(out, plane, sizeof out), 0);
  // Plane numbers stop at kMaxClipPlanes - 1.
  EXPECT_EQ(device->SetClipPlane(kMaxClipPlanes, plane), D3DERR_INVALIDCALL);
  RECT r{1, 2, 3, 4}, rb;
  device->SetScissorRect(&r);
  device->GetScissorRect(&rb);
  EXPECT_EQ(rb.right, 3);
}

TEST(D3D9State, RenderTargetChangeResetsTheViewport) {
  auto device = testkit::MakeStateDevice(64, 32, true);
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  // Before any call the viewport covers the whole back buffer.
  EXPECT_EQ(vp.Width, 64u);
  EXPECT_EQ(vp.Height, 32u);
  // Differs from the full viewport in position, size and depth range, so the reset after the
  // target change can be seen in each of them.
  D3DVIEWPORT9 small{4, 4, 8, 8, 0.25f, 0.75f};
  ASSERT_EQ(device->SetViewport(&small), S_OK);
  // x 60 plus width 8 is 68, past the 64-wide target. The viewport must lie fully inside the
  // target; it is refused, not cut to fit.
  D3DVIEWPORT9 tooBig{60, 0, 8, 8, 0, 1};
  EXPECT_EQ(device->SetViewport(&tooBig), D3DERR_INVALIDCALL);
  std::shared_ptr<IDirect3DTexture9> target;
  ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            S_OK);
  std::shared_ptr<IDirect3DSurface9> surface, back;
  target->GetSurfaceLevel(0, &surface);
  // Binding a target replaces the viewport with that target's full area, so a caller who wants a
  // smaller one must set it after this call.
  ASSERT_EQ(device->SetRenderTarget(0, surface), S_OK);
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);
  // The depth range is reset as well, from 0.25 to 0.75 back to 0 to 1.
  EXPECT_EQ(vp.MaxZ, 1.0f);
  // Target 0 can't be unbound; it can only be replaced by another surface.
  EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  // The back buffer has to be bound again explicitly, and that resets the viewport once more, to
  // 64 wide.
  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  device->SetRenderTarget(0, back);
  device->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 64u);
  // A plain texture can't be a target.
  std::shared_ptr<IDirect3DTexture9> plain;
  device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr);
  // This texture was made without D3DUSAGE_RENDERTARGET, which is what makes its level unfit as a
  // target.
  plain->GetSurfaceLevel(0, &surface);
  EXPECT_EQ(device->SetRenderTarget(0, surface), D3DERR_INVALIDCALL);
}

TEST(D3D9State, ClearWithoutBackendFillsTheViewportWithinTheScissorRectangle) {
  auto device = testkit::MakeStateDevice(8, 8, false);
  // Viewport and scissor still have their start values, so this fills all 64 pixels with the
  // background colour.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), S_OK);
  // Covers 1 to 6 in both directions. The scissor rectangle below covers 0 to 3, and the two share
  // 1 to 3.
  D3DVIEWPORT9 viewport{1, 1, 6, 6, 0, 1};
  device->SetViewport(&viewport);
  RECT scissor{0, 0, 4, 4};
  device->SetScissorRect(&scissor);
  // The rectangle alone has no effect on a clear; this state switches it on.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), S_OK);
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(device->ReadBackBuffer(&pixels));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Nine pixels, x and y from 1 to 3. The viewport sets the lower bound and the scissor the
      // upper, so ignoring either one would show.
      bool inside = x >= 1 && x < 4 && y >= 1 && y < 4;
      EXPECT_EQ(pixels[y * 8 + x], inside ? 0xFFFFFFFFu : 0xFF112233u) << x << "," << y;
    }
}

TEST(D3D9State, FormatsDeclarationsStreamsAndRecordedDraws) {
  auto device = testkit::MakeStateDevice(64, 32, true);
  const uint32_t fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  // Four position floats (16), a colour (4) and one pair of texture coordinates (8).
  EXPECT_EQ(D3DXGetFVFVertexSize(fvf), 28u);
  EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), 20u);
  // Position 12, normal 12 and two coordinate pairs of 8 each.
  EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2), 40u);
  // The size flag widens set 0 from two floats to three, so 12 + 12.
  EXPECT_EQ(D3DXGetFVFVertexSize(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), 24u);
  // Blend weights of skinned meshes: XYZBn carries n floats after the position,
  // the last of them holding four indices when a LASTBETA flag says so.
  const struct {
    uint32_t fvf, size;
  } skinned[] = {
      {D3DFVF_XYZB1 | D3DFVF_NORMAL, 28},
      {D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX1, 40},
      {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4, 24},
      {D3DFVF_XYZB4 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_NORMAL | D3DFVF_TEX1, 48},
      {D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4, 32},
  };
  // For example XYZB4 with a normal and one texture set is 12 + 4 x 4 + 12 + 8 = 48. A LASTBETA
  // flag changes what the last weight holds and not its size, so XYZB3 stays at 12 + 12 = 24.
  for (const auto& row : skinned) EXPECT_EQ(D3DXGetFVFVertexSize(row.fvf), row.size) << std::hex << row.fvf;
  ASSERT_EQ(device->SetFVF(fvf), S_OK);
  uint32_t got = 0;
  device->GetFVF(&got);
  EXPECT_EQ(got, fvf);
  // Each entry gives stream, byte offset, type, method, usage and usage index. The colour starts
  // at 12, right after three floats.
  D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                  {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                  D3DDECL_END()};
  std::shared_ptr<IDirect3DVertexDeclaration9> decl, gotDecl;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), S_OK);
  uint32_t count = 0;
  // With a null array the call only reports how many entries there are. The end marker counts, so
  // two elements give 3.
  decl->GetDeclaration(nullptr, &count);
  EXPECT_EQ(count, 3u);
  device->SetVertexDeclaration(decl);
  device->GetVertexDeclaration(&gotDecl);
  EXPECT_EQ(gotDecl, decl);

  std::shared_ptr<IDirect3DVertexBuffer9> vb, gotVb;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
  // Offset 4 and stride 16 differ, so swapped values would be noticed below.
  device->SetStreamSource(0, vb, 4, 16);
  uint32_t offset = 0, stride = 0;
  device->GetStreamSource(0, &gotVb, &offset, &stride);
  EXPECT_EQ(gotVb, vb);
  EXPECT_EQ(offset, 4u);
  EXPECT_EQ(stride, 16u);

  // Four floats and a colour make 20 bytes, matching the vertex format set below; a member added
  // here would need a matching flag there.
  struct V {
    float x, y, z, rhw;
    uint32_t color;
  } quad[4] = {{0, 0, 0, 1, 0xFFFF0000}, {8, 0, 0, 1, 0xFFFF0000}, {0, 8, 0, 1, 0xFFFF0000}, {8, 8, 0, 1, 0xFFFF0000}};
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  gotDecl.reset();
  device->GetVertexDeclaration(&gotDecl);
  EXPECT_EQ(gotDecl, nullptr);  // a vertex format replaces the declaration
  // Refused although its arguments are good: the same call succeeds once the scene is open.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3DERR_INVALIDCALL);  // outside a scene
  device->BeginScene();
  // Binds a buffer again, so that finding stream 0 empty after the draw is the draw's own doing.
  device->SetStreamSource(0, vb, 0, 16);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), S_OK);
  device->EndScene();
  // A draw from user memory leaves stream 0 unbound.
  device->GetStreamSource(0, &gotVb, &offset, &stride);
  // gotVb still held the buffer from the earlier query, so the getter must write null and not
  // leave the pointer alone.
  EXPECT_EQ(gotVb, nullptr);
  // Two draws were asked for, but the refused one leaves no record.
  ASSERT_EQ(device->DrawRecords().size(), 1u);
  const DrawRecord& r = device->DrawRecords()[0];
  EXPECT_EQ(r.type, D3DPT_TRIANGLESTRIP);
  // A strip needs two vertices more than it has triangles, so 2 triangles take 4.
  EXPECT_EQ(r.vertexCount, 4u);
  // The record carries the vertex bytes themselves, 4 x 20 = 80.
  EXPECT_EQ(r.vertices.size(), 4 * sizeof(V));
  EXPECT_EQ(r.fvf, uint32_t(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
}

TEST(D3D9State, DrawsWhoseCountsRunPastTheirBuffersAreRefused) {
  auto device = testkit::MakeStateDevice(64, 32, false);
  std::shared_ptr<IDirect3DVertexBuffer9> vb;
  std::shared_ptr<IDirect3DIndexBuffer9> ib;
  // Exactly three vertices of 20 bytes, so one triangle fits and nothing is left over.
  ASSERT_EQ(device->CreateVertexBuffer(3 * 20, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
  // Six 16-bit indices, enough for two triangles.
  ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  device->SetStreamSource(0, vb, 0, 20);
  device->SetIndices(ib);
  const uint8_t memory[3 * 20] = {};
  device->BeginScene();
  // In range.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), S_OK);
  // Starts at index 3 and uses 3, ending exactly at the sixth index; the last valid range must not
  // be refused.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 3, 1), S_OK);
  // Starts and counts whose sums wrap around 32 bits.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0xFFFFFFFEu, 1), D3DERR_INVALIDCALL);
  // 0xFFFFFFFE + 3 is 1 in 32 bits, which would look in range. The end has to be worked out in a
  // wider type or compared without adding.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0xFFFFFFFEu, 1), D3DERR_INVALIDCALL);
  // 0x55555556 x 3 is 0x100000002, which keeps only 2 in 32 bits. Two vertices would fit the
  // memory passed, yet the draw asks for over four thousand million. User memory carries no size,
  // so the count itself must be checked.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0x55555556u, memory, 20), D3DERR_INVALIDCALL);
  device->EndScene();
  // Only the two draws in range were recorded.
  EXPECT_EQ(device->DrawRecords().size(), 2u);
}

TEST(D3D9State, LostDeviceAndResetRules) {
  auto device = testkit::MakeStateDevice(64, 32, true);
  EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
  device->SimulateDeviceLost();
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  // A lost device reports its state from Present too, so a frame loop can notice the loss there.
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp = device->PresentParameters();
  // While the device is lost a reset can't succeed, even with the parameters it already runs with.
  EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
  device->SimulateDeviceRegained();
  // Getting the device back is a step of its own: it now waits for a reset and is not usable
  // before one succeeds.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // A default-pool texture still held blocks the reset; released, it passes.
  std::shared_ptr<IDirect3DTexture9> target;
  device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
  std::shared_ptr<IDirect3DTexture9> managed;
  // Stays alive through the resets below, which shows that managed textures do not block them.
  device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr);
  // The parameters are good; the held default-pool texture alone is the cause, as the next attempt
  // shows.
  EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
  // Drops the test's reference to the texture, which must happen before Reset and not after it.
  target.reset();
  // A new width shows that the reset takes over the parameters and does not just clear the error.
  pp.BackBufferWidth = 100;
  EXPECT_EQ(device->Reset(&pp), S_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
  EXPECT_EQ(device->PresentParameters().BackBufferWidth, 100u);
  D3DVIEWPORT9 vp;
  device->GetViewport(&vp);
  // The viewport follows the new back buffer, as it does after a change of target.
  EXPECT_EQ(vp.Width, 100u);
  // A reset brings every state back to its initial value.
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->Reset(&pp);
  // Lighting was switched off before the reset and is on again. Code that resets the device must
  // set its own states anew.
  EXPECT_EQ(Rs(*device, D3DRS_LIGHTING), 1u);
  // Makes the next reset fail with the given code, which Reset passes on unchanged.
  device->SimulateResetFailure(D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(device->Reset(&pp), D3DERR_DRIVERINTERNALERROR);
  // The device worked before this attempt. A failed reset leaves it waiting for another one, so
  // the old state can't be relied on.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
}

TEST(D3D9State, PointerImageAndVisibility) {
  auto device = testkit::MakeStateDevice(64, 32, true);
  std::shared_ptr<IDirect3DSurface9> image, wrong;
  device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &image, nullptr);
  device->CreateOffscreenPlainSurface(32, 32, D3DFMT_A1R5G5B5, D3DPOOL_SYSTEMMEM, &wrong, nullptr);
  // The hot spot (3, 4) lies inside the 32x32 image.
  EXPECT_EQ(device->SetCursorProperties(3, 4, image.get()), S_OK);
  // Columns run from 0 to 31, so a hot spot at 32 is just outside.
  EXPECT_EQ(device->SetCursorProperties(32, 0, image.get()), D3DERR_INVALIDCALL);
  // The pointer image must be A8R8G8B8; this one has the same size and a valid hot spot, so only
  // its format differs.
  EXPECT_EQ(device->SetCursorProperties(0, 0, wrong.get()), D3DERR_INVALIDCALL);
  // The return value is the visibility before the call: hidden at first, then shown by this call,
  // which the next one reports as 1.
  EXPECT_EQ(device->ShowCursor(1), 0);
  EXPECT_EQ(device->ShowCursor(0), 1);
}

TEST(D3D9State, ResultCodesHaveTheirSymbolicNames) {
  EXPECT_STREQ(DXGetErrorString(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
  EXPECT_STREQ(DXGetErrorString(E_FAIL), "E_FAIL");
  EXPECT_STREQ(DXGetErrorString(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
  EXPECT_STREQ(DXGetErrorString(D3DERR_NOTAVAILABLE), "D3DERR_NOTAVAILABLE");
  EXPECT_STREQ(DXGetErrorString(E_OUTOFMEMORY), "E_OUTOFMEMORY");
  EXPECT_STREQ(DXGetErrorString(S_OK), "S_OK");
  // The numbers are part of Direct3D's interface: 0x88760000 plus 2156 here and plus 2152 for the
  // lost device.
  EXPECT_EQ(uint32_t(D3DERR_INVALIDCALL), 0x8876086Cu);
  EXPECT_EQ(uint32_t(D3DERR_DEVICELOST), 0x88760868u);
  // A code without a name comes back as its hexadecimal text, so a log line still identifies it.
  EXPECT_STREQ(DXGetErrorString(HRESULT(0x80001234u)), "0x80001234");
}

TEST(D3D9State, CapsAndFormatChecks) {
  auto d3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Any version number but the expected one may mean mismatched headers; 31 yields no object at
  // all.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), S_OK);
  EXPECT_EQ(caps.MaxActiveLights, 8u);
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST);
  // 0xFFFE0101 is vertex shader version 1.1, with major and minor in the low two bytes, so this
  // asks for something above 1.1.
  EXPECT_GT(caps.VertexShaderVersion, 0xFFFE0101u);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), S_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), S_OK);
  // The usage is part of the question: here the format must work as a render target and not only
  // as a texture to read.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_R32F), S_OK);
  // A depth format the device does not offer gets D3DERR_NOTAVAILABLE, which is an answer to the
  // query, unlike D3DERR_INVALIDCALL for a bad call.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   D3DFMT_D15S1), D3DERR_NOTAVAILABLE);
  // Formats in this set are reported as unavailable. The query that passed above is repeated
  // unchanged, so only the set can turn the answer.
  d3d->refusedFormats_.insert(D3DFMT_A8R8G8B8);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8),
            D3DERR_NOTAVAILABLE);
  // The refused A8R8G8B8 does not affect this check, which asks about X8R8G8B8 for both display
  // and back buffer, in a window.
  EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1), S_OK);
}

}  // namespace
