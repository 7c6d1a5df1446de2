#pragma once
// One loaded field inside a field scene: the map's environment text, the map
// itself, the world matrix in effect while it draws, and the callback through
// which the scene draws its own objects into the map's render passes.

#include <functional>
#include <memory>
#include <string>

#include "field/EnvironmentText.h"
#include "field/FieldMapSeam.h"
#include "platform/d3dx9/D3DXMath.h"

namespace kestrin::field {

/// `EMDLBLEND`: the field's render passes as the renderer numbers them.
namespace pass {
inline constexpr int kOpaque = 0;
inline constexpr int kAlphaTest = 1;
inline constexpr int kAdditive = 3;
inline constexpr int kSubtractive = 4;
inline constexpr int kOverlay = 5;
inline constexpr int kAlpha = 6;
inline constexpr int kMask = 10;
inline constexpr int kLate = 13;
inline constexpr int kFirst = 32;
}  // namespace pass

class field_t;
/// The scene's draw callback: (field, pass, pass flags) → the draw list's result.
using draw_callback_t = std::function<bool(const field_t&, int pass, unsigned long flags)>;

/// What `field_t::load` takes.
struct field_load_args_t {
  /// The map name; null means the empty name.
  const char* name = nullptr;
  /// The callback to install; null removes any.
  const draw_callback_t* callback = nullptr;
};

/// The passes a field without a map draws its callback with, in order.
inline constexpr int kNoMapPasses[] = {pass::kOpaque, pass::kMask,     pass::kSubtractive, pass::kAlphaTest,
                                       pass::kAlpha,  pass::kAdditive, pass::kOverlay};

class field_t {
 public:
  field_t();
  virtual ~field_t();
  field_t(const field_t&) = delete;
  field_t& operator=(const field_t&) = delete;

  /// Installs the callback, loads the environment text and the map; false when the map has no model.
  virtual bool load(const field_load_args_t& args);
  /// Hands the map to the renderer (or, without a map, runs the callback's passes itself).
  void draw();
  /// Runs the installed callback; true without one.
  bool call(int pass, unsigned long flags) const { return callback ? callback(*this, pass, flags) : true; }

  bool enabled = true;
  SFieldEnvironment loaded;
  SFieldEnvironment working;
  std::shared_ptr<FieldMapHandle> map;
  D3DXMATRIX world = D3DXMATRIX(kIdentityMatrix);
  draw_callback_t callback;
};

/// A field as a scene constructed without one gets it.
std::unique_ptr<field_t> make_default_field();
/// The renderer's pass callback: the draw callback of the field that loaded last.
bool draw_callback_trampoline(int pass, unsigned long flags);
/// The field the trampoline calls (null when none or when it was destroyed).
field_t* draw_callback_target();

}  // namespace kestrin::field
