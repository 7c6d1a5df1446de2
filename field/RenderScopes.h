#pragma once
// The scopes a field pass saves device state with: the whole pass state (the
// scene scope of the engine) and one transform, which is also mirrored into
// the application's kept view, projection or world matrix.

#include "app/dx/D3DApplication.h"
#include "engine/RenderStateScope.h"

namespace kestrin::graphic {

/// Render states 22, 137, 139, 29, 7, 14, 24, 15, 27, 28, 140, 35, 34, 48, 36, 37, stage 0's filters, the
/// blend and light 0 with its enable flag, put back last saved first.
using pass_state_scope_t = scene_states_scope_t;

/// Saves one device transform (view, projection or world), sets a new one and puts the saved one back.
class transform_scope_t {
 public:
  /// Sets the identity.
  explicit transform_scope_t(D3DTRANSFORMSTATETYPE type);
  transform_scope_t(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix);
  transform_scope_t(const transform_scope_t&) = delete;
  transform_scope_t& operator=(const transform_scope_t&) = delete;
  ~transform_scope_t();
  bool saved() const { return saved_; }

 private:
  D3DTRANSFORMSTATETYPE type_;
  D3DXMATRIX matrix_ = kIdentityMatrix;
  bool saved_ = false;
};

}  // namespace kestrin::graphic
