#pragma once
// The Direct3D lock and the resource lists the device reset walks: every
// wrapper (effect, surface, plane, texture) is counted by references the
// program holds and owned by its list while any remain; dropping the last
// reference unlinks it, and with that it is destroyed. The device's end
// empties each wrapper of its device objects and moves it off the live list;
// it lives on, empty, until its last reference goes, so that whatever holds
// one past the device (a static) may still let it go.

#include <list>
#include <memory>
#include <mutex>

#include "platform/d3d9/Result.h"

/// The Direct3D lock (recursive): lists, reset, texture search and cache.
std::recursive_mutex& D3DLock();

/// A wrapper kept in one of the resource lists, with the program's reference count.
class D3DListed {
 public:
  virtual ~D3DListed() = default;
  /// One more reference; returns the new count.
  int AddRef();
  /// One reference less; at zero the wrapper leaves its list and is destroyed.
  int Release();
  /// The references the program holds.
  int RefCount() const { return refs_; }
  /// True once the device it was made for has ended: it holds no device objects and draws nothing.
  bool Ended() const { return ended_; }
  /// The device's end: lets go of every device object (and wrapper) held; the wrapper stays, empty.
  virtual void DropDeviceObjects() = 0;

 private:
  template <typename T>
  friend class D3DResourceList;
  int refs_ = 1;
  bool ended_ = false;
  std::list<std::shared_ptr<D3DListed>>* list_ = nullptr;
  std::list<std::shared_ptr<D3DListed>>::iterator position_;
};

/// What the reset walk asks of effects, surfaces and planes.
class D3DResettable : public D3DListed {
 public:
  /// Before the device reset: let go of the default-pool objects (an effect's OnLostDevice).
  virtual void OnLostDevice() = 0;
  /// After a successful device reset (an effect's OnResetDevice).
  virtual void OnResetDevice() {}
  /// Recreates what OnLostDevice let go of (S_OK when there is nothing to
  /// restore); a failure stops the restore walk.
  virtual HRESULT Restore() { return S_OK; }
};

/// One resource list, in creation order.
template <typename T>
class D3DResourceList {
 public:
  /// Makes a wrapper (of T or a kind derived from it) and appends it (one reference, held by the caller).
  template <typename U = T, typename... Args>
  U* Create(Args&&... args) {
    auto object = std::make_shared<U>(std::forward<Args>(args)...);
    std::lock_guard lock(D3DLock());
    items_.push_back(object);
    object->list_ = &items_;
    object->position_ = std::prev(items_.end());
    return object.get();
  }
  /// Calls f on every wrapper, front to back, until it returns false.
  template <typename F>
  bool ForEach(F&& f) {
    std::lock_guard lock(D3DLock());
    for (auto it = items_.begin(); it != items_.end();) {
      auto keep = *it++;  // f may drop references
      if (!f(static_cast<T&>(*keep))) return false;
    }
    return true;
  }
  /// The device's end: every wrapper, front to back, leaves the list and drops its device objects. Those
  /// the program still holds wait, empty, in the ended list until their last reference goes.
  void EndAll() {
    std::lock_guard lock(D3DLock());
    while (!items_.empty()) {
      const std::shared_ptr<D3DListed> keep = items_.front();  // the drop may let the last reference go
      ended_.splice(ended_.end(), items_, items_.begin());
      keep->list_ = &ended_;
      keep->ended_ = true;
      keep->DropDeviceObjects();
    }
  }
  /// The number of wrappers of the live device.
  size_t Count() const { return items_.size(); }
  /// The number of ended wrappers still held.
  size_t EndedCount() const { return ended_.size(); }

 private:
  std::list<std::shared_ptr<D3DListed>> items_;
  std::list<std::shared_ptr<D3DListed>> ended_;
};

/// Counts a device made or ended.
void CountDeviceChange();
/// The number of devices made and ended so far: it tells one device (or the time between two) from the next.
unsigned DeviceEpoch();

/// A flag that holds for the device it was set under ("tried", "failed" kept in a static): it reads clear once
/// that device has ended or another is made, so that the next device tries anew.
class DeviceMark {
 public:
  explicit operator bool() const { return set_ && device_ == DeviceEpoch(); }
  void Set(bool on) {
    set_ = on;
    device_ = DeviceEpoch();
  }

 private:
  bool set_ = false;
  unsigned device_ = 0;
};
