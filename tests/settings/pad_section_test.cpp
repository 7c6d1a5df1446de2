// The game pad section: the stored choice read back, the ports and the
// virtual controllers SDL attaches listed in joystick order, the choice
// written as a port or a controller identity, and "PadState" kept at 0
// while the devices are listed.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/RegistrySettings.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"
#include "settings/PadSection.h"
#include "tests/testkit/InputFeed.h"

namespace {

using namespace pad_section;

// Drives pad_section_t without a window: a test writes registry values, sets a box selection,
// calls OnCommand and then reads back the boxes and the registry. Init fills the section from what
// is stored, choosing the second mode lists the devices, and a change in the list box writes
// PadIdentity. The listing calls the static ListingProbe on its way, which lets a test look at
// PadState at that moment or throw. Registry values and the probe outlive a section, so the
// fixture resets both.
constexpr uint32_t kPadAbsent = 0xABCD;
uint32_t StoredPad(const char* name) { return RegReadMainDword(name, kPadAbsent); }

class PadSectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetPadSettings(); }
  // Probes capture a test's locals by reference, and those are gone once the test body returns, so
  // the probe has to be removed before another section lists anything.
  void TearDown() override {
    ResetPadSettings();
    pad_section_t::ListingProbe() = nullptr;
  }
  // The boxes hold ANSI text; converting it lets the tests compare with UTF-8 literals.
  static std::vector<std::string> Texts(const std::vector<combo_entry_t>& box) {
    std::vector<std::string> texts;
    for (const combo_entry_t& e : box) texts.push_back(win32::AnsiToUtf8(e.text));
    return texts;
  }
};

TEST_F(PadSectionTest, StoredIdentitiesByTheirSize) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int kind;
  };
  // The size alone tells the kinds apart: 4 bytes are a port number, low byte first, so {2, 0, 0,
  // 0} reads as 2; 16 bytes are a controller identity; 3 or 20 bytes are neither.
  const Case cases[] = {
      {"a port", {2, 0, 0, 0}, kPortChoice},
      {"a controller", std::vector<uint8_t>(16, 7), kControllerChoice},
      {"3 bytes", {1, 2, 3}, kNoIdentity},
      {"20 bytes", std::vector<uint8_t>(20, 1), kNoIdentity},
  };
  for (const Case& c : cases) {
    RegWriteValue(win32::HKEY_CURRENT_USER, kMainKey, "PadIdentity", win32::REG_BINARY, c.bytes.data(),
                  static_cast<uint32_t>(c.bytes.size()));
    pad_choice_t choice = ReadPadIdentity(1);
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    if (c.kind == kPortChoice) { EXPECT_EQ(choice.port, 2u); }
    // With the argument 0 the result is kNoChoice, whatever bytes are stored.
    EXPECT_EQ(ReadPadIdentity(0).kind, kNoChoice) << c.what;
  }
}

// The numbers 3, 1, 3 come out as 1, 3, 3, and the two equal ones keep the order they came in, so
// the sort has to be stable.
TEST_F(PadSectionTest, ControllersAreOrderedByTheirNumbers) {
  std::vector<pad_entry_t> controllers(3);
  controllers[0].joystickNumber = 3;
  controllers[0].instance.tszInstanceName = "three";
  controllers[1].joystickNumber = 1;
  controllers[1].instance.tszInstanceName = "one";
  controllers[2].joystickNumber = 3;
  controllers[2].instance.tszInstanceName = "three again";
  SortControllers(&controllers);
  EXPECT_EQ(controllers[0].instance.tszInstanceName, "one");
  EXPECT_EQ(controllers[1].instance.tszInstanceName, "three");
  EXPECT_EQ(controllers[2].instance.tszInstanceName, "three again");
}

TEST_F(PadSectionTest, AutomaticListsNothing) {
  bool listed = false;
  pad_section_t::ListingProbe() = [&] { listed = true; };
  pad_section_t section;
  section.Init();
  EXPECT_EQ(Texts(section.modes), (std::vector<std::string>{"自動", "選ぶ"}));
  EXPECT_EQ(section.modeSelection, 0);
  EXPECT_FALSE(section.listEnabled);
  EXPECT_TRUE(section.list.empty());
  EXPECT_FALSE(listed);
}

TEST_F(PadSectionTest, WithoutPadsTheModeIsOff) {
  // PadEnable 0 wins over PadState 1: the stored wish to choose neither enables the boxes nor
  // fills the list.
  RegWriteDword(0, kMainKey, "PadEnable");
  RegWriteDword(1, kMainKey, "PadState");
  pad_section_t section;
  section.Init();
  EXPECT_FALSE(section.modeEnabled);
  EXPECT_FALSE(section.listEnabled);
  EXPECT_TRUE(section.list.empty());
}

TEST_F(PadSectionTest, ChoosingListsPortsAndControllersWithPadStateZeroMeanwhile) {
  testkit::VirtualPad stick = testkit::VirtualPad::Joystick(2, 4, 0);
  ASSERT_TRUE(stick.Attached());
  std::vector<uint32_t> stateWhileListing;
  pad_section_t::ListingProbe() = [&] { stateWhileListing.push_back(StoredPad("PadState")); };
  pad_section_t section;
  section.Init();
  section.modeSelection = 1;
  // The selection has to be set before the notification, because the command carries no row of its
  // own.
  section.OnCommand(kModeBox, 1);
  ASSERT_EQ(stateWhileListing.size(), 1u);
  EXPECT_EQ(stateWhileListing[0], 0u);
  EXPECT_EQ(StoredPad("PadState"), 1u);
  std::vector<std::string> texts = Texts(section.list);
  ASSERT_EQ(texts.size(), 6u);  // four ports, the stick, the request to choose
  EXPECT_EQ(texts[0], "XInput: Port 1　");
  EXPECT_EQ(texts[3], "XInput: Port 4　");
  EXPECT_EQ(texts[5], "選択してください");
  EXPECT_EQ(section.listSelection, 5);
  EXPECT_TRUE(section.listEnabled);

  // Port 2 stores the DWORD 1.
  section.listSelection = 1;
  section.OnCommand(kListBox, 1);
  EXPECT_EQ(StoredPad("PadIdentity"), 1u);
  // The row must be found again from the stored value, here 1 for the second port.
  section.Fill();
  EXPECT_EQ(section.listSelection, 1);

  // The stick stores its 16 identity bytes and is found again.
  section.listSelection = 4;
  section.OnCommand(kListBox, 1);
  uint8_t bytes[16] = {};
  uint32_t size = 0;
  ASSERT_TRUE(RegReadBinary(win32::HKEY_CURRENT_USER, kMainKey, "PadIdentity", bytes, sizeof bytes, &size));
  EXPECT_EQ(size, 16u);
  section.Fill();
  EXPECT_EQ(section.listSelection, 4);
}

TEST_F(PadSectionTest, AListingThatThrowsStillLeavesPadStateOne) {
  RegWriteDword(1, kMainKey, "PadState");
  // The exception must not leave Init. The four ports are gathered before the probe runs, so 4
  // ports and the request make 5 rows.
  pad_section_t::ListingProbe() = [] { throw std::runtime_error("driver gone"); };
  pad_section_t section;
  section.Init();
  EXPECT_EQ(StoredPad("PadState"), 1u);
  EXPECT_EQ(section.list.size(), 5u);  // the ports gathered before it stopped and the request
}

TEST_F(PadSectionTest, NoFillWhileTheSectionIsBeingFilled) {
  RegWriteDword(1, kMainKey, "PadState");
  pad_section_t section;
  int nested = 0;
  pad_section_t::ListingProbe() = [&] {
    ++nested;
    section.Fill();  // re-entry while listing: nothing happens
  };
  section.Init();
  // Without the guard the inner Fill would call the probe again, without end. The guard is static,
  // so it must return to 0 or it would outlast this section.
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(pad_section_t::Guard(), 0);
}

}  // namespace
