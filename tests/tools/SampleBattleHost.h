#pragma once
// The program around a battle of the sample, for the headless battle tools: the window-less device,
// the sample pack mounted in a fresh program folder, the game's services and script host, and the
// battle's tables read anew. testkit::SamplePak() names the built pack.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app/dx/D3DApplication.h"
#include "battle/system/battle_record.h"
#include "battle/system/data_tables.h"
#include "battle/system/map_table.h"
#include "battle/system/tables.h"
#include "battle/system/unitinf.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "game/GameSeams.h"
#include "game/GameStartup.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/Sandbox.h"

namespace sample_battle_host {

inline bool start_device() {
  if (!CreateD3DApplication()) return false;
  D3dapp->D3D->desktop_ = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
  g_screenPresentParameters = D3DPRESENT_PARAMETERS{};
  g_screenPresentParameters.BackBufferWidth = 1024;
  g_screenPresentParameters.BackBufferHeight = 576;
  g_screenPresentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  g_screenPresentParameters.Windowed = 1;
  g_screenPresentParameters.EnableAutoDepthStencil = 1;
  g_screenPresentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
  return SUCCEEDED(D3DApp::SetDevice(0, D3DDEVTYPE_HAL));
}

/// Starts the program around the sample and installs `tables` as the battle's; false (said on
/// standard error under the tool's name) when the device or the script host cannot be had.
inline bool open(const char* tool, kestrin::battle::data_tables_t& tables) {
  testkit::ClearProgramFolder();
  if (!start_device()) {
    std::cerr << tool << ": no device\n";
    return false;
  }
  std::filesystem::copy_file(testkit::SamplePak(), testkit::ProgramFolder() / "sample.pak");
  MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
  while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  InstallGameServices();
  ReleaseScriptRunner();
  if (!CreateScriptHost()) {
    std::cerr << tool << ": no script host\n";
    return false;
  }
  kestrin::battle::set_tables(&tables);
  kestrin::battle::race_table().reset("btlRace");
  kestrin::battle::unit_table().reset("btlUnit");
  kestrin::battle::reset_btl_map_table();
  kestrin::reset_battle_record();
  return true;
}

}  // namespace sample_battle_host
