// Names from scripts joined under a folder, and the extension a name gets when it has none.

#include "foundation/NamePath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NamePath, AnExtensionIsAddedOnlyWhenTheFileNameHasNone) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"face", "face.png"},
      {"face.png", "face.png"},
      {"face.bmp", "face.bmp"},
      {"sub/face", "sub/face.png"},
      {"sub\\face", "sub\\face.png"},
      {"sub/face.png", "sub/face.png"},
      {"sub\\face.png", "sub\\face.png"},
      // A dot in a folder's name is not the file's extension.
      {"sub.v2/face", "sub.v2/face.png"},
      {"sub.v2\\face", "sub.v2\\face.png"},
      {"sub.v2/face.bmp", "sub.v2/face.bmp"},
      {"", ".png"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.name, ".png"), c.expected) << c.name;
}

}  // namespace
