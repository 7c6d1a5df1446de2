#include "battle/system/script_entry.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/Process.h"
#include "battle/system/battle_record.h"
#include "battle/system/services.h"
#include "battle/system/system.h"
#include "engine/LogStream.h"
#include "engine/SkinField.h"
#include "foundation/data_file.h"

namespace kestrin::battle {

namespace {

// Runs an operation on the running battle.
template <typename F>
bool entry_on_battle(F&& operation) {
  system_t* battle = find_battle_process();
  if (!battle) {
    log_no_battle();
    return false;
  }
  return guarded_request([&] {
    operation(*battle);
    return true;
  }, false);
}

}  // namespace

system_t* find_battle_process() { return dynamic_cast<system_t*>(current_battle()); }

bool create_battle(const char* name) {
  seed_battle_random();
  auto net = std::make_shared<network_t>();
  system_t* battle = CreateProcess<system_t>(std::move(net), std::string(name ? name : ""));
  return battle != nullptr;
}

bool create_battle_guarded(const char* name) {
  try {
    // The battle's objects land between throw-away blocks, so their places differ from run to run.
    const heap_padding_t padding;
    return create_battle(name);
  } catch (const std::bad_alloc&) {
    // An allocation that gives nothing is a plain false.
    return false;
  } catch (const std::exception& e) {
    kestrin::log_line() << "error: " << e.what();
  } catch (...) {
    kestrin::log_line() << "error: unknown exception.";
  }
  return false;
}

bool load_battle_stage(int32_t stage, bool variant) {
  bool read = false;
  return entry_on_battle([&](system_t& b) {
    const heap_padding_t padding;
    read = b.load_stage(stage, variant);
  }) && read;
}

bool load_battle_field(const char*) {
  if (!find_battle_process()) {
    log_no_battle();
    return false;
  }
  return true;
}

bool show_battle() {
  return entry_on_battle([](system_t& b) { b.show(); });
}

bool run_battle() {
  return entry_on_battle([](system_t& b) { b.run(); });
}

bool request_next_frame_step() {
  // The root's first-frame flag is the one that makes its next update take exactly 1/60 s and then clears.
  return entry_on_battle([](system_t& b) {
    b.first_frame = true;
    // The models loaded since ask for their frame objects now.
    skin_services().arm_flagged_objects();
  });
}

}  // namespace kestrin::battle
