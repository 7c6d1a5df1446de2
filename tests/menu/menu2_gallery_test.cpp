// The gallery scene: it opens once, takes keys and mouse, and its question
// removes itself from its own callback.

#include "tests/tools/Menu2Gallery.h"
#include "platform/dinput/KeyCodes.h"
#include "tests/menu/Menu2Fixture.h"

namespace {

using namespace menu2;
using namespace menu2test;
using namespace dinput;

class GalleryTest : public Menu2Test {
 protected:
  void TearDown() override {
    if (auto* g = FindProcess("Menu2Gallery")) DeleteProcess(g);
    Menu2Test::TearDown();
  }
};

TEST_F(GalleryTest, QuestionFirstThenTableAndCommandsTakeTurns) {
  GalleryProcess* g = OpenGallery();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(OpenGallery(), g);
  Frame();
  Frame();
  EXPECT_EQ(List().focused, g->question.get());
  Tap(DIK_DOWN);
  Tap(DIK_RETURN);
  EXPECT_EQ(g->question, nullptr);
  ASSERT_FALSE(g->log.empty());
  EXPECT_EQ(g->log.back(), "question: no");
  Frame();
  EXPECT_EQ(List().focused, g->commands.get());  // made after the table: in front of it
  Tap(DIK_DOWN);
  Tap(DIK_DOWN);  // "Item" is unselectable: skipped
  EXPECT_EQ(g->commands->cursor(), (Cell{0, 3}));
  Tap(DIK_TAB);
  EXPECT_EQ(List().focused, g->table.get());
  Tap(DIK_END);
  Tap(DIK_RETURN);
  EXPECT_EQ(g->log.back(), "table: decided 0,11");
  EXPECT_TRUE(g->table->vBarVisible);
  Tap(DIK_ESCAPE);
  EXPECT_EQ(g->log.back(), "table: cancelled");
}

}  // namespace
