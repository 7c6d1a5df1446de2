/*
 * Answers the menus' questions about the window and pointer through one replaceable host, whose
 * default methods pass each call on to the program's own services.
 */
#include "menu/ListMenuHost.h"

#include "app/Cursor.h"
#include "app/FrameServices.h"
#include "app/SettingQueries.h"

MenuSettings& GetMenuSettings() {
  static MenuSettings settings;
  return settings;
}

bool ListMenuHost::WindowActive() { return IsMainWindowActive(); }

win32::POINT ListMenuHost::Pointer() { return GetCursorPointer().Position(); }

void ListMenuHost::PutPointer(win32::POINT at) { GetCursorPointer().MoveTo(at); }

bool ListMenuHost::PutByProgram() { return GetCursorPointer().PlacedByProgram(); }

void ListMenuHost::SetCursorState(int state) { GetFrameServices().cursor->SetState(state); }

namespace {

std::shared_ptr<ListMenuHost>& HostSlot() {
  static std::shared_ptr<ListMenuHost> host = std::make_shared<ListMenuHost>();
  return host;
}

}  // namespace

ListMenuHost& GetListMenuHost() { return *HostSlot(); }

void SetListMenuHost(std::shared_ptr<ListMenuHost> host) {
  // Null puts a fresh default host in the slot, so GetListMenuHost can dereference it without a
  // test. A reference taken before the change may outlive its host.
  HostSlot() = host ? std::move(host) : std::make_shared<ListMenuHost>();
}
