// The seam census: the program's own start-up wiring, run without a window,
// leaves at their defaults exactly the seams the kept list names. Installing
// a seam removes its line from tests/data/seam_census.txt.

#include "tests/game/SeamCensus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "adv/AdventureServices.h"
#include "app/FrameServices.h"
#include "app/Startup.h"
#include "battle/system/unit_body.h"
#include "battle/system/unit_puppet.h"
#include "game/GameProgram.h"
#include "game/GameSeams.h"
#include "script/ScriptRunner.h"

namespace {

std::vector<std::string> KeptList(const char* path = "tests/data/seam_census.txt") {
  std::ifstream in(path);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    names.push_back(line);
  }
  return names;
}

TEST(SeamCensus, TheSeamsStartUpLeavesAtTheirDefaultsAreTheKeptList) {
  // velmo's own start-up host, through the installation start-up runs once the device stands.
  // From a program that has installed nothing yet (the adventure installs its links only then).
  ReleaseAdventureServices();
  ResetFrameServices();
  const std::unique_ptr<StartupHost> host = MakeGameStartupHost();
  ASSERT_TRUE(InstallProgramSeams(*host));

  const std::vector<std::string> kept = KeptList();
  ASSERT_FALSE(kept.empty()) << "tests/data/seam_census.txt is missing";
  const std::vector<std::string> waiting = SeamsAtDefault();
  std::string now;
  for (const std::string& name : waiting) now += name + "\n";
  EXPECT_EQ(waiting, kept) << "the seams still at their defaults are now:\n" << now;
  // The tests after this one in the same process start, as it did, from a program with nothing installed.
  ReleaseGameSeams();
  ReleaseScriptRunner();
  ReleaseAdventureServices();
  ResetFrameServices();
}

// The body services are told apart by their type: a service that derives from the stand-in services
// (overriding one method and inheriting the rest) is still counted as waiting; one that answers every
// request itself is installed.
struct OneMethodBody : kestrin::battle::standin_body_services_t {
  void show_popup(kestrin::battle::unit_t&, const std::string&) override {}
};

TEST(SeamCensus, BodyServicesCountAsInstalledOnlyWhenTheyStandInForNothing) {
  const std::string name = "kestrin::battle::set_unit_body_services";
  const auto waiting = [&] {
    const std::vector<std::string> names = SeamsAtDefault();
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  kestrin::battle::set_unit_body_services(nullptr);
  EXPECT_TRUE(waiting()) << "the stand-in services the program starts with";
  OneMethodBody partial;
  kestrin::battle::set_unit_body_services(&partial);
  EXPECT_TRUE(waiting()) << "a stand-in service with one method of its own";
  kestrin::battle::skin_body_services_t skins;
  kestrin::battle::set_unit_body_services(&skins);
  EXPECT_FALSE(waiting()) << "skin bodies answer every request";
  kestrin::battle::set_unit_body_services(nullptr);
  EXPECT_TRUE(waiting());
}

TEST(SeamCensus, TheKeptListNamesOnlyCensusSeamsOnceEach) {
  const std::vector<std::string> census = CensusSeams();
  std::vector<std::string> kept = KeptList();
  for (const std::string& name : kept)
    EXPECT_NE(std::find(census.begin(), census.end(), name), census.end()) << name;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
}

TEST(SeamCensus, TheReadmesWhatItDoesNotDoYetNamesEveryWaitingSeam) {
  std::ifstream in("README.md");
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t from = readme.find("## What it does not do");
  ASSERT_NE(from, std::string::npos);
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  for (const std::string& name : KeptList()) {
    const size_t colons = name.rfind("::");
    const std::string shortName = colons == std::string::npos ? name : name.substr(colons + 2);
    const bool named = section.find("`" + name + "`") != std::string::npos ||
                       section.find("`" + shortName + "`") != std::string::npos;
    EXPECT_TRUE(named) << name << " is waiting but the README does not say so";
  }
}

}  // namespace
