/*
 * Loads and advances a skin's models by default, and keeps the single services object that skins
 * call through `skin_services()`.
 */
#include "engine/SkinField.h"

#include "app/dx/D3DObject.h"

namespace kestrin::field {

std::shared_ptr<D3DObject> skin_field_t::load_model(const std::string& path) {
  std::shared_ptr<D3DObject> model;
  if (FAILED(D3DObject::Load(&model, path.c_str()))) return nullptr;
  return model;
}

void skin_field_t::advance_model(D3DObject& model, double dt) {
  if (model.AnimationController) model.AdvanceAnimation(dt);
  model.UpdateFrameMatrices();
}

}  // namespace kestrin::field

namespace kestrin {

namespace {
std::shared_ptr<skin_services_t>& installed() {
  static std::shared_ptr<skin_services_t> services = std::make_shared<skin_services_t>();
  return services;
}
}  // namespace

skin_services_t& skin_services() { return *installed(); }

void set_skin_services(std::shared_ptr<skin_services_t> services) {
  // The slot is refilled even for null, which keeps `skin_services()` safe to dereference; a
  // reference taken before this call may dangle once the old object is released.
  installed() = services ? std::move(services) : std::make_shared<skin_services_t>();
}

}  // namespace kestrin
