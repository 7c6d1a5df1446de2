#pragma once
// The list menus and the balloons as the frame step's seams: input and
// drawing once a frame, the window-message hook, and the balloons' drawn
// marks and drawing.

#include "app/FrameServices.h"

/// The list menus' seam: `CListMenu::UpdateAll`, `CListMenu::DrawAll` and the message hook.
class ListMenuFrameService : public FrameLayer {
 public:
  void Update(double seconds) override;
  void Draw() override;
  void OnWindowMessage(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) override;
  bool TakesInput() override;
};

/// The balloons' seam: the drawn marks and `CBalloon::DrawAll`.
class BalloonFrameService : public FrameBalloons {
 public:
  void ClearHideMarks() override;
  void DrawAll() override;
};

/// Installs both seams in the frame step's services.
void InstallListMenuFrameServices();
