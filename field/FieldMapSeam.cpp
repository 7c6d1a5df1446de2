/*
 * Holds the installed map seam, a do-nothing default until another is set, along with the default
 * ways to read an environment text and share one record.
 */
#include "field/FieldMapSeam.h"

#include "foundation/RegistrySettings.h"

namespace {

std::shared_ptr<FieldMapSeam>& Installed() {
  static std::shared_ptr<FieldMapSeam> seam = std::make_shared<FieldMapSeam>();
  return seam;
}

}  // namespace

bool FieldMapSeam::LoadEnvironment(const std::string& path, SFieldEnvironment& env) {
  CFieldExtend reader(&env, [] {
    const float width = float(RegReadMainDword("ScreenWidth", 1024));
    const float height = float(RegReadMainDword("ScreenHeight", 576));
    // A zero height would poison every later projection.
    return height > 0 ? width / height : 1024.0f / 576.0f;
  });
  return reader.Load(path.c_str());
}

SFieldEnvironment& FieldMapSeam::SharedEnvironment() {
  static SFieldEnvironment shared;
  return shared;
}

FieldMapSeam& GetFieldMapSeam() { return *Installed(); }

void SetFieldMapSeam(std::shared_ptr<FieldMapSeam> seam) {
  // A null argument installs a fresh default, so the reference handed out stays valid to use.
  Installed() = seam ? std::move(seam) : std::make_shared<FieldMapSeam>();
}
