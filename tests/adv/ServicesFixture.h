#pragma once
// The "Script" process with the adventure's own services and script API
// installed, on a drawing device, and everything they leave behind undone.

#include <filesystem>

#include "adv/AdventureProcess.h"
#include "adv/AdventureServices.h"
#include "adv/Backlog.h"
#include "adv/CommandSeams.h"
#include "adv/LinkAreas.h"
#include "adv/ReadingSeams.h"
#include "adv/SaveReplay.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "app/dx/D3DFont.h"
#include "app/dx/DIApplication.h"
#include "app/dx/GDIPLUS.h"
#include "script/ScriptProcess.h"
#include "script/ScriptRunner.h"
#include "script_api/ScriptApi.h"
#include "tests/adv/AdvFixture.h"

class ServicesProcessTest : public AdvTest {
 protected:
  void SetUp() override {
    AdvTest::SetUp();
    StartDevice(1024, 576);
    ASSERT_TRUE(GDIPLUS::Initialize());
    Settings() = MainSettings{};
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    ResetScriptInitDone();
    std::filesystem::create_directories(testkit::ProgramFolder() / "script");
    testkit::WriteBytes(testkit::ProgramFolder() / "script" / "_global.scb", "-- none\n");
    InstallScriptApi();
    InstallAdventureProcess();
    ClearBacklog();
  }
  void TearDown() override {
    DIapp.reset();
    ReleaseScriptRunner();
    ReleaseAllProcesses();
    SetScriptApiRegistrar(nullptr);
    SetScriptProcessBehaviour(nullptr);
    SetCommandSeams(nullptr);
    SetReadingSeams(nullptr);
    ReleaseAdventureServices();
    ClearBacklog();
    ResetReplayState();
    ClearLinks();
    ReleaseAllFonts();
    AdvTest::TearDown();
    ShutdownGdiplus();
  }
  /// Counts a poll of the input, as the frame step's poll does, for tests that set the states by hand: a
  /// press is the poll's that reads it.
  static void CountPoll() {
    if (++DIapp->PollCounter == 0) DIapp->PollCounter = 1;
  }
};
