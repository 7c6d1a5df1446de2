#pragma once
// The field the battle's unit bodies stand in: their skins join its draw list,
// which the battle's scene updates and draws in its passes, and they face the
// battle camera's yaw.

#include <memory>

#include "engine/SkinField.h"
#include "field/FieldScene.h"

namespace kestrin::battle {

/// The skins' side of the battle's field scene.
class battle_skin_field_t : public field::skin_field_t {
 public:
  explicit battle_skin_field_t(const field::system_t* scene) : scene_(scene) {}
  float camera_yaw() const override { return scene_ ? scene_->view_yaw : 0.0f; }

 private:
  const field::system_t* scene_;
};

/// The scene's draw list seam over the skin field's draw list.
class skin_field_draw_list_t : public field::draw_list_seam_t {
 public:
  explicit skin_field_draw_list_t(std::shared_ptr<field::skin_field_t> field) : field_(std::move(field)) {}
  void update(double dt) override { field_->draw_list().update(dt); }
  void draw() override {
    if (sort_request) field_->draw_list().sort_request = 1;
    field_->draw_list().draw();
  }
  bool draw_pass(int pass) override { return field_->draw_list().draw_pass(pass); }
  void clear() override { field_->draw_list().clear(); }

 private:
  std::shared_ptr<field::skin_field_t> field_;
};

}  // namespace kestrin::battle
