#pragma once
// The grid cursor and camera control a battle was built with (null with the stand-ins).

#include "battle/drawer/camera_control.h"
#include "battle/drawer/grid_cursor.h"
#include "battle/system/system.h"

inline kestrin::battle::grid_cursor_t* grid_cursor_of(kestrin::battle::system_t& battle) {
  return dynamic_cast<kestrin::battle::grid_cursor_t*>(battle.cursor_controller.get());
}

inline kestrin::battle::camera_control_t* camera_control_of(kestrin::battle::system_t& battle) {
  return dynamic_cast<kestrin::battle::camera_control_t*>(battle.camera_controller.get());
}
