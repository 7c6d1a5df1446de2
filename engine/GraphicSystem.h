#pragma once
// The engine's frame-level graphics object: it brackets every frame the
// engine draws, putting the device into a known default state (saving what
// was there), setting target, view and projection from the frame camera and
// perspective and clearing; at the end it draws the black border bars and
// gives the device back its saved state. Pairs nest; only the outer one works.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "engine/RenderStateScope.h"
#include "platform/d3d9/Device.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin {

/// Holds the process-wide active instance of a class.
template <typename T>
class active_object_t {
 public:
  // The base pointer is kept: while the base is built or destroyed there is
  // no whole T to cast to.
  active_object_t() { active_ = this; }
  active_object_t(const active_object_t&) = delete;
  active_object_t& operator=(const active_object_t&) = delete;
  /// Makes this object the active one.
  virtual void activate() { active_ = this; }
  /// Clears the active pointer when it is this object.
  virtual ~active_object_t() {
    if (active_ == this) active_ = nullptr;
  }
  /// The active instance, or null.
  static T* active() { return static_cast<T*>(active_); }

 private:
  static inline active_object_t* active_ = nullptr;
};

namespace graphic {

/// A pre-transformed bar vertex (XYZRHW | DIFFUSE, 20 bytes).
struct bar_vertex_t {
  float x, y, z, rhw;
  uint32_t color;
};

/// The device state saved by a frame's reset, each item only when its read succeeded.
class device_state_t {
 public:
  /// Render states, sampler and texture-stage states of the default tables.
  static constexpr size_t kRenderStateRows = 26, kSamplerRows = 13, kTextureStageRows = 17;

  /// Saves and sets the default state (restoring first when a reset is in force).
  void reset();
  /// Sets every saved value back; with release, ends the reset and drops held references.
  void restore(bool release);
  /// Whether a reset is in force.
  bool saved() const { return saved_; }

  std::optional<uint32_t> render_states[kRenderStateRows];
  std::optional<uint32_t> sampler_states[kSamplerRows][2];
  std::optional<uint32_t> texture_stage_states[kTextureStageRows][2];
  std::optional<std::shared_ptr<D3DLIGHT9>> light0;
  std::optional<int32_t> light0_enable;
  std::optional<std::shared_ptr<IDirect3DSurface9>> render_target0;
  std::optional<std::shared_ptr<IDirect3DBaseTexture9>> texture0;
  struct stream_t {
    std::shared_ptr<IDirect3DVertexBuffer9> buffer;
    uint32_t offset = 0, stride = 0;
  };
  std::optional<stream_t> stream0;
  std::optional<uint32_t> stream0_frequency;
  std::optional<std::shared_ptr<IDirect3DIndexBuffer9>> indices;
  std::optional<uint32_t> fvf;
  std::optional<std::shared_ptr<D3DMATERIAL9>> material;
  std::optional<std::shared_ptr<raw_blend_t>> blend;

 private:
  bool saved_ = false;
};

/// One row of the default render-state table.
struct render_state_row_t {
  D3DRENDERSTATETYPE state;
  uint32_t value;
};
/// One row of the default sampler or texture-stage table.
template <typename Type>
struct stage_row_t {
  Type type;
  uint32_t stage0, stage1;
};
/// The default render-state table (26 rows).
const std::vector<render_state_row_t>& default_render_states();
/// The default sampler-state table (13 rows; filters from the screen layout when first built).
const std::vector<stage_row_t<D3DSAMPLERSTATETYPE>>& default_sampler_states();
/// The default texture-stage table (17 rows).
const std::vector<stage_row_t<D3DTEXTURESTAGESTATETYPE>>& default_texture_stage_states();

/// The transform record kept for the scenes.
struct transform_record_t {
  std::shared_ptr<D3DXMATRIX> first, second;
  bool changed = true;
  int32_t mode = 2;
  uint32_t marker = 0x7fffffff;
  std::list<std::shared_ptr<D3DXMATRIX>> list_a, list_b;
};

/// The engine's graphics system.
class system_t : public active_object_t<system_t> {
 public:
  /// Throws when there is no Direct3D application object or device.
  explicit system_t(void* owner);
  ~system_t() override;
  /// Opens a frame (only the outermost pair works); 0 clear flags: no clear. Always true.
  bool begin_frame(uint32_t clearFlags);
  /// Closes a frame: draws the bars and restores the device at the outermost;
  /// an end without an open frame does nothing.
  void end_frame();
  void activate() override { active_object_t<system_t>::activate(); }

  /// The owner record given to the constructor.
  void* owner() const { return owner_; }
  /// A non-owning shared pointer to this system.
  const std::shared_ptr<system_t>& self() const { return self_; }
  /// The saved device state.
  const device_state_t& device_state() const { return state_; }
  /// Whether the bars are drawn.
  bool bars_enabled = true;
  /// The 12 bar vertices, or empty.
  const std::vector<bar_vertex_t>& bar_vertices() const { return bars_; }
  /// The transform record.
  transform_record_t& transforms() { return transforms_; }
  /// Open frames.
  int32_t nesting() const { return nesting_; }

 private:
  void* owner_;
  std::shared_ptr<system_t> self_;
  device_state_t state_;
  std::vector<bar_vertex_t> bars_;
  transform_record_t transforms_;
  int32_t nesting_ = 0;
};

}  // namespace graphic
}  // namespace kestrin
