#pragma once
// Collectable caches: `has_gc_t` and its process-wide registry, through which
// one call empties every cache, and `shared_caches_t`, a small keyed cache of
// shared objects whose entries carry a millisecond stamp. Before an insertion
// the cache erases the most recently stamped entry until fewer than its
// capacity remain. A value leaves (its last holder may release a device
// object, under that object's own lock) only after the cache has let go of
// its lock, so the cache's lock is never held around another.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrin {

/// The base of every collectable cache; registers itself while it lives.
class has_gc_t {
 public:
  has_gc_t();
  has_gc_t(const has_gc_t&) = delete;
  has_gc_t& operator=(const has_gc_t&) = delete;
  virtual ~has_gc_t();
  /// Empties the cache.
  virtual void collect() = 0;
  /// Calls `collect`.
  virtual void gc() { collect(); }
  /// Calls `gc` of every registered object, in registration order.
  static void gc_all();
};

/// Milliseconds since the first stamp any cache asked for.
int32_t cache_stamp_now();

namespace cache_detail {

/// The cache on type-erased shared pointers.
template <typename Key, size_t N, typename Hash, typename Equal>
class shared_caches_t : public has_gc_t {
 public:
  /// An entry: the value and its stamp.
  struct entry_t {
    std::shared_ptr<void> value;
    int32_t stamp = 0;
  };

  shared_caches_t() { reset_table(); }

  /// The value of the key (stamp refreshed), or null.
  std::shared_ptr<void> find_erased(const Key& key) {
    std::lock_guard lock(lock_);
    auto it = table_.find(key);
    if (it == table_.end()) return nullptr;
    it->second.stamp = cache_stamp_now();
    return it->second.value;
  }

  /// Evicts down to fewer than N entries, then stores the value under the key.
  void insert_erased(const Key& key, std::shared_ptr<void> value, int32_t stamp) {
    // Declared before the lock, so the values leave after it is let go.
    std::vector<std::shared_ptr<void>> gone;
    std::lock_guard lock(lock_);
    while (table_.size() >= N) {
      std::lock_guard again(lock_);  // taken per erased entry
      auto picked = table_.begin();
      for (auto it = table_.begin(); it != table_.end(); ++it) {
        if (it->second.stamp > picked->second.stamp) picked = it;
      }
      gone.push_back(std::move(picked->second.value));
      table_.erase(picked);
    }
    auto [it, created] = table_.try_emplace(key, entry_t{nullptr, cache_stamp_now()});
    (void)created;
    gone.push_back(std::exchange(it->second.value, std::move(value)));
    it->second.stamp = stamp;
  }

  void collect() override {
    std::unordered_map<Key, entry_t, Hash, Equal> gone;  // its values leave after the lock is let go
    std::lock_guard lock(lock_);
    gone.swap(table_);
    reset_table();
  }

  /// The number of entries.
  size_t size() const {
    std::lock_guard lock(lock_);
    return table_.size();
  }

  /// The capacity.
  static constexpr size_t capacity = N;

 private:
  void reset_table() {
    table_ = {};
    table_.max_load_factor(1.0f);
    table_.rehash(8);
  }

  mutable std::recursive_mutex lock_;
  std::unordered_map<Key, entry_t, Hash, Equal> table_;
};

}  // namespace cache_detail

/// A keyed cache of shared values of one type with capacity N.
template <typename Key, typename Value, size_t N, typename Hash = std::hash<Key>,
          typename Equal = std::equal_to<Key>>
class shared_caches_t : public cache_detail::shared_caches_t<Key, N, Hash, Equal> {
  using base_t = cache_detail::shared_caches_t<Key, N, Hash, Equal>;

 public:
  /// The value of the key with its stamp set to now, or null.
  std::shared_ptr<Value> find(const Key& key) {
    return std::static_pointer_cast<Value>(this->find_erased(key));
  }
  /// Evicts as needed, then stores the value and stamp under the key.
  void insert(const Key& key, std::shared_ptr<Value> value, int32_t stamp) {
    this->insert_erased(key, std::static_pointer_cast<void>(std::move(value)), stamp);
  }
};

}  // namespace kestrin
