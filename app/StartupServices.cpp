/*
 * Hooks the frame step up to its real implementations by filling the shared `FrameServices`
 * record, and hands the movie code the main window, which must therefore exist before the install.
 */
#include "app/StartupServices.h"

#include "app/Cursor.h"
#include "app/DialogBox.h"
#include "app/FrameRateText.h"
#include "app/MainWindow.h"
#include "app/MovieServices.h"
#include "app/SettingQueries.h"
#include "app/PlaneFrameLayer.h"
#include "app/DIFrameInput.h"

// The `::` reaches the free function; without it the method would call itself. Windowed is mode 0,
// full screen 1.
void MainFrameDevice::SwitchDisplayMode(bool windowed) { ::SwitchDisplayMode(windowed ? 0 : 1); }

void NestedDialogBox::Pulse(bool) { PulseDialogBox(); }

void InstallStartupFrameServices() {
  FrameServices& s = GetFrameServices();
  s.device = std::make_shared<MainFrameDevice>();
  s.window = std::make_shared<MainFrameWindow>();
  s.input = std::make_shared<DIFrameInput>();
  s.dialogBox = std::make_shared<NestedDialogBox>();
  s.planes = std::make_shared<PlaneFrameLayer>();
  s.frameRate = std::make_shared<FrameRateTextService>();
  s.cursor = std::make_shared<CursorFrameService>();
  s.movie = std::make_shared<DSMovieFrame>();
  SetMovieWindow(g_mainWindow);
}
