// The seam census: the program's own start-up wiring, run without a window,
// leaves at their defaults exactly the seams the kept list names. Installing
// a seam removes its line from tests/data/seam_census.txt.

#include "game/SeamCensus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "adv/AdventureServices.h"
#include "app/FrameServices.h"
#include "app/StartupServices.h"
#include "game/GameStartup.h"

namespace {

std::vector<std::string> KeptList() {
  std::ifstream in("tests/data/seam_census.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.push_back(line);
  }
  return names;
}

TEST(SeamCensus, TheSeamsStartUpLeavesAtTheirDefaultsAreTheKeptList) {
  // What velmo's start-up installs, in its order: the frame's seams once the device exists, the
  // settings hooks, the subsystems, and the voice settings once the script host exists.
  ResetFrameServices();
  InstallStartupFrameServices();
  InstallGameFrameServices();
  InstallGameSettingHooks();
  InstallGameServices();
  if (AdventureServices* services = AdvServices()) services->LoadVoiceSettings();

  const std::vector<std::string> kept = KeptList();
  ASSERT_FALSE(kept.empty()) << "tests/data/seam_census.txt is missing";
  const std::vector<std::string> waiting = SeamsAtDefault();
  std::string now;
  for (const std::string& name : waiting) now += name + "\n";
  EXPECT_EQ(waiting, kept) << "the seams still at their defaults are now:\n" << now;
}

TEST(SeamCensus, TheKeptListNamesOnlyCensusSeamsOnceEach) {
  const std::vector<std::string> census = CensusSeams();
  std::vector<std::string> kept = KeptList();
  for (const std::string& name : kept)
    EXPECT_NE(std::find(census.begin(), census.end(), name), census.end()) << name;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
}

}  // namespace
