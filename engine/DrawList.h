#pragma once
// The field's list of drawables: unit skins, puppets and the other 3D things
// a field scene advances once a frame, draws in its plain object draw (sorted
// far to near on request) and draws again in each render pass with the
// render states of that pass. It lives beside the skins, which derive from
// its drawable, so the engine needs nothing of the field to build them.

#include <cstdint>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::field {

class draw_list_t;

/// Drawables of this priority and above form the late, alpha-edged group of the passes.
inline constexpr int32_t kLateDrawPriority = 250;

/// The draw codes the passes hand to their drawables.
namespace draw_code {
inline constexpr int kFirst = 0;
inline constexpr int kOpaque = 1;
inline constexpr int kAlphaEdge = 2;
inline constexpr int kMask = 3;
inline constexpr int kSubtractive = 4;
inline constexpr int kAlphaTest = 5;
inline constexpr int kAlphaTestLate = 6;
inline constexpr int kAlpha = 7;
inline constexpr int kAdditive = 8;
inline constexpr int kOverlay = 9;
}  // namespace draw_code

/// Something the field advances and draws.
class drawable_t {
 public:
  drawable_t() = default;
  drawable_t(const drawable_t&) = delete;
  drawable_t& operator=(const drawable_t&) = delete;
  /// Leaves the draw list it is still in.
  virtual ~drawable_t();

  /// The point owners aim at; by default the position.
  virtual D3DXVECTOR3 anchor() { return position; }
  /// Once a frame when advanced by the list; false when the drawable was destroyed during the call.
  virtual bool advance(double /*dt*/) { return true; }
  /// The scene's plain object draw, once a frame before the passes.
  virtual void prepare() = 0;
  /// One draw code of a field pass (see `draw_code`).
  virtual void draw(int code) = 0;

  /// Drawn by the list (its plain draw and its passes).
  bool shown = true;
  /// Advanced by the list once a frame.
  bool advanced_by_list = false;
  D3DXVECTOR3 position{0, 0, 0};
  /// `kLateDrawPriority` and above: drawn with the late, alpha-edged group.
  int32_t priority = 0;
  /// The list this drawable is in, or null; only the list sets and clears it.
  draw_list_t* list = nullptr;
};

/// The drawables of one field, in insertion order until a sorted draw reorders them.
class draw_list_t {
 public:
  struct entry_t {
    drawable_t* drawable = nullptr;  ///< null: a hole left by a removal
    D3DXVECTOR3 position{0, 0, 0};   ///< the drawable's position at the last sort, then its screen position
    int32_t stamp = 0;               ///< the update stamp of the entry's last update
  };

  draw_list_t() = default;
  draw_list_t(const draw_list_t&) = delete;
  draw_list_t& operator=(const draw_list_t&) = delete;
  /// Unlinks every drawable still listed, so none keeps a link to a dead list.
  ~draw_list_t();

  /// Appends {drawable, 0}, links the drawable and sets the sort request and dirty marks;
  /// false when it is already in a list.
  bool add(drawable_t& drawable);
  /// Empties the entry of a drawable of this list (the entry stays as a hole) and sets dirty and
  /// holes; false, and nothing done, for a null drawable or one of another list or none.
  bool remove(drawable_t* drawable);
  /// Unlinks every drawable and empties the list.
  void clear();
  /// Drops the holes, keeping the order of the rest (put off while a walk is under way).
  void compact();
  /// Sets the sort request and dirty marks.
  void mark_changed() { sort_request = dirty = 1; }

  /// Advances every drawable that asked for it, each once however often the walk starts again.
  void update(double dt);
  /// The plain object draw: sorts far to near when asked, then prepares every shown drawable.
  void draw();
  /// Draws one field pass with its render states; always true.
  bool draw_pass(int pass);

  const std::vector<entry_t>& entries() const { return entries_; }
  /// Listed drawables, holes not counted.
  size_t size() const;

  /// Set: the next plain draw sorts by depth (and it stays set).
  uint8_t sort_request = 0;
  /// Set by every change of the entries; cleared when an update walk starts.
  uint8_t dirty = 0;
  /// Set when a removal left a hole.
  uint8_t holes = 0;
  /// The update stamp; never 0.
  int32_t stamp = 1;

 private:
  void sort_by_depth();

  std::vector<entry_t> entries_;
  int walking_ = 0;
};

}  // namespace kestrin::field
