// The sample's field script as the story runs it: the effect test viewer on
// the sample map with the walker, and the effect gallery started on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/dx/D3DApplication.h"
#include "effect/Effect.h"
#include "field/EffectGallery.h"
#include "field/EffectTestViewer.h"
#include "field/FieldMapLink.h"
#include "field/FieldMapSeam.h"
#include "field/SceneObject.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"

namespace {

namespace fs = std::filesystem;

class SampleFieldScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseScriptRunner();
    testkit::ClearProgramFolder();
    for (const char* folder : {"script", "mesh/map", "sprite", "shader", "bmp/effect"}) {
      fs::create_directories(testkit::ProgramFolder() / folder);
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(testkit::StartApplication(320, 180));
    SetFieldMapSeam(std::make_shared<FieldMapLink>());
    InstallScriptApi();
    SetScriptApi(nullptr);
    ASSERT_TRUE(CreateScriptHost());
    testkit::ResetLog();
  }
  void TearDown() override {
    halvik::ReleaseEffTest();
    ReleaseScriptRunner();
    SetScriptApiRegistrar(nullptr);
    SetFieldMapSeam(nullptr);
    DestroyD3DApplication();
  }
  void Run(const std::string& text) {
    ASSERT_TRUE(RunScriptBuffer(text.data(), text.size(), "t")) << testkit::LogText();
  }
};

TEST_F(SampleFieldScriptTest, TheGardenOpensTheGalleryOnTheWalker) {
  Run("assert(_include('field')) sample_field_open()");
  const std::string log = testkit::LogText();
  EXPECT_NE(log.find("sample: field"), std::string::npos) << log;
  EXPECT_NE(log.find("sample: effect gallery"), std::string::npos) << log;
  ASSERT_NE(halvik::CurrentEffTest(), nullptr);
  auto walker = halvik::LookupObject(halvik::TAG_Player);
  ASSERT_NE(walker, nullptr);
  EXPECT_EQ(walker->GetParam(halvik::kGallerySlot), 10);

  // The viewer on top shows the first effect at once.
  halvik::CurrentEffTest()->Update(1.0 / 60);
  EXPECT_EQ(walker->GetParam(halvik::kGallerySlot), 11);
  EXPECT_GT(CEffect::LiveCount(), 0u);

  Run("sample_field_close()");
  EXPECT_EQ(halvik::CurrentEffTest(), nullptr);
  EXPECT_EQ(CEffect::LiveCount(), 0u);
}

}  // namespace
