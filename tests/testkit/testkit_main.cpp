// The main of every test binary: runs the tests inside a sandbox folder.

#include <gtest/gtest.h>

namespace testkit {
void InitSandbox();
void RemoveSandbox();
}  // namespace testkit

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testkit::InitSandbox();
  int result = RUN_ALL_TESTS();
  testkit::RemoveSandbox();
  return result;
}
