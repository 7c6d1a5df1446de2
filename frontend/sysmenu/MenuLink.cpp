#include "frontend/sysmenu/MenuLink.h"

#include <memory>

#include "adv/MenuSeam.h"
#include "frontend/sysmenu/Toplevel.h"

namespace sysmenu {

namespace {

class MenuStackSeam : public MenuSeam {
 public:
  bool AnyMenuOpen() override { return !MenuStack().empty(); }
  bool SlotScreenOpen() override { return IsToplevelMenuOpen(); }
  void CloseMenusForReset() override {
    CloseSaveScreen();
    CloseLoadScreen();
    CloseAllMenus();
  }
};

}  // namespace

void InstallMenuLink() { SetMenuSeam(std::make_shared<MenuStackSeam>()); }

}  // namespace sysmenu
