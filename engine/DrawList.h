#pragma once
// The field's list of drawables: what a field map advances once a frame and
// draws in its passes besides the map itself (unit skins and scene figures).
// Until the field exists this is the whole of it that the skins need.

#include <cstdint>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::field {

class draw_list_t;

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
  /// Before the passes of a frame, once.
  virtual void prepare() = 0;
  /// One field pass.
  virtual void draw(int pass) = 0;

  bool shown = true;
  bool advanced_by_list = false;
  D3DXVECTOR3 position{0, 0, 0};
  /// The list this drawable is in, or null; only the list sets and clears it.
  draw_list_t* list = nullptr;
};

/// The drawables of one field, in insertion order.
class draw_list_t {
 public:
  struct entry_t {
    drawable_t* drawable = nullptr;  ///< null: a hole left by a removal
    uint32_t stamp = 0;              ///< the frame stamp it was last prepared in
  };

  draw_list_t() = default;
  draw_list_t(const draw_list_t&) = delete;
  draw_list_t& operator=(const draw_list_t&) = delete;
  /// Unlinks every drawable still listed, so none keeps a link to a dead list.
  ~draw_list_t();

  /// Appends {drawable, 0} and links the drawable; false when it is already in a list.
  bool add(drawable_t& drawable);
  /// Empties the entry of a drawable of this list (the entry stays as a hole) and sets both
  /// change flags; false, and nothing done, for a drawable of another list or none.
  bool remove(drawable_t* drawable);
  /// Sets both change flags.
  void mark_changed() { changed[0] = changed[1] = 1; }

  /// Starts a new frame: every shown drawable is prepared again before its next draw.
  void begin_frame();
  /// Advances every drawable that asked for it.
  void advance(double dt);
  /// Draws one pass: each shown drawable is prepared (once a frame) and drawn.
  void draw(int pass);

  const std::vector<entry_t>& entries() const { return entries_; }
  /// Listed drawables, holes not counted.
  size_t size() const;

  /// Set to 1 by every change; the field clears them when it has looked.
  uint8_t changed[2] = {0, 0};

 private:
  /// Drops the holes while no walk is under way.
  void compact();

  std::vector<entry_t> entries_;
  uint32_t stamp_ = 1;
  int walking_ = 0;
};

}  // namespace kestrin::field
