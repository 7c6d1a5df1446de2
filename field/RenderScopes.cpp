/*
 * Sets a device transform for the length of a block. The constructor reads the device's current
 * matrix and sets a new one, and the destructor sets the old one back. Both go through one helper,
 * so the application's kept matrix changes together with the device's.
 */
#include "field/RenderScopes.h"

namespace kestrin::graphic {

namespace {

// The application's kept copy of a transform, or null for other types.
D3DXMATRIX* KeptMatrix(D3DTRANSFORMSTATETYPE type) {
  if (!D3dapp) return nullptr;
  switch (type) {
    case D3DTS_VIEW: return &D3dapp->View;
    case D3DTS_PROJECTION: return &D3dapp->Projection;
    case D3DTS_WORLD: return &D3dapp->World;
    default: return nullptr;
  }
}

void Apply(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& m) {
  if (D3DXMATRIX* kept = KeptMatrix(type)) *kept = m;
  D3dapp->Device->SetTransform(type, &m);
}

}  // namespace

transform_scope_t::transform_scope_t(D3DTRANSFORMSTATETYPE type) : transform_scope_t(type, kIdentityMatrix) {}

transform_scope_t::transform_scope_t(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix) : type_(type) {
  if (!D3dapp || !D3dapp->Device) return;
  // A failed read leaves saved_ false, so nothing is set here and the destructor has nothing to
  // put back.
  saved_ = SUCCEEDED(D3dapp->Device->GetTransform(type, &matrix_));
  if (saved_) Apply(type, matrix);
}

transform_scope_t::~transform_scope_t() {
  if (saved_ && D3dapp && D3dapp->Device) Apply(type_, matrix_);
}

}  // namespace kestrin::graphic
