/*
 * Checks how file textures are keyed, loaded and shared. A texture starts untried, and load moves
 * it to loaded or failed; the cache lets two objects with the same path share one device texture.
 * Loaded objects keep their texture even after the cache lets go of it.
 */
#include <gtest/gtest.h>

#include "engine/FileTexture.h"
#include "tests/engine/GraphicFixture.h"

using namespace kestrin::graphic;

TEST(FileTextureKeyTest, HashIsFnv1aOfTheNameXoredWithTheParameters) {
  file_texture_detail::key_t key{"ab", 0, 0, 0, 0, 0, 0};
  uint32_t h = 0x811c9dc5u;
  for (unsigned char c : std::string("ab")) h = (h ^ c) * 16777619u;
  EXPECT_EQ(file_texture_detail::key_hash_t()(key), size_t(h));
  key.pool = 1;
  key.filter = 1;
  EXPECT_EQ(file_texture_detail::key_hash_t()(key), size_t(h))
      << "equal parameters cancel out by exclusive-or";
  key.filter = 0;
  EXPECT_EQ(file_texture_detail::key_hash_t()(key), size_t(h ^ 1u));
  // Equality compares the parameters too, so keys whose hashes collide still get separate cache
  // entries.
  EXPECT_FALSE((key == file_texture_detail::key_t{"ab", 0, 0, 0, 0, 0, 0}));
}

// In Shift-JIS, 0x83 opens a two-byte character. Lowering its second byte from 0x41 to 0x61 would
// name a different character, and so a different file.
TEST(FileTextureKeyTest, LowerCasingLeavesDoubleByteCharactersAlone) {
  // "\x83\x41" is a katakana whose trail byte is 'A'.
  EXPECT_EQ(lower_mb("Image\\ABC\x83\x41.PNG"), "image\\abc\x83\x41.png");
}

TEST_F(GraphicTest, FileTextureLoadsOnceThroughTheCache) {
  std::string path = WriteImage("Tex.png", 8, 4);
  file_texture_t texture(path);
  EXPECT_EQ(texture.state(), file_texture_t::kNotTried);
  texture.load();
  ASSERT_EQ(texture.state(), file_texture_t::kLoaded);
  ASSERT_TRUE(texture.device_texture());
  EXPECT_EQ(texture.texture()->Texture2D(), texture.device_texture());

  // The same path in other letters shares the cache entry.
  std::string upper = path;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  file_texture_t other(upper);
  other.load();
  ASSERT_EQ(other.state(), file_texture_t::kLoaded);
  EXPECT_EQ(other.texture(), texture.texture());
  EXPECT_EQ(texture_cache().size(), 1u);

  // Collecting the cache leaves loaded textures usable.
  kestrin::has_gc_t::gc_all();
  EXPECT_EQ(texture_cache().size(), 0u);
  EXPECT_TRUE(texture.device_texture());
  EXPECT_EQ(texture.texture()->Texture2D(), texture.device_texture());
}

TEST_F(GraphicTest, MissingFileFailsOnceAndIsNeverRetried) {
  std::string path = (testkit::ProgramFolder() / "image" / "late.png").string();
  file_texture_t texture(path);
  texture.load();
  EXPECT_EQ(texture.state(), file_texture_t::kFailed);
  // The file exists from here on, so only the remembered failure can keep the second load from
  // working.
  WriteImage("late.png", 4, 4);
  texture.load();
  EXPECT_EQ(texture.state(), file_texture_t::kFailed) << "a failed texture is not tried again";
  EXPECT_FALSE(texture.device_texture());
  EXPECT_EQ(texture_cache().size(), 0u);
}

TEST_F(GraphicTest, TextureCacheKeepsAtMostTwoFileTextures) {
  file_texture_t a(WriteImage("a.png", 4, 4)), b(WriteImage("b.png", 4, 4)), c(WriteImage("c.png", 4, 4));
  a.load();
  b.load();
  c.load();
  // The third load pushes the cache past its limit, yet all three objects stay loaded because they
  // hold their own textures.
  EXPECT_EQ(texture_cache().size(), 2u);
  for (auto* t : {&a, &b, &c}) EXPECT_EQ(t->state(), file_texture_t::kLoaded);
}
