// The Japanese face in Dear ImGui's atlases: every atlas bakes from the program's one mapped copy of the
// face's file, which no atlas copies, frees or changes, and the glyphs baked from it are the face's.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/fonts/FontFiles.h"
#include "platform/win32/ImGuiSupport.h"

namespace {

// Bakes the atlas; its alpha pixels.
std::vector<unsigned char> Bake(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  return pixels ? std::vector<unsigned char>(pixels, pixels + size_t(width) * size_t(height))
                : std::vector<unsigned char>();
}

TEST(JapaneseFace, AtlasesShareTheMappedFaceAndBakeAsFromTheFile) {
  const fonts::font_bytes_t& face = fonts::JapaneseFaceBytes();
  ASSERT_NE(face.data, nullptr);
  const std::vector<unsigned char> before(face.data, face.data + face.size);
  static const ImWchar kRanges[] = {0x20, 0x7E, 0x3041, 0x3093, 0x65E5, 0x65E5, 0};

  // The atlas that was given its own copy of the file, as it bakes when it reads the file itself.
  ImFontAtlas copied;
  ImFontConfig config;
  config.FontNo = fonts::JapaneseFace().index;
  void* copy = IM_ALLOC(face.size);
  std::memcpy(copy, face.data, face.size);
  ASSERT_NE(copied.AddFontFromMemoryTTF(copy, int(face.size), 16.0f, &config, kRanges), nullptr);
  const std::vector<unsigned char> expected = Bake(copied);
  ASSERT_FALSE(expected.empty());

  for (int round = 0; round < 2; ++round) {
    auto atlas = std::make_unique<ImFontAtlas>();
    // Two sizes from the one copy, as the information page bakes them.
    ASSERT_NE(win32::AddJapaneseFace(*atlas, 16.0f, ImFontConfig(), kRanges), nullptr);
    ASSERT_NE(win32::AddJapaneseFace(*atlas, 24.0f, ImFontConfig(), kRanges), nullptr);
    for (const ImFontConfig& c : atlas->ConfigData) {
      EXPECT_EQ(c.FontData, static_cast<const void*>(face.data));  // not copied
      EXPECT_FALSE(c.FontDataOwnedByAtlas);                       // never freed by the atlas
    }
    auto single = std::make_unique<ImFontAtlas>();
    ASSERT_NE(win32::AddJapaneseFace(*single, 16.0f, ImFontConfig(), kRanges), nullptr);
    EXPECT_EQ(Bake(*single), expected);
    Bake(*atlas);
    // Cleared and destroyed, as the menu bar rebuilds its atlas and a dialog ends.
    atlas->Clear();
    atlas.reset();
    single.reset();
  }
  ASSERT_EQ(fonts::JapaneseFaceBytes().data, face.data);
  EXPECT_EQ(std::memcmp(face.data, before.data(), before.size()), 0);
}

}  // namespace
