#pragma once
// The SpriteStudio 5 player: plays one animation of a project as a tree of
// textured parts keyed over frames, evaluated into screen-space quads.
// Projects and their images are shared by all players through weak caches.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dx/D3DTexture.h"
#include "engine/ArticulatedProject.h"
#include "platform/d3dx9/D3DXMath.h"

namespace articulated {

class ArticulatedDrawContext;
struct camera_t;
struct float_rect_t;

/// A screen vertex: position-transformed, diffuse, one texture set (28 bytes).
struct screen_vertex_t {
  float x = 0, y = 0, z = 0, rhw = 1;
  uint32_t color = 0xFFFFFFFF;
  float u = 0, v = 0;
};
static_assert(sizeof(screen_vertex_t) == 28);

/// The vertex format of `screen_vertex_t`.
constexpr uint32_t kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

/// The player's blend modes (the draw table's rows); 5 means none set yet.
enum blend_mode_t : int32_t { kModeNone = 0, kModeMix = 1, kModeAdd = 2, kModeSub = 3, kModeMul = 4, kModeUnset = 5 };

/// A cell map of a loaded project with its cells by upper-cased name and its image.
struct cell_map_entry_t {
  const cell_map_t* map = nullptr;
  std::unordered_map<std::string, const cell_t*> cells;
  std::shared_ptr<D3DTextureHolder> texture;  ///< null when the image did not load
  float uv_scale_x = 0, uv_scale_y = 0;
};

/// A part animation linked to its part and to its nearest ancestor's part animation.
struct part_link_t {
  const part_animation_t* animation = nullptr;
  const part_t* part = nullptr;  ///< null when the model has no part of that name
  int32_t parent = -1;           ///< index among the animation's links, or -1
};

/// An animation of a loaded pack.
struct animation_entry_t {
  const animation_t* animation = nullptr;
  std::vector<part_link_t> links;  ///< one per part animation, in file order
};

/// An animation pack of a loaded project.
struct pack_entry_t {
  const anime_pack_t* pack = nullptr;
  std::vector<animation_entry_t> animations;
  std::unordered_map<std::string, size_t> animations_by_name;
  std::vector<const cell_map_entry_t*> cell_maps;  ///< per cell-map name; null when absent
};

/// A loaded project with its look-up tables, shared by every player of it.
struct project_entry_t {
  std::shared_ptr<project_t> records;
  std::vector<pack_entry_t> packs;
  std::unordered_map<std::string, size_t> packs_by_name;
  std::vector<cell_map_entry_t> cell_maps;
  /// Cell maps by the file the project lists (upper-cased, without extension):
  /// two maps may carry the same name inside.
  std::unordered_map<std::string, size_t> cell_maps_by_file;
};

namespace shared {
/// The cached project of a path, or a fresh load; null (and a log line) on failure.
std::shared_ptr<project_entry_t> GetProject(const std::string& path);
/// Entries in the project and image caches (dead ones included until a purge): the count the purge
/// rule compares.
size_t CacheEntryCount();
}  // namespace shared

/// A pack and one of its animations.
struct animation_ref_t {
  const pack_entry_t* pack = nullptr;
  const animation_entry_t* animation = nullptr;
  explicit operator bool() const { return pack && animation; }
};

/// A colour blend of one key or of the interpolated frame.
struct color_blend_t {
  bool per_corner = false;  ///< "vertex" target; else "whole" in corner 0
  struct channel_t {
    float a = 0, r = 0, g = 0, b = 0, rate = 0;
  };
  std::array<channel_t, 4> corners;  ///< LT, RT, LB, RB
};

/// The state of one part animation while a player runs.
struct part_state_t {
  const part_t* part = nullptr;
  int32_t parent = -1;  ///< index among the player's part states
  const part_animation_t* animation = nullptr;
  const cell_map_entry_t* cell_map = nullptr;
  const cell_t* cell = nullptr;
  const keyframe_t* applied_cell_key = nullptr;

  // The attribute values of this frame.
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};  ///< radians
  float scale[2] = {1, 1};
  float alpha = 1;
  float priority = 0;
  bool flip_h = false, flip_v = false;
  bool hide = true;
  bool has_color_blend = false;
  color_blend_t color_blend;
  bool has_corner_offsets = false;
  std::array<float, 8> corner_offsets{};  ///< x, y of LT, RT, LB, RB
  float pivot[2] = {0, 0};
  bool has_size[2] = {false, false};
  float size[2] = {0, 0};
  bool image_flip_h = false, image_flip_v = false;

  D3DXMATRIX local;
  D3DXMATRIX quad;
  const std::array<float, kTagCount>* inherit_rates = nullptr;
  int32_t blend_mode = kModeNone;
  float final_alpha = 1;
  bool corners = false;  ///< five vertices instead of four
  D3DXVECTOR3 positions[5];
  screen_vertex_t vertices[5];
};

/// Plays one SpriteStudio 5 animation.
class CArticulated : public std::enable_shared_from_this<CArticulated> {
 public:
  using Ptr = std::shared_ptr<CArticulated>;
  /// Before a pass is drawn: the show switch (may be changed) and the pass's blend modes.
  std::function<void(const Ptr&, bool&, const std::vector<int32_t>&)> PreDrawHandler;
  /// A blend mode begins (phase 0, returns the mode to apply) or ends (phase 1).
  std::function<int32_t(const Ptr&, int32_t mode, int32_t phase)> BlendHandler;
  /// Before playback advances: the elapsed seconds, which it may change.
  std::function<void(const Ptr&, double&)> UpdateHandler;
  /// The animation ran out without loop; the seconds run past the end.
  std::function<void(const Ptr&, double)> EndHandler;

  /// A player of the project at path (relative paths through the
  /// "articulated\%s" kind), or null with a log line.
  static Ptr Create(const char* path);

  /// Takes the project and chooses its first animation; false without a project.
  bool Load(const std::string& path);
  /// An animation by "pack:animation", by a pack of one animation, in the
  /// current pack, or in the first other pack that has it; none when unknown.
  animation_ref_t FindAnimation(const std::string& name) const;
  /// Starts an animation at the start seconds; false when it is missing, or (with a log line,
  /// and no animation chosen afterwards) when its parts cannot be ordered parents first.
  bool SetAnimation(const animation_ref_t& animation, double startSeconds, bool loop);
  /// Advances playback by the elapsed seconds.
  void Update(double seconds);
  /// Change the object colour (ARGB) or alpha (0..1), recolouring the vertices at once.
  void SetColor(uint32_t argb);
  void SetAlpha(float alpha);
  /// Evaluates the current frame when it changed (before bounds and drawing).
  void EvaluateIfNeeded();
  /// Recomputes the screen vertices from the root placement.
  void TransformToScreen();

  /// Places the root from the world position through the camera (3D mode).
  void UpdateRootPlacement(const camera_t& camera);
  /// The screen rectangle of the parts whose blend mode is in the sorted list.
  float_rect_t GetBounds(const std::vector<int32_t>& modes);
  /// Draws the parts whose blend mode is in the sorted list.
  void Draw(ArticulatedDrawContext& context, const std::vector<int32_t>& modes);

  const std::shared_ptr<project_entry_t>& project() const { return project_; }
  const animation_ref_t& current() const { return current_; }
  const std::vector<part_state_t>& part_states() const { return parts_; }
  /// The part states to draw, in drawing order (indices into `part_states`).
  const std::vector<size_t>& draw_list() const { return drawList_; }

  // ---- root placement (callers set these and mark the root dirty) ----
  float ScreenX = 0, ScreenY = 0, Depth = 0;
  float ScaleX = 1, ScaleY = 1;
  float Rotation = 0;
  bool FlipX = false, FlipY = false;
  bool Use3D = false;
  float WorldX = 0, WorldY = 0, WorldZ = 0;
  float DepthOffset = 0;
  float TargetSizeX = 1, TargetSizeY = 1;
  D3DXPLANE RootPlane;
  D3DXMATRIX RootMatrix;
  bool RootDirty = true;

  // ---- playback ----
  double Speed = 1.0;
  double Length = 0;
  double Time = 0;
  int32_t EndFrame = 0;
  int32_t CurrentFrame = 0;
  bool Playing = true;
  bool Running = false;
  bool Loop = false;
  bool AnimationChanged = false;

  /// Remap of the blend modes 0-4, used when set.
  bool HasBlendRemap = false;
  std::array<int32_t, 5> BlendRemap{0, 1, 2, 3, 4};
  /// The blend mode of a part state through the remap.
  int32_t EffectiveBlendMode(const part_state_t& state) const;

  uint32_t object_color() const { return color_; }
  float object_alpha() const { return alpha_; }
  bool Show = true;
  bool NeedsEvaluation = true;
  bool NeedsScreenTransform = true;

 private:
  /// One playback step; false when the steps should end.
  bool Step(double seconds);
  void SetLastFrame();
  void UpdateFrame();
  void EvaluatePart(part_state_t& state);
  void ApplyVertexColors();
  void ApplyVertexColors(part_state_t& state);
  void BuildRootMatrix();
  /// Whether a part state is drawn in a pass of these modes.
  bool Drawable(const part_state_t& state, const std::vector<int32_t>& modes) const;
  /// Draws one part: pass 0 single, 1 stencil, 2 colour.
  void DrawPart(ArticulatedDrawContext& context, part_state_t& state, int pass);

  std::shared_ptr<project_entry_t> project_;
  animation_ref_t current_;
  std::vector<part_state_t> parts_;
  std::vector<size_t> drawList_;
  uint32_t color_ = 0xFFFFFFFF;
  float alpha_ = 1.0f;
};

/// The whole part of a number, held within the int32 range (0 for NaN).
int32_t SaturatingInt(double value);

/// Program text upper-cased for look-ups: A-Z only, double-byte characters kept whole.
std::string UpperName(std::string_view text);

}  // namespace articulated
