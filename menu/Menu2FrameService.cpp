/*
 * Forwards the frame step's advance, draw and stamp calls to the shared widget list, once
 * InstallFrameService has put the adapter in place.
 */
#include "menu/Menu2FrameService.h"

#include "menu/Menu2Widgets.h"

namespace menu2 {

void WidgetsFrameService::Advance(double seconds) { CWidgets::Instance().Update(seconds); }

void WidgetsFrameService::Draw() { CWidgets::Instance().DrawAll(); }

void WidgetsFrameService::AdvanceStamp() { CWidgets::Instance().AdvanceDrawStamp(); }

void InstallFrameService() { GetFrameServices().widgets = std::make_shared<WidgetsFrameService>(); }

}  // namespace menu2
