/*
 * Keeps the drawables of a field and walks them to update, prepare and draw them. A drawable and
 * its list point at each other, and both destructors undo the link so that neither keeps a dead
 * pointer. A drawable's own code may add or remove entries during a walk, so a removal only leaves
 * a hole, walks go by index, and compaction waits until no walk is running. After a change update
 * starts over, with stamps marking the entries already done. draw_pass sets the render states of
 * one pass and puts them back at the end.
 */
#include "engine/DrawList.h"

#include <algorithm>
#include <memory>

#include "engine/RenderStateScope.h"

namespace kestrin::field {

namespace {

/// The alpha reference of the alpha-edged draws.
constexpr uint32_t kEdgeAlphaRef = 128;
/// The alpha reference of the alpha-tested passes.
constexpr uint32_t kPassAlphaRef = 8;

/// The render states and blends a pass changed, put back last changed first.
class pass_states_t {
 public:
  pass_states_t() = default;
  // A copy would put the same states back a second time, so copying is off.
  pass_states_t(const pass_states_t&) = delete;
  pass_states_t& operator=(const pass_states_t&) = delete;
  ~pass_states_t() { restore_to(0); }

  /// Saves a render state and, when the read succeeded, sets it.
  void set(D3DRENDERSTATETYPE state, uint32_t value) {
    undo_t u;
    u.state.save_and_set(state, value);
    undo_.push_back(std::move(u));
  }
  /// Saves the device's blend and applies the engine's normal alpha blend.
  void alpha_blend() {
    undo_t u;
    u.blend = true;
    graphic::current_blend(u.saved_blend);
    graphic::apply_blend(graphic::blend_preset(graphic::kNormalBlendPreset));
    undo_.push_back(std::move(u));
  }
  size_t mark() const { return undo_.size(); }
  /// Puts back everything changed after the mark, last first.
  void restore_to(size_t mark) {
    // Newest first, so a state changed twice ends at its first value: after 0, 1, 2 the undo steps
    // give 1 and then 0.
    while (undo_.size() > mark) {
      undo_t& u = undo_.back();
      if (u.blend)
        graphic::apply_blend(u.saved_blend);
      else
        u.state.restore();
      undo_.pop_back();
    }
  }

 private:
  struct undo_t {
    graphic::saved_render_state_t state;
    std::shared_ptr<graphic::raw_blend_t> saved_blend;
    bool blend = false;
  };
  std::vector<undo_t> undo_;
};

bool is_late(const drawable_t& d) { return d.priority >= kLateDrawPriority; }

}  // namespace

drawable_t::~drawable_t() {
  // remove uses only the address and the link, nothing of the derived object that is already gone.
  if (list) list->remove(this);
}

draw_list_t::~draw_list_t() {
  for (entry_t& e : entries_)
    if (e.drawable) e.drawable->list = nullptr;
}

bool draw_list_t::add(drawable_t& drawable) {
  // A drawable has a single link, so it can be in one list only; this also leaves remove at most
  // one entry to find.
  if (drawable.list) return false;
  drawable.list = this;
  // Stamp 0 never equals the list's stamp, so a drawable added during update can still be advanced
  // in the same frame.
  entries_.push_back({&drawable, D3DXVECTOR3(0, 0, 0), 0});
  mark_changed();
  return true;
}

bool draw_list_t::remove(drawable_t* drawable) {
  if (!drawable || drawable->list != this) return false;
  drawable->list = nullptr;
  for (entry_t& e : entries_) {
    if (e.drawable == drawable) {
      // Clearing instead of erasing keeps the other indices in place for a walk that may be
      // running.
      e.drawable = nullptr;
      break;
    }
  }
  dirty = 1;
  holes = 1;
  return true;
}

void draw_list_t::clear() {
  if (!entries_.empty()) dirty = 1;
  for (entry_t& e : entries_)
    if (e.drawable) e.drawable->list = nullptr;
  // A walk in progress ends by itself after this, because its loop checks the index against the
  // current size.
  entries_.clear();
  holes = 0;
}

void draw_list_t::compact() {
  // A walk goes by index; dropping entries under it would skip some.
  if (walking_) return;
  std::erase_if(entries_, [](const entry_t& e) { return !e.drawable; });
  dirty = 1;
  holes = 0;
}

size_t draw_list_t::size() const {
  return size_t(std::count_if(entries_.begin(), entries_.end(), [](const entry_t& e) { return e.drawable; }));
}

// A drawable's update may add or remove drawables; the walk then starts again,
// and the stamps keep every drawable to one update a frame.
void draw_list_t::update(double dt) {
  // 0 is kept for entries not yet updated, so the frame stamp steps over it.
  if (++stamp == 0) stamp = 1;
  for (;;) {
    if (holes) compact();
    // Cleared after compact, which sets it too; otherwise the first advance would look like a
    // change and restart the walk for nothing.
    dirty = 0;
    bool again = false;
    ++walking_;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].stamp == stamp) continue;
      // Stamped before the call, so a drawable that changes the list in its own update is not
      // advanced twice.
      entries_[i].stamp = stamp;
      drawable_t* d = entries_[i].drawable;
      if (!d || !d->advanced_by_list) continue;
      d->advance(dt);
      // The drawable may be destroyed by now and is not touched again. If A removes B from the
      // list A, B, C, the walk restarts, compact leaves A and C, A is skipped by its stamp and C
      // is advanced.
      if (dirty) {
        again = true;
        break;
      }
    }
    --walking_;
    if (!again) return;
  }
}

void draw_list_t::sort_by_depth() {
  IDirect3DDevice9* device = graphic::scope_device();
  if (!device) return;
  for (entry_t& e : entries_)
    if (e.drawable) e.position = e.drawable->position;
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX projection = kIdentityMatrix, view = kIdentityMatrix, world = kIdentityMatrix;
  device->GetViewport(&viewport);
  device->GetTransform(D3DTS_PROJECTION, &projection);
  device->GetTransform(D3DTS_VIEW, &view);
  device->GetTransform(D3DTS_WORLD, &world);
  // Projects in place with a stride of one whole entry, so each field position becomes a screen
  // position with the depth in z. Taking entries_[0] needs a list that is not empty, which draw
  // checks before it calls.
  D3DXVec3ProjectArray(&entries_[0].position, sizeof(entry_t), &entries_[0].position, sizeof(entry_t), &viewport,
                       &projection, &view, &world, uint32_t(entries_.size()));
  // Larger z is farther away and drawn first; the stable sort keeps drawables of equal depth in
  // their previous order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const entry_t& a, const entry_t& b) { return a.position.z > b.position.z; });
}

void draw_list_t::draw() {
  if (holes) compact();
  // Sorting moves entries, so it is left out inside another walk, which would then skip some or
  // visit them twice.
  if (!entries_.empty() && sort_request && !walking_) sort_by_depth();
  ++walking_;
  for (size_t i = 0; i < entries_.size(); ++i) {
    drawable_t* d = entries_[i].drawable;
    if (d && d->shown) d->prepare();
  }
  --walking_;
}

bool draw_list_t::draw_pass(int pass) {
  if (holes) compact();
  if (entries_.empty()) return true;

  // Its destructor undoes the changes on return, whichever case ran.
  pass_states_t states;
  states.set(D3DRS_FOGENABLE, 0);
  // Held for the whole pass, so that a nested call cannot compact or sort the entries while the
  // loops below go by index.
  ++walking_;
  // Each walk reads the entries afresh: a draw may add drawables or leave holes.
  auto each = [this](auto&& fn) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (drawable_t* d = entries_[i].drawable) fn(*d);
  };
  auto draw_if = [&](int code, auto&& which) {
    each([&](drawable_t& d) {
      if (d.shown && which(d)) d.draw(code);
    });
  };
  auto any = [&](auto&& which) {
    bool found = false;
    each([&](drawable_t& d) { found = found || which(d); });
    return found;
  };
  // Two codes for one drawable, the second only while the first left it listed.
  auto draw_twice = [this](int code, int second, auto&& which, auto&& again) {
    // Both codes run for one drawable before the next one's turn, so its layers stay together in
    // the drawing order. The first draw may destroy the drawable, so its address is compared with
    // the entry before it is read again.
    for (size_t i = 0; i < entries_.size(); ++i) {
      drawable_t* d = entries_[i].drawable;
      if (!d || !d->shown || !which(*d)) continue;
      d->draw(code);
      if (i < entries_.size() && entries_[i].drawable == d && again(*d)) d->draw(second);
    }
  };
  auto all = [](const drawable_t&) { return true; };
  auto late = [](const drawable_t& d) { return is_late(d); };
  auto normal = [](const drawable_t& d) { return !is_late(d); };

  switch (pass) {
    case 0:
      states.alpha_blend();
      states.set(D3DRS_ALPHABLENDENABLE, 1);
      draw_if(draw_code::kOpaque, all);
      // The late group is drawn twice with the same code: first with an alpha reference of 128,
      // then, with the earlier alpha states back, only where nearer than the stored depth and
      // without writing depth. The second round thus leaves the depth buffer as the first one made
      // it.
      if (any(late)) {
        const size_t mark = states.mark();
        states.set(D3DRS_ALPHAREF, kEdgeAlphaRef);
        states.set(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        draw_if(draw_code::kAlphaEdge, late);
        states.restore_to(mark);
        states.set(D3DRS_ZWRITEENABLE, 0);
        states.set(D3DRS_ZENABLE, 1);
        states.set(D3DRS_ZFUNC, D3DCMP_LESS);
        draw_if(draw_code::kAlphaEdge, late);
      }
      break;
    case 1:
      states.set(D3DRS_ALPHAREF, kPassAlphaRef);
      // With priority 250 or more a drawable gets kAlphaTestLate right after kAlphaTest; with
      // priority 100 it gets kAlphaTest alone.
      draw_twice(draw_code::kAlphaTest, draw_code::kAlphaTestLate, all, late);
      break;
    case 3:
      states.set(D3DRS_ZWRITEENABLE, 0);
      draw_if(draw_code::kAdditive, all);
      break;
    case 4:
      states.set(D3DRS_ZWRITEENABLE, 0);
      draw_if(draw_code::kSubtractive, all);
      break;
    case 5:
      draw_if(draw_code::kOverlay, all);
      break;
    case 6:
      states.set(D3DRS_ALPHAREF, kPassAlphaRef);
      draw_if(draw_code::kAlpha, all);
      // Only drawables below priority 250 get the two further codes, blended and without depth
      // writes; the late group takes its kAlphaEdge draws in pass 0.
      if (any(normal)) {
        states.alpha_blend();
        states.set(D3DRS_ALPHABLENDENABLE, 1);
        states.set(D3DRS_ZWRITEENABLE, 0);
        draw_twice(draw_code::kAlphaEdge, draw_code::kAlphaTestLate, normal, normal);
      }
      break;
    case 10:
      draw_if(draw_code::kMask, all);
      break;
    case 32:
      draw_if(draw_code::kFirst, all);
      break;
    // A pass number without a case draws nothing and still reports true.
    default:
      break;
  }
  --walking_;
  return true;
}

}  // namespace kestrin::field
