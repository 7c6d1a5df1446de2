#pragma once
// The menu widgets' shared list put back as a fresh program has it, so one
// test's boxes and pointer leave nothing behind for the next.

#include "menu/Menu2.h"

namespace testkit {

inline void ResetWidgetList() {
  menu2::CWidgets& list = menu2::CWidgets::Instance();
  list.CloseBalloon(0);
  list.lowestDrawnGroup = 0;
  list.stencilState = 0;
  list.inputActive = true;
  list.ResetInput();
  list.hover = false;
  list.forcePointer = false;
  list.lastPointerX = list.lastPointerY = -5000;
}

}  // namespace testkit
