#include "app/dx/D3DResourceList.h"

#include <atomic>

std::recursive_mutex& D3DLock() {
  static std::recursive_mutex lock;
  return lock;
}

int D3DListed::AddRef() {
  std::lock_guard lock(D3DLock());
  return ++refs_;
}

int D3DListed::Release() {
  std::lock_guard lock(D3DLock());
  int left = --refs_;
  if (left == 0 && list_) {
    // Unlinking drops the list's ownership; the wrapper is destroyed when
    // this last shared pointer goes at the end of the statement.
    auto* list = list_;
    list_ = nullptr;
    list->erase(position_);
  }
  return left;
}

namespace {
std::atomic<unsigned> g_deviceEpoch{0};
}  // namespace

void CountDeviceChange() { ++g_deviceEpoch; }

unsigned DeviceEpoch() { return g_deviceEpoch.load(); }
