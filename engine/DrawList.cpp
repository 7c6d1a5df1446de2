#include "engine/DrawList.h"

#include <algorithm>

namespace kestrin::field {

drawable_t::~drawable_t() {
  if (list) list->remove(this);
}

draw_list_t::~draw_list_t() {
  for (entry_t& e : entries_)
    if (e.drawable) e.drawable->list = nullptr;
}

bool draw_list_t::add(drawable_t& drawable) {
  if (drawable.list) return false;
  entries_.push_back({&drawable, 0});
  drawable.list = this;
  return true;
}

bool draw_list_t::remove(drawable_t* drawable) {
  if (!drawable || drawable->list != this) return false;
  drawable->list = nullptr;
  for (entry_t& e : entries_)
    if (e.drawable == drawable) e.drawable = nullptr;
  mark_changed();
  return true;
}

size_t draw_list_t::size() const {
  return size_t(std::count_if(entries_.begin(), entries_.end(), [](const entry_t& e) { return e.drawable; }));
}

void draw_list_t::compact() {
  if (walking_) return;
  std::erase_if(entries_, [](const entry_t& e) { return !e.drawable; });
}

void draw_list_t::begin_frame() {
  if (++stamp_ == 0) stamp_ = 1;
  compact();
}

// The walks go by index and read each entry afresh: a call may add
// drawables (the vector grows) or destroy some (their entries become holes).
void draw_list_t::advance(double dt) {
  ++walking_;
  for (size_t i = 0; i < entries_.size(); ++i) {
    drawable_t* d = entries_[i].drawable;
    if (d && d->advanced_by_list) d->advance(dt);
  }
  --walking_;
}

void draw_list_t::draw(int pass) {
  ++walking_;
  for (size_t i = 0; i < entries_.size(); ++i) {
    drawable_t* d = entries_[i].drawable;
    if (!d || !d->shown) continue;
    if (entries_[i].stamp != stamp_) {
      entries_[i].stamp = stamp_;
      d->prepare();
      if (i >= entries_.size() || entries_[i].drawable != d) continue;
    }
    d->draw(pass);
  }
  --walking_;
}

}  // namespace kestrin::field
