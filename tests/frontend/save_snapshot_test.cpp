// Snapshot files: the block written and checked, damaged files read as absent,
// caption cleaning, the texture formats asked for, and the held picture of a
// real save reaching the slot's file.

#include "frontend/SaveSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "adv/SaveLink.h"
#include "adv/SaveThumbnail.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DTexture.h"
#include "frontend/SnapshotLink.h"
#include "platform/win32/Files.h"
#include "script/SaveFile.h"
#include "script/ScriptVars.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/Sandbox.h"
#include "tests/testkit/SnapshotWriter.h"

namespace fs = std::filesystem;

namespace {

// Opaque ARGB red, green, blue and white, the first two making the top row of a 2 by 2 picture.
// Their channels are just 0 or 255, which a 5-bit channel also holds exactly, so the same list can
// be compared after a 16-bit texture as well as a 24-bit one.
const std::vector<uint32_t> kFourPixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

// Builds the value from the highest byte down: 36 00 00 00 in hex gives 0x36, or 54. The uint8_t
// cast keeps bytes from 0x80 up from being sign-extended where char is signed. The index is not
// checked, so at + 4 must lie within the string.
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

/// The texture's top level as ARGB with alpha forced opaque, top row first.
std::vector<uint32_t> ReadTexels(D3DTexture& texture) {
  std::vector<uint32_t> out;
  auto t = texture.Texture2D();
  D3DLOCKED_RECT locked{};
  // A texture that cannot be locked gives an empty list, which fails the comparison with the
  // expected pixels in the calling test.
  if (!t || FAILED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return out;
  const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
  for (uint32_t y = 0; y < texture.ImageHeight; ++y)
    for (uint32_t x = 0; x < texture.ImageWidth; ++x) {
      // Rows lie Pitch bytes apart, and the pitch may exceed width times texel size, so each row's
      // start is computed from it.
      const uint8_t* p = bytes + size_t(y) * locked.Pitch;
      uint32_t argb = 0;
      switch (texture.Format) {
        case D3DFMT_R8G8B8:
          // A 24-bit texel is stored blue, green, red, so the first byte is the low one of the
          // ARGB value.
          argb = p[x * 3] | p[x * 3 + 1] << 8 | p[x * 3 + 2] << 16;
          break;
        case D3DFMT_X1R5G5B5: {
          const uint32_t v = p[x * 2] | p[x * 2 + 1] << 8;
          // Each 5-bit field is stretched to 0..255 by the factor 255/31, rounding down: 31
          // becomes 255, 0 stays 0 and 16 becomes 131. Values between the ends therefore need not
          // come back exactly.
          argb = ((v >> 10 & 31) * 255 / 31) << 16 | ((v >> 5 & 31) * 255 / 31) << 8 | (v & 31) * 255 / 31;
          break;
        }
        default:
          // Formats other than the two above are taken as four bytes per texel.
          std::memcpy(&argb, p + x * 4, 4);
      }
      // The 24-bit and 16-bit branches leave the top byte zero and an X8 texel may hold anything
      // there, so it is set here for a plain comparison.
      out.push_back(argb | 0xFF000000);
    }
  t->UnlockRect(0);
  return out;
}

// Starts each test with no save folder, an empty log and a reset save layer. The Direct3D device
// is not part of the setup: tests that need textures call StartDevice themselves, and one test
// depends on there being none.
class SnapshotFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(testkit::WriteFolder() / "save");
    testkit::ResetLog();
    ResetSaveLayer();
  }
  void TearDown() override {
    // Only some tests start the application, so it is destroyed only where it exists.
    if (D3dapp) DestroyD3DApplication();
    ResetSaveLayer();
  }
  // A failed assertion here leaves only this helper, and the calling test runs on. The texture
  // globals are set once the application is up, so they hold for the textures that the test makes
  // afterwards.
  static void StartDevice() {
    ASSERT_TRUE(testkit::StartApplication(64, 64));
    TextureReduction = 1;
    TextureMipLevels = 1;
    TextureFileCacheEnabled = false;
  }
  // Turns the game's path for a slot's picture into the native path the tests use to read and
  // write the file directly.
  static fs::path Disk(int slot) { return win32::ToNativePath(SnapshotPath(slot)); }
  static void Put(int slot, const std::string& bytes) { testkit::WriteBytes(Disk(slot), bytes); }
};

// ---- caption cleaning ----

TEST(SnapshotCaption, CleaningStepsOverDoubleByteCharacters) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  // In the first row {0f} and [ff0000] vanish, {x/y} keeps only the x before its slash, and the
  // line end goes. A slash outside braces stays. An unclosed brace still keeps its text up to a
  // slash, while an unclosed [ drops the rest. In "{x/y\x83\x7Dz}w" the 0x7D belongs to a
  // double-byte character, so the brace closes only after z. The literals split before "ab" stop
  // the hex escape from swallowing a and b as digits.
  const Case cases[] = {
      {"{0f}Hello[ff0000]World{x/y}\r\n", "HelloWorldx"},
      {"{0f}a/b", "a/b"},
      // 0x83 0x7B, 0x83 0x5B and 0x83 0x7D are whole characters, not codes.
      {"\x83\x7B" "ab", "\x83\x7B" "ab"},
      {"\x83\x5B" "ab", "\x83\x5B" "ab"},
      {"{x/y\x83\x7Dz}w", "xw"},
      {"ab{cd", "abcd"},
      {"ab{cd/ef", "abcd"},
      {"ab[cd", "ab"},
      {"\r\n\r", ""},
      {"plain", "plain"},
      {"\x82", "\x82"},  // a lead byte at the end stands alone
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSnapshotCaption(c.stored), c.shown) << c.stored;
}

// ---- writing and reading ----

TEST_F(SnapshotFileTest, WrittenFileCarriesTheBlockBetweenHeadersAndPixels) {
  // Two 24-bit pixels take 6 bytes, padded to 8 per row, so this bitmap is 54 + 16 = 70 bytes and
  // the snapshot file 198.
  const std::string bitmap = testkit::PlainBitmap24(2, 2, kFourPixels);
  ASSERT_TRUE(WriteSnapshotFile(SnapshotPath(5), 5, "{0f}Hello\r\n",
                                reinterpret_cast<const uint8_t*>(bitmap.data()), bitmap.size()));
  const std::string file = testkit::ReadBytes(Disk(5));
  ASSERT_EQ(file.size(), bitmap.size() + 128);
  EXPECT_EQ(Le32(file, 2), bitmap.size()) << "bfSize keeps the plain bitmap's size";
  // The pixel offset at byte 10 must grow by the block's 128 bytes, to 182, or a reader of the
  // bitmap would take the block for pixels.
  EXPECT_EQ(Le32(file, 10), 54u + 128u);
  EXPECT_EQ(file.substr(54, 4), "KRSN");
  // The slot number sits 12 bytes into the block.
  EXPECT_EQ(Le32(file, 54 + 12), 5u);
  EXPECT_EQ(file.substr(54 + 128), bitmap.substr(54));
  // The file the test kit builds independently is the same.
  testkit::SnapshotBlockFields fields;
  fields.slot = 5, fields.caption = "{0f}Hello\r\n";
  // Comparing whole files also pins the parts of the block not checked one by one above, such as
  // its CRC.
  EXPECT_EQ(file, testkit::SnapshotFile(bitmap, fields));
}

TEST_F(SnapshotFileTest, CaptionIsCutAtACharacterWithin106Bytes) {
  const std::string bitmap = testkit::PlainBitmap24(2, 2, kFourPixels);
  // The double-byte character would fill bytes 106 and 107. A cut at 106 would keep its lead byte
  // alone, so the whole character must go and 105 bytes remain; the "zz" behind it does not move
  // up.
  const std::string caption = std::string(105, 'a') + "\x82\xA0" + "zz";
  ASSERT_TRUE(WriteSnapshotFile(SnapshotPath(0), 0, caption.c_str(), reinterpret_cast<const uint8_t*>(bitmap.data()),
                                bitmap.size()));
  const std::string file = testkit::ReadBytes(Disk(0));
  SnapshotContents contents;
  ASSERT_TRUE(ParseSnapshotFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0, contents));
  EXPECT_EQ(contents.caption, std::string(105, 'a'));
}

TEST_F(SnapshotFileTest, RoundTripOfTrueColourAndPalettedBitmaps) {
  StartDevice();
  // Both bitmaps show the same four colours. The second reaches them through palette indices 0 to
  // 3, so its block follows a palette instead of the headers directly.
  const std::string bitmaps[] = {
      testkit::PlainBitmap24(2, 2, kFourPixels),
      testkit::PlainBitmap8(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0, 1, 2, 3}),
  };
  for (const std::string& bitmap : bitmaps) {
    testkit::SnapshotBlockFields fields;
    fields.slot = 7, fields.caption = "{0f}Hello[ff0000]World{x/y}\r\n";
    Put(7, testkit::SnapshotFile(bitmap, fields));
    std::string caption;
    std::shared_ptr<D3DTexture> texture;
    // Result 0 means that a texture was made; 1 means none was, whether or not the caption could
    // be read.
    ASSERT_EQ(ReadSlotSnapshot(7, caption, texture), 0);
    EXPECT_EQ(caption, "HelloWorldx");
    ASSERT_TRUE(texture);
    EXPECT_EQ(ReadTexels(*texture), kFourPixels);
  }
}

TEST_F(SnapshotFileTest, WithoutADeviceTheCaptionStaysAndTheResultIsOne) {
  testkit::SnapshotBlockFields fields;
  fields.slot = 2, fields.caption = "Gate";
  Put(2, testkit::SnapshotFile(testkit::PlainBitmap24(2, 2, kFourPixels), fields));
  std::string caption;
  std::shared_ptr<D3DTexture> texture;
  // The block checks, but without a device no texture can be made. A damaged file gives the same
  // result 1, so only the caption tells the two apart: here it is kept, there it is emptied.
  EXPECT_EQ(ReadSlotSnapshot(2, caption, texture), 1);
  EXPECT_EQ(caption, "Gate");
  EXPECT_FALSE(texture);
}

TEST_F(SnapshotFileTest, SixteenBitDisplayAsksForX1R5G5B5First) {
  using Formats = std::vector<D3DFORMAT>;
  // The three 16-bit display formats put X1R5G5B5 ahead of the 24-bit entry, and the others start
  // with R8G8B8. The parentheses around the expected lists are needed because the macro would
  // otherwise split them at their commas.
  for (D3DFORMAT display : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5})
    EXPECT_EQ(SnapshotTextureFormats(display), (Formats{D3DFMT_X1R5G5B5, D3DFMT_R8G8B8, D3DFMT_UNKNOWN})) << display;
  for (D3DFORMAT display : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN})
    EXPECT_EQ(SnapshotTextureFormats(display), (Formats{D3DFMT_R8G8B8, D3DFMT_UNKNOWN})) << display;

  // The device takes the first format asked for.
  StartDevice();
  testkit::SnapshotBlockFields fields;
  fields.slot = 1;
  Put(1, testkit::SnapshotFile(testkit::PlainBitmap24(2, 2, kFourPixels), fields));
  // Only the stored back buffer format changes, without a device reset; that is enough for the
  // choice of texture formats.
  D3dapp->PresentParameters.BackBufferFormat = D3DFMT_R5G6B5;
  std::string caption;
  std::shared_ptr<D3DTexture> texture;
  ASSERT_EQ(ReadSlotSnapshot(1, caption, texture), 0);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->Format, D3DFMT_X1R5G5B5);
  EXPECT_EQ(ReadTexels(*texture), kFourPixels);
}

// ---- damaged files ----

TEST_F(SnapshotFileTest, DamagedFilesReadAsAbsentAndRenumberingDeletesThem) {
  StartDevice();
  const std::string bitmap = testkit::PlainBitmap24(2, 2, kFourPixels);
  // Builds a file for slot 4 from fields that are correct except for what the given change spoils,
  // so each case fails for one reason alone.
  auto with = [&](auto change) {
    testkit::SnapshotBlockFields fields;
    fields.slot = 4, fields.caption = "Gate";
    change(fields);
    return testkit::SnapshotFile(bitmap, fields);
  };
  const std::string good = with([](auto&) {});
  // Overwrites four bytes of the good file in little-endian order. The cases use it at offset 14,
  // where biSize stands.
  auto patched = [&](size_t at, uint32_t value) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = char(value >> (8 * i));
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"wrong magic", with([](auto& s) { s.magic = "KRSX"; })},
      {"wrong size", with([](auto& s) { s.size = 64; })},
      {"wrong version", with([](auto& s) { s.version = 2; })},
      {"wrong slot", with([](auto& s) { s.slot = 5; })},
      {"wrong CRC", with([](auto& s) { s.badCrc = true; })},
      {"caption without NUL", with([](auto& s) { s.captionWithoutNul = true; })},
      {"54 bytes", good.substr(0, 54)},
      {"cut inside the block", good.substr(0, 54 + 100)},
      {"huge biSize", patched(14, 0xFFFFFFF0u)},
      {"tiny biSize", patched(14, 4)},
      {"palette past the end", [&] {
         // Byte 28 is the low byte of biBitCount. With 8 there, the block would be looked for at
         // 54 + 1024 = 1078, past the end of a 198-byte file.
         std::string s = good;
         s[28] = 8;  // an 8-bit bitmap would carry 1024 palette bytes before the block
         return s;
       }()},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    Put(4, c.bytes);
    // Starting from a non-empty caption shows that a failed read clears it instead of leaving it
    // alone.
    std::string caption = "old";
    std::shared_ptr<D3DTexture> texture;
    EXPECT_EQ(ReadSlotSnapshot(4, caption, texture), 1) << c.what;
    EXPECT_EQ(caption, "") << c.what;
    EXPECT_FALSE(texture) << c.what;
    // Renumbering works in place, so it gets a copy; comparing that with the original shows that a
    // refused call changes no byte. The arguments are the new slot, 9, and then the slot the block
    // must name, 4.
    std::string bytes = c.bytes;
    EXPECT_FALSE(RenumberSnapshotBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 9, 4))
        << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
  }
}

TEST_F(SnapshotFileTest, RenumberingMovesTheBlockToTheNewSlot) {
  testkit::SnapshotBlockFields fields;
  fields.slot = 104, fields.caption = "Auto";
  const std::string bitmap = testkit::PlainBitmap24(2, 2, kFourPixels);
  std::string bytes = testkit::SnapshotFile(bitmap, fields);
  // The new slot comes first, then the slot expected in the block. The result must equal a file
  // built for slot 3 from the start, so anything that depends on the slot number has to be brought
  // up to date with it.
  ASSERT_TRUE(RenumberSnapshotBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 3, 104));
  fields.slot = 3;
  EXPECT_EQ(bytes, testkit::SnapshotFile(bitmap, fields));
  EXPECT_FALSE(RenumberSnapshotBytes(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 1, 104))
      << "the block names slot 3 now";
}

TEST_F(SnapshotFileTest, WritingWithoutAPictureOrOutsideTheSlotsWritesNothing) {
  // An old picture is planted first, so that the failed save below has something to remove.
  Put(6, "stale");
  EXPECT_EQ(SaveSlotSnapshot(6, nullptr, "x"), 2);
  EXPECT_FALSE(fs::exists(Disk(6))) << "a failed write leaves no old picture";
  // -1 and 110 lie just outside the slots, and they give the same result 2 as a missing picture.
  EXPECT_EQ(SaveSlotSnapshot(-1, nullptr, "x"), 2);
  EXPECT_EQ(SaveSlotSnapshot(110, nullptr, "x"), 2);
  EXPECT_FALSE(DeleteSlotSnapshot(110));
  // Fifty-four bytes are the length of the two bitmap headers with no pixel behind them.
  const std::string tiny(54, 'B');
  EXPECT_FALSE(WriteSnapshotFile(SnapshotPath(6), 6, "x", reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size()));
  EXPECT_FALSE(WriteSnapshotFile("", 6, "x", nullptr, 0));
  EXPECT_FALSE(fs::exists(testkit::WriteFolder() / "save" / "save000.bmp"));
}

// ---- the held picture through a real save ----

TEST_F(SnapshotFileTest, SaveGameDataWritesTheHeldPictureForANormalSlot) {
  StartDevice();
  InstallAdventureSaveLink();
  InstallSnapshotLink();
  D3DTexture* made = nullptr;
  ASSERT_TRUE(SUCCEEDED(CreateTexture(&made, 2, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED)) && made);
  // CreateTexture hands back a raw pointer with a reference to give up. The shared pointer takes
  // that over and calls Release instead of delete.
  std::shared_ptr<D3DTexture> picture(made, [](D3DTexture* t) { t->Release(); });
  {
    D3DLOCKED_RECT locked{};
    ASSERT_TRUE(SUCCEEDED(picture->Texture2D()->LockRect(0, &locked, nullptr, 0)));
    // Eight bytes are one row of two 32-bit texels; the target moves on by the pitch, the source
    // by two pixels.
    for (uint32_t y = 0; y < 2; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &kFourPixels[y * 2], 8);
    picture->Texture2D()->UnlockRect(0);
  }
  // The save takes its picture and caption from this shared state, not from arguments, so both are
  // set before SaveGameData runs.
  Snapshot().snapshot = picture;
  Snapshot().caption = "At the {0f}gate\r\n";
  ScriptVars().clear();
  ASSERT_EQ(PushGameData("Gate", "top", false), 0);
  std::snprintf(CurrentSaveState().record.header.filename, sizeof CurrentSaveState().record.header.filename,
                "story");  // the script a save point names (none runs here)
  // The command number carries the slot: the base plus 3 saves to slot 3.
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveLoadDone);

  std::string caption;
  std::shared_ptr<D3DTexture> texture;
  ASSERT_EQ(ReadSlotSnapshot(3, caption, texture), 0);
  EXPECT_EQ(caption, "At the gate");
  ASSERT_TRUE(texture);
  EXPECT_EQ(ReadTexels(*texture), kFourPixels);

  // An auto slot's old picture goes at once; its new one waits for a calm frame.
  Put(100, testkit::ReadBytes(Disk(3)));
  // Slot 3's file serves as the old picture. A picture is still held, so a missing file afterwards
  // shows both that the old one went and that no new one was written during the save.
  ASSERT_EQ(SaveGameData(kSaveCommandBase + 100, false, true), kSaveLoadDone);
  EXPECT_FALSE(fs::exists(Disk(100)));

  // The held picture is let go here, while the device still exists; TearDown destroys the device
  // later. The seams are cleared so that later tests do not inherit them.
  Snapshot() = SnapshotState{};
  SetSnapshotSeams(nullptr);
  SetSaveLayerSeams(nullptr);
  ScriptVars().clear();
}

}  // namespace

namespace {

// A save sets the slot's picture aside while its file is replaced: a failed save gets back the picture the
// slot had, and only that one; a picture left aside by a save cut off earlier never comes back in its place.
TEST_F(SnapshotFileTest, AFailedSaveGetsBackTheSlotsOwnPictureAndNoOlderOne) {
  // One situation before a save and its outcome. The bytes "own" and "older" tell the slot's
  // picture from the one an earlier save left behind.
  struct Case {
    const char* what;
    bool picture;  // the slot shows a picture before the save
    bool stale;    // a picture set aside by an earlier, cut-off save lies beside it
    bool saved;    // the save's new file went in (else it failed)
    const char* after;  // the picture file's bytes afterwards ("" for none)
  };
  const Case cases[] = {
      {"a picture, the save failed", true, false, false, "own"},
      {"a picture and an older one aside, the save failed", true, true, false, "own"},
      {"no picture but an older one aside, the save failed", false, true, false, ""},
      {"nothing, the save failed", false, false, false, ""},
      {"a picture, the save went in", true, true, true, ""},
      {"no picture but an older one aside, the save went in", false, true, true, ""},
  };
  constexpr int kSlot = 7;
  // A picture set aside by an earlier save carries that save's identity in its name.
  const fs::path aside = Disk(kSlot).string() + ".earlier.old";
  const auto asides = [&] {
    // Counts names that start with the picture's full path and a dot, so a picture set aside is
    // found whatever identity its name carries, and the picture itself is not counted.
    int n = 0;
    for (const auto& entry : fs::directory_iterator(Disk(kSlot).parent_path()))
      if (entry.path().string().rfind(Disk(kSlot).string() + ".", 0) == 0) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Disk(kSlot));
    fs::remove(aside);
    // The folder must exist before the files are planted and before asides lists it, since listing
    // a missing folder throws.
    fs::create_directories(Disk(kSlot).parent_path());
    if (c.picture) Put(kSlot, "own");
    if (c.stale) testkit::WriteBytes(aside, "older");
    // Set always comes before the outcome. With no picture of its own but an older one aside, Set
    // has nothing to keep, and PutBack must then leave the slot empty rather than restore "older".
    ASSERT_TRUE(SetSlotSnapshotAside(kSlot, SnapshotAside::Set));
    // A successful save drops the old picture and writes no new one in this test, so the slot ends
    // without a file.
    ASSERT_TRUE(SetSlotSnapshotAside(kSlot, c.saved ? SnapshotAside::Drop : SnapshotAside::PutBack));
    if (*c.after) {
      ASSERT_TRUE(fs::exists(Disk(kSlot)));
      EXPECT_EQ(testkit::ReadBytes(Disk(kSlot)), c.after);
    } else {
      EXPECT_FALSE(fs::exists(Disk(kSlot))) << "an older picture came back";
    }
    // Both outcomes must also clear away the older leftover, not only the picture set aside just
    // now.
    EXPECT_EQ(asides(), 0) << "a picture was left aside";
  }
}

}  // namespace
