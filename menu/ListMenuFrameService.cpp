/*
 * Carries the frame step's calls on to the static functions of CListMenu and CBalloon through two
 * objects without state, which InstallListMenuFrameServices puts into the shared services.
 */
#include "menu/ListMenuFrameService.h"

#include <memory>

#include "menu/Balloon.h"
#include "menu/ListMenu.h"

void ListMenuFrameService::Update(double seconds) { CListMenu::UpdateAll(seconds); }

void ListMenuFrameService::Draw() { CListMenu::DrawAll(); }

// Only the message number matters to the menus; the other arguments are dropped.
void ListMenuFrameService::OnWindowMessage(win32::HWND, win32::UINT message, win32::WPARAM, win32::LPARAM) {
  CListMenu::WindowMessageHook(message);
}

bool ListMenuFrameService::TakesInput() { return CListMenu::TakesInput(); }


void BalloonFrameService::ClearHideMarks() { CBalloon::ClearDrawnMarks(); }

void BalloonFrameService::DrawAll() { CBalloon::DrawAll(); }

void InstallListMenuFrameServices() {
  FrameServices& services = GetFrameServices();
  services.listMenus = std::make_shared<ListMenuFrameService>();
  services.balloons = std::make_shared<BalloonFrameService>();
}
