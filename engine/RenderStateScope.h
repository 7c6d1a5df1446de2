#pragma once
// Save-and-restore objects for Direct3D states: each scope reads a state when
// it is built, sets a new value, and sets the read one back when it ends, last
// saved first. A state whose read fails is neither set nor restored. Also the
// blend record with its ten presets and the primitive-count rule.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/d3d9/Device.h"

namespace kestrin::graphic {

/// The device the scopes work on (the application's), or null.
IDirect3DDevice9* scope_device();

/// Sets the texture filters of stages 0 to the last stage from the program's
/// filter settings; the application installs it (empty: nothing is set).
std::function<void(uint32_t lastStage)>& texture_filters_hook();
/// Calls the texture-filter hook when one is installed.
void set_texture_filters(uint32_t lastStage);

/// A blend: source, destination, operation and preset id (−1 for none).
struct raw_blend_t {
  uint32_t source = 0;
  uint32_t destination = 0;
  uint32_t operation = 0;
  int32_t id = -1;
};

/// Number of blend presets.
inline constexpr int kBlendPresetCount = 10;
/// The engine's normal alpha blend.
inline constexpr int kNormalBlendPreset = 1;

/// The shared preset of an id 0-9.
std::shared_ptr<raw_blend_t> blend_preset(int id);
/// The static default blend {5, 6, 1, 1}.
std::shared_ptr<raw_blend_t> default_blend();
/// Reads the device's blend (a failed read gives 0) and sets the handle to
/// the matching preset 1-9 or a new record with id −1. Always true.
bool current_blend(std::shared_ptr<raw_blend_t>& handle);
/// Sets source blend, destination blend and blend operation from a record.
void apply_blend(const std::shared_ptr<raw_blend_t>& handle);

/// Primitives drawn by n vertices of a primitive type; throws for an unknown type.
uint32_t compute_primitive_count(uint32_t type, uint32_t n);

/// A saved render state.
struct saved_render_state_t {
  D3DRENDERSTATETYPE state = D3DRENDERSTATETYPE(0);
  uint32_t value = 0;
  bool saved = false;
  /// Reads the state; true when the read succeeded.
  bool save(D3DRENDERSTATETYPE which);
  /// Reads the state and, when that succeeded, sets a new value.
  void save_and_set(D3DRENDERSTATETYPE which, uint32_t newValue);
  /// Sets the saved value back when saved.
  void restore() const;
};

/// Saves one render state and sets a new value; sets the saved one back at the end (only what it read).
class render_state_scope_t {
 public:
  render_state_scope_t(D3DRENDERSTATETYPE which, uint32_t value) { saved_.save_and_set(which, value); }
  render_state_scope_t(const render_state_scope_t&) = delete;
  render_state_scope_t& operator=(const render_state_scope_t&) = delete;
  ~render_state_scope_t() { saved_.restore(); }

 private:
  saved_render_state_t saved_;
};

/// Saves a sampler state of a stage; sets it back at the end.
class sampler_state_scope_t {
 public:
  sampler_state_scope_t() = default;
  /// Saves the state (sets nothing).
  sampler_state_scope_t(uint32_t stage, D3DSAMPLERSTATETYPE type) { save(stage, type); }
  sampler_state_scope_t(const sampler_state_scope_t&) = delete;
  sampler_state_scope_t& operator=(const sampler_state_scope_t&) = delete;
  ~sampler_state_scope_t() { end(); }
  /// Reads the state of the stage.
  void save(uint32_t stage, D3DSAMPLERSTATETYPE type);
  /// Sets the state back when saved (once).
  void end();
  /// Whether the read succeeded.
  bool saved() const { return saved_; }

 private:
  D3DSAMPLERSTATETYPE type_ = D3DSAMPLERSTATETYPE(0);
  uint32_t stage_ = 0;
  uint32_t value_ = 0;
  bool saved_ = false;
};

/// Binds a texture to a stage; binds the saved one again at the end.
class texture_scope_t {
 public:
  /// Saves the stage's texture and binds the given one (taking over the reference).
  texture_scope_t(uint32_t stage, std::shared_ptr<IDirect3DBaseTexture9> texture);
  texture_scope_t(const texture_scope_t&) = delete;
  texture_scope_t& operator=(const texture_scope_t&) = delete;
  ~texture_scope_t();
  bool saved() const { return saved_; }

 private:
  uint32_t stage_;
  std::shared_ptr<IDirect3DBaseTexture9> texture_;
  bool saved_ = false;
};

/// Applies a blend; re-applies the saved one at the end.
class blend_scope_t {
 public:
  blend_scope_t() = default;
  /// Saves the current blend and applies the given one.
  explicit blend_scope_t(const std::shared_ptr<raw_blend_t>& blend);
  blend_scope_t(const blend_scope_t&) = delete;
  blend_scope_t& operator=(const blend_scope_t&) = delete;
  ~blend_scope_t() { end(); }
  /// Saves the current blend only.
  void save();
  /// Re-applies the saved blend when saved and drops the handle.
  void end();
  bool saved() const { return saved_; }
  /// The saved blend handle.
  const std::shared_ptr<raw_blend_t>& saved_blend() const { return blend_; }

 private:
  std::shared_ptr<raw_blend_t> blend_;
  bool saved_ = false;
};

/// Saves a light; sets it back at the end.
class light_scope_t {
 public:
  light_scope_t() = default;
  /// Reads the light into a copy of the default light.
  explicit light_scope_t(uint32_t index) { save(index); }
  light_scope_t(const light_scope_t&) = delete;
  light_scope_t& operator=(const light_scope_t&) = delete;
  ~light_scope_t() { end(); }
  /// Reads the light into a copy of the default light (copy on write).
  void save(uint32_t index);
  /// Sets the light back when saved and drops the held record.
  void end();
  bool saved() const { return saved_; }

 private:
  uint32_t index_ = 0;
  std::shared_ptr<D3DLIGHT9> light_;
  bool saved_ = false;
};

/// Saves a light's enable; sets it back at the end.
class light_enable_scope_t {
 public:
  light_enable_scope_t() = default;
  explicit light_enable_scope_t(uint32_t index) { save(index); }
  light_enable_scope_t(const light_enable_scope_t&) = delete;
  light_enable_scope_t& operator=(const light_enable_scope_t&) = delete;
  ~light_enable_scope_t() { end(); }
  /// Reads the light's enable.
  void save(uint32_t index);
  /// Sets the enable back when saved (once).
  void end();
  bool saved() const { return saved_; }

 private:
  uint32_t index_ = 0;
  int32_t enabled_ = 0;
  bool saved_ = false;
};

/// The 2D scope: no culling of the other side, lighting, fog or depth; alpha
/// test and blending on with the normal blend; the program's filters on stage 0.
class render_states_scope_t {
 public:
  render_states_scope_t();
  render_states_scope_t(const render_states_scope_t&) = delete;
  render_states_scope_t& operator=(const render_states_scope_t&) = delete;
  /// Re-applies the blend, then the render states, last saved first.
  ~render_states_scope_t();
  /// The saved render states, in saving order.
  const saved_render_state_t* states() const { return states_; }

 private:
  static constexpr int kStateCount = 9;
  saved_render_state_t states_[kStateCount];
  blend_scope_t blend_;
};

/// The battle drawers' states: alpha blending on, alpha reference 0, alpha
/// function greater, depth test on, depth writes off, fog, lighting and
/// culling off, set in that order and set back in the reverse order.
class render_states_scope7_t {
 public:
  static constexpr int kStateCount = 8;
  render_states_scope7_t();
  render_states_scope7_t(const render_states_scope7_t&) = delete;
  render_states_scope7_t& operator=(const render_states_scope7_t&) = delete;
  ~render_states_scope7_t();
  /// The saved render states, in saving order.
  const saved_render_state_t* states() const { return states_; }

 private:
  saved_render_state_t states_[kStateCount];
};

/// The 3D scope: depth, lighting and blending on; fog, ambient, specular,
/// stage-0 filters, blend and light 0 kept and set back at the end.
class scene_states_scope_t {
 public:
  /// Tag of the form that only saves.
  struct save_only_t {};
  /// Saves and sets.
  scene_states_scope_t();
  /// Saves the same items and sets nothing.
  explicit scene_states_scope_t(save_only_t);
  scene_states_scope_t(const scene_states_scope_t&) = delete;
  scene_states_scope_t& operator=(const scene_states_scope_t&) = delete;
  /// Sets back everything saved, last saved first.
  ~scene_states_scope_t();
  const saved_render_state_t* states() const { return states_; }

 private:
  void save(bool set);
  static constexpr int kStateCount = 16;
  saved_render_state_t states_[kStateCount];
  sampler_state_scope_t samplers_[3];
  blend_scope_t blend_;
  light_scope_t light_;
  light_enable_scope_t light_enable_;
};

}  // namespace kestrin::graphic
