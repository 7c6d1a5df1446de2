// The variable watch: the list file, the rows and the table drawn in a Dear ImGui frame.

#include "adv/VariableWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <imgui.h>

#include "foundation/StringCast.h"
#include "script/ScriptVars.h"
#include "tests/testkit/Sandbox.h"

namespace {

// A name counts only between the marker and "end", and must begin in the first column with a
// letter or an underscore, so the indented line and "9digit" are passed over. The comment is what
// follows the slashes, without the blanks around it: " //  / spaced" gives "spaced".
TEST(VariableWatchTest, TheListStartsAfterItsMarkerAndEndsAtEnd) {
  const std::string text = sjis(
      "-- header\r\nSkipped / before the marker\r\n"
      "グローバル変数インデックス\r\n"
      "// a comment line\r\n"
      "Chapter\t= 1\t// 章\r\n"
      "_flag_2 = 2 //  / spaced\r\n"
      "NoComment = 3\r\n"
      "\tIndented = 4 / skipped\r\n"
      "9digit = 5\r\n"
      "end\r\n"
      "After = 6 / not listed\r\n");
  const std::vector<WatchedVariable> list = ParseVariableList(text);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Chapter");
  EXPECT_EQ(list[0].comment, sjis("章"));
  EXPECT_EQ(list[1].name, "_flag_2");
  EXPECT_EQ(list[1].comment, "spaced");
  EXPECT_EQ(list[2].name, "NoComment");
  EXPECT_EQ(list[2].comment, "");
  EXPECT_TRUE(ParseVariableList("Chapter / no marker\r\n").empty());
  EXPECT_TRUE(ParseVariableList("").empty());
}

TEST(VariableWatchTest, RowsShowTheValueInDecimalAndHexadecimal) {
  // The variables are shared by the whole program, so they are emptied before and after.
  ScriptVars().clear();
  SetScriptVar("Chapter", 12);
  SetScriptVar("Minus", -1);
  const auto rows = ReadWatchRows({{"Chapter", "c"}, {"Minus", ""}, {"Absent", ""}});
  ASSERT_EQ(rows.size(), 3u);
  // The number is the row's position, counted from 0.
  EXPECT_EQ(rows[0].number, "0");
  EXPECT_EQ(rows[0].dec, "12");
  EXPECT_EQ(rows[0].hex, "0000000c");
  EXPECT_EQ(rows[1].dec, "-1");
  // The hexadecimal column shows the 32-bit two's complement pattern, so -1 is all ones.
  EXPECT_EQ(rows[1].hex, "ffffffff");
  // A name that was never set still gets a row, with the value 0.
  EXPECT_EQ(rows[2].dec, "0");
  ScriptVars().clear();
}

TEST(VariableWatchTest, TheTableDrawsInAFrame) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from reading or writing a settings file.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(566, 336);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // No render backend is attached, so the font atlas has to be built here before NewFrame.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  ImGui::NewFrame();
  DrawWatchTable({{"0", "Chapter", "12", "0000000c", sjis("章")}}, 566, 336);
  ImGui::Render();
  EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
  ImGui::DestroyContext(context);
}

TEST(VariableWatchTest, TheWindowReadsItsListFromTheScriptFolder) {
  testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_variable.esc",
                      sjis("グローバル変数インデックス\r\nChapter // 章\r\nend\r\n"));
  ScriptVars().clear();
  SetScriptVar("Chapter", 3);
  VariableWatchWindow watch;
  watch.Open();  // a headless run may have no window; the list is read either way
  ASSERT_EQ(watch.variables().size(), 1u);
  ASSERT_EQ(watch.rows().size(), 1u);
  EXPECT_EQ(watch.rows()[0].dec, "3");
  SetScriptVar("Chapter", 4);
  // The rows hold text from the last reading, so the new value 4 is expected after this call.
  watch.Refresh();
  EXPECT_EQ(watch.rows()[0].dec, "4");
  watch.Close();
  EXPECT_FALSE(watch.IsOpen());
  // Without the file the list is empty.
  std::filesystem::remove(testkit::ProgramFolder() / "script" / "_variable.esc");
  VariableWatchWindow empty;
  empty.Open();
  EXPECT_TRUE(empty.variables().empty());
  empty.Close();
  ScriptVars().clear();
}

}  // namespace
