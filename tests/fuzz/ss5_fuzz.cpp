// SpriteStudio 5 projects (the project file; the files it names are absent).
#include "engine/ArticulatedProject.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz::WriteInput(data, size, "fuzz.sspj");
  articulated::LoadProject(path.c_str());
  return 0;
}
