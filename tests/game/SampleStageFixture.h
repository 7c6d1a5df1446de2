#pragma once
// The sample's battle on the program's wiring, for the tests that run its
// first stage: the sample pack mounted, start-up's services installed, the
// story's script host made, every table read afresh and the seeds fixed as a
// new run gives them. For the tests that keep pictures of it: the battle's
// frame drawn and read back, and the menus' screen made the shot's.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adv/Layer.h"
#include "app/dx/D3DApplication.h"
#include "app/dx/D3DFont.h"
#include "app/dx/GDIPLUS.h"
#include "app/MainSettings.h"
#include "app/Process.h"
#include "battle/action/puppet.h"
#include "battle/phase/message_phases.h"
#include "battle/system/battle_record.h"
#include "battle/system/battle_seeds.h"
#include "battle/system/data_tables.h"
#include "battle/system/map_table.h"
#include "battle/system/script_entry.h"
#include "battle/system/system.h"
#include "battle/system/tables.h"
#include "battle/system/unit.h"
#include "battle/turn/crt_rand.h"
#include "battle/turn/pc_main_phase.h"
#include "battle/turn/system_menu.h"
#include "effect/Effect.h"
#include "engine/RenderStateScope.h"
#include "engine/Skin.h"
#include "foundation/FileKind.h"
#include "foundation/PackArchive.h"
#include "foundation/Random.h"
#include "game/GameStartup.h"
#include "menu/Menu2Widgets.h"
#include "menu/MenuSettings.h"
#include "script/ScriptRunner.h"
#include "tests/testkit/AppDevice.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ReferencePicture.h"
#include "tests/testkit/Sandbox.h"

namespace sample_stage {

/// The sample pack's battle with start-up's wiring; each test starts as a new run of the program.
class SampleStageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ClearProgramFolder();
    ASSERT_TRUE(StartDevice());
    std::filesystem::copy_file(testkit::SamplePak(), testkit::ProgramFolder() / "sample.pak");
    MountPacks(GetFilePath(file_kind::kRoot, "*.pak"));
    while (!AllPacksMounted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    InstallGameServices();
    // The story's script state with the sample's shared functions: the monsters take their
    // individual values from it.
    ReleaseScriptRunner();
    ASSERT_TRUE(CreateScriptHost());
    // Every table read afresh from the pack, as in a new run.
    kestrin::battle::set_tables(&tables_);
    kestrin::battle::race_table().reset("btlRace");
    kestrin::battle::unit_table().reset("btlUnit");
    kestrin::battle::reset_btl_map_table();
    kestrin::reset_battle_record();
    // A new run has no retry copy, and the settings a test changes go back when it ends.
    kestrin::discard_retry();
    saved_settings_ = Settings();
    testkit::ResetLog();
    // The computer's decisions draw from the battle's seeds and the run's `rand` sequence, the
    // battle's own seed and the bodies' idle speeds from the global generator: all as a new run
    // with a fixed seed gives them.
    // The sample's script draws the monsters' individual values from the C library's generator:
    // from its first state, as a fresh run does, whichever test ran before.
    std::srand(1);
    seeds_ = std::make_unique<kestrin::battle::numbered_seed_source_t>(74);
    kestrin::battle::set_battle_seed_source(seeds_.get());
    kestrin::battle::crt_rand().state = kestrin::battle::crt_rand_t::initial_state;
    seeds_->seed(GlobalRandom());
  }
  void TearDown() override {
    kestrin::terminate_battle();
    kestrin::battle::set_battle_seed_source(nullptr);
    seeds_.reset();
    ReleaseScriptRunner();
    // A battle that ended captured its last frame into a story layer: the layer's texture goes
    // with the device, so the layer goes first.
    CEffect::DeleteAll();
    RemoveLayers(nullptr);
    kestrin::reset_battle_record();
    kestrin::discard_retry();
    Settings() = saved_settings_;
    kestrin::battle::set_tables(nullptr);
    kestrin::battle::race_table().reset("btlRace");
    kestrin::battle::unit_table().reset("btlUnit");
    kestrin::battle::reset_btl_map_table();
    DestroyD3DApplication();
    ClearPacks();
  }

  /// The device the battle draws with: one that draws nothing unless a test reads its frames.
  virtual ::testing::AssertionResult StartDevice() { return testkit::StartApplication(1024, 576); }

  /// The first stage loaded into a new battle, not yet shown or run; null (with the test failed)
  /// when a step answers false.
  kestrin::battle::system_t* LoadFirstStage() {
    if (!kestrin::battle::create_battle_guarded("battle")) {
      ADD_FAILURE() << "no battle: " << testkit::LogText();
      return nullptr;
    }
    kestrin::battle::system_t* battle = kestrin::battle::find_battle_process();
    if (!battle || !kestrin::battle::load_battle_stage(1, false)) {
      ADD_FAILURE() << "the first stage did not load: " << testkit::LogText();
      return nullptr;
    }
    return battle;
  }
  /// The first stage made, loaded, shown and run as the story does it; null (with the test failed)
  /// when a step answers false.
  kestrin::battle::system_t* RunFirstStage() {
    kestrin::battle::system_t* battle = LoadFirstStage();
    if (!battle || !kestrin::battle::show_battle() || !kestrin::battle::run_battle()) {
      ADD_FAILURE() << "the first stage did not run: " << testkit::LogText();
      return nullptr;
    }
    return battle;
  }

  /// The pack's tables; a test may give texts the sample lacks.
  struct sample_tables_t : kestrin::battle::data_tables_t {
    std::optional<std::string> text_entry(int32_t id) override {
      if (const auto found = texts.find(id); found != texts.end()) return found->second;
      return kestrin::battle::data_tables_t::text_entry(id);
    }
    std::map<int32_t, std::string> texts;
    std::optional<float> config_entry(int32_t id) override {
      if (const auto found = config.find(id); found != config.end()) return found->second;
      return kestrin::battle::data_tables_t::config_entry(id);
    }
    /// Tunables a test gives in place of the pack's.
    std::map<int32_t, float> config;
  };
  sample_tables_t tables_;
  std::unique_ptr<kestrin::battle::numbered_seed_source_t> seeds_;
  MainSettings saved_settings_;
};

// ---- the player's frames ----

/// The phase at the front of the battle's tree.
inline std::shared_ptr<kestrin::battle::phase_t> FrontLeaf(kestrin::battle::system_t& battle) {
  bool first = true;
  return battle.phases.root ? battle.phases.root->first_leaf(first) : nullptr;
}
/// The phase at the front of the phases under `phase` (the phase itself when it has none).
inline std::shared_ptr<kestrin::battle::phase_t> FrontLeaf(kestrin::battle::phase_t& phase) {
  bool first = true;
  return phase.first_leaf(first);
}
/// The front leaf of a battle or a phase as a `Phase`; null when it is of another kind.
template <class Phase, class Tree>
std::shared_ptr<Phase> FrontLeafAs(Tree& tree) {
  return std::dynamic_pointer_cast<Phase>(FrontLeaf(tree));
}

/// The player's way to end the turn, one step a call: cancel on the ready main phase, the system
/// menu's "turn end", yes to the question.
inline void EndPlayerTurn(kestrin::battle::system_t& battle) {
  namespace kb = kestrin::battle;
  const std::shared_ptr<kb::phase_t> leaf = FrontLeaf(battle);
  if (auto main = std::dynamic_pointer_cast<kb::pc_main_phase_t>(leaf); main && main->ready)
    main->on_cancel();
  else if (auto menu = std::dynamic_pointer_cast<kb::sys_command_phase_t>(leaf); menu && menu->menu)
    menu->on_row_decided(*menu->turnend_row);
  else if (auto question = std::dynamic_pointer_cast<kb::yes_no_phase_t>(leaf))
    question->on_yes();
}

/// One frame of the running battle through the engine root, as the program's frame runs it; a message
/// waiting for the player (the stage's text at a turn's placements) is read and closed first, and a
/// script the battle called runs its step as the story's script process would.
inline void PlayerFrame(kestrin::battle::system_t& battle, bool end_turns = true) {
  namespace kb = kestrin::battle;
  if (auto message = std::dynamic_pointer_cast<kb::modal_message_phase_t>(FrontLeaf(battle))) message->on_decide();
  if (end_turns) EndPlayerTurn(battle);
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  RunProcessUpdate(&battle, 1.0 / 60.0);
  device.EndScene();
  if (kb::find_battle_process() == &battle && battle.script_running) RunScript();
}

/// The player's main phase once it waits with nothing over it (the test failed when it never does).
inline std::shared_ptr<kestrin::battle::pc_main_phase_t> ReadyPlayerMain(kestrin::battle::system_t& battle) {
  std::shared_ptr<kestrin::battle::pc_main_phase_t> main;
  for (int frame = 0; frame < 1500 && !(main && main->ready && main->children.empty()); ++frame) {
    PlayerFrame(battle, false);
    main = std::dynamic_pointer_cast<kestrin::battle::pc_main_phase_t>(battle.phases.root);
  }
  if (!(main && main->ready)) ADD_FAILURE() << "the player's main phase never got ready: " << testkit::LogText();
  return main;
}

/// The battle's first unit of the race, or null.
inline std::shared_ptr<kestrin::battle::unit_t> UnitOfRace(kestrin::battle::system_t& battle, int32_t race) {
  for (const auto& u : battle.units)
    if (u && u->race == race) return u;
  return nullptr;
}

// ---- pictures ----

/// A fixture of the sample battle on a device that draws, at a size small enough to keep its pictures.
template <class Fixture>
class Drawn : public Fixture {
 protected:
  static constexpr uint32_t kShotWidth = 512, kShotHeight = 288;
  ::testing::AssertionResult StartDevice() override {
    // The kept pictures are drawn with the device's own texture filters, whatever an earlier test of
    // the binary installed (start-up's settings hook applies the user's).
    saved_filters_ = std::exchange(kestrin::graphic::texture_filters_hook(), nullptr);
    return testkit::StartDrawingApplication(screen_, kShotWidth, kShotHeight);
  }
  void TearDown() override {
    Fixture::TearDown();
    kestrin::graphic::texture_filters_hook() = std::move(saved_filters_);
  }
  /// Whether a shot matches the kept picture of the name: every channel within 16, but for a
  /// thousandth of the pixels.
  static ::testing::AssertionResult MatchesKept(const std::vector<uint32_t>& pixels,
                                                const std::string& name) {
    return testkit::MatchesReference(*D3dapp->Device, pixels, kShotWidth, kShotHeight, name, 16,
                                     pixels.size() / 1000);
  }

  testkit::ScreenWindow screen_;
  std::function<void(uint32_t)> saved_filters_;
};

/// Advances the battle's units' skins by a frame, as the root's frame advances them.
inline void AdvanceSkins(kestrin::battle::system_t& battle) {
  for (const auto& u : battle.units)
    if (auto* body = dynamic_cast<kestrin::battle::field_puppet_t*>(u->puppet().get()); body && body->skin)
      body->skin->advance(1.0 / 60.0);
}

/// The battle's frame read back opaque, with the menus over it when asked (advanced by a frame first
/// when asked).
inline std::vector<uint32_t> Shot(kestrin::battle::system_t& battle, bool menus = false,
                                  bool advance_menus = false) {
  IDirect3DDevice9& device = *D3dapp->Device;
  device.BeginScene();
  battle.Draw();
  if (advance_menus) menu2::CWidgets::Instance().Update(1.0 / 60);
  if (menus) menu2::CWidgets::Instance().DrawAll();
  device.EndScene();
  std::vector<uint32_t> pixels;
  device.ReadBackBuffer(&pixels);
  for (uint32_t& p : pixels) p |= 0xFF000000u;
  return pixels;
}

/// The menus' logical screen made a shot's while it lives, with GDI+ started afresh: glyphs are drawn
/// through it, and fonts looked up before it was up (by earlier frames) are forgotten with its font
/// cache and made again. Leaving, the battle goes first, as its drawers hold fonts; then the menus'
/// screen and what the test kept are put back, and the fonts and GDI+ go.
class ShotScreen {
 public:
  ShotScreen(uint32_t width, uint32_t height) : saved_menus_(GetMenuSettings()) {
    ReleaseAllFonts();
    ShutdownGdiplus();
    started_ = GDIPLUS::Initialize();
    MenuSettings& menus = GetMenuSettings();
    menus.logicalWidth = int(width);
    menus.logicalHeight = int(height);
    menus.screenArea = win32::RECT{0, 0, int(width), int(height)};
    menus.screenScale = double(width) / 1024.0;
  }
  ShotScreen(const ShotScreen&) = delete;
  ShotScreen& operator=(const ShotScreen&) = delete;
  ~ShotScreen() {
    kestrin::terminate_battle();
    GetMenuSettings() = saved_menus_;
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
    ReleaseAllFonts();
    ShutdownGdiplus();
  }

  /// Whether GDI+ started.
  bool Started() const { return started_; }
  /// A value the test changes, put back as it is now on leaving.
  template <class T>
  void Keep(T& value) {
    undo_.push_back([&value, saved = value] { value = saved; });
  }
  /// Something more to undo on leaving, after the battle has gone.
  void OnLeave(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

 private:
  MenuSettings saved_menus_;
  bool started_ = false;
  std::vector<std::function<void()>> undo_;
};

}  // namespace sample_stage
