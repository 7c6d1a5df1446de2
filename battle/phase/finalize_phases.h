#pragma once
// The settling of an action or an upkeep (the finalize phase's frame) and
// the small phases that hold the tree meanwhile: one that waits until a
// unit's body is idle, and one that runs an entry of the battle script
// through the engine root's script queue and waits until the script has
// returned.

#include <cstdint>
#include <functional>
#include <memory>

#include "battle/system/phase_tree.h"
#include "battle/system/records.h"
#include "engine/SystemRoot.h"

namespace kestrin::battle {

/// The battle texts of the level captions: a level that rose, one that fell.
inline constexpr int32_t finalize_text_level_rose = 125;
inline constexpr int32_t finalize_text_level_fell = 124;
/// The script entry a low-life entry calls, and the script that holds it.
inline constexpr const char* low_life_label = "low_life";
inline constexpr const char* low_life_script = "main";

/// The finalize phase's frame: its steps from the first each time it is top; a step that pushes a
/// child leaves (the consumed flag), the last ends the phase (true). False when not top.
bool update_finalize(finalize_phase_t& phase, double seconds, bool consumed, bool top);
/// The battle text of a level caption: the rise's when the old level is below the new one, taken
/// unsigned, else the fall's.
int32_t level_caption_text(int32_t old_level, int32_t new_level);
/// Whether a low-life entry of the unit id and threshold fires now.
bool low_life_fires(const system_t& battle, int32_t id, float threshold);
/// The key of the low-life script for the unit id: sets the script variables "BtlArg0" (the stage),
/// "BtlArg1" (the stage argument) and "Code" (the id) when it is asked.
std::function<system::script_key_t()> low_life_script_key(system_t& battle, int32_t id);

/// The construction record of a wait for a unit's body.
struct wait_puppet_args_t : phase_args_t {
  std::shared_ptr<unit_t> unit;
};

/// Holds the tree while its unit's body is busy; ends once the unit is gone, bodiless or idle.
class wait_puppet_phase_t : public phase_t {
 public:
  explicit wait_puppet_phase_t(const wait_puppet_args_t& args) : phase_t(args), unit(args.unit) {}
  bool update(double seconds, bool consumed, bool top) override;

  std::weak_ptr<unit_t> unit;
};

/// A phase that starts a script the first time it is top and ends once the engine root has no
/// script running or queued.
class script_phase_t : public phase_t {
 public:
  using phase_t::phase_t;
  void on_top(bool top) override;
  bool update(double seconds, bool consumed, bool top) override;
  /// Queues the script; whether one was queued.
  virtual bool start_script() { return false; }
  /// Called as the phase ends.
  virtual void on_script_end() {}

  bool start_pending = true;
  bool running = false;
};

/// The construction record of a custom script: the key's maker and what runs at the end.
struct custom_script_args_t : phase_args_t {
  std::function<system::script_key_t()> script_key;
  std::function<void()> on_end;
};

/// Runs the script its key's maker names (nothing for an empty maker).
class custom_script_phase_t : public script_phase_t {
 public:
  explicit custom_script_phase_t(const custom_script_args_t& args)
      : script_phase_t(args), script_key(args.script_key), on_end(args.on_end) {}
  bool start_script() override;
  void on_script_end() override;

  std::function<system::script_key_t()> script_key;
  std::function<void()> on_end;
};

}  // namespace kestrin::battle
