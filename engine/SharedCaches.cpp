#include "engine/SharedCaches.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace kestrin {

namespace {

// Lock, list of live collectables and alive flag; built before the first
// cache registers and so torn down after the last one is gone.
struct gc_registry_t {
  std::recursive_mutex lock;
  std::vector<has_gc_t*> items;
  bool alive = true;
  ~gc_registry_t() { alive = false; }
};

gc_registry_t& registry() {
  static gc_registry_t instance;
  return instance;
}

}  // namespace

has_gc_t::has_gc_t() {
  auto& r = registry();
  if (!r.alive) return;
  std::lock_guard lock(r.lock);
  r.items.push_back(this);
}

has_gc_t::~has_gc_t() {
  auto& r = registry();
  if (!r.alive) return;
  std::lock_guard lock(r.lock);
  auto it = std::find(r.items.begin(), r.items.end(), this);
  if (it != r.items.end()) r.items.erase(it);
}

void has_gc_t::gc_all() {
  auto& r = registry();
  if (!r.alive) return;
  std::lock_guard lock(r.lock);
  // A cache's gc() may destroy (unregister) other caches: walk a copy and
  // skip those that left meanwhile.
  const std::vector<has_gc_t*> snapshot = r.items;
  for (auto* item : snapshot) {
    if (std::find(r.items.begin(), r.items.end(), item) != r.items.end()) item->gc();
  }
}

int32_t cache_stamp_now() {
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
  // A 32-bit tick count wraps; the stamp keeps the low 32 bits as signed.
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

}  // namespace kestrin
