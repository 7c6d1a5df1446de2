#include "frontend/sysmenu/MenuLink.h"

#include <memory>

#include "adv/MenuSeam.h"
#include "frontend/sysmenu/SlotScreen.h"
#include "frontend/sysmenu/SysMenuServices.h"
#include "frontend/sysmenu/SystemMenu.h"
#include "frontend/sysmenu/SystemCommands.h"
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
  bool CanOpenSystemMenu() override { return sysmenu::CanOpenSystemMenu(); }
  bool ToggleSystemMenu() override { return sysmenu::ToggleSystemMenu(); }
  bool CloseSystemMenuGroup() override { return sysmenu::CloseSystemMenuGroup(false); }
  // The message window's buttons open the slot screens for the player, in the system menu's group.
  bool OpenSaveMenu() override { return sysmenu::OpenSaveMenu(false); }
  bool OpenLoadMenu() override { return sysmenu::OpenLoadMenu(false); }
  void SaveOrLoadByCommand(int command, int ask, int notify) override {
    sysmenu::SaveOrLoadByCommand(command, ask, notify);
  }
  bool QuickSlotHoldsSave() override { return Services().SlotHoldsSave(0); }
};

}  // namespace

void InstallMenuLink() {
  SetMenuSeam(std::make_shared<MenuStackSeam>());
  // The system menu's save and load entries open the slot screens in its group.
  SetSlotScreenMaker([](bool saving) -> std::shared_ptr<toplevel_menu_t> {
    return MakeSlotScreen(saving, true, true, -1, 0, nullptr);
  });
}

}  // namespace sysmenu
