// The sample story on the adventure's own services, as the program runs it:
// the pages are ended and the choice decided by the keys the player presses,
// and the save point that follows the choice writes the next automatic slot.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/Layer.h"
#include "adv/SaveLink.h"
#include "app/Process.h"
#include "app/dx/DIApplication.h"
#include "script/SaveFile.h"
#include "menu/ListMenu.h"
#include "platform/dinput/KeyCodes.h"
#include "script/ScriptVars.h"
#include "tests/adv/ServicesFixture.h"

namespace {

namespace fs = std::filesystem;

class SampleStoryServicesTest : public ServicesProcessTest {
 protected:
  void SetUp() override {
    ServicesProcessTest::SetUp();
    for (const char* folder : {"bmp", "script", "sprite"})
      fs::copy(testkit::SourceDir() / "sample" / folder, testkit::ProgramFolder() / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(testkit::WriteFolder() / "save");
    InstallAdventureSaveLink();
    ResetSaveLayer();
    DIapp = std::make_unique<DIApplication>();
    AdvReadingSettings().pauseInactive = false;
  }
  void TearDown() override {
    CListMenu::DestroyAll();
    SetSaveLayerSeams(nullptr);
    ResetSaveLayer();
    ServicesProcessTest::TearDown();
  }
  /// One frame after the keyboard was polled: the previous state is what the last frame saw.
  static void Frame() {
    CProcess* top = FindProcess(nullptr);
    ASSERT_NE(top, nullptr) << testkit::LogText();
    top->Update(1.0 / 60);
    CListMenu::UpdateAll(1.0 / 60);
    DIapp->KeyboardPrevious = DIapp->Keyboard;
  }
  /// Holds a key for two frames and lets it go for two.
  static void Press(uint8_t key) {
    DIapp->Keyboard[key] = 0x80;
    Frame();
    Frame();
    DIapp->Keyboard[key] = 0;
    Frame();
    Frame();
  }
};

TEST_F(SampleStoryServicesTest, ReturnPagesToTheChoiceAndTheSecondOptionSavesTheGarden) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  for (int i = 0; i < 60 && CListMenu::Menus().empty(); ++i) Press(dinput::DIK_RETURN);
  ASSERT_EQ(CListMenu::Menus().size(), 1u) << testkit::LogText();
  // The shown choice holds the script: nothing after it runs while the player decides.
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_EQ(CListMenu::Menus().size(), 1u);
  EXPECT_EQ(FindLayer("bird"), nullptr);
  EXPECT_EQ(testkit::LogText().find("sample: garden"), std::string::npos);

  Press(dinput::DIK_DOWN);
  ASSERT_EQ(CListMenu::Menus().size(), 1u);
  EXPECT_EQ(CListMenu::Menus()[0]->cursor, 1);
  Press(dinput::DIK_RETURN);
  const fs::path save = testkit::WriteFolder() / "save" / "save101.dat";
  for (int i = 0; i < 30 && !fs::exists(save); ++i) Frame();
  EXPECT_TRUE(CListMenu::Menus().empty());
  EXPECT_EQ(GetScriptVar("Result"), 1);
  EXPECT_NE(FindLayer("bird"), nullptr);
  ASSERT_TRUE(fs::exists(save)) << testkit::LogText();
  SaveRecord record;
  ASSERT_TRUE(ReadSaveFile(save.string(), record));
  EXPECT_STREQ(record.header.caption, "The garden");
  EXPECT_STREQ(record.header.label, "garden");
}

// The keys that hide the message window bring it back on the same page: Escape, which also ends a page once
// shown, and Space, which only switches the window.
TEST_F(SampleStoryServicesTest, TheKeysThatHideTheWindowBringItBackOnTheSamePage) {
  ASSERT_TRUE(ExecScript("story", "top")) << testkit::LogText();
  AdventureServices* services = AdvServices();
  ASSERT_NE(services, nullptr);
  auto shown = [&] { return services->States.State[services->States.Current] == kWindowShown; };
  for (int i = 0; i < 60 && !(Adv().pageWait && services->Current().linesOnPage > 0 && shown()); ++i) Frame();
  ASSERT_TRUE(Adv().pageWait && shown()) << testkit::LogText();
  const int lines = services->Current().linesOnPage;
  struct KeyCase {
    const char* name;
    uint8_t hide, show;
  };
  const KeyCase cases[] = {{"Escape, Escape", dinput::DIK_ESCAPE, dinput::DIK_ESCAPE},
                           {"Space, Space", dinput::DIK_SPACE, dinput::DIK_SPACE},
                           {"Escape, Space", dinput::DIK_ESCAPE, dinput::DIK_SPACE},
                           {"Space, Escape", dinput::DIK_SPACE, dinput::DIK_ESCAPE}};
  for (const KeyCase& c : cases) {
    Press(c.hide);
    EXPECT_FALSE(shown()) << c.name << ": hidden";
    Press(c.show);
    EXPECT_TRUE(shown()) << c.name << ": shown again";
    EXPECT_TRUE(Adv().pageWait) << c.name << ": on the same page";
    EXPECT_EQ(services->Current().linesOnPage, lines) << c.name;
  }
}

}  // namespace
