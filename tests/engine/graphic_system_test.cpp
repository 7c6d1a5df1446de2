/*
 * Checks the frame bracket around the scene. The outermost begin_frame saves the device state and
 * sets defaults, and the matching end_frame draws the border bars and puts the saved state back;
 * inner pairs only change the nesting count. The tests set unusual values, open and close frames,
 * then read the device and its recorded draws. They also cover which system is the active one and
 * the errors raised when the application or the device is absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/Camera.h"
#include "engine/GraphicSystem.h"
#include "tests/engine/GraphicFixture.h"

using namespace kestrin::graphic;

namespace {

// A recorded vertex is 20 bytes: four floats for x, y, z and rhw, then a colour at byte 16. The
// record is a plain byte buffer, so values are copied out with memcpy instead of being read
// through a cast pointer.
float VertexFloat(const DrawRecord& draw, size_t vertex, size_t field) {
  float value = 0;
  std::memcpy(&value, draw.vertices.data() + vertex * 20 + field * 4, 4);
  return value;
}

uint32_t VertexColor(const DrawRecord& draw, size_t vertex) {
  uint32_t value = 0;
  std::memcpy(&value, draw.vertices.data() + vertex * 20 + 16, 4);
  return value;
}

}  // namespace

// Does not use the GraphicTest fixture, because it needs to control itself whether the application
// and the device exist.
TEST(GraphicSystemNoDeviceTest, ConstructionThrowsWithoutApplicationOrDevice) {
  DestroyD3DApplication();
  try {
    system_t system(nullptr);
    ADD_FAILURE() << "no application object";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "D3dapp is empty.");
  }
  EXPECT_EQ(system_t::active(), nullptr) << "a failed construction leaves no active system";
  // The application object now exists but has no device yet, which leads to the second error.
  ASSERT_TRUE(CreateD3DApplication());
  try {
    system_t system(nullptr);
    ADD_FAILURE() << "no device";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "D3dapp->Device is empty.");
  }
  DestroyD3DApplication();
}

TEST_F(GraphicTest, ConstructionActivatesAndDestructionClearsOnlyItsOwnPointer) {
  int owner = 0;
  auto first = std::make_unique<system_t>(&owner);
  EXPECT_EQ(system_t::active(), first.get());
  EXPECT_EQ(first->owner(), &owner);
  EXPECT_EQ(first->self().get(), first.get());
  EXPECT_EQ(first->transforms().first, kestrin::shared_identity_matrix());
  EXPECT_EQ(first->transforms().mode, 2);
  EXPECT_EQ(first->transforms().marker, 0x7fffffffu);
  {
    system_t second(nullptr);
    EXPECT_EQ(system_t::active(), &second);
    // second is alive but no longer active when its scope ends, so its destructor must leave the
    // pointer to first alone.
    first->activate();
    EXPECT_EQ(system_t::active(), first.get());
  }
  EXPECT_EQ(system_t::active(), first.get()) << "the second system was not the active one";
  first.reset();
  EXPECT_EQ(system_t::active(), nullptr);
}

TEST_F(GraphicTest, FrameResetsTheDeviceToDefaultsAndGivesBackWhatWasThere) {
  std::shared_ptr<IDirect3DTexture9> texture;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  std::shared_ptr<IDirect3DVertexBuffer9> buffer;
  ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
  // From here on the device gets values that differ from the frame defaults. A default and a
  // restored value can then not be mistaken for each other.
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Range = 3;
  device->SetLight(0, &light);
  device->LightEnable(0, 1);
  D3DMATERIAL9 material{};
  material.Power = 9;
  device->SetMaterial(&material);
  device->SetTexture(0, texture);
  device->SetStreamSource(0, buffer, 8, 16);
  device->SetFVF(D3DFVF_XYZ);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_FOGEND, 0x12345678);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);

  g_screenLayout.filter = 2;
  system_t system(nullptr);
  EXPECT_TRUE(system.begin_frame(0));
  EXPECT_TRUE(system.device_state().saved());
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);
  // 0x3f800000 is the bit pattern of 1.0f.
  EXPECT_EQ(RenderState(D3DRS_FOGEND), 0x3f800000u) << "float states carry the float's bits";
  // 5 is D3DBLEND_SRCALPHA, and the 7 below is D3DCMP_GREATEREQUAL.
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), 5u);
  EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), 7u);
  EXPECT_EQ(SamplerState(1, D3DSAMP_ADDRESSU), 1u);
  uint32_t value = 0;
  device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, uint32_t(D3DTOP_DISABLE));
  device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, uint32_t(D3DTOP_MODULATE));
  D3DLIGHT9 now{};
  device->GetLight(0, &now);
  EXPECT_EQ(now.Type, D3DLIGHT_DIRECTIONAL) << "the frame light";
  // Starts at 1, so the 0 below must have come from the device.
  int32_t enabled = 1;
  device->GetLightEnable(0, &enabled);
  EXPECT_EQ(enabled, 0);
  D3DMATERIAL9 frameMaterial{};
  device->GetMaterial(&frameMaterial);
  EXPECT_EQ(frameMaterial.Diffuse.r, 1);
  std::shared_ptr<IDirect3DBaseTexture9> bound;
  device->GetTexture(0, &bound);
  EXPECT_FALSE(bound);
  std::shared_ptr<IDirect3DVertexBuffer9> stream;
  uint32_t offset = 0, stride = 0;
  device->GetStreamSource(0, &stream, &offset, &stride);
  EXPECT_FALSE(stream);
  EXPECT_FLOAT_EQ(D3dapp->Fov, frame_perspective()->fovy);
  EXPECT_FLOAT_EQ(D3dapp->Far, 2000.0f);
  // The frame camera looks from (0, 100, −100) at the origin: a usable view.
  EXPECT_NEAR(D3dapp->Eye.x, 0, 1e-3f);
  EXPECT_NEAR(D3dapp->Eye.y, 100, 1e-3f);
  EXPECT_NEAR(D3dapp->Eye.z, -100, 1e-3f);
  // The eye is at (0, 100, -100), so its distance from the origin is √(100² + 100²), about 141.4.
  // In a row-vector view matrix that is the z translation in _43.
  EXPECT_NEAR(D3dapp->View._43, std::sqrt(20000.0f), 1e-2f) << "the eye's distance along the view";

  // The scene changes things; the end of the frame puts the saved values back.
  device->SetRenderState(D3DRS_ZENABLE, 0);
  system.end_frame();
  EXPECT_FALSE(system.device_state().saved());
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_FOGEND), 0x12345678u);
  EXPECT_EQ(RenderState(D3DRS_SRCBLEND), uint32_t(D3DBLEND_ONE));
  EXPECT_EQ(SamplerState(1, D3DSAMP_ADDRESSU), uint32_t(D3DTADDRESS_CLAMP));
  device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, uint32_t(D3DTOP_ADD));
  device->GetLight(0, &now);
  EXPECT_EQ(now.Type, D3DLIGHT_POINT);
  EXPECT_EQ(now.Range, 3);
  device->GetLightEnable(0, &enabled);
  EXPECT_NE(enabled, 0);
  D3DMATERIAL9 back{};
  device->GetMaterial(&back);
  EXPECT_EQ(back.Power, 9);
  device->GetTexture(0, &bound);
  // The same object must be bound again, not an equal copy, so pointers are compared.
  EXPECT_EQ(bound.get(), texture.get());
  device->GetStreamSource(0, &stream, &offset, &stride);
  EXPECT_EQ(stream.get(), buffer.get());
  // The offset and stride belong to the stream binding and must return together with the buffer.
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(stride, 16u);
  uint32_t fvf = 0;
  device->GetFVF(&fvf);
  EXPECT_EQ(fvf, uint32_t(D3DFVF_XYZ));
}

TEST_F(GraphicTest, OnlyTheOuterPairOfNestedFramesWorks) {
  system_t system(nullptr);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  device->SetRenderState(D3DRS_AMBIENT, 0xabcdef);
  system.begin_frame(D3DCLEAR_TARGET);
  EXPECT_EQ(system.nesting(), 1);
  // The inner begin must keep this value. If it reset the device, the rest of the outer scene
  // would lose its own settings.
  device->SetRenderState(D3DRS_AMBIENT, 0x111111);  // the scene's own value
  system.begin_frame(D3DCLEAR_TARGET);
  EXPECT_EQ(system.nesting(), 2);
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0x111111u) << "the inner pair resets nothing";
  system.end_frame();
  EXPECT_TRUE(system.device_state().saved()) << "the inner end restores nothing";
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0x111111u);
  system.end_frame();
  EXPECT_EQ(system.nesting(), 0);
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0xabcdefu);
}

TEST_F(GraphicTest, AnEndWithoutABeginLeavesLaterFramesWorking) {
  system_t system(nullptr);
  system.end_frame();
  // The count must not fall to -1. The next begin would then reach 0 instead of 1 and not be taken
  // for the outermost one.
  EXPECT_EQ(system.nesting(), 0);
  device->SetRenderState(D3DRS_AMBIENT, 0xabcdef);
  system.begin_frame(0);
  EXPECT_TRUE(system.device_state().saved()) << "the next frame resets the device";
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0u);
  system.end_frame();
  EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0xabcdefu);
}

TEST_F(GraphicTest, BarsAreBuiltFromTheBorderRectanglesAndDrawnOncePerOuterFrame) {
  g_screenLayout.has_borders = true;
  g_screenLayout.borders[0] = win32::RECT{0, 0, 1024, 100};
  g_screenLayout.borders[1] = win32::RECT{0, 676, 1024, 776};
  system_t system(nullptr);
  ASSERT_EQ(system.bar_vertices().size(), 12u);
  // Each rectangle gives two triangles, six vertices. The edges move by half a pixel because
  // Direct3D 9 puts pixel centres on whole coordinates: 1024 becomes 1023.5 and 676 becomes 675.5.
  const float expected[12][2] = {{-0.5f, -0.5f},   {1023.5f, -0.5f}, {-0.5f, 99.5f},    {-0.5f, 99.5f},
                                 {1023.5f, -0.5f}, {1023.5f, 99.5f}, {-0.5f, 675.5f},   {1023.5f, 675.5f},
                                 {-0.5f, 775.5f},  {-0.5f, 775.5f},  {1023.5f, 675.5f}, {1023.5f, 775.5f}};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(system.bar_vertices()[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(system.bar_vertices()[i].y, expected[i][1]) << i;
  }
  // A later change of the layout does not rebuild the bars.
  g_screenLayout.has_borders = false;

  device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  // Dropping earlier records lets the counts below cover only these frames.
  device->DrawRecords().clear();
  device->BeginScene();
  system.begin_frame(0);
  system.begin_frame(0);
  system.end_frame();
  // The inner end draws no bars; they come once, with the outer end.
  EXPECT_TRUE(device->DrawRecords().empty());
  system.end_frame();
  ASSERT_EQ(device->DrawRecords().size(), 1u);
  const DrawRecord& draw = device->DrawRecords()[0];
  EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draw.primitiveCount, 4u);
  EXPECT_EQ(draw.stride, 20u);
  // 0x44 is D3DFVF_XYZRHW with D3DFVF_DIFFUSE: screen positions that skip the transforms, plus a
  // colour. Twelve vertices of 20 bytes make the 240 bytes checked below.
  EXPECT_EQ(draw.fvf, 0x44u);
  EXPECT_FALSE(draw.texture0);
  ASSERT_EQ(draw.vertices.size(), 240u);
  // Vertex 5 is the last corner of the first bar, at (1023.5, 99.5).
  EXPECT_FLOAT_EQ(VertexFloat(draw, 5, 0), 1023.5f);
  EXPECT_FLOAT_EQ(VertexFloat(draw, 5, 2), 1.0f);
  EXPECT_FLOAT_EQ(VertexFloat(draw, 5, 3), 1.0f);
  EXPECT_EQ(VertexColor(draw, 5), 0xff000000u);
  uint32_t fvf = 0;
  device->GetFVF(&fvf);
  // Drawing the bars needs its own vertex format, so the scene's format must be back afterwards.
  EXPECT_EQ(fvf, uint32_t(D3DFVF_XYZ | D3DFVF_NORMAL));
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);

  // The switch is read per frame: the same system, with its bars already built, now draws none.
  system.bars_enabled = false;
  device->DrawRecords().clear();
  system.begin_frame(0);
  system.end_frame();
  EXPECT_TRUE(device->DrawRecords().empty());
  device->EndScene();
}

TEST_F(GraphicTest, WideWindowHasNoBarsAndDrawsNothing) {
  system_t system(nullptr);
  EXPECT_TRUE(system.bar_vertices().empty());
  device->DrawRecords().clear();
  device->BeginScene();
  system.begin_frame(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
  system.end_frame();
  device->EndScene();
  EXPECT_TRUE(device->DrawRecords().empty());
}

TEST_F(GraphicTest, RepeatedFramesDoNotStackResets) {
  system_t system(nullptr);
  device->SetRenderState(D3DRS_ZENABLE, 1);
  // If a frame saved the defaults of the one before as the original state, the value 1 would be
  // lost after a few rounds.
  for (int i = 0; i < 3; ++i) {
    system.begin_frame(0);
    system.end_frame();
  }
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
  // The saved slots are emptied after the restore, so between frames the system does not keep a
  // render target or texture alive.
  EXPECT_EQ(system.device_state().render_target0, std::nullopt) << "held references are dropped";
  EXPECT_EQ(system.device_state().texture0, std::nullopt);
}
