#include "app/dx/D3DHolder.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Left to the end of the program: holders in statics leave from their destructors, in whatever order.
std::recursive_mutex& HolderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::vector<D3DHolder*>& Holders() {
  static auto* holders = new std::vector<D3DHolder*>;
  return *holders;
}

bool Registered(const D3DHolder* holder) {
  return std::find(Holders().begin(), Holders().end(), holder) != Holders().end();
}

}  // namespace

D3DHolder::D3DHolder() {
  std::lock_guard lock(HolderLock());
  Holders().push_back(this);
}

D3DHolder::~D3DHolder() {
  std::lock_guard lock(HolderLock());
  auto& holders = Holders();
  holders.erase(std::remove(holders.begin(), holders.end(), this), holders.end());
}

void DropHeldDeviceObjects() {
  std::lock_guard lock(HolderLock());
  // A holder's drop may end another holder: each is asked only while it is still registered.
  const std::vector<D3DHolder*> asked = Holders();
  for (D3DHolder* holder : asked)
    if (Registered(holder)) holder->DropDeviceObjects();
}
