// The cursor: "mainCursor.dat" records, the picture rebuild rules, the
// hardware and software cursors, the system arrow and the pointer glide.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/Cursor.h"
#include "app/FrameServices.h"
#include "app/SettingQueries.h"
#include "app/dx/D3DPlane.h"
#include "app/dx/D3DTexture.h"
#include "platform/win32/Pointer.h"
#include "tests/app/dx/DxFixture.h"
#include "tests/testkit/CursorWriter.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/PictureFile.h"
#include "tests/testkit/Sandbox.h"

namespace {

using testkit::CursorRecordFixture;

// A pointer the tests place by hand; it remembers the system arrow requests.
class FakePointer : public CursorPointer {
 public:
  bool InsideWindow() override { return inside; }
  win32::POINT Position() override { return at; }
  void MoveTo(win32::POINT position) override {
    at = position;
    moves.push_back(position);
    // Marks the position as the program's own until Hand clears it; this is how the glide tells
    // its own step from a movement of the mouse.
    placed = true;
  }
  bool PlacedByProgram() override { return placed; }
  void ShowSystemArrow(bool show) override { arrow.push_back(show); }
  // The player's hand.
  void Hand(win32::POINT position) {
    at = position;
    placed = false;
  }

  bool inside = true;
  win32::POINT at{0, 0};
  std::vector<win32::POINT> moves;
  std::vector<bool> arrow;
  bool placed = false;
};

class ActiveDisguise : public FrameDisguise {
 public:
  bool Active() override { return true; }
};

// The colour of the sheet's cell at a column and a row.
uint32_t CellColor(int column, int row) { return 0xFF000000u | uint32_t(column * 16) << 16 | uint32_t(row * 32) << 8 | 0x80; }

// One record for sixteen states of 4 x 4 cells. A state picks the sheet's column and an animation
// frame the row. Only state 5 is animated, with four frames of 100 ms; state s has its hot spot at
// (s % 4, 1), so state 6 has (2, 1).
CursorRecordFixture SheetRecord() {
  CursorRecordFixture record;
  record.name = "Standard";
  record.image = "cursor";
  record.cellWidth = 4;
  record.cellHeight = 4;
  for (int s = 0; s < 16; ++s) record.hotSpots.push_back({s % 4, 1});
  for (int s = 0; s < 16; ++s) record.animations.push_back({1, 100});
  record.animations[5] = {4, 100};
  return record;
}

// Gives each test an empty program folder, fresh cursor globals and a pointer placed by hand. The
// device is not created here: tests that need one call SetDevice or LoadSheetCursor.
class CursorTest : public DxTest {
 protected:
  void SetUp() override {
    DxTest::SetUp();
    testkit::ClearProgramFolder();
    ResetFrameServices();
    ResetCursorState();
    pointer = std::make_shared<FakePointer>();
    SetCursorPointer(pointer);
    // Switched on here because the glide tests rely on it; with 0 the glide only follows the
    // pointer.
    g_cursorAutoMove = 1;
  }
  void TearDown() override {
    // Cursor state, pointer and services are put back before the device fixture they were built on
    // is torn down.
    ResetCursorState();
    SetCursorPointer(nullptr);
    ResetFrameServices();
    DxTest::TearDown();
  }

  // A 16 x 4 sheet of 4 x 4 cells, each of its own colour, as "bmp/cursor.png";
  // with holes, the left half of every cell is transparent.
  void WriteSheet(bool holes = false) {
    // 64 x 16 pixels make 16 columns and 4 rows, so a single pixel tells which state and frame a
    // picture was cut from.
    testkit::WritePicture(testkit::ProgramFolder() / "bmp" / "cursor.png", *D3dapp->Device, 64, 16,
                          [&](uint32_t x, uint32_t y) { return holes && x % 4 < 2 ? 0u : CellColor(x / 4, y / 4); });
  }

  // Records and sheet on disk, loaded, with a device.
  void LoadSheetCursor(bool hardware, bool holes = false) {
    // A failing ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(SetDevice(), S_OK);
    WriteSheet(holes);
    testkit::WriteCursorFile({SheetRecord()});
    ASSERT_TRUE(LoadCursorFile());
    g_hwCursor = hardware ? 1 : 0;
  }

  // The top-left pixel of the built picture.
  uint32_t PictureColor() {
    std::vector<uint32_t> pixels;
    // The two kinds keep their picture in different places: the hardware cursor in a surface, the
    // software cursor in the top level of a texture.
    if (g_hwCursor) {
      EXPECT_NE(HardwareCursorSurface(), nullptr);
      if (!HardwareCursorSurface()) return 0;
      ReadSurfaceArgb(*HardwareCursorSurface()->Surface, &pixels);
    } else {
      EXPECT_NE(SoftwareCursorTexture(), nullptr);
      if (!SoftwareCursorTexture()) return 0;
      std::shared_ptr<IDirect3DSurface9> level;
      SoftwareCursorTexture()->Texture2D()->GetSurfaceLevel(0, &level);
      ReadSurfaceArgb(*level, &pixels);
    }
    return pixels.empty() ? 0 : pixels[0];
  }

  std::shared_ptr<FakePointer> pointer;
};

// ---- records ----

TEST_F(CursorTest, RecordsAreReadFieldByFieldAndACutTailIsIgnored) {
  CursorRecordFixture record = SheetRecord();
  record.name = std::string(64, 'N');  // no terminator: the whole field
  record.hotSpots[7] = {-3, 31};
  // Close to the top of the unsigned range, to show that the milliseconds are not read as a
  // negative number.
  record.animations[15] = {6, 0xFFFFFFF0u};
  std::string bytes = testkit::CursorFileBytes({record}, 340);
  // One record takes 360 bytes; 340 more make 700, which is 20 short of a second record.
  ASSERT_EQ(bytes.size(), 700u);
  auto records = ParseCursorRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, std::string(64, 'N'));
  EXPECT_EQ(records[0].image, "cursor");
  EXPECT_EQ(records[0].cellWidth, 4);
  EXPECT_EQ(records[0].cellHeight, 4);
  EXPECT_EQ(records[0].hotSpots[7].x, 0);  // bounded to the 4x4 cell
  EXPECT_EQ(records[0].hotSpots[7].y, 4);
  EXPECT_EQ(records[0].animations[5].frames, 4);
  EXPECT_EQ(records[0].animations[15].frames, 6);
  EXPECT_EQ(records[0].animations[15].milliseconds, 0xFFFFFFF0u);
  EXPECT_FALSE(records[0].SystemCursor());
  // One byte less than a record gives no record at all.
  EXPECT_TRUE(ParseCursorRecords(reinterpret_cast<const uint8_t*>(bytes.data()), 359).empty());
}

// A cell side outside 0 to kCursorCellLimit becomes 0, and a hot spot is then clamped to 0 up to
// the resulting side. With a width of INT32_MAX the width is 0, so hot spot x 3 becomes 0, while y
// 3 still fits the height of 16.
TEST_F(CursorTest, CellSizesAndHotSpotsAreBoundedWhenRead) {
  struct Case {
    int32_t cellWidth, cellHeight, hotX, hotY;
    int32_t wantWidth, wantHeight, wantX, wantY;
  } cases[] = {
      {32, 32, 5, 31, 32, 32, 5, 31},                                // in range: kept
      {32, 32, INT32_MIN, INT32_MAX, 32, 32, 0, 32},                 // hot spot overflowing a draw
      {INT32_MAX, 16, 3, 3, 0, 16, 0, 3},                            // cell beyond the limit: none
      {-8, INT32_MIN, 1, 1, 0, 0, 0, 0},                             // negative cells: none
      {kCursorCellLimit, 1, kCursorCellLimit, 9, kCursorCellLimit, 1, kCursorCellLimit, 1},
  };
  for (const Case& c : cases) {
    // Emptied for each case, because the last check looks for a message from this case alone.
    testkit::ResetLog();
    CursorRecordFixture record;
    record.image = "cursor";
    record.cellWidth = c.cellWidth;
    record.cellHeight = c.cellHeight;
    record.hotSpots.assign(kCursorStateCount, {c.hotX, c.hotY});
    std::string bytes = testkit::CursorFileBytes({record});
    auto records = ParseCursorRecords(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(records.size(), 1u);
    SCOPED_TRACE(testing::Message() << c.cellWidth << "x" << c.cellHeight << " at " << c.hotX << "," << c.hotY);
    EXPECT_EQ(records[0].cellWidth, c.wantWidth);
    EXPECT_EQ(records[0].cellHeight, c.wantHeight);
    for (const win32::POINT& hot : records[0].hotSpots) {
      EXPECT_EQ(hot.x, c.wantX);
      EXPECT_EQ(hot.y, c.wantY);
    }
    // The log must mention a value out of range exactly when reading altered one, so correct
    // records stay silent.
    bool changed = c.cellWidth != c.wantWidth || c.cellHeight != c.wantHeight || c.hotX != c.wantX ||
                   c.hotY != c.wantY;
    EXPECT_EQ(testkit::LogText().find("out of range") != std::string::npos, changed) << testkit::LogText();
  }
}

TEST_F(CursorTest, LoadClampsTheImageToTheLastRecord) {
  testkit::WriteCursorFile({SheetRecord()}, 340);  // 700 bytes
  // Image 2 does not exist in a file with one whole record, so loading lowers it to index 0, and
  // the default follows. With four records, below, it stays 2.
  g_cursorImage = 2;
  ASSERT_TRUE(LoadCursorFile());
  EXPECT_EQ(g_cursorRecords.size(), 1u);
  EXPECT_EQ(g_cursorImage, 0);
  EXPECT_EQ(g_cursorImageDefault, 0);

  testkit::WriteCursorFile({SheetRecord(), SheetRecord(), SheetRecord(), SheetRecord()});
  g_cursorImage = 2;
  ASSERT_TRUE(LoadCursorFile());
  EXPECT_EQ(g_cursorImage, 2);
  EXPECT_EQ(g_cursorImageDefault, 2);
}

TEST_F(CursorTest, AMissingFileLeavesNoRecordsAndTheSystemRules) {
  // A leftover record, to show that a failed load also clears what was there before.
  g_cursorRecords.push_back(CursorRecord{});
  EXPECT_FALSE(LoadCursorFile());
  EXPECT_TRUE(g_cursorRecords.empty());
  // Without records the cursor follows the system rules: the arrow shows for state 5 and is hidden
  // for state 0, and the updates still succeed.
  SetCursorState(5);
  EXPECT_TRUE(UpdateCursor(0));
  EXPECT_EQ(pointer->arrow.back(), true);
  SetCursorState(0);
  EXPECT_TRUE(UpdateCursor(0));
  EXPECT_EQ(pointer->arrow.back(), false);
}

// ---- the system arrow ----

TEST_F(CursorTest, TheStarImageUsesTheSystemArrow) {
  CursorRecordFixture record = SheetRecord();
  // The leading star selects the system arrow instead of a picture file.
  record.image = "*arrow";
  testkit::WriteCursorFile({record});
  g_cursorImage = 0;
  ASSERT_TRUE(LoadCursorFile());
  struct Case {
    int state;
    bool arrow;
  };
  // The arrow goes on, off and on again, and the last case leaves state 7 for the refresh check
  // below.
  for (Case c : {Case{1, true}, Case{0, false}, Case{7, true}}) {
    pointer->arrow.clear();
    SetCursorState(c.state);
    EXPECT_TRUE(UpdateCursor(0));
    ASSERT_FALSE(pointer->arrow.empty()) << c.state;
    EXPECT_EQ(pointer->arrow.back(), c.arrow) << c.state;
  }
  // Refresh: rebuilt at once for the current state, which stays.
  pointer->arrow.clear();
  // Refresh is a command rather than a new state: it acts inside this call, without UpdateCursor,
  // and g_cursorState remains 7.
  SetCursorState(kCursorStateRefresh);
  EXPECT_EQ(pointer->arrow, std::vector<bool>{true});
  EXPECT_EQ(g_cursorState, 7);
  // State 3 itself (after a release) draws as state 0: no arrow.
  ReleaseCursor();
  EXPECT_TRUE(UpdateCursor(0));
  EXPECT_EQ(pointer->arrow.back(), false);
  // The device cursor never shows for the system cursor.
  ShowDeviceCursor(true, false);
  EXPECT_FALSE(g_hwCursorShown);
}

// ---- the hardware cursor ----

TEST_F(CursorTest, HardwareCursorTakesTheCellOfTheStateAndFrame) {
  LoadSheetCursor(true);
  SetCursorState(2);
  ASSERT_TRUE(UpdateCursor(0));
  EXPECT_EQ(PictureColor(), CellColor(2, 0));
  EXPECT_EQ(HardwareCursorSurface()->Name, "HW Cursor");
  D3DSURFACE_DESC desc;
  HardwareCursorSurface()->Surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(g_appliedState, 2);
  EXPECT_EQ(g_appliedImage, 0);

  // Four frames of 100 ms: frame 2 after 0.25 s.
  SetCursorState(5);
  // 0.25 s is two and a half steps of 100 ms, so the picture comes from row 2 of column 5.
  ASSERT_TRUE(UpdateCursor(0.25));
  EXPECT_EQ(PictureColor(), CellColor(5, 2));
}

// An animation with at most one frame, or with a step of 0 ms, stays on row 0. After 0.75 s seven
// steps of 100 ms would have passed, so any advance would show as another row's colour.
TEST_F(CursorTest, StillAnimationsNeverAdvance) {
  struct Case {
    int32_t frames;
    uint32_t milliseconds;
  };
  for (Case c : {Case{1, 100}, Case{0, 100}, Case{-3, 100}, Case{4, 0}}) {
    ResetCursorState();
    ASSERT_EQ(SetDevice(), S_OK);
    WriteSheet();
    CursorRecordFixture record = SheetRecord();
    record.animations[6] = {c.frames, c.milliseconds};
    testkit::WriteCursorFile({record});
    ASSERT_TRUE(LoadCursorFile());
    g_hwCursor = 1;
    SetCursorState(6);
    ASSERT_TRUE(UpdateCursor(0));
    ASSERT_TRUE(UpdateCursor(0.75));
    EXPECT_EQ(PictureColor(), CellColor(6, 0)) << c.frames << " " << c.milliseconds;
  }
}

TEST_F(CursorTest, ThePictureIsRebuiltOnlyWhenSomethingChanged) {
  LoadSheetCursor(true);
  SetCursorState(5);
  ASSERT_TRUE(UpdateCursor(0));
  IDirect3DSurface9* surface = HardwareCursorSurface()->Surface.get();
  // Paints the built picture in a colour the sheet does not have: if it survives an update nothing
  // was rebuilt, and a rebuild overwrites it.
  D3dapp->Device->ColorFill(surface, nullptr, 0xFF010203);
  ASSERT_TRUE(UpdateCursor(0.05));  // still frame 0
  EXPECT_EQ(PictureColor(), 0xFF010203u);
  // The clock adds up across updates: 0.05 + 0.06 is 0.11 s, just past the first step of 100 ms.
  ASSERT_TRUE(UpdateCursor(0.06));  // frame 1
  EXPECT_EQ(PictureColor(), CellColor(5, 1));
}

TEST_F(CursorTest, RefreshRebuildsAtOnceAndKeepsTheState) {
  LoadSheetCursor(true);
  SetCursorState(4);
  ASSERT_TRUE(UpdateCursor(0));
  // Choosing a state only notes it; the picture of state 4 stays until an update or a refresh
  // builds the new one.
  SetCursorState(9);  // takes effect on the next update
  EXPECT_EQ(PictureColor(), CellColor(4, 0));
  D3dapp->Device->ColorFill(HardwareCursorSurface()->Surface.get(), nullptr, 0xFF010203);
  SetCursorState(kCursorStateRefresh);
  EXPECT_EQ(g_cursorState, 9);
  EXPECT_EQ(PictureColor(), CellColor(9, 0));
}

// A release drops the surface and the sheet and sets both the wanted and the applied state to the
// refresh value. The next update loads everything again and draws column 0, not column 3.
TEST_F(CursorTest, AfterAReleaseStateThreeDrawsColumnZero) {
  LoadSheetCursor(true);
  SetCursorState(8);
  ASSERT_TRUE(UpdateCursor(0));
  ReleaseCursor();
  EXPECT_EQ(HardwareCursorSurface(), nullptr);
  EXPECT_EQ(CursorSheet(), nullptr);
  EXPECT_EQ(g_cursorState, kCursorStateRefresh);
  EXPECT_EQ(g_appliedState, kCursorStateRefresh);
  EXPECT_FALSE(g_hwCursorShown);
  EXPECT_EQ(pointer->arrow.back(), false);
  ASSERT_TRUE(UpdateCursor(0));
  EXPECT_EQ(PictureColor(), CellColor(0, 0));
}

// While the disguise is active the cursor is drawn as state 0, but the wanted state 6 is kept.
// Applied and wanted state may therefore differ.
TEST_F(CursorTest, TheDisguiseShowsColumnZeroAndHidesTheDeviceCursor) {
  LoadSheetCursor(true);
  SetCursorState(6);
  ASSERT_TRUE(UpdateCursor(0));
  ShowDeviceCursor(true, false);
  EXPECT_TRUE(g_hwCursorShown);
  GetFrameServices().disguise = std::make_shared<ActiveDisguise>();
  ASSERT_TRUE(UpdateCursor(0));
  EXPECT_EQ(PictureColor(), CellColor(0, 0));
  EXPECT_EQ(g_appliedState, 0);
  EXPECT_FALSE(g_hwCursorShown);
  EXPECT_EQ(g_cursorState, 6);
}

TEST_F(CursorTest, ChangingTheImageRebuildsFromTheNewRecord) {
  ASSERT_EQ(SetDevice(), S_OK);
  WriteSheet();
  CursorRecordFixture arrow = SheetRecord();
  arrow.image = "*";
  testkit::WriteCursorFile({SheetRecord(), arrow});
  g_cursorImage = 0;
  ASSERT_TRUE(LoadCursorFile());
  g_hwCursor = 1;
  SetCursorState(5);
  ASSERT_TRUE(UpdateCursor(0));
  ASSERT_NE(HardwareCursorSurface(), nullptr);
  // Changing the number is enough: the next update notices that the image differs from the applied
  // one, even though the state is the same. The new record uses the system arrow, so the surface
  // is dropped.
  g_cursorImage = 1;
  ASSERT_TRUE(UpdateCursor(0));
  EXPECT_EQ(HardwareCursorSurface(), nullptr);
  EXPECT_EQ(g_cursorState, 5);
  EXPECT_EQ(pointer->arrow.back(), true);
}

// A failed build must write the error's name on a line of its own, let go of both sheet and
// surface, and set the state to the refresh value.
TEST_F(CursorTest, PictureFailuresLogTheErrorNameAndRelease) {
  ASSERT_EQ(SetDevice(), S_OK);
  struct Case {
    const char* name;
    bool writeSheet;
    int32_t cellHeight;
    const char* error;
  };
  // No image; a cell beyond the sheet (row 4 of a 16-pixel sheet with 8-pixel cells and 4 frames).
  for (Case c : {Case{"missing image", false, 4, "E_FAIL"},
                 Case{"cell outside the sheet", true, 8, "D3DERR_INVALIDCALL"}}) {
    ResetCursorState();
    testkit::ClearProgramFolder();
    if (c.writeSheet) WriteSheet();
    CursorRecordFixture record = SheetRecord();
    record.cellHeight = c.cellHeight;
    testkit::WriteCursorFile({record});
    ASSERT_TRUE(LoadCursorFile());
    g_hwCursor = 1;
    SetCursorState(5);
    testkit::ResetLog();
    // With 8-pixel cells 0.35 s selects frame 3, which starts at y = 24 on a sheet only 16 pixels
    // high.
    EXPECT_FALSE(UpdateCursor(c.writeSheet ? 0.35 : 0)) << c.name;
    // The added line break lets the search below match a whole line even when the error is the
    // first one in the log.
    const std::string log = "\n" + testkit::LogText();
    EXPECT_NE(log.find(std::string("\n") + c.error + "\r\n"), std::string::npos) << c.name << log;
    EXPECT_EQ(CursorSheet(), nullptr) << c.name;
    EXPECT_EQ(HardwareCursorSurface(), nullptr) << c.name;
    EXPECT_EQ(g_cursorState, kCursorStateRefresh) << c.name;
  }
}

// A missing picture must not be loaded and logged again in every frame. Five updates give one
// failure; a refresh and a newly set state each allow one more attempt.
TEST_F(CursorTest, AFailedPictureIsTriedAgainOnlyWhenAskedFor) {
  ASSERT_EQ(SetDevice(), S_OK);
  testkit::WriteCursorFile({SheetRecord()});  // no sheet on disk
  ASSERT_TRUE(LoadCursorFile());
  g_hwCursor = 1;
  SetCursorState(5);
  auto failures = [] {
    const std::string log = "\n" + testkit::LogText();
    size_t count = 0;
    // Moves on by one character only, since the line break that ends one match may also begin the
    // next.
    for (size_t at = log.find("\nE_FAIL\r\n"); at != std::string::npos; at = log.find("\nE_FAIL\r\n", at + 1)) ++count;
    return count;
  };
  testkit::ResetLog();
  for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(UpdateCursor(1.0 / 60));
  EXPECT_EQ(failures(), 1u);
  // The attempt is made inside this call, so the count rises before any further update.
  SetCursorState(kCursorStateRefresh);  // tries again at once
  EXPECT_EQ(failures(), 2u);
  SetCursorState(4);
  EXPECT_FALSE(UpdateCursor(0));
  EXPECT_EQ(failures(), 3u);
  // Once the picture exists, the cursor builds as usual.
  WriteSheet();
  // The failure put the state back to the refresh value, so state 4 has to be asked for again.
  SetCursorState(4);
  EXPECT_TRUE(UpdateCursor(0));
  EXPECT_EQ(PictureColor(), CellColor(4, 0));
}

TEST_F(CursorTest, AFramedWindowSkipsTheUpdateWhileThePointerIsOutside) {
  LoadSheetCursor(true);
  SetCursorState(5);
  pointer->inside = false;
  // The skipped update builds nothing and does not add its 0.25 s to the animation clock.
  EXPECT_FALSE(UpdateCursor(0.25));
  EXPECT_EQ(HardwareCursorSurface(), nullptr);
  EXPECT_EQ(g_cursorClock, 0.0);
  pointer->inside = true;
  EXPECT_TRUE(UpdateCursor(0));
}

TEST_F(CursorTest, OutOfRangeStatesAreRefused) {
  SetCursorState(4);
  testkit::ResetLog();
  // States run from 0 to 15, so 16 and -1 lie just outside; both leave the state at 4, and the
  // refusal is logged.
  SetCursorState(16);
  SetCursorState(-1);
  EXPECT_EQ(g_cursorState, 4);
  EXPECT_NE(testkit::LogText().find("SetCursorState"), std::string::npos);
}

// ---- the software cursor ----

TEST_F(CursorTest, SoftwareCursorIsATextureDrawnAtThePointerMinusTheHotSpot) {
  LoadSheetCursor(false);
  SetCursorState(2);
  ASSERT_TRUE(UpdateCursor(0));
  ASSERT_NE(SoftwareCursorTexture(), nullptr);
  EXPECT_EQ(HardwareCursorSurface(), nullptr);
  EXPECT_EQ(SoftwareCursorTexture()->Name, "SW Cursor");
  EXPECT_EQ(SoftwareCursorTexture()->Format, D3DFMT_A1R5G5B5);
  // A1R5G5B5 keeps five bits per channel.
  EXPECT_EQ(PictureColor() & 0xFFF8F8F8u, CellColor(2, 0) & 0xFFF8F8F8u);

  // Draw calls are recorded so that the quad's corners can be read without looking at pixels.
  D3dapp->Device->SetRecordDraws(true);
  D3dapp->Device->DrawRecords().clear();
  pointer->at = {100, 50};
  D3dapp->Device->BeginScene();
  DrawSoftwareCursor();
  ASSERT_EQ(D3dapp->Device->DrawRecords().size(), 1u);
  const DrawRecord& draw = D3dapp->Device->DrawRecords()[0];
  ASSERT_GE(draw.vertices.size(), sizeof(float) * 2);
  float xs[4], ys[4];
  // Each vertex begins with x and y as floats. They are copied out byte by byte because the
  // vertices are raw bytes spaced by the stride.
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&xs[i], draw.vertices.data() + size_t(i) * draw.stride, sizeof(float));
    std::memcpy(&ys[i], draw.vertices.data() + size_t(i) * draw.stride + 4, sizeof(float));
  }
  // Hot spot of state 2 is (2, 1): the quad spans x 98..102 and y 49..53 (within half a pixel).
  EXPECT_NEAR(*std::min_element(xs, xs + 4), 98.0f, 0.5f);
  EXPECT_NEAR(*std::max_element(xs, xs + 4), 102.0f, 0.5f);
  EXPECT_NEAR(*std::min_element(ys, ys + 4), 49.0f, 0.5f);
  EXPECT_NEAR(*std::max_element(ys, ys + 4), 53.0f, 0.5f);
}

// Goes through the frame service instead of the free functions, and must reach the same cursor:
// state 7 gives column 7.
TEST_F(CursorTest, TheFrameSeamReachesTheCursor) {
  LoadSheetCursor(true);
  GetFrameServices().cursor = std::make_shared<CursorFrameService>();
  GetFrameServices().cursor->SetState(3 + 4);
  GetFrameServices().cursor->Update(0);
  EXPECT_EQ(PictureColor(), CellColor(7, 0));
}

// ---- the glide ----

TEST_F(CursorTest, GlideCoversAQuarterOfTheWayEachStepAndLandsOnTheTarget) {
  pointer->at = {0, 0};
  CursorGlide(0);  // notes the pointer
  g_cursorTargetX = 100;
  g_cursorTargetY = 40;
  std::vector<double> xs;
  // The limit of 40 steps ends the test even if the glide never lands; a target of -1 means that
  // it has.
  for (int i = 0; i < 40 && g_cursorTargetX >= 0; ++i) {
    CursorGlide(kCursorGlideStep);
    xs.push_back(g_cursorGlideX);
  }
  ASSERT_GE(xs.size(), 3u);
  // A quarter of 100 is 25, and a quarter of the remaining 75 adds 18.75, which makes 43.75.
  EXPECT_DOUBLE_EQ(xs[0], 25.0);
  EXPECT_DOUBLE_EQ(xs[1], 43.75);
  // The pointer gets whole pixels, cut down from 43.75, while g_cursorGlideX keeps the fraction
  // for the next step.
  EXPECT_EQ(pointer->moves[1].x, 43);
  EXPECT_DOUBLE_EQ(g_cursorGlideX, 100.0);
  EXPECT_DOUBLE_EQ(g_cursorGlideY, 40.0);
  EXPECT_EQ(pointer->at.x, 100);
  EXPECT_EQ(pointer->at.y, 40);
  EXPECT_EQ(g_cursorTargetX, -1);  // cleared once the pointer stands on it
  // Every step before landing was at least a pixel.
  for (size_t i = 1; i + 1 < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 1.0 - 1e-9);
}

TEST_F(CursorTest, MovingTheMouseCancelsTheGlide) {
  CursorGlide(0);
  g_cursorTargetX = g_cursorTargetY = 300;
  CursorGlide(kCursorGlideStep);
  ASSERT_EQ(pointer->moves.size(), 1u);
  // A position not set by the program. The next step has to give up both target coordinates and
  // leave the pointer where the player put it.
  pointer->Hand({10, 200});
  CursorGlide(kCursorGlideStep);
  EXPECT_EQ(g_cursorTargetX, -1);
  EXPECT_EQ(g_cursorTargetY, -1);
  EXPECT_EQ(pointer->moves.size(), 1u);
  // With no target the glide follows the pointer again, so a later glide starts from 10 and not
  // from the old path.
  CursorGlide(kCursorGlideStep);
  EXPECT_DOUBLE_EQ(g_cursorGlideX, 10.0);  // noted again
}

// Time is collected until a full step is reached: two halves make one move, and three steps' worth
// in a single call makes three more, four in all.
TEST_F(CursorTest, GlideTimeIsCutIntoSixtiethsOfASecond) {
  CursorGlide(0);
  g_cursorTargetX = g_cursorTargetY = 1000;
  CursorGlide(kCursorGlideStep / 2);
  EXPECT_TRUE(pointer->moves.empty());
  // The tiny extra keeps rounding from leaving the sum just below a full step.
  CursorGlide(kCursorGlideStep / 2 + 1e-9);
  EXPECT_EQ(pointer->moves.size(), 1u);
  CursorGlide(kCursorGlideStep * 3 + 1e-9);
  EXPECT_EQ(pointer->moves.size(), 4u);
}

// With the glide switched off, or without a target, even a whole second moves nothing; the noted
// position just follows the pointer.
TEST_F(CursorTest, GlideOffOrNoTargetOnlyNotesThePointer) {
  pointer->at = {7, 9};
  g_cursorAutoMove = 0;
  g_cursorTargetX = g_cursorTargetY = 500;
  CursorGlide(1.0);
  EXPECT_TRUE(pointer->moves.empty());
  EXPECT_DOUBLE_EQ(g_cursorGlideX, 7.0);
  EXPECT_DOUBLE_EQ(g_cursorGlideY, 9.0);
  g_cursorAutoMove = 1;
  g_cursorTargetX = g_cursorTargetY = -1;
  pointer->at = {8, 10};
  CursorGlide(1.0);
  EXPECT_TRUE(pointer->moves.empty());
  EXPECT_DOUBLE_EQ(g_cursorGlideX, 8.0);
}

// Speeds 0 and -2 behave like 1, covering the whole distance in one step, so a bad setting can
// neither stall the glide nor turn it around.
TEST_F(CursorTest, ASpeedBelowOneLandsAtOnce) {
  for (int speed : {0, -2, 1}) {
    ResetCursorState();
    pointer->at = {0, 0};
    pointer->moves.clear();
    g_cursorSpeed = speed;
    CursorGlide(0);
    g_cursorTargetX = 64;
    g_cursorTargetY = 32;
    CursorGlide(kCursorGlideStep);
    ASSERT_EQ(pointer->moves.size(), 1u) << speed;
    EXPECT_EQ(pointer->moves[0].x, 64) << speed;
    EXPECT_EQ(pointer->moves[0].y, 32) << speed;
  }
}

// A pointer read as the platform reads it over the window: each move waits for the motion the window
// system sends for it, which may come late, and the player's hand sends motions of its own.
class ShownPointer : public CursorPointer {
 public:
  // Combines the last motion shown with the target of a move still waiting for its motion, and
  // lets the platform code choose between them. The scale error shifts x only.
  win32::POINT Position() override {
    win32::PointerSources sources;
    sources.overWindow = true;
    sources.inWindow = shown;
    sources.warpPending = trail.Pending();
    sources.warpTarget = trail.Target();
    const win32::POINT at = win32::ChoosePointerPosition(sources);
    return win32::POINT{at.x + scaleError, at.y};
  }
  // Leaves shown untouched: the move counts as pending in the trail until the test delivers a
  // motion through Show.
  void MoveTo(win32::POINT position) override {
    trail.Warped(position);
    moves.push_back(position);
  }
  bool PlacedByProgram() override { return trail.ProgramPlaced(); }
  // A motion comes from the window system.
  void Show(win32::POINT at) {
    shown = at;
    trail.Moved(at);
  }

  win32::PointerTrail trail;
  win32::POINT shown{0, 0};
  int scaleError = 0;  // a point taken to a scaled window's pixels and back may land a pixel off
  std::vector<win32::POINT> moves;
};

// Runs the glide against a pointer whose motions arrive separately from its moves. The pointer is
// noted at rest before the target is set, so each test starts with a glide from (0, 0) to (100,
// 40) ready to run.
class GlideTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    shown = std::make_shared<ShownPointer>();
    SetCursorPointer(shown);
    CursorGlide(0);  // notes the pointer at rest
    g_cursorTargetX = 100;
    g_cursorTargetY = 40;
  }
  std::shared_ptr<ShownPointer> shown;
};

TEST_F(GlideTest, AStepWhoseMotionComesFramesLateIsStillTheGlides) {
  // Each step's motion comes two frames after the step.
  int frames = 0;
  for (; frames < 40 && g_cursorTargetX >= 0; ++frames) {
    // Delivers the last move but one, so the window system always lags behind the glide.
    if (shown->moves.size() >= 2) shown->Show(shown->moves[shown->moves.size() - 2]);
    CursorGlide(kCursorGlideStep);
  }
  EXPECT_EQ(g_cursorTargetX, -1);
  ASSERT_FALSE(shown->moves.empty());
  EXPECT_EQ(shown->moves.back().x, 100) << "the glide stopped on the way";
  EXPECT_EQ(shown->moves.back().y, 40);
  // More than five moves show that it glided there and did not jump.
  EXPECT_GT(shown->moves.size(), 5u);
}

TEST_F(GlideTest, AStepReadBackAPixelOffInAScaledWindowIsStillTheGlides) {
  shown->scaleError = 1;
  // Clearing x alone stops the glide, so the next call notes the pointer with its one-pixel error
  // included; the y target of 40 stays in place.
  g_cursorTargetX = -1;
  CursorGlide(0);  // the pointer at rest, read as it is
  g_cursorTargetX = 100;
  for (int frame = 0; frame < 40 && g_cursorTargetX >= 0; ++frame) {
    if (!shown->moves.empty()) shown->Show(shown->moves.back());
    CursorGlide(kCursorGlideStep);
  }
  EXPECT_EQ(g_cursorTargetX, -1);
  ASSERT_GT(shown->moves.size(), 5u) << "the glide stopped on the way";
  EXPECT_EQ(shown->moves.back().x, 100);
  EXPECT_EQ(shown->moves.back().y, 40);
}

TEST_F(GlideTest, APlayersMoveDuringTheGlideStopsItThoughTheNextStepTookThePointerOver) {
  CursorGlide(kCursorGlideStep);
  ASSERT_EQ(shown->moves.size(), 1u);
  shown->Show(shown->moves[0]);
  CursorGlide(kCursorGlideStep);
  ASSERT_EQ(shown->moves.size(), 2u);
  // The player's hand moved before the second step reached the window system: its motion, then the step's.
  shown->Show(win32::POINT{30, 60});
  shown->Show(shown->moves[1]);
  CursorGlide(kCursorGlideStep);
  EXPECT_EQ(g_cursorTargetX, -1) << "the glide went on over the player's move";
  // Time for three more steps, which must not move the pointer any further.
  CursorGlide(kCursorGlideStep * 3);
  EXPECT_EQ(shown->moves.size(), 2u);
}

// ---- drawn for real ----

class CursorRenderTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    win32::WindowOptions options;
    options.hidden = true;
    window_ = win32::CreateGameWindow("cursor", 16, 16, options);
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    // Set before the tests create the device through LoadSheetCursor, so that the back buffer is
    // 16 x 16 and belongs to the hidden window.
    g_screenPresentParameters.BackBufferWidth = 16;
    g_screenPresentParameters.BackBufferHeight = 16;
    g_screenPresentParameters.hDeviceWindow = window_;
  }
  void TearDown() override {
    // The device was created for this window, so the fixture below is torn down before the window
    // is destroyed.
    CursorTest::TearDown();
    if (window_) win32::DestroyWindow(window_);
  }
  win32::HWND window_ = nullptr;
};

TEST_F(CursorRenderTest, SoftwareCursorCoversItsCellAtThePointer) {
  LoadSheetCursor(false);
  ASSERT_TRUE(D3dapp->Device->HasRenderer());
  IDirect3DDevice9* device = D3dapp->Device.get();
  SetCursorState(2);
  ASSERT_TRUE(UpdateCursor(0));
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // Lighting and depth test are off and alpha blending is on, so the pixels read back depend only
  // on the cursor's texture and its alpha.
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->BeginScene();
  pointer->at = {8, 8};
  DrawSoftwareCursor();
  device->EndScene();
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(device->ReadBackBuffer(&pixels));
  ASSERT_EQ(pixels.size(), 256u);
  const uint32_t cell = CellColor(2, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Hot spot (2, 1): the cell spans x 6..9 and y 7..10.
      const bool inside = x >= 6 && x < 10 && y >= 7 && y < 11;
      const uint32_t p = pixels[size_t(y) * 16 + x];
      if (!inside) {
        EXPECT_EQ(p & 0xFFFFFFu, 0u) << x << "," << y;
        continue;
      }
      // Compares each colour channel on its own. The texture keeps five bits per channel, in steps
      // of about 8, hence the tolerance.
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((p >> shift) & 0xFF), int((cell >> shift) & 0xFF), 8) << x << "," << y;
    }
}

// The transparent half of each cell must let the background through even when the frame left
// blending off, and the frame's own render states must be back afterwards.
TEST_F(CursorRenderTest, SoftwareCursorBlendsItsTransparentTexelsAndNeedsAPointerOnTheScreen) {
  LoadSheetCursor(false, true);
  ASSERT_TRUE(D3dapp->Device->HasRenderer());
  IDirect3DDevice9* device = D3dapp->Device.get();
  SetCursorState(2);
  ASSERT_TRUE(UpdateCursor(0));
  // The frame left blending off: the cursor turns it on for itself and gives it back.
  device->SetRenderState(D3DRS_LIGHTING, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  auto draw = [&](win32::POINT at) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF204060, 1.0f, 0);
    device->BeginScene();
    pointer->at = at;
    DrawSoftwareCursor();
    device->EndScene();
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(device->ReadBackBuffer(&pixels));
    return pixels;
  };
  auto pixels = draw({8, 8});
  ASSERT_EQ(pixels.size(), 256u);
  // The cell spans x 6..9 and y 7..10; its left half is transparent.
  EXPECT_EQ(pixels[7 * 16 + 6] & 0xFFFFFFu, 0x204060u) << std::hex << pixels[7 * 16 + 6];
  EXPECT_EQ(pixels[7 * 16 + 7] & 0xFFFFFFu, 0x204060u) << std::hex << pixels[7 * 16 + 7];
  EXPECT_NEAR(int((pixels[7 * 16 + 8] >> 16) & 0xFF), 32, 8);
  // Starts with a value that is not expected, so a query that wrote nothing would fail the check.
  uint32_t value = 7;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
  EXPECT_EQ(value, 0u);
  device->GetRenderState(D3DRS_DESTBLEND, &value);
  EXPECT_EQ(value, uint32_t(D3DBLEND_ZERO));

  // A pointer off the screen (negative) draws nothing.
  for (win32::POINT at : {win32::POINT{-1, 8}, win32::POINT{8, -1}}) {
    // One negative coordinate is enough: the whole target must keep the colour it was cleared to.
    pixels = draw(at);
    for (uint32_t p : pixels) ASSERT_EQ(p & 0xFFFFFFu, 0x204060u) << at.x << "," << at.y;
  }
}

}  // namespace
