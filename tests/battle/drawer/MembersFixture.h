#pragma once
// A battle process built with the drawer maker that start-up installs, on a
// device of the given size, for the tests of the members the maker builds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/Process.h"
#include "app/dx/D3DApplication.h"
#include "battle/drawer/drawer_bases.h"
#include "battle/system/battle_record.h"
#include "battle/system/system.h"
#include "tests/testkit/AppDevice.h"

template <uint32_t Width, uint32_t Height>
class InstalledMembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testkit::StartApplication(Width, Height));
    kestrin::reset_battle_record();
    kestrin::battle::install_battle_drawers();
    battle = CreateProcess<kestrin::battle::system_t>(std::make_shared<kestrin::network_t>(), "battle_script");
  }
  void TearDown() override {
    if (battle) DeleteProcess(battle);
    kestrin::battle::set_battle_drawers(nullptr);
    kestrin::reset_battle_record();
    DestroyD3DApplication();
  }
  kestrin::battle::system_t* battle = nullptr;
};
